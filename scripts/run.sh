#!/usr/bin/env bash
# Installs what is needed, builds, and starts the catalogue program Vaultia.
# Arguments go to Vaultia: [--root DIR] [TEMPLATE.tab]. With no display it
# runs under a virtual X server and saves a picture of its first window.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"
bash deps/install.sh
bash scripts/build.sh build -DCMAKE_BUILD_TYPE=Release -DQUANDRA_TESTS=OFF
program=build/catalogue/Vaultia
if [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; then
  exec "$program" "$@"
fi
shot="$root/build/vaultia-first-window.png"
echo "No display: starting Vaultia under xvfb-run; its first window will be saved to $shot"
xvfb-run -a -s "-screen 0 1280x1024x24" "$program" --screenshot "$shot" "$@"
echo "Screenshot of Vaultia's first window: $shot"
