#!/usr/bin/env bash
# Installs what is missing, builds Vorlet and starts it.
# Without a display (a headless machine) it runs under Xvfb.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/scripts/install-deps.sh"
bash "$root/scripts/build.sh"
exe="$root/build/app/Vorlet"
if [ -z "${DISPLAY:-}" ]; then
  exec xvfb-run -a "$exe" "$@"
fi
exec "$exe" "$@"
