#!/usr/bin/env bash
# A site search whose Data API cannot be reached fails with the network's
# reason, with no display at all: run.sh in a private network namespace
# (plugins/video/testing/netns_run.sh), a temporary home, libsoundio's dummy
# output. The plug-in's test network hooks, set at start by the
# outside-program probe component, send the Data API's host to a loopback
# port nothing listens on.
#
# Checks: the search given on the command line plays, logs "could not
# perform search for 'cats': " once, with the refused connection as its
# reason, in the console log and in the plug-in's own log, and then its
# playback ends as a track's does (stopped at its end, nothing played
# after); after "/exit" the stored playlist holds the search entry alone.
# Every wait is a poll that fails after 60 s. Writes nothing into the
# working tree.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
. "$here/video_feeds_peers.sh"
vf_blackbox_begin video_feeds_unreachable_blackbox "$0" "$@"

# The hooks trust a test authority; no peer answers under the host's name:
# its port was free a moment ago, and the namespace's loopback is this
# script's own.
why=$(vf_certs "$work" "$vf_api_host") || fail "openssl could not make the certificates: $why"
port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1]); s.close()')
vf_probe_install "$vf_api_host:443:127.0.0.1:$port" "$work/ca.pem"

# First start: the log settings are taken and stored; a short song's end
# tells that the command line was handled. The console log goes to a
# folder of its own, read while the player runs.
printf '{"log":{"path":"%s","core":"debug"}}' "$work/zu.log" > s.json
sox -n -r 44100 -c 2 -b 16 "$work/short.flac" synth 0.5 sine 440
bb_start_player "$work/short.flac" /zu_load_config "$work/s.json"
bb_wait_event '^on_playback_stop' "the settings' start"
bb_exit_player "the settings' start"
vf_store_api_key "$profile/configuration/tam_deridod.so.cfg" || fail "could not store the data-API key"
mkdir -p "$work/console-logs"
sqlite3 "$profile/config.sqlite" \
  "INSERT OR REPLACE INTO configStrings (name, value) VALUES ('core.consoleLogsFolder', '$work/console-logs')"

search="zu+search://deridod.api?query=cats"
bb_start_player "$search"
bb_poll 'grep -qsF "could not perform search for '"'"'cats'"'"': " "$work"/console-logs/console-*.txt' "the search's failure in the log"
# The entry that replaced nothing ends; the playlist has no track after it.
bb_wait_event '^on_playback_stop ' "the end of the failed search's playback"
played=$(grep -E '^on_playback_(new_track|stop) ' "$events")
[ "$played" = "on_playback_new_track $search
on_playback_stop 1" ] || fail "the failed search's playback: $played"
bb_exit_player "the failed search"
failure=$(grep -hF "could not perform search for 'cats': " "$work"/console-logs/console-*.txt)
[ "$(printf '%s\n' "$failure" | wc -l)" -eq 1 ] || fail "the search's failure logged more than once: $failure"
case "$failure" in
  *"Couldn't connect to server"*/deridod/v3/search*) ;;
  *) fail "the search's failure gives another reason: $failure" ;;
esac
grep -qF "could not perform search for 'cats': " "$work/zu.log" || fail "the plug-in's log lacks the search's failure"

# Nothing was inserted: the search entry stays, alone.
stored=$(cat "$profile"/playlists-v2.0/playlist-*.kblite 2>/dev/null | sed -e '1s/^\xEF\xBB\xBF//' -e 's/\t.*//' | grep -v '^$' || true)
[ "$stored" = "$search" ] || fail "the stored playlist: $(echo "$stored" | head -n 3) ... ($(echo "$stored" | wc -l) entries)"
echo "$bb_name: the search failed with the refused connection as its reason, and its playback ended"
