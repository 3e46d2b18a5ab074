#!/bin/sh
# Installs the Debian 12 packages that building, playing and testing need.
#   install-deps.sh [--play] [--if-missing]
# --play: only what building and playing the program need (compiler, CMake, Ninja: the program
# links nothing but the C and C++ libraries), no foreign architectures, no libvterm source.
# --if-missing: does nothing when every package is already installed (no package-list update).
set -e
play=0
if_missing=0
for arg in "$@"; do
  case $arg in
    --play) play=1 ;;
    --if-missing) if_missing=1 ;;
    *) echo "install-deps.sh: unknown option $arg" >&2; exit 2 ;;
  esac
done
# The i386 builds use Debian's i686 cross toolchain, not g++-multilib: gcc-multilib conflicts with
# every cross toolchain (the ARM ones among them), so the two cannot be installed together.
packages="ca-certificates cmake ninja-build g++ g++-i686-linux-gnu pkg-config clang-format
  googletest libvterm-dev libvterm-dev:i386 libstdc++6:i386 libncurses-dev valgrind
  clang libclang-rt-14-dev tmux socat telnet openbsd-inetd openssh-server openssh-client systemd faketime libfaketime:i386
  procps locales g++-mingw-w64-x86-64-posix g++-mingw-w64-i686-posix wine wine64 wine32:i386
  g++-aarch64-linux-gnu g++-arm-linux-gnueabihf libvterm-dev:arm64 libvterm-dev:armhf
  qemu-user-static binfmt-support debootstrap debhelper dpkg-dev lintian man-db python3 zip unzip
  pandoc libvips-dev libsqlite3-dev util-linux
  libfmt-dev libcereal-dev nlohmann-json3-dev libcpp-httplib-dev rapidjson-dev
  binkd strace"
# binkd: the FTN mailer that carries the league's files between boards (the league's tests run
# three of them on loopback ports); strace: how those tests kill a league command at a chosen
# system call.
# pandoc: the release's pages as plain text. libvips and SQLite: ENiGMA½, one of the real boards
# the test command tries the door under (tests/boards), which runs on Node with npm; a machine
# that has a Node already (with its own npm) keeps it. fmt, cereal, nlohmann-json, cpp-httplib,
# RapidJSON (and ncurses, above): WWIV, the other, built from its C++ source.
command -v node >/dev/null 2>&1 && command -v npm >/dev/null 2>&1 || packages="$packages nodejs npm"
[ $play -eq 1 ] && packages="cmake ninja-build g++"
# The Windows builds' tests check every screen with libvterm, which Debian builds for Linux
# only: they compile it from Debian's source package of the installed libvterm-dev's version,
# unpacked here (tests/CMakeLists.txt looks for it here; TANDRELLE_VTERM_SOURCE names another).
vterm_src=/usr/local/src/tandrelle/libvterm
vterm_ready() {
  [ -f "$vterm_src/.debian-version" ] &&
    [ "$(cat "$vterm_src/.debian-version")" = "$(dpkg-query -W -f='${Version}\n' libvterm-dev 2>/dev/null | head -n 1)" ]
}
# sshd, which the test of the ssh set-up starts as root on a loopback port, wants its privilege
# separation directory, which /run loses at every boot.
if [ "$(id -u)" -eq 0 ]; then mkdir -p /run/sshd && chmod 0755 /run/sshd; fi
if [ $if_missing -eq 1 ]; then
  missing=0
  for p in $packages; do
    dpkg-query -W -f='${Status}\n' "$p" 2>/dev/null | grep -q '^install ok installed$' || missing=1
  done
  [ $play -eq 1 ] || vterm_ready || missing=1
  [ "$missing" -eq 0 ] && exit 0
fi
if [ "$(id -u)" -ne 0 ]; then
  command -v sudo >/dev/null || { echo "install-deps.sh: run as root to install: $packages" >&2; exit 1; }
  exec sudo "$0" "$@"
fi
export DEBIAN_FRONTEND=noninteractive
if [ $play -eq 0 ]; then
  for arch in i386 arm64 armhf; do
    dpkg --print-foreign-architectures | grep -qx $arch || dpkg --add-architecture $arch
  done
fi
# Several builds on one machine may install at once: apt runs under one lock.
lock=""
command -v flock >/dev/null && lock="flock /tmp/apt.lock"
$lock apt-get update -qq
binkd_was_there=1
dpkg-query -W -f='${Status}\n' binkd 2>/dev/null | grep -q '^install ok installed$' || binkd_was_there=0
# shellcheck disable=SC2086
$lock apt-get install -y -qq --no-install-recommends $packages >/dev/null
[ $play -eq 1 ] && exit 0
# Debian starts the mailer it installs, with its example configuration, listening on every
# interface. The tests run their own on loopback ports: the one installed here for them is
# stopped and not started again at boot. A binkd the machine had before is left as it was.
if [ "$binkd_was_there" -eq 0 ]; then
  if [ -d /run/systemd/system ]; then
    systemctl disable --now binkd.service >/dev/null 2>&1 || true
  else
    /etc/init.d/binkd stop >/dev/null 2>&1 || true
    update-rc.d binkd disable >/dev/null 2>&1 || true
  fi
fi

# libvterm's source, from the mirror and suite the installed package came from, through a
# private source list and package lists: the system's apt sources and lists stay as they are.
# apt checks the index's signature against Debian's archive keys and the files' hashes.
if ! vterm_ready; then
  version=$(dpkg-query -W -f='${Version}\n' libvterm-dev | head -n 1)
  origin=$(apt-cache policy libvterm-dev |
    awk '/^ \*\*\* / {mine = 1; next} mine && $2 ~ /^https?:/ {print $2, $3; exit}')
  uri=${origin%% *}
  dist=${origin#* }
  [ -n "$origin" ] || { uri=http://deb.debian.org/debian; dist=bookworm/main; }
  work=$(mktemp -d)
  trap 'rm -rf "$work"' EXIT
  chmod 755 "$work"
  mkdir -p "$work/lists/partial" "$work/cache/archives/partial" "$work/get"
  chown _apt "$work/get" 2>/dev/null || true  # apt fetches as _apt where it can
  echo "deb-src [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] $uri ${dist%/*} ${dist#*/}" \
    >"$work/sources.list"
  set -- -o Dir::Etc::SourceList="$work/sources.list" -o Dir::Etc::SourceParts=/dev/null \
    -o Dir::State::Lists="$work/lists" -o Dir::Cache="$work/cache"
  $lock apt-get -qq "$@" update
  (cd "$work/get" && $lock apt-get -qq "$@" source --download-only "libvterm=$version" >/dev/null)
  dpkg-source -x "$work/get/libvterm_${version#*:}.dsc" "$work/libvterm" >/dev/null
  echo "$version" >"$work/libvterm/.debian-version"
  rm -rf "$vterm_src"
  mkdir -p "$(dirname "$vterm_src")"
  mv "$work/libvterm" "$vterm_src"
fi
