#!/usr/bin/env bash
# Runs a command on an X server of its own, with a cookie of its own:
#   xvfb_run.sh [-a] [-s "SERVER ARGUMENTS"] COMMAND [ARGUMENT...]
# The server picks its display number itself (-displayfd), binding the
# number's socket before it answers; servers started side by side then never
# share one. Picking the first number without a lock file, as xvfb-run's -a
# does, lets two runs that start at once take the same number, and then the
# later one's clients meet the other's server. -a is accepted and changes
# nothing. The command's exit status is the script's; the server stops with
# the script, and with it when the script is killed.
set -uo pipefail
server_args=()
while getopts "as:" option; do
  case $option in
    a) ;;
    s) read -r -a server_args <<< "$OPTARG" ;;
    *) echo "usage: $0 [-a] [-s \"SERVER ARGUMENTS\"] COMMAND [ARGUMENT...]" >&2; exit 2 ;;
  esac
done
shift $((OPTIND - 1))
[ $# -gt 0 ] || { echo "$0: no command to run" >&2; exit 2; }

folder=$(mktemp -d -t xvfb_run.XXXXXX) || exit 1
server=
stop_server() {
  if [ -n "$server" ]; then kill -TERM "$server" 2> /dev/null; wait "$server" 2> /dev/null; fi
  rm -rf "$folder"
}
trap stop_server EXIT
trap 'exit 143' TERM
trap 'exit 130' INT

# The server reads every cookie of its file, whatever display it is filed
# under; the clients look theirs up by the display, added once it is known.
cookie=$(mcookie) || exit 1
: > "$folder/auth"
xauth -q -f "$folder/auth" add :0 . "$cookie" || exit 1
mkfifo "$folder/display" || exit 1
# setpriv's parent-death signal stops the server when the script is killed
# outright (a test's timeout). Without -noreset the server resets whenever its
# last client leaves, and a client that connects during the reset is refused
# or never answered: a test's first window comes right after a probe such as
# xdpyinfo has left.
setpriv --pdeathsig TERM Xvfb -displayfd 3 -nolisten tcp -noreset -auth "$folder/auth" "${server_args[@]}" \
  3> "$folder/display" > "$folder/server.log" 2>&1 < /dev/null &
server=$!
number=
# The number arrives once the server accepts clients; end of file when it
# failed to start.
read -r -t 120 number < "$folder/display"
if ! [[ $number =~ ^[0-9]+$ ]]; then
  echo "$0: Xvfb did not start" >&2
  cat "$folder/server.log" >&2
  exit 1
fi
xauth -q -f "$folder/auth" add ":$number" . "$cookie" || exit 1
DISPLAY=:$number XAUTHORITY=$folder/auth "$@"
