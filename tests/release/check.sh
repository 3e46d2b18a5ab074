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
#     tree holds (stripped as the release strips it), which starts under Wine and ends by itself;
#     its guide starts with the Windows section, its sample configuration has Windows paths;
#   - every archive and zip carries the licence and the changelog, the package its licence as its
#     copyright file and the changelog as its own; the pages are plain text; the manual page
#     names every option and keyword the program reads, and -? every option the guide uses;
#   - the guide's own command lines, as written, in fresh Debian 12 roots: the package's steps
#     (the board's user first, dpkg -i, adduser, runuser, resetting the table) and the archive's
#     (unpacked, the listener's user, its inetd line restarted with service and played through
#     from the loopback address, the install removed).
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
  cmp -s "$r/doors/tandrelle/LICENSE" "$repo/LICENSE" &&
    grep -q "^$version (" "$r/doors/tandrelle/CHANGELOG" || {
    echo "archive $arch: no LICENSE, or no entry for $version in CHANGELOG" >&2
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

  doc="$root/usr/share/doc/tandrelle"
  grep -q "^License: Expat" "$doc/copyright" &&
    grep -qF "$(sed -n 6p "$repo/LICENSE")" "$doc/copyright" ||
    { echo "package: the copyright file does not carry the licence" >&2; return 1; }
  zcat "$doc/changelog.gz" | head -1 | grep -qF "tandrelle ($version) unstable" ||
    { echo "package: its changelog has no entry for $version" >&2; return 1; }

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

# The first of the guide's command lines (its indented code, without the indentation) that
# begins with $1.
guide() {
  awk -v p="$1" 'sub(/^    /, "") && index($0, p) == 1 { print; found = 1; exit }
    END { exit !found }' "$repo/docs/installing.md" ||
    { echo "guide: no line that begins with: $1" >&2; return 1; }
}
# Runs one of the guide's lines as root in the Debian root $root, in the directory $2 (/ if none).
as_written() {
  line=$(guide "$1") || return 1
  echo "# $line"
  chroot "$root" sh -c "cd ${2:-/} && $line"
}

# Section 1's package steps as the guide writes them, in a fresh Debian 12 root: the board's user
# made first, the package installed, the user put in the door's group, a visit as that user
# through runuser, the table reset.
guide_package() {
  arch=$(dpkg --print-architecture)
  root="$work/guide-package"
  "$here/debian-root.sh" "$root"
  cp "$dist/tandrelle_${version}_$arch.deb" "$root/tmp/"
  as_written 'adduser --disabled-password --gecos "" bbs' || return 1
  line=$(guide "dpkg -i tandrelle_") || return 1
  line=$(echo "$line" | sed -e "s/<version>/$version/" -e "s/<arch>/$arch/")
  echo "# $line"
  chroot "$root" sh -c "cd /tmp && $line"
  as_written "adduser bbs tandrelle" || return 1
  # The guide's try is at the console (-L); here the same user plays a board's visit on pipes.
  line=$(guide "runuser -u bbs -- /opt/tandrelle/tandrell -L") || return 1
  mkdir -p "$root/home/bbs/node1"
  door32 "$root/home/bbs/node1/DOOR32.SYS"
  python3 "$here/visit.py" --transcript "$work/visit-guide-package.bin" -- \
    chroot "$root" ${line% -L} -STDIO -D /home/bbs/node1/DOOR32.SYS
  [ "$(stat -c %u "$root/opt/tandrelle/SOLITARE.DAT")" = "$(chroot "$root" id -u bbs)" ] ||
    { echo "guide: the table is not the board's user's" >&2; return 1; }
  as_written "rm /opt/tandrelle/SOLITARE.DAT" || return 1
  [ ! -e "$root/opt/tandrelle/SOLITARE.DAT" ] || { echo "guide: the table is still there" >&2; return 1; }
  echo "guide, package: user first, dpkg -i, adduser, runuser, table reset, as written"
}

# The guide's inetd line in the root's /etc/inetd.conf, as written but for a free port, under
# Debian's openbsd-inetd, restarted with the guide's `service` command, and a caller's visit
# through it from this machine's loopback address. inetd is stopped again whatever happens.
guide_inetd() {
  # Installed as in a chroot: nothing is started by the package itself.
  printf '#!/bin/sh\nexit 101\n' >"$root/usr/sbin/policy-rc.d"
  chmod 755 "$root/usr/sbin/policy-rc.d"
  chroot "$root" apt-get -qq update >/dev/null &&
    chroot "$root" env DEBIAN_FRONTEND=noninteractive \
      apt-get -qq install -y --no-install-recommends openbsd-inetd >/dev/null || {
    echo "guide: openbsd-inetd did not install in the root" >&2
    return 1
  }
  rm "$root/usr/sbin/policy-rc.d"
  port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
  line=$(guide "127.0.0.1:2323 stream tcp nowait ") || return 1
  echo "$line" | sed "s/^127\.0\.0\.1:2323 /127.0.0.1:$port /" >>"$root/etc/inetd.conf"
  restart=$(sed -n 's/.*`\(service openbsd-inetd restart\)`.*/\1/p' "$repo/docs/installing.md")
  [ -n "$restart" ] || { echo "guide: no service command for inetd" >&2; return 1; }
  # The door finds its directory through /proc, as on any running system.
  mount -t proc proc "$root/proc"
  status=0
  echo "# $restart"
  chroot "$root" $restart || status=1
  python3 - "$port" <<'EOF' || status=1
import socket, sys, time
end = time.monotonic() + 10
while True:
    try:
        socket.create_connection(("127.0.0.1", int(sys.argv[1])), 1).close()
        break
    except OSError:
        if time.monotonic() > end:
            sys.exit("guide: inetd is not listening")
        time.sleep(0.1)
EOF
  # The probe above was a caller too, who hung up at once: its door ends by itself.
  [ $status -eq 0 ] && python3 "$here/visit.py" --transcript "$work/visit-guide-inetd.bin" -- \
    socat - "TCP:127.0.0.1:$port" || status=1
  chroot "$root" service openbsd-inetd stop || status=1
  umount "$root/proc"
  [ $status -eq 0 ] || { echo "guide: no visit through the guide's inetd line" >&2; return 1; }
  echo "guide, inetd: the guide's line and service command; a caller played through it"
}

# The archive and the bare listener's user as the guide writes them, in a fresh Debian 12 root:
# the directory made and filled, the listener's user made, the directory handed to it, a visit as
# that user through runuser, which may write the table but not replace the program; then the
# install removed.
guide_archive() {
  arch=$(uname -m)
  root="$work/guide-archive"
  "$here/debian-root.sh" "$root"
  door=/opt/bbs/doors/tandrelle
  as_written "mkdir -p $door && cd $door" || return 1
  cp "$dist/tandrelle-$version-linux-$arch.tar.gz" "$root$door/"
  line=$(guide "tar xzf tandrelle-") || return 1
  line=$(echo "$line" | sed -e "s/<version>/$version/" -e "s/<arch>/$arch/")
  echo "# $line"
  chroot "$root" sh -c "cd $door && $line"
  rm "$root$door/tandrelle-$version-linux-$arch.tar.gz"
  as_written "cp TANDRELL.CFG.sample TANDRELL.CFG" "$door" || return 1
  as_written "adduser --system --group --no-create-home tandrelle-door" || return 1
  as_written "chown root:tandrelle-door $door" || return 1
  as_written "chmod 1775 $door" || return 1
  mkdir -p "$root/tmp/node1"
  door32 "$root/tmp/node1/DOOR32.SYS"
  python3 "$here/visit.py" --transcript "$work/visit-guide-archive.bin" -- \
    chroot "$root" runuser -u tandrelle-door -- $door/tandrell -STDIO -D /tmp/node1/DOOR32.SYS
  [ "$(stat -c %u "$root$door/SOLITARE.DAT")" = "$(chroot "$root" id -u tandrelle-door)" ] ||
    { echo "guide: the listener's user wrote no table" >&2; return 1; }
  for attempt in "cp /bin/true $door/tandrell" "mv $door/SOLITARE.DAT $door/tandrell" \
    "rm -f $door/tandrell" "cp /bin/true $door/TANDRELL.CFG"; do
    if chroot "$root" runuser -u tandrelle-door -- sh -c "$attempt" 2>/dev/null; then
      echo "guide: the listener's user could: $attempt" >&2
      return 1
    fi
  done
  guide_inetd || return 1
  as_written "rm -r $door" || return 1
  as_written "deluser --system tandrelle-door" || return 1
  if [ -e "$root$door" ] || chroot "$root" getent passwd tandrelle-door >/dev/null; then
    echo "guide: the archive install is not gone" >&2
    return 1
  fi
  echo "guide, archive: unpacked, its own user, runuser, program safe, inetd, removed, as written"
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
    sed -e '/^tandrell\.6$/d' -e 's/^README$/README.TXT/' -e 's/^tandrell$/tandrell.exe/' \
      -e 's/^LICENSE$/LICENSE.TXT/' -e 's/^CHANGELOG$/CHANGELOG.TXT/' |
    LC_ALL=C sort) >"$r/expected"
  diff "$r/expected" "$r/names" || { echo "zip $arch: not the Linux archive's files" >&2; return 1; }
  [ "$(unzip -Z1 "$dist/tandrelle-$version-windows-$arch.zip" | head -1)" = FILE_ID.DIZ ] ||
    { echo "zip $arch: FILE_ID.DIZ is not its first entry" >&2; return 1; }
  while read -r name; do
    [ "$name" = tandrell.exe ] && continue
    crlf_only "$r/door/$name" || { echo "zip $arch: $name has a line without CR LF" >&2; return 1; }
  done <"$r/names"
  # The same pages as the Linux archive, but for the line ends; the guide with its Windows
  # section first, the sample with Windows paths.
  for name in $(cd "$r/linux" && ls docs/* | grep -vx docs/installing.txt) LICENSE CHANGELOG; do
    theirs=$name
    case $name in LICENSE | CHANGELOG) theirs=$name.TXT ;; esac
    tr -d '\r' <"$r/door/$theirs" | cmp -s - "$r/linux/$name" ||
      { echo "zip $arch: $theirs differs from the Linux archive's" >&2; return 1; }
  done
  [ "$(tr -d '\r' <"$r/door/docs/installing.txt" | grep -m1 '^[0-9]\. ')" = "6. On a Windows board" ] &&
    [ "$(tr -d '\r' <"$r/door/docs/installing.txt" | grep '^[0-9]\. ' | sort)" = \
      "$(grep '^[0-9]\. ' "$r/linux/docs/installing.txt" | sort)" ] ||
    { echo "zip $arch: installing.txt does not start with the Windows section" >&2; return 1; }
  grep -q '^; BBSDir C:\\' "$r/door/TANDRELL.CFG.sample" && ! grep -q '/' "$r/door/TANDRELL.CFG.sample" ||
    { echo "zip $arch: the sample configuration has no Windows path" >&2; return 1; }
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

# The manual page names every option the program takes and every keyword it reads; -? names
# every option the guide's command lines use. Names come from the program's own tables.
manual_check() {
  r="$work/manual"
  mkdir -p "$r"
  tar xzf "$dist/tandrelle-$version-linux-x86_64.tar.gz" -C "$r" tandrell tandrell.6
  status=0
  for option in $(sed -n 's/^ *{"\([^"]*\)", Opt::.*/\1/p' "$repo/src/door/cmdline.cpp"); do
    grep -qiF -- "\\-$option" "$r/tandrell.6" || { echo "manual: no option -$option" >&2; status=1; }
  done
  for keyword in $(awk '/kKeywords\[/ { on = 1; next } on && /^};/ { exit } on' \
    "$repo/src/door/formats_defaults.cpp" | tr -d ' ",') \
    $(sed -n 's/.*keyword == "\([A-Z0-9]*\)".*/\1/p' "$repo/src/door/config.cpp") DEBUGLOGGING; do
    grep -qiw -- "$keyword" "$r/tandrell.6" || { echo "manual: no keyword $keyword" >&2; status=1; }
  done
  code=0
  "$r/tandrell" -? >"$r/help.txt" || code=$?
  [ "$code" = 1 ] || { echo "-? ended with $code" >&2; status=1; }
  for option in $(grep -oh 'tandrell\(\.exe\)\? .*' "$repo"/docs/*.md "$repo"/packaging/*.in |
    grep -o ' -[A-Za-z0-9?]*' | sort -u); do
    grep -qE -- "(^| )$(printf '%s' "$option" | sed 's/[?]/[?]/')( |,|$)" "$r/help.txt" ||
      { echo "-? does not show $option, which the guide uses" >&2; status=1; }
  done
  code=0
  "$r/tandrell" --version >"$r/version.txt" || code=$?
  [ "$code" = 0 ] && grep -qx "Tandrelle v$version" "$r/version.txt" ||
    { echo "--version: exit code $code and: $(cat "$r/version.txt")" >&2; status=1; }
  # The pages are text: no Markdown tables, fences or links left.
  tar xzf "$dist/tandrelle-$version-linux-x86_64.tar.gz" -C "$r" docs
  if grep -nE '^ *```|^\|.*\|$|\]\([a-z-]+\.(md|txt)\)' "$r"/docs/*.txt; then
    echo "the pages above are not plain text" >&2
    status=1
  fi
  [ $status -eq 0 ] && echo "manual and -?: every option and keyword; --version names $version; pages in plain text"
}

pids=""
manual_check >"$work/manual.log" 2>&1 &
pids="$pids $!:manual"
windows_zips >"$work/zips.log" 2>&1 &
pids="$pids $!:zips"
for arch in x86_64 i386 arm64 armhf; do
  archive_visit "$arch" >"$work/archive-$arch.log" 2>&1 &
  pids="$pids $!:archive-$arch"
done
package_visit >"$work/package.log" 2>&1 &
pids="$pids $!:package"
guide_package >"$work/guide-package.log" 2>&1 &
pids="$pids $!:guide-package"
guide_archive >"$work/guide-archive.log" 2>&1 &
pids="$pids $!:guide-archive"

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
