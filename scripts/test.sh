#!/usr/bin/env bash
# The one test command: installs what is missing, builds, starts the local
# event server and runs every test. Stops what it started when done.
# Arguments go to CTest (e.g. `-R claim` runs the claim tests only).
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."

bash scripts/setup.sh
bash scripts/build.sh

server_was_running=0
if bash scripts/event-server.sh status >/dev/null 2>&1; then
  server_was_running=1
fi
xvfb_pid=""

# shellcheck disable=SC2317 # called by the trap
cleanup() {
  if [[ -n $xvfb_pid ]]; then
    kill "$xvfb_pid" 2>/dev/null || true
    wait "$xvfb_pid" 2>/dev/null || true
  fi
  if ((!server_was_running)); then
    bash scripts/event-server.sh stop >/dev/null || true
  fi
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

bash scripts/event-server.sh start
# Where the tests read the server's address, ports and password.
export VELMORA_SERVER_ENV=${VELMORA_SERVER_DIR:-/var/tmp/velmora-server}/server.env
# Whatever the tests write as the program's settings stays with the server, never the user's.
export XDG_CONFIG_HOME=${VELMORA_SERVER_DIR:-/var/tmp/velmora-server}/xdg-config

# The web view needs a real X display; the other GUI tests choose offscreen themselves.
if [[ -z ${DISPLAY:-} ]]; then
  display=:99
  if [[ -S /tmp/.X11-unix/X${display#:} ]] && [[ -s /tmp/.X${display#:}-lock ]] &&
    kill -0 "$(tr -d ' ' </tmp/.X${display#:}-lock)" 2>/dev/null; then
    echo "test.sh: using the X server already on $display"
  else
    Xvfb "$display" -screen 0 1920x1080x24 -nolisten tcp </dev/null >"build/xvfb.log" 2>&1 &
    xvfb_pid=$!
    for ((i = 0; i < 200; i++)); do
      [[ -S /tmp/.X11-unix/X${display#:} ]] && break
      kill -0 "$xvfb_pid" 2>/dev/null || break
      sleep 0.05
    done
    [[ -S /tmp/.X11-unix/X${display#:} ]] || {
      cat build/xvfb.log >&2
      echo "test.sh: Xvfb did not start" >&2
      exit 1
    }
  fi
  export DISPLAY=$display
fi

# Chromium inside Qt WebEngine refuses to run as root with its sandbox on.
if ((EUID == 0)); then
  export QTWEBENGINE_DISABLE_SANDBOX=1
fi

status=0
ctest --test-dir build --output-on-failure -j4 --no-tests=error "$@" || status=$?
exit "$status"
