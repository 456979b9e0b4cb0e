#!/usr/bin/env python3
"""Checks the layer rules on the includes the compiler itself follows.

Every code file of the source folders (any extension a C or C++ file may have,
headers and include fragments too) is preprocessed alone with the flags the
build uses for it or for a neighbour in its folder (compile_commands.json), and
`-H` lists each header opened, nested under the file that opened it. Those are
the real include edges, whatever the spelling ("../x", "./engine/..",
"engine//storage", <engine/...>, #include MACRO); a fragment of any name is
also seen through the files that include it. `-H` shows a header only the
first time a file opens it, so an include already opened through another
shows as that path; the rules hold on what each file reaches, which these
edges give exactly, and each rule names an include the compiler followed.

The rules, on paths resolved against the tree:
  - a file includes only files of its own or a lower layer (RANKS below);
  - the picture server never includes the catalogue;
  - the dataset components' headers (FACE) reach only the class library, each
    other and ENGINE_SMALL_HEADERS, so a user of the components compiles no
    storage or SQL header;
  - the programs (catalogue, picture server, fileformats) include of the engine
    only those headers and engine/common;
  - no two catalogue feature folders (catalogue/<folder>/, its ui/ counted
    with it) include each other in a circle, directly or through others.
"""
import hashlib
import json
import os
import re
import shlex
import subprocess
import sys
from concurrent.futures import ThreadPoolExecutor

# The folders whose files are checked; anything else (build folders, generated
# files, system headers) is outside the rules.
SOURCE_FOLDERS = ("classlib", "engine", "fileformats", "catalogue", "pictureserver", "tests", "bench", "fuzz")
EDGES_FILE = "layer-includes.txt"
CODE_EXTENSIONS = (".c", ".cc", ".cpp", ".cxx", ".h", ".hh", ".hpp", ".hxx", ".inc", ".inl", ".ipp", ".tcc", ".def")

# Low to high; the first matching pattern gives a file's layer. A layer's tests
# sit at their layer; tests over several engine layers sit at the dataset layer.
RANKS = [
    (r"classlib/|tests/support/", 10, "classlib"),
    (r"(tests/)?engine/common/", 20, "engine/common"),
    (r"engine/storage/schema/", 30, "engine/storage/schema"),
    (r"engine/storage/index/", 31, "engine/storage/index"),
    (r"(tests/)?engine/storage/", 32, "engine/storage"),
    (r"engine/sql/lexer/", 40, "engine/sql/lexer"),
    (r"engine/sql/expressions/", 41, "engine/sql/expressions"),
    (r"engine/sql/tables/", 42, "engine/sql/tables"),
    (r"engine/sql/operators/", 43, "engine/sql/operators"),
    (r"(tests/)?engine/sql/", 44, "engine/sql (statements)"),
    (r"(tests/)?engine/(dataset|integration)/", 50, "engine/dataset"),
    (r"fileformats/", 55, "fileformats"),
    (r"catalogue/(.+/)?ui/", 70, "catalogue ui"),
    (r"catalogue/|pictureserver/", 60, "catalogue core and pictureserver"),
    (r"", 90, "programs, tests, benchmarks and fuzz targets"),
]
TOP = 90
RANK_PATTERNS = [(re.compile(pattern), rank, name) for pattern, rank, name in RANKS]

FACE = {"engine/dataset/QuandraTable.h", "engine/dataset/QuandraQuery.h",
        "engine/dataset/QuandraDataSet.h", "engine/dataset/QuandraDBComponents.h",
        "engine/dataset/QuandraSettings.h", "engine/dataset/QuandraTableFileRows.h"}
ENGINE_SMALL_HEADERS = {"engine/common/QuandraMessages.h", "engine/common/QuandraRecordID.h"}


def layer(path):
    for pattern, rank, name in RANK_PATTERNS:
        if pattern.match(path):
            return rank, name
    raise AssertionError(path)


def in_tree(path):
    return path.split("/", 1)[0] in SOURCE_FOLDERS


def code_files(root):
    """Every code file below the source folders that a rule applies to,
    relative to root. Files of the top layer may include anything, so only
    the includes of other files into them matter; they are not read."""
    found = []
    for folder in SOURCE_FOLDERS:
        for directory, _, names in os.walk(os.path.join(root, folder)):
            found += [os.path.relpath(os.path.join(directory, n), root)
                      for n in names if n.endswith(CODE_EXTENSIONS)]
    return sorted(p for p in found if layer(p)[0] < TOP)


class Flags:
    """The compile flags of each file of the build, and of a neighbour for the
    files the build does not compile itself (headers, fragments)."""

    def __init__(self, root, compile_commands, build_root=None):
        self.root = root
        self.by_file = {}
        self.by_folder = {}
        build_root = build_root or root
        with open(compile_commands) as f:
            entries = json.load(f)
        for entry in entries:
            words = entry["arguments"] if "arguments" in entry else shlex.split(entry["command"])
            words = [self._moved(w, build_root) for w in words]
            source = self._moved(os.path.join(entry["directory"], entry["file"]), build_root)
            path = os.path.relpath(os.path.realpath(source), root)
            flags = self._preprocessor_flags(words[1:], source)
            self.by_file[path] = (words[0], flags)
            self.by_folder.setdefault(os.path.dirname(path), (words[0], flags))

    def _moved(self, word, build_root):
        # A copy of the tree (the layer test's) is checked with the build's flags.
        if build_root == self.root:
            return word
        return re.sub(re.escape(build_root) + r"(?=/|$)", self.root, word)

    @staticmethod
    def _preprocessor_flags(words, source):
        flags, skip = [], False
        for i, word in enumerate(words):
            if skip:
                skip = False
                continue
            if word in ("-o", "-c", "-MF", "-MT", "-MQ"):
                skip = True
                continue
            # The precompiled standard headers only slow the listing down.
            if word == "-include" and i + 1 < len(words) and "cmake_pch" in words[i + 1]:
                skip = True
                continue
            if word == source or word.startswith(("-W", "-MD", "-MMD")):
                continue
            flags.append(word)
        return flags

    def for_file(self, path):
        if path in self.by_file:
            return self.by_file[path]
        folder = os.path.dirname(path)
        while folder:
            if folder in self.by_folder:
                return self.by_folder[folder]
            folder = os.path.dirname(folder)
        return "c++", ["-I" + self.root, "-std=c++20"]


def includes_of(root, flags, path):
    """The include edges (includer, included) seen preprocessing path alone,
    in-tree files only, relative to root; and the compiler's complaint if any."""
    compiler, words = flags.for_file(path)
    language = "c" if path.endswith(".c") else "c++"
    full = os.path.join(root, path)
    run = subprocess.run([compiler, *words, "-x", language, "-MM", "-MG", "-H", "-o", os.devnull, full],
                         capture_output=True, text=True, cwd=root)
    edges, stack = set(), [path]
    for line in run.stderr.splitlines():
        match = re.match(r"^(\.+) (.*)$", line)
        if not match:
            continue
        depth = len(match.group(1))
        opened = os.path.relpath(os.path.realpath(os.path.join(root, match.group(2))), root)
        stack[depth:] = [opened]
        includer = stack[depth - 1]
        if in_tree(includer) and in_tree(opened) and not opened.startswith(".."):
            edges.add((includer, opened))
    said = run.stderr.split("Multiple include guards may be useful for:")[0].splitlines()
    complaint = "\n".join(line for line in said if not re.match(r"^\.+ ", line))
    problem = None if run.returncode == 0 else f"cannot list the includes of {path}:\n{complaint}"
    return edges, problem


def scan(root, flags, paths, jobs=None):
    edges, problems = set(), []
    with ThreadPoolExecutor(max_workers=jobs or os.cpu_count()) as pool:
        for found, problem in pool.map(lambda p: includes_of(root, flags, p), paths):
            edges |= found
            if problem:
                problems.append(problem)
    return edges, problems


def upward_includes(edges):
    found = []
    for includer, included in sorted(edges):
        (from_rank, from_name), (to_rank, to_name) = layer(includer), layer(included)
        if to_rank > from_rank:
            found.append(f"layer violation: {includer} ({from_name}) includes {included} ({to_name})")
        elif includer.startswith("pictureserver/") and included.startswith("catalogue/"):
            found.append(f"layer violation: {includer} (pictureserver) includes {included} (catalogue)")
    return found


def face_leaks(edges):
    allowed = lambda p: p in FACE or p in ENGINE_SMALL_HEADERS or p.startswith("classlib/")
    found, seen, todo = [], set(FACE), sorted(FACE)
    while todo:
        header = todo.pop()
        for includer, included in sorted(edges):
            if includer != header:
                continue
            if not allowed(included):
                found.append(f"face include: {header} includes {included}, which a user of the "
                             "dataset components would compile (declare what it needs instead)")
            elif included not in seen:
                seen.add(included)
                todo.append(included)
    return found


USERS = ("catalogue/", "pictureserver/", "fileformats/")


def user_leaks(edges):
    # The programs reach the engine through the component face and engine/common alone; the
    # face rule above keeps the face from reaching further, so they compile no storage or SQL.
    allowed = lambda p: p in FACE or p.startswith("engine/common/")
    return [f"engine user include: {includer} includes {included}; the programs use the dataset "
            "components (engine/dataset face headers) and engine/common only"
            for includer, included in sorted(edges)
            if includer.startswith(USERS) and included.startswith("engine/") and not allowed(included)]


def catalogue_folder(path):
    match = re.match(r"catalogue/([^/]+)/", path)
    return match.group(1) if match else None


def catalogue_circles(edges):
    between = {}
    for includer, included in edges:
        a, b = catalogue_folder(includer), catalogue_folder(included)
        if a and b and a != b:
            between.setdefault((a, b), []).append(f"{includer} -> {included}")
    graph = {}
    for a, b in between:
        graph.setdefault(a, set()).add(b)
    found = []
    for circle in strongly_connected(graph):
        lines = [f"catalogue circle: {' <-> '.join(sorted(circle))}"]
        for (a, b), why in sorted(between.items()):
            if a in circle and b in circle:
                lines += [f"  {line}" for line in sorted(why)]
        found.append("\n".join(lines))
    return found


def strongly_connected(graph):
    """The groups of two or more nodes that reach each other (Tarjan)."""
    index, low, stack, on_stack, groups = {}, {}, [], set(), []

    def visit(node):
        index[node] = low[node] = len(index)
        stack.append(node)
        on_stack.add(node)
        for nxt in graph.get(node, ()):
            if nxt not in index:
                visit(nxt)
                low[node] = min(low[node], low[nxt])
            elif nxt in on_stack:
                low[node] = min(low[node], index[nxt])
        if low[node] == index[node]:
            group = set()
            while True:
                member = stack.pop()
                on_stack.discard(member)
                group.add(member)
                if member == node:
                    break
            if len(group) > 1:
                groups.append(group)

    for node in sorted(graph):
        if node not in index:
            visit(node)
    return groups


def flags_digest(build_dir):
    # Configuring writes the file again with the same flags: its text tells, not its time.
    with open(os.path.join(build_dir, "compile_commands.json"), "rb") as f:
        return hashlib.sha256(f.read()).hexdigest()


def save_edges(build_dir, edges):
    """Keeps the edges beside the build, so the layer test need not read the tree again."""
    path = os.path.join(build_dir, EDGES_FILE)
    with open(path + ".tmp", "w") as f:
        f.write(f"flags\t{flags_digest(build_dir)}\n")
        f.writelines(f"{includer}\t{included}\n" for includer, included in sorted(edges))
    os.replace(path + ".tmp", path)


def saved_edges(root, build_dir):
    """The edges the last check saved, or None when a file, folder or flag changed since."""
    path = os.path.join(build_dir, EDGES_FILE)
    if not os.path.exists(path):
        return None
    saved = os.stat(path).st_mtime
    since = []
    for folder in SOURCE_FOLDERS:
        for directory, _, names in os.walk(os.path.join(root, folder)):
            since += [directory] + [os.path.join(directory, n) for n in names]
    if any(os.path.exists(p) and os.stat(p).st_mtime >= saved for p in since):
        return None
    with open(path) as f:
        lines = [tuple(line.rstrip("\n").split("\t")) for line in f]
    if not lines or lines[0] != ("flags", flags_digest(build_dir)):
        return None
    return set(lines[1:])


def violations(edges):
    return upward_includes(edges) + face_leaks(edges) + user_leaks(edges) + catalogue_circles(edges)


def main():
    import argparse
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("build_dir", help="a configured build folder (its compile_commands.json)")
    parser.add_argument("--root", default=os.path.dirname(os.path.dirname(os.path.realpath(__file__))))
    args = parser.parse_args()
    root = os.path.realpath(args.root)
    flags = Flags(root, os.path.join(args.build_dir, "compile_commands.json"))
    edges, problems = scan(root, flags, code_files(root))
    save_edges(args.build_dir, edges)
    found = problems + violations(edges)
    for line in found:
        print(line)
    if found:
        print("Includes must point to the same or a lower layer, the dataset components' headers reach only "
              "the class library, each other and the message and row-identity headers, and no catalogue "
              "folders include each other in a circle (docs/ARCHITECTURE.md).")
        return 1
    print(f"layers: {len(edges)} includes the compiler follows, every one to the same or a lower layer; "
          "no catalogue circle")
    return 0


if __name__ == "__main__":
    sys.exit(main())
