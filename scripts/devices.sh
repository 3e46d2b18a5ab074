#!/bin/sh
# Prints what the test command checks is the same before and after the tests: the two system
# devices a test comes nearest to (the null device, the pty multiplexer), by kind, mode, owner,
# device number and inode. A test that replaced, linked over or changed either shows here.
exec stat -c '%n %F %a %u:%g %t,%T %i' /dev/null /dev/ptmx
