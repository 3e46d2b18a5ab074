#!/bin/sh
# Proves a release folder made by scripts/release.sh (run as root):
#   - each archive, unpacked into an empty directory that is made the root of the file system
#     (chroot), so that nothing else is installed, plays a scripted visit on pipes: natively for
#     x86_64 and i386, under qemu-user (through binfmt_misc) for arm64 and armhf;
#   - the package of this machine's architecture installs into a minimal Debian 12 root, plays
#     the same visit from /opt/tandrelle as a board's user, is shared by three board users who
#     each save a score (sharing.sh), and is removed and purged cleanly;
#   - each Windows zip, unpacked into an empty directory, holds the Linux archive's files under
#     their Windows names, its text with CR LF line ends, and the very program the Windows build
#     tree holds (stripped as the release strips it), which starts under Wine and ends by itself.
# All visits run at once: each spends most of its time in the title's 50-second pause.
#
#   check.sh DIST WORKDIR
set -eu
here=$(cd "$(dirname "$0")" && pwd)
dist=$(cd "$1" && pwd)
work=$2
repo=$(cd "$here/../.." && pwd)
version=$(sed -n 's/^project(tandrelle VERSION \([0-9][0-9.]*\).*/\1/p' "$repo/CMakeLists.txt")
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
  "$here/sharing.sh" "$root" "$work" || return 1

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

# True when every line of the file ends in CR LF, the last one too.
crlf_only() {
  [ "$(tail -c 2 "$1" | od -An -tx1 | tr -d ' ')" = 0d0a ] && LC_ALL=C awk '!/\r$/ { exit 1 }' "$1"
}

# The date stamp in a Windows program's PE header (the file header's, after the signature).
pe_stamp() {
  at=$(od -An -tu4 -j60 -N4 "$1" | tr -d ' ')
  od -An -tu4 -j$((at + 8)) -N4 "$1" | tr -d ' '
}

# One zip, as a Windows sysop unpacks it. The program is compared with the tested build's,
# stripped as the release strips it: strip writes SOURCE_DATE_EPOCH into the PE header, so it is
# taken from the zip's copy.
zip_check() {
  arch=$1
  preset=$2
  r="$work/zip-$arch"
  mkdir -p "$r/door" "$r/linux"
  (cd "$r/door" && unzip -q "$dist/tandrelle-$version-windows-$arch.zip")
  tar xzf "$dist/tandrelle-$version-linux-x86_64.tar.gz" -C "$r/linux"
  (cd "$r/door" && find . -type f | sed 's|^\./||' | LC_ALL=C sort) >"$r/names"
  (cd "$r/linux" && find . -type f | sed 's|^\./||' |
    sed -e '/^tandrell\.6$/d' -e 's/^README$/README.TXT/' -e 's/^tandrell$/tandrell.exe/' |
    LC_ALL=C sort) >"$r/expected"
  diff "$r/expected" "$r/names" || { echo "zip $arch: not the Linux archive's files" >&2; return 1; }
  [ "$(unzip -Z1 "$dist/tandrelle-$version-windows-$arch.zip" | head -1)" = FILE_ID.DIZ ] ||
    { echo "zip $arch: FILE_ID.DIZ is not its first entry" >&2; return 1; }
  while read -r name; do
    [ "$name" = tandrell.exe ] && continue
    crlf_only "$r/door/$name" || { echo "zip $arch: $name has a line without CR LF" >&2; return 1; }
  done <"$r/names"
  # The same pages and sample as the Linux archive, but for the line ends.
  for name in TANDRELL.CFG.sample $(cd "$r/linux" && ls docs/*); do
    tr -d '\r' <"$r/door/$name" | cmp -s - "$r/linux/$name" ||
      { echo "zip $arch: $name differs from the Linux archive's" >&2; return 1; }
  done
  [ "$(sed -n 2p "$r/door/FILE_ID.DIZ")" = "$(printf 'for Windows boards, %s build.\r' "$arch")" ] ||
    { echo "zip $arch: FILE_ID.DIZ does not name its build" >&2; return 1; }

  tested="$repo/build/$preset/src/game/tandrell.exe"
  SOURCE_DATE_EPOCH=$(pe_stamp "$r/door/tandrell.exe") "$3" -o "$r/tested.exe" "$tested"
  cmp "$r/tested.exe" "$r/door/tandrell.exe" ||
    { echo "zip $arch: tandrell.exe is not $tested" >&2; return 1; }

  # Under Wine, from the node's directory: the configuration beside the program is found, the
  # drop file read, and its serial line refused as on Windows (exit code 0, a failed start); an
  # option without its parameter ends with 1.
  cp "$r/door/TANDRELL.CFG.sample" "$r/door/TANDRELL.CFG"
  mkdir "$r/node1"
  door32 "$r/node1/DOOR32.SYS"
  sed -i '1s/^0/1/' "$r/node1/DOOR32.SYS"
  code=0
  (cd "$r/node1" && wine ../door/tandrell.exe -D DOOR32.SYS </dev/null >"$r/serial.txt" 2>&1) ||
    code=$?
  [ "$code" = 0 ] && grep -q 'asks for a serial line (DOOR32.SYS comm type 1)' "$r/serial.txt" || {
    echo "zip $arch: under Wine, exit code $code and:" >&2
    cat "$r/serial.txt" >&2
    return 1
  }
  code=0
  (cd "$r/node1" && wine ../door/tandrell.exe -N </dev/null >"$r/option.txt" 2>&1) || code=$?
  [ "$code" = 1 ] && grep -q 'Missing parameter for option: -N' "$r/option.txt" || {
    echo "zip $arch: under Wine, -N alone gave exit code $code and:" >&2
    cat "$r/option.txt" >&2
    return 1
  }
}

# Both zips on one Wine prefix of the check's own, its server started with none of the
# check's files open.
windows_zips() {
  WINEPREFIX="$work/wineprefix"
  WINEDEBUG=-all
  export WINEPREFIX WINEDEBUG
  wineboot -i </dev/null >/dev/null 2>&1 || true  # a new prefix may report that it was made
  status=0
  zip_check x64 win64 x86_64-w64-mingw32-strip || status=1
  zip_check x86 win32 i686-w64-mingw32-strip || status=1
  wineserver -k || true
  [ $status -eq 0 ] &&
    echo "zips x64 and x86: the archive's files with CR LF, the tested programs, started under Wine"
}

pids=""
windows_zips >"$work/zips.log" 2>&1 &
pids="$pids $!:zips"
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
