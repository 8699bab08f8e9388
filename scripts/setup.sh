#!/usr/bin/env bash
# Installs what building, testing and running Velmora need on Debian 12.
# A no-op when everything is already there.
set -euo pipefail

packages=(
  cmake ninja-build g++ pkg-config
  qt6-base-dev qt6-qpa-plugins libqt6opengl6-dev qt6-webengine-dev libqt6webenginecore6-bin
  qt6-translations-l10n
  libqt6sql6-mysql libmariadb-dev libssh-dev libgl-dev
  libgtest-dev
  mariadb-server mariadb-client openssh-server openssh-client sshpass
  xvfb xauth python3 procps iproute2 passwd
)

# One dpkg-query for all: unknown packages only print to stderr.
installed=" $({ dpkg-query -W -f='${Package}:${Status}\n' "${packages[@]}" 2>/dev/null || true; } |
  sed -n 's/:install ok installed$//p' | tr '\n' ' ') "
missing=()
for pkg in "${packages[@]}"; do
  [[ $installed == *" $pkg "* ]] || missing+=("$pkg")
done

if ((${#missing[@]} == 0)); then
  exit 0
fi

if ((EUID != 0)); then
  echo "setup.sh: missing packages (${missing[*]}); run as root to install them" >&2
  exit 1
fi

echo "setup.sh: installing ${missing[*]}"

# Keep the distribution's MariaDB and sshd from starting during the install:
# the event server runs its own on the same ports.
policy=/usr/sbin/policy-rc.d
own_policy=0
if [[ ! -e $policy ]]; then
  printf '#!/bin/sh\nexit 101\n' >"$policy"
  chmod 755 "$policy"
  own_policy=1
fi
cleanup() {
  if ((own_policy)); then rm -f "$policy"; fi
}
trap cleanup EXIT

export DEBIAN_FRONTEND=noninteractive
apt-get update -q
apt-get install -y -q --no-install-recommends "${missing[@]}"

# In case an init system started the distribution's MariaDB regardless (its
# sshd listens on port 22 and may be how this machine is reached: left alone).
stop_service() {
  local name=$1
  if [[ -d /run/systemd/system ]]; then
    systemctl stop "$name" >/dev/null 2>&1 || true
  elif [[ -x /etc/init.d/$name ]]; then
    "/etc/init.d/$name" stop >/dev/null 2>&1 || true
  fi
}
pidfile=/run/mysqld/mysqld.pid
if [[ -s $pidfile ]] && kill -0 "$(cat "$pidfile")" 2>/dev/null; then
  stop_service mariadb
fi
