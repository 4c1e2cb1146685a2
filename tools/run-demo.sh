#!/usr/bin/env bash
# Plays the demo game; without a display it runs under Xvfb.
set -euo pipefail
bin=$(realpath "$1")
cd "$(dirname "$0")/../examples/demo"
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && command -v xvfb-run >/dev/null; then
  exec xvfb-run -a "$bin"
fi
exec "$bin"
