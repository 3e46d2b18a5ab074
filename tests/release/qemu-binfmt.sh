#!/bin/sh
# Lets the kernel start arm64 and armhf programs through Debian's qemu-user-static, as
# binfmt-support does at boot on a normal Debian system: tests start the door as a child
# process, and a program started by an emulated one must be emulated too. The entries are
# registered with the F flag, so they work inside chroots as well.
set -e
[ -d /proc/sys/fs/binfmt_misc ] || { echo "no binfmt_misc in this kernel" >&2; exit 1; }
mountpoint -q /proc/sys/fs/binfmt_misc || mount -t binfmt_misc binfmt_misc /proc/sys/fs/binfmt_misc
for entry in qemu-aarch64 qemu-arm; do
  [ -e /proc/sys/fs/binfmt_misc/$entry ] || update-binfmts --enable $entry
done
