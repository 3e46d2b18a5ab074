#!/bin/sh
# Proves the package's sharing in a Debian root where it is installed (run as root):
#   - three board users in the group tandrelle, each with umask 022, play at once, each on a node
#     of their own, and each scores: all three entries are in the table, and each node's log is
#     its user's, made for the group;
#   - a member's directory under the name earlier versions wrote their new table to, which the
#     sticky bit keeps others from removing, changes nothing;
#   - a user outside the group cannot change the table, its lock or a log, nor create a file in
#     /opt/tandrelle.
#   sharing.sh ROOT WORKDIR
set -eu
here=$(cd "$(dirname "$0")" && pwd)
root=$1
work=$2
in_root() { chroot "$root" "$@"; }
fail() {
  echo "sharing: $*" >&2
  exit 1
}

door_gid=$(in_root getent group tandrelle | cut -d: -f3)
for n in 1 2 3; do in_root useradd --create-home --groups tandrelle "board$n"; done
in_root useradd --create-home outsider

# Each node logs, so that the logs' owners and modes can be seen.
cfg="$root/etc/opt/tandrelle/TANDRELL.CFG"
cp -p "$cfg" "$work/TANDRELL.CFG.before"
echo DEBUGLOGGING >>"$cfg"

in_root runuser -u board3 -- mkdir /opt/tandrelle/SOLITARE.NEW

pids=""
for n in 1 2 3; do
  uid=$(in_root id -u "board$n")
  gid=$(in_root id -g "board$n")
  node="/home/board$n/node$n"
  mkdir -p "$root$node"
  printf '0\r\n-1\r\n38400\r\nMossfern BBS\r\n%s\r\nBoard Player %s\r\nPlayer%s\r\n20\r\n60\r\n1\r\n%s\r\n' \
    "$n" "$n" "$n" "$n" >"$root$node/DOOR32.SYS"
  chown -R "$uid:$gid" "$root$node"
  python3 "$here/score_visit.py" --timeout 100 -- \
    chroot --userspec="$uid:$gid" --groups="$door_gid" "$root" \
    sh -c "umask 022; exec /opt/tandrelle/tandrell -STDIO -D $node/DOOR32.SYS" \
    >"$work/sharing-$n.log" 2>&1 &
  pids="$pids $!"
done
status=0
for pid in $pids; do wait "$pid" || status=1; done
[ $status -eq 0 ] || {
  cat "$work"/sharing-*.log >&2
  fail "a board user's visit did not save a score"
}

table="$root/opt/tandrelle/SOLITARE.DAT"
python3 - "$table" <<'EOF' || fail "the table lacks a board user's entry"
import struct, sys
data = open(sys.argv[1], "rb").read()
assert len(data) == 810, len(data)
names = {}
for i in range(15):
    rec = data[i * 54:(i + 1) * 54]
    names[rec[:36].split(b"\0")[0].decode()] = struct.unpack("<h", rec[36:38])[0]
for n in (1, 2, 3):
    score = names.get("Board Player %d" % n, 0)
    assert score > 0, (n, names)
    print("sharing: Board Player %d scored %d" % (n, score))
EOF

# Ids, not names: the host's names for them differ.
for f in SOLITARE.DAT SOLITARE.LCK; do
  [ "$(stat -c %a:%g "$root/opt/tandrelle/$f")" = "664:$door_gid" ] ||
    fail "$f is $(stat -c %a:%g "$root/opt/tandrelle/$f"), not 664 for the group tandrelle"
done
for n in 1 2 3; do
  log="$root/opt/tandrelle/SOL_000$n.LOG"
  [ "$(stat -c %u:%a:%g "$log")" = "$(in_root id -u "board$n"):664:$door_gid" ] ||
    fail "SOL_000$n.LOG is $(stat -c %u:%a:%g "$log")"
  grep -q "Board Player $n entering door" "$log" || fail "SOL_000$n.LOG lacks its caller"
done

before=$(sha256sum <"$table")
for f in SOLITARE.DAT SOLITARE.LCK SOL_0001.LOG; do
  if in_root runuser -u outsider -- sh -c "echo x >>/opt/tandrelle/$f" 2>/dev/null; then
    fail "a user outside the group wrote $f"
  fi
  if in_root runuser -u outsider -- rm -f "/opt/tandrelle/$f" 2>/dev/null; then
    fail "a user outside the group removed $f"
  fi
done
if in_root runuser -u outsider -- touch /opt/tandrelle/SOLITARE.NEW2 2>/dev/null; then
  fail "a user outside the group created a file in /opt/tandrelle"
fi
[ "$(sha256sum <"$table")" = "$before" ] || fail "the table changed"

# As it was for the rest of the check.
rmdir "$root/opt/tandrelle/SOLITARE.NEW"
rm -f "$root"/opt/tandrelle/SOL_000[123].LOG
cp -p "$work/TANDRELL.CFG.before" "$cfg"
echo "sharing: three board users in the group saved their scores; nobody else can change them"
