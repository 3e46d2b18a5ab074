#!/bin/sh
# Makes ROOT a fresh minimal Debian 12 system (debootstrap --variant=minbase) for installing
# the package into. The first run downloads it from the Debian mirror that apt uses here and
# keeps it as a tarball in /var/cache/tandrelle; later runs unpack that copy (seconds).
#   debian-root.sh ROOT
set -eu
root=$1
arch=$(dpkg --print-architecture)
cache=/var/cache/tandrelle
tarball=$cache/debian12-minbase-$arch.tar

# The mirror apt is configured with for bookworm (deb822 or one-line sources), else Debian's.
mirror() {
  for f in /etc/apt/sources.list.d/*.sources; do
    [ -f "$f" ] || continue
    awk 'BEGIN { RS = ""; FS = "\n" }
      {
        uris = ""; suites = ""
        for (i = 1; i <= NF; i++) {
          if ($i ~ /^URIs:/) { uris = $i; sub(/^URIs:[ \t]*/, "", uris) }
          if ($i ~ /^Suites:/) { suites = " " $i " " }
        }
        if (suites ~ /[ \t]bookworm[ \t]/ && uris != "") { split(uris, u, " "); print u[1]; exit }
      }' "$f"
  done
  for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
    [ -f "$f" ] || continue
    awk '$1 == "deb" && $0 !~ /\[/ && $3 == "bookworm" { print $2; exit }' "$f"
  done
  echo http://deb.debian.org/debian
}

# Several roots may be made at once (the release check makes three): one download, under a lock.
mkdir -p "$cache"
exec 9>"$cache/.lock"
flock 9
if ! [ -s "$tarball" ]; then
  fresh=$(mktemp -d "$cache/root.XXXXXX")
  debootstrap --variant=minbase bookworm "$fresh" "$(mirror | head -1)" >"$fresh.log" 2>&1 || {
    tail -20 "$fresh.log" >&2
    rm -rf "$fresh" "$fresh.log"
    exit 1
  }
  chmod 755 "$fresh"  # mktemp's 0700 would shut every user but root out of the root
  tar -C "$fresh" -cf "$tarball.tmp" . && mv "$tarball.tmp" "$tarball"
  rm -rf "$fresh" "$fresh.log"
fi
flock -u 9
rm -rf "$root"
mkdir -p "$root"
tar -C "$root" -xf "$tarball"
chmod 755 "$root"
