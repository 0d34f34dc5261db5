#!/usr/bin/env bash
# run_unprivileged.sh PROGRAM [ARGUMENT...]: runs a test program as the user
# nobody when root starts it, and as it is otherwise. Its tests need a
# permission to be refused, which root never is (CI runs as root). The
# program is reached through a folder of its own that nobody may enter (the
# checkout may lie in a folder only root may enter), and runs in a home of
# its own; both are removed afterwards.
set -euo pipefail
if [ "$(id -u)" != 0 ]; then
  exec "$@"
fi
program=$1
shift
place=$(mktemp -d)
trap 'rm -rf "$place"' EXIT
chmod 755 "$place"
ln "$program" "$place/" 2>/dev/null || cp "$program" "$place/"
mkdir "$place/home"
chown nobody:nogroup "$place/home"
cd "$place/home"
status=0
setpriv --reuid=nobody --regid=nogroup --clear-groups \
  env HOME="$place/home" TMPDIR=/tmp "$place/$(basename "$program")" "$@" || status=$?
exit "$status"
