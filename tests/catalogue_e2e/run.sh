#!/bin/sh
# Runs the end-to-end test program ($1) on a virtual X server.
if ! command -v xvfb-run >/dev/null 2>&1; then
  echo "xvfb-run is not installed: the end-to-end test is skipped"
  exit 77
fi
QT_QPA_PLATFORM=xcb exec xvfb-run -a -s '-screen 0 1280x1024x24' "$@"
