#!/usr/bin/env bash
# A site search given on the command line fills the playlist in place, with
# no display at all: run.sh in a private network namespace (plugins/video/
# testing/netns_run.sh), a temporary home, libsoundio's dummy output. The
# site's Data API is a python3 TLS stand-in (plugins/video/extractors/
# deridod/tests/api_peer.py) with a certificate of a test authority made by
# openssl, reached through the plug-in's test network hooks, which the
# outside-program probe component sets at start; it holds 70 results for
# "cats" in two pages and writes down every request.
#
# Checks: the search entry plays and is replaced in place by results 1-50
# and a continuation entry, and result 1 plays next; the continuation,
# played in its turn after result 50, is replaced by results 51-70, which
# play in order; nothing else plays; the
# second search carries the first reply's page token; after "/exit" the
# stored playlist holds results 1-70 in order and nothing else. Every wait
# is a poll that fails after 60 s. Writes nothing into the working tree.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
. "$here/video_feeds_peers.sh"
vf_blackbox_begin video_feeds_blackbox "$0" "$@"

# The test authority, the stand-in's certificate and its replies.
why=$(vf_certs "$work" "$vf_api_host") || fail "openssl could not make the certificates: $why"
vf_search_replies "$work/replies.json"
api_log="$work/api.log"
bb_spawn "$work/api.port" python3 -u "$repo/plugins/video/extractors/deridod/tests/api_peer.py" \
  "$api_log" "$work/api.pem" "$work/api.key" "$work/replies.json"
bb_poll '[ -s "$work/api.port" ]' "the stand-in Data API's port"
vf_probe_install "$vf_api_host:443:127.0.0.1:$(head -n 1 "$work/api.port")" "$work/ca.pem"

# The results' pages go to an outside extractor program, set as the
# "external" program and preferred, which answers every page with the
# address of a short tone on a loopback web server.
mkdir -p "$work/www"
vf_tone "$work/www/tone.m4a" || fail "ffmpeg could not make the tone"
bb_spawn "$work/www.out" python3 -u -m http.server 0 --bind 127.0.0.1 --directory "$work/www"
bb_poll 'grep -qs "port [0-9]*" "$work/www.out"' "the tone's web server"
vf_extractor "$work/extractor" "http://127.0.0.1:$(sed -n 's/.* port \([0-9]*\).*/\1/p' "$work/www.out" | head -n 1)/tone.m4a"

# First start: the settings are taken and stored; a short song's end tells
# that the command line was handled. Then the extractor's path, with the
# player ended.
printf '{"log":{"path":"%s","core":"debug"},"ytdl":{"source":"external","prefer":true}}' "$work/zu.log" > s.json
sox -n -r 44100 -c 2 -b 16 "$work/short.flac" synth 0.5 sine 440
bb_start_player "$work/short.flac" /zu_load_config "$work/s.json"
bb_wait_event '^on_playback_stop' "the settings' start"
bb_exit_player "the settings' start"
bb_store_ytdl_path "$work/extractor"
vf_store_api_key "$profile/configuration/tam_deridod.so.cfg" || fail "could not store the data-API key"

# The search item itself; its first portion, then its continuation, each
# replacing the entry played.
search="zu+search://deridod.api?query=cats"
watch() { echo "zu+https://www.deridod.test/watch?v=vid$1"; }
# A pattern that matches the text alone.
literal() { printf '%s' "$1" | sed 's/[][\.*^$?+(){}|]/\\&/g'; }
bb_start_player "$search"
bb_wait_event "^on_playback_new_track $(literal "$search")\$" "the search entry"
# Each result plays in its turn, 1 to 50, then the continuation, which is
# replaced by 51 to 70.
continuation="zu+search://deridod.api?query=cats&page=T2&limit=50&pos=50"
for n in $(seq 1 50); do
  bb_wait_event "^on_playback_new_track $(literal "$(watch "$n")")\$" "result $n"
done
bb_wait_event "^on_playback_new_track $(literal "$continuation")\$" "the continuation"
for n in $(seq 51 70); do
  bb_wait_event "^on_playback_new_track $(literal "$(watch "$n")")\$" "result $n"
done
bb_wait_event '^on_playback_stop 1' "the end of the last result"
played=$(sed -n 's/^on_playback_new_track //p' "$events")
expected_played=$(echo "$search"; for n in $(seq 1 50); do watch "$n"; done; echo "$continuation"; for n in $(seq 51 70); do watch "$n"; done)
[ "$played" = "$expected_played" ] || fail "the tracks played: $(echo "$played" | head -n 3) ... ($(echo "$played" | wc -l))"
# The search entry and the continuation each made way for their results at
# once: stopped to start another (2), started by the replacement (4).
[ "$(grep -E '^on_playback_(starting|stop) ' "$events" | sed -E 's/ (playing|paused)$//' | paste -sd ' ')" = \
  "on_playback_starting 1 on_playback_stop 2 on_playback_starting 4 on_playback_stop 2 on_playback_starting 4 on_playback_stop 1" ] ||
  fail "the starts and stops: $(grep -E '^on_playback_(starting|stop) ' "$events" | paste -sd ' ')"
# Two searches, the second with the first reply's page token.
bb_poll '[ "$(grep -c "\"path\": \"/deridod/v3/search\"" "$api_log")" -ge 2 ]' "the second search request"
python3 - "$api_log" <<'PY' || fail "the search requests: $(grep '/deridod/v3/search' "$api_log")"
import json, sys
searches = [json.loads(line) for line in open(sys.argv[1]) if '"/deridod/v3/search"' in line]
tokens = [dict(s["query"]).get("pageToken") for s in searches]
queries = [dict(s["query"]).get("q") for s in searches]
print("search requests: page tokens %s, queries %s" % (tokens, queries), file=sys.stderr)
sys.exit(0 if tokens == [None, "T2"] and queries == ["cats", "cats"] else 1)
PY
bb_exit_player "the search"

# The stored playlist: results 1-70 in order, no search entry and no
# continuation left.
stored=$(cat "$profile"/playlists-v2.0/playlist-*.kblite 2>/dev/null | sed -e '1s/^\xEF\xBB\xBF//' -e 's/\t.*//' | grep -v '^$' || true)
expected=$(for n in $(seq 1 70); do watch "$n"; done)
[ "$stored" = "$expected" ] || fail "the stored playlist: $(echo "$stored" | head -n 3) ... ($(echo "$stored" | wc -l) entries)"
! grep -q '"client": "[^1]' "$api_log" || fail "the stand-in served another peer"
echo "$bb_name: the search filled the playlist with 70 results in two portions"
