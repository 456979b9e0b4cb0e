#!/usr/bin/env bash
# Fails when a file includes a header of a higher layer. The layers, low to high:
# classlib < engine/common < engine/storage < engine/sql < engine/dataset
# < catalogue core < catalogue ui. Inside the storage layer schema < index <
# the tables and cursors; inside the SQL layer lexer < expressions < tables <
# operators < statements, the order a query passes through. The picture server sits over
# the dataset layer and never includes the catalogue. A layer's tests
# (tests/engine/<layer>) sit at their layer; tests that need the layers above
# theirs live in tests/engine/integration. The linker keeps the same rule for
# the engine (one library per layer); this check is the quick first step.
set -euo pipefail
cd "$(dirname "$0")/.."

rank() {
  case "$1" in
    classlib/*) echo 10 ;;
    engine/common/* | tests/engine/common/*) echo 20 ;;
    engine/storage/schema/*) echo 30 ;;
    engine/storage/index/*) echo 31 ;;
    engine/storage/* | tests/engine/storage/*) echo 32 ;;
    engine/sql/lexer/*) echo 40 ;;
    engine/sql/expressions/*) echo 41 ;;
    engine/sql/tables/*) echo 42 ;;
    engine/sql/operators/*) echo 43 ;;
    engine/sql/* | tests/engine/sql/*) echo 44 ;;
    engine/dataset/* | tests/engine/dataset/* | tests/engine/integration/*) echo 50 ;;
    catalogue/*/ui/* | catalogue/ui/*) echo 70 ;;
    catalogue/* | pictureserver/*) echo 60 ;;
    *) echo 0 ;;
  esac
}

bad=0
while IFS= read -r -d '' file; do
  from=$(rank "$file")
  while IFS= read -r target; do
    to=$(rank "$target")
    if [ "$to" -gt "$from" ] || { [[ $file == pictureserver/* ]] && [[ $target == catalogue/* ]]; }; then
      echo "layer violation: $file includes $target"
      bad=1
    fi
  done < <(sed -n -E 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*"([^"]+)".*/\1/p' "$file")
done < <(find classlib engine catalogue pictureserver tests/engine -type f \( -name '*.h' -o -name '*.cpp' -o -name '*.c' \) -print0)

# The dataset components' face: a user of the table and query components
# compiles these headers and the class library, not the storage and SQL layers.
face="engine/dataset/QuandraTable.h engine/dataset/QuandraQuery.h engine/dataset/QuandraDataSet.h engine/dataset/QuandraDBComponents.h engine/dataset/QuandraSettings.h engine/dataset/QuandraTableFileRows.h"
for file in $face; do
  while IFS= read -r target; do
    case " $face " in *" $target "*) continue ;; esac
    case "$target" in
      classlib/* | engine/common/QuandraMessages.h | engine/common/QuandraRecordID.h) ;;
      *) echo "face include: $file includes $target (declare what it needs instead)"; bad=1 ;;
    esac
  done < <(sed -n -E 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*"([^"]+)".*/\1/p' "$file")
done

if [ "$bad" -ne 0 ]; then
  echo "Includes must point to the same or a lower layer, and the dataset components' headers include only the class library, each other and the message and row-identity headers (docs/ARCHITECTURE.md)."
  exit 1
fi
echo "layers: every include points to the same or a lower layer"
