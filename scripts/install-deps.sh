#!/bin/sh
# Installs the Debian 12 packages that building, playing and testing need.
set -e
if [ "$(id -u)" -ne 0 ]; then exec sudo "$0" "$@"; fi
export DEBIAN_FRONTEND=noninteractive
dpkg --print-foreign-architectures | grep -qx i386 || dpkg --add-architecture i386
apt-get update -qq
apt-get install -y -qq --no-install-recommends \
  ca-certificates cmake ninja-build g++ g++-multilib pkg-config \
  googletest libvterm-dev libvterm-dev:i386 libncurses-dev \
  clang libclang-rt-14-dev tmux socat telnet faketime libfaketime:i386 procps locales >/dev/null
