#!/usr/bin/env bash
# Installs what is missing, builds Vorlet and starts it (scripts/launch.sh).
# Without a display (a headless machine) it runs under an X server of its own
# (Xvfb) and says which display that is and how to see it; Ctrl+C ends the program
# through its quit path (unsaved changes kept in an auto-save), then the X server.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/scripts/install-deps.sh"
bash "$root/scripts/build.sh"
exec bash "$root/scripts/launch.sh" "$root/build/app/Vorlet" "$@"
