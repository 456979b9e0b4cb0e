#!/usr/bin/env bash
# Installs what is needed, builds, and starts the catalogue program.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"
bash deps/install.sh
bash scripts/build.sh build -DCMAKE_BUILD_TYPE=Release -DQUANDRA_TESTS=OFF
if [ -x build/catalogue/Vaultia ]; then
  exec build/catalogue/Vaultia "$@"
fi
echo "The catalogue program is not built yet; the engine libraries built in build/."
