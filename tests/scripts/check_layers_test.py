#!/usr/bin/env python3
"""The layer check on a copy of the tree: the clean copy passes, and each
planted include that breaks a rule fails the check, which names the planted
file. Only the planted files are read again (with their neighbours' flags), so
one full read of the tree serves every plant; the check's own read, saved in the
build folder, serves when nothing changed since (the test command runs the
check first). Usage: check_layers_test.py BUILD_DIR
"""
import os
import shutil
import sys
import tempfile

ROOT = os.path.realpath(os.path.join(os.path.dirname(__file__), "..", ".."))
sys.path.insert(0, os.path.join(ROOT, "scripts"))
import check_layers  # noqa: E402

# (what is planted, {file: text}, a line the check must print). A file that
# exists in the tree is changed by appending the text.
PLANTS = [
    ("an operator includes a statement by a relative path",
     {"engine/sql/operators/Planted.cpp": '#include "../statements/QuandraSQLDML.h"\n'},
     "layer violation: engine/sql/operators/Planted.cpp (engine/sql/operators) includes "
     "engine/sql/statements/QuandraSQLDML.h"),
    ("storage includes the dataset layer by a relative path",
     {"engine/storage/Planted.cpp": '#include "../dataset/QuandraLocalCursor.h"\n'},
     "layer violation: engine/storage/Planted.cpp (engine/storage) includes engine/dataset/QuandraLocalCursor.h"),
    ("the picture server includes the catalogue",
     {"pictureserver/Planted.cpp": '#include "../catalogue/records/FieldTexts.h"\n'},
     "layer violation: pictureserver/Planted.cpp (pictureserver) includes catalogue/records/FieldTexts.h"),
    ("a common header includes the dataset layer in angle brackets",
     {"engine/common/Planted.h": "#pragma once\n#include <engine/dataset/QuandraQuery.h>\n"},
     "layer violation: engine/common/Planted.h (engine/common) includes engine/dataset/QuandraQuery.h"),
    ("the class library includes the dataset layer in angle brackets",
     {"classlib/Planted.cpp": "#include <engine/dataset/QuandraTable.h>\n"},
     "layer violation: classlib/Planted.cpp (classlib) includes engine/dataset/QuandraTable.h"),
    ("a schema file spells the include path from the dot",
     {"engine/storage/schema/Planted.cpp": '#include "./engine/storage/QuandraCursors.h"\n'},
     "layer violation: engine/storage/schema/Planted.cpp (engine/storage/schema) includes "
     "engine/storage/QuandraCursors.h"),
    ("a common file spells the include path with a double slash",
     {"engine/common/Planted.cpp": '#include "engine//storage/QuandraTableStream.h"\n'},
     "layer violation: engine/common/Planted.cpp (engine/common) includes engine/storage/QuandraTableStream.h"),
    ("a lexer file includes through a macro",
     {"engine/sql/lexer/Planted.cpp":
      '#define PLANTED_HEADER "engine/sql/expressions/QuandraExpressions.h"\n#include PLANTED_HEADER\n'},
     "layer violation: engine/sql/lexer/Planted.cpp (engine/sql/lexer) includes "
     "engine/sql/expressions/QuandraExpressions.h"),
    ("an index fragment (.inc) includes the expressions",
     {"engine/storage/index/Planted.inc": '#include "engine/sql/expressions/QuandraExpressions.h"\n',
      "engine/storage/index/Planted.cpp": '#include "Planted.inc"\n'},
     "layer violation: engine/storage/index/Planted.inc (engine/storage/index) includes "
     "engine/sql/expressions/QuandraExpressions.h"),
    ("a fragment of a kind no list names, included by a storage file",
     {"engine/storage/Planted.rows": '#include "engine/dataset/QuandraTable.h"\n',
      "engine/storage/Planted.cpp": '#include "Planted.rows"\n'},
     "layer violation: engine/storage/Planted.rows (engine/storage) includes engine/dataset/QuandraTable.h"),
    ("two catalogue folders include each other (records already includes formats)",
     {"catalogue/formats/Planted.cpp": '#include "catalogue/records/FieldTexts.h"\n'},
     "catalogue/formats/Planted.cpp -> catalogue/records/FieldTexts.h"),
    ("a common file includes the dataset layer by its plain path",
     {"engine/common/Planted.cpp": '#include "engine/dataset/QuandraTable.h"\n'},
     "layer violation: engine/common/Planted.cpp (engine/common) includes engine/dataset/QuandraTable.h"),
    ("a component header includes a storage header",
     {"engine/dataset/QuandraQuery.h": '#include "engine/storage/QuandraCursors.h"\n'},
     "face include: engine/dataset/QuandraQuery.h includes engine/storage/QuandraCursors.h"),
    ("the picture server includes a storage header",
     {"pictureserver/Planted.cpp": '#include "engine/storage/QuandraTableStream.h"\n'},
     "engine user include: pictureserver/Planted.cpp includes engine/storage/QuandraTableStream.h"),
    ("the dataset layer includes the shared file formats above it",
     {"fileformats/Planted.h": "#pragma once\n",
      "engine/dataset/Planted.cpp": '#include "fileformats/Planted.h"\n'},
     "layer violation: engine/dataset/Planted.cpp (engine/dataset) includes fileformats/Planted.h (fileformats)"),
]


def copy_tree(into):
    for folder in check_layers.SOURCE_FOLDERS:
        if os.path.isdir(os.path.join(ROOT, folder)):
            shutil.copytree(os.path.join(ROOT, folder), os.path.join(into, folder))


def plant(root, files):
    """Writes the plant; returns how to take it out again."""
    saved = {}
    for path, text in files.items():
        full = os.path.join(root, path)
        os.makedirs(os.path.dirname(full), exist_ok=True)
        saved[full] = open(full).read() if os.path.exists(full) else None
        with open(full, "a") as f:
            f.write(text)

    def remove():
        for full, old in saved.items():
            if old is None:
                os.remove(full)
            else:
                with open(full, "w") as f:
                    f.write(old)
    return remove


def main():
    build_dir = sys.argv[1]
    failures = []
    with tempfile.TemporaryDirectory(prefix="layer-plants-") as copy:
        copy = os.path.realpath(copy)
        copy_tree(copy)
        flags = check_layers.Flags(copy, os.path.join(build_dir, "compile_commands.json"), build_root=ROOT)
        clean, problems = check_layers.saved_edges(ROOT, build_dir), []
        if clean is None:
            clean, problems = check_layers.scan(copy, flags, check_layers.code_files(copy))
        found = problems + check_layers.violations(clean)
        if found:
            failures.append("the clean tree fails:\n" + "\n".join(found))
        for what, files, expected in PLANTS:
            remove = plant(copy, files)
            try:
                edges, problems = check_layers.scan(copy, flags, [p for p in files if p.endswith(check_layers.CODE_EXTENSIONS)])
                found = problems + check_layers.violations(clean | edges)
            finally:
                remove()
            if not any(expected in line for line in found):
                failures.append(f"not caught: {what}; expected {expected!r}, the check printed:\n" + "\n".join(found))
    for failure in failures:
        print(failure)
    print("FAILED" if failures else f"the clean tree passes; all {len(PLANTS)} plants caught")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
