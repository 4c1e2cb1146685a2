#!/usr/bin/env bash
# Plays the demo game; without a display it runs under Xvfb.
set -euo pipefail
bin=$(realpath "$1")
cd "$(dirname "$0")/../examples/demo"
has_game=false
for f in system.ini main.iet ./*.pfs; do
  if [ -e "$f" ]; then has_game=true; fi
done
if [ "$has_game" = false ]; then
  # No game yet: the program starts, reports the missing boot script on standard error and
  # ends; that exit code is expected until the demo exists.
  SDL_VIDEODRIVER=dummy "$bin" || echo "(no demo game yet: exit code $?)"
  exit 0
fi
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && command -v xvfb-run >/dev/null; then
  exec xvfb-run -a "$bin"
fi
exec "$bin"
