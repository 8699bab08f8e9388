#!/usr/bin/env bash
# Builds Velmora, starts the local event server and runs the program against it
# on your display.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."

if [[ -z ${DISPLAY:-} && -z ${WAYLAND_DISPLAY:-} ]]; then
  echo "demo.sh: no display (DISPLAY or WAYLAND_DISPLAY) to show the program on" >&2
  exit 1
fi

bash scripts/setup.sh
bash scripts/build.sh
# Prints the host key and the demo logins.
bash scripts/event-server.sh start

# Chromium inside Qt WebEngine refuses to run as root with its sandbox on.
if ((EUID == 0)); then
  export QTWEBENGINE_DISABLE_SANDBOX=1
fi

# The program reads the settings the event server wrote under its own state
# directory, never the user's own settings file.
export XDG_CONFIG_HOME=${VELMORA_SERVER_DIR:-/var/tmp/velmora-server}/xdg-config

echo
echo "Log in as ADMIN1 / ADMINPASS (administrator), EA1AAA / CLAVE1 or EA2BBB / CLAVE2."
exec build/bin/velmora
