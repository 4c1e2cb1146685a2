#!/usr/bin/env bash
# Plays the assembled demo game: $1 is the program inside the game folder (the build's demo/
# folder, made by the solvane_demo target), which takes its game from its own folder. Without a
# display it runs under Xvfb.
set -euo pipefail
bin=$(realpath "$1")
game=$(dirname "$bin")
if [ ! -e "$game/system.ini" ]; then
  # No game beside the program: it reports the missing boot script on standard error and ends;
  # that exit code is expected for a program outside the demo folder.
  SDL_VIDEODRIVER=dummy "$bin" || echo "(no demo game yet: exit code $?)"
  exit 0
fi
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && command -v xvfb-run >/dev/null; then
  # Headless the game plays itself to its ending ("-demo 1": auto mode, the first choice, and
  # screenshots of a few moments in its save folder). The time limit keeps a broken run from
  # hanging the command.
  limit=${SOLVANE_DEMO_SECONDS:-180}
  status=0
  # The virtual screen must hold the whole 1280 × 720 window (its default is 640 × 480).
  xvfb-run -a -s "-screen 0 1920x1080x24" timeout "$limit" "$bin" -demo 1 || status=$?
  if [ "$status" -eq 124 ]; then
    echo "the demo did not end within ${limit} s" >&2
    exit 1
  elif [ "$status" -ne 0 ]; then
    echo "the demo ended with exit code $status" >&2
    exit "$status"
  fi
  echo "Screenshots of this run: $game/savedata/shots"
  exit 0
fi
exec "$bin"
