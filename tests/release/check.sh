#!/bin/sh
# Proves a release folder made by scripts/release.sh (run as root):
#   - each archive, unpacked into an empty directory that is made the root of the file system
#     (chroot), so that nothing else is installed, plays a scripted visit on pipes: natively for
#     x86_64 and i386, under qemu-user (through binfmt_misc) for arm64 and armhf;
#   - the package of this machine's architecture installs into a minimal Debian 12 root, plays
#     the same visit from /opt/tandrelle as a board's user, and is removed and purged cleanly.
# All visits run at once: each spends most of its time in the title's 50-second pause.
#
#   check.sh DIST WORKDIR
set -eu
here=$(cd "$(dirname "$0")" && pwd)
dist=$(cd "$1" && pwd)
work=$2
version=$(sed -n 's/^project(tandrelle VERSION \([0-9][0-9.]*\).*/\1/p' "$here/../../CMakeLists.txt")
rm -rf "$work"
mkdir -p "$work"
work=$(cd "$work" && pwd)

# A board's DOOR32.SYS for a caller on standard input and output (comm type 0).
door32() {
  printf '0\r\n-1\r\n38400\r\nMossfern BBS\r\n7\r\nNight Owl\r\nOwl\r\n20\r\n60\r\n1\r\n1\r\n' >"$1"
}

"$here/qemu-binfmt.sh"

# One archive: unpacked as a sysop does, the sample made the configuration, then a visit.
archive_visit() {
  arch=$1
  r="$work/empty-$arch"
  mkdir -p "$r/doors/tandrelle" "$r/node1"
  tar xzf "$dist/tandrelle-$version-linux-$arch.tar.gz" -C "$r/doors/tandrelle"
  cp "$r/doors/tandrelle/TANDRELL.CFG.sample" "$r/doors/tandrelle/TANDRELL.CFG"
  door32 "$r/node1/DOOR32.SYS"
  python3 "$here/visit.py" --transcript "$work/visit-$arch.bin" -- \
    chroot "$r" /doors/tandrelle/tandrell -STDIO -D /node1/DOOR32.SYS
  # The table lives beside the program: the door found its own directory.
  [ "$(stat -c %s "$r/doors/tandrelle/SOLITARE.DAT")" = 810 ] || {
    echo "archive $arch: no score table written beside the program" >&2
    return 1
  }
  echo "archive $arch: the visit played in an otherwise empty root"
}

# The package of this machine: install, a visit as the board's user, remove, purge.
package_visit() {
  arch=$(dpkg --print-architecture)
  root="$work/debian12"
  "$here/debian-root.sh" "$root"
  deb="tandrelle_${version}_$arch.deb"
  cp "$dist/$deb" "$root/tmp/"
  in_root() { chroot "$root" "$@"; }
  in_root dpkg -i "/tmp/$deb"
  # The board runs as its own user, who is put in the door's group as the guide says.
  in_root useradd --create-home --groups tandrelle bbs
  uid=$(in_root id -u bbs)
  gid=$(in_root id -g bbs)
  door_gid=$(in_root getent group tandrelle | cut -d: -f3)
  mkdir -p "$root/home/bbs/node1"
  door32 "$root/home/bbs/node1/DOOR32.SYS"
  chown -R "$uid:$gid" "$root/home/bbs/node1"
  python3 "$here/visit.py" --transcript "$work/visit-deb.bin" -- \
    chroot --userspec="$uid:$gid" --groups="$door_gid" "$root" \
    /opt/tandrelle/tandrell -STDIO -D /home/bbs/node1/DOOR32.SYS
  [ "$(stat -c %s "$root/opt/tandrelle/SOLITARE.DAT")" = 810 ] &&
    [ "$(stat -c %u "$root/opt/tandrelle/SOLITARE.DAT")" = "$uid" ] || {
    echo "package: the board's user wrote no score table in /opt/tandrelle" >&2
    return 1
  }
  [ -f "$root/usr/share/man/man6/tandrell.6.gz" ] || { echo "package: no manual page" >&2; return 1; }
  [ -L "$root/usr/games/tandrell" ] || { echo "package: no /usr/games/tandrell" >&2; return 1; }

  in_root dpkg -r tandrelle
  # Removed: the program, its links and pages are gone; the sysop's configuration and the
  # scores stay until the package is purged, as Debian keeps them.
  for f in /opt/tandrelle/tandrell /usr/games/tandrell /usr/share/man/man6/tandrell.6.gz; do
    if [ -e "$root$f" ] || [ -L "$root$f" ]; then echo "package: $f left after dpkg -r" >&2; return 1; fi
  done
  [ -f "$root/etc/opt/tandrelle/TANDRELL.CFG" ] && [ -f "$root/opt/tandrelle/SOLITARE.DAT" ] || {
    echo "package: dpkg -r took the configuration or the scores" >&2
    return 1
  }
  in_root dpkg --purge tandrelle
  for f in /opt/tandrelle /etc/opt/tandrelle; do
    if [ -e "$root$f" ]; then echo "package: $f left after dpkg --purge" >&2; return 1; fi
  done
  if in_root dpkg-statoverride --list | grep -q tandrelle; then
    echo "package: its permission override is left after dpkg --purge" >&2
    return 1
  fi
  echo "package $arch: installed, played as the board's user, removed and purged in Debian 12"
}

pids=""
for arch in x86_64 i386 arm64 armhf; do
  archive_visit "$arch" >"$work/archive-$arch.log" 2>&1 &
  pids="$pids $!:archive-$arch"
done
package_visit >"$work/package.log" 2>&1 &
pids="$pids $!:package"

failed=0
for entry in $pids; do
  if wait "${entry%%:*}"; then
    tail -1 "$work/${entry#*:}.log"
  else
    echo "FAILED: ${entry#*:}" >&2
    cat "$work/${entry#*:}.log" >&2
    failed=1
  fi
done
exit $failed
