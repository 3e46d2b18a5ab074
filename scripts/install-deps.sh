#!/bin/sh
# Installs the Debian 12 packages that building, playing and testing need.
# With --if-missing, does nothing when every package is already installed (no package-list update).
set -e
# The i386 builds use Debian's i686 cross toolchain, not g++-multilib: gcc-multilib conflicts with
# every cross toolchain (the ARM ones among them), so the two cannot be installed together.
packages="ca-certificates cmake ninja-build g++ g++-i686-linux-gnu pkg-config clang-format
  googletest libvterm-dev libvterm-dev:i386 libstdc++6:i386 libncurses-dev
  clang libclang-rt-14-dev tmux socat telnet openbsd-inetd systemd faketime libfaketime:i386
  procps locales g++-mingw-w64-x86-64-posix g++-mingw-w64-i686-posix wine wine64 wine32:i386
  g++-aarch64-linux-gnu g++-arm-linux-gnueabihf libvterm-dev:arm64 libvterm-dev:armhf
  qemu-user-static binfmt-support debootstrap debhelper dpkg-dev lintian man-db python3 zip unzip"
if [ "$1" = "--if-missing" ]; then
  missing=0
  for p in $packages; do
    dpkg-query -W -f='${Status}\n' "$p" 2>/dev/null | grep -q '^install ok installed$' || missing=1
  done
  [ "$missing" -eq 0 ] && exit 0
fi
if [ "$(id -u)" -ne 0 ]; then exec sudo "$0"; fi
export DEBIAN_FRONTEND=noninteractive
for arch in i386 arm64 armhf; do
  dpkg --print-foreign-architectures | grep -qx $arch || dpkg --add-architecture $arch
done
# Several builds on one machine may install at once: apt runs under one lock.
lock=""
command -v flock >/dev/null && lock="flock /tmp/apt.lock"
$lock apt-get update -qq
# shellcheck disable=SC2086
$lock apt-get install -y -qq --no-install-recommends $packages >/dev/null
