# The peers of the site feed scripts, sourced: the black-box scripts' start
# in a private network namespace, a test authority and the stand-in Data
# API's certificate, the API's replies for a search of "cats" that finds 70
# results in two pages, the probe component in the profile, and for the
# desktop journeys the stand-in started and ended with the probe.

vf_api_host=deridod-api.test
vf_web_host=www.deridod.test

# vf_blackbox_begin NAME SCRIPT ARGUMENT...: the start of a site feed
# black-box script. Outside, has run.sh build the player, builds the probe
# and the recorder components, and runs SCRIPT with its ARGUMENTs again in a
# private network namespace (plugins/video/testing/netns_run.sh); inside,
# sources scripts/blackbox_common.sh and runs bb_begin NAME, with no display,
# the headless back end and the recorder in the profile.
vf_blackbox_begin() {
  local name=$1 script=$2 scripts
  shift 2
  scripts=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
  if [ -z "${VIDEO_FEEDS_BB_STAGE:-}" ]; then
    "$scripts/../run.sh" /dump-version /dev/null > /dev/null 2>&1 || {
      echo "$name: run.sh could not build the player" >&2
      exit 1
    }
    flock "$scripts/../build/release/.end-to-end-build.lock" \
      cmake --build "$scripts/../build/release" --target tam_extbin_probe tam_playback_recorder > /dev/null || exit 1
    VIDEO_FEEDS_BB_STAGE=inside exec "$scripts/../plugins/video/testing/netns_run.sh" bash "$script" "$@"
  fi
  . "$scripts/blackbox_common.sh"
  bb_begin "$name"
  unset DISPLAY WAYLAND_DISPLAY
  export TAMBERLYNE_UI_BACKEND=headless
  bb_install_recorder
}

# vf_probe_install CONNECT_TO CA: the probe component in the profile, its
# test network hooks sending each "HOST:443" of CONNECT_TO
# ("HOST:443:ADDRESS:PORT", comma-separated) where it says and trusting the
# authority in the file CA. Uses repo and profile.
vf_probe_install() {
  export TAM_EXTBIN_PROBE_CONNECT_TO=$1 TAM_EXTBIN_PROBE_CA=$2
  mkdir -p "$profile/user-components-x64/tam_extbin_probe"
  cp "$repo/build/release/bin/tam_extbin_probe.so" "$profile/user-components-x64/tam_extbin_probe/"
}

# vf_store_api_key CFG: a data-API key in the plug-in's component file CFG
# (the player must not be running), a setting without a key of its own:
# a search of the data API starts its load only with one. Uses repo.
vf_api_key=vf-stand-in-api-key
vf_store_api_key() {
  local payload
  # A stored text: 1, its length (32 bits, little-endian) and its bytes.
  payload=$(python3 -c 'import struct, sys; k = sys.argv[1].encode()
print((b"\x01" + struct.pack("<I", len(k)) + k).hex())' "$vf_api_key") || return
  python3 "$repo/scripts/store_video_record.py" "$1" 381C7B56-F5C3-48D1-A0AE-DA92A2F0455F "$payload"
}

# vf_certs DIR HOST...: DIR/ca.pem (the authority), DIR/api.pem and
# DIR/api.key (a certificate for each HOST); false with openssl's words on
# stdout.
vf_certs() {
  local dir=$1 names
  shift
  names=$(printf 'DNS:%s\n' "$@" | paste -sd ,)
  (
    cd "$dir" &&
      openssl req -x509 -newkey rsa:2048 -nodes -keyout ca.key -out ca.pem -days 2 -subj /CN=TestCA &&
      openssl req -newkey rsa:2048 -nodes -keyout api.key -out api.csr -subj "/CN=$1" &&
      printf 'subjectAltName=%s' "$names" > ext.cnf &&
      openssl x509 -req -in api.csr -CA ca.pem -CAkey ca.key -CAcreateserial -out api.pem -days 2 -extfile ext.cnf
  ) > "$dir/openssl.out" 2>&1 || { tail -n 3 "$dir/openssl.out"; return 1; }
}

# vf_search_replies FILE: the replies of plugins/video/extractors/deridod/
# tests/api_peer.py: results 1-50 with the next page's token "T2", then
# 51-70; each page's videos reply titles result N "Cat N".
vf_search_replies() {
  python3 - "$1" <<'PY'
import json, sys

def page(first, last, token):
    items = [{"kind": "deridod#searchResult", "id": {"kind": "deridod#video", "videoId": "vid%d" % n}}
             for n in range(first, last + 1)]
    search = {"kind": "deridod#searchListResponse", "pageInfo": {"totalResults": 70, "resultsPerPage": 50},
              "items": items}
    if token:
        search["nextPageToken"] = token
    videos = {"kind": "deridod#videoListResponse",
              "items": [{"kind": "deridod#video", "id": "vid%d" % n, "snippet": {"title": "Cat %d" % n},
                         "contentDetails": {"duration": "PT%dS" % n}} for n in range(first, last + 1)]}
    return json.dumps(search), json.dumps(videos)

one, two = page(1, 50, "T2"), page(51, 70, "")
json.dump({"/deridod/v3/search": [{"body": one[0]}, {"body": two[0]}],
           "/deridod/v3/videos": [{"body": one[1]}, {"body": two[1]}]}, open(sys.argv[1], "w"))
PY
}

# vf_tone FILE [SECONDS]: a short mono tone (0.3 s by default, AAC in
# MP4), what the stand-in extractor's every page plays. The feed entries'
# silence is stereo: the continuation's turn comes after a change of format,
# when the sound device must reopen.
vf_tone() { ffmpeg -v error -f lavfi -i "sine=f=440:d=${2:-0.3}" -ac 1 -c:a aac "$1"; }

# vf_extractor FILE URL: a python3 stand-in for the outside extractor
# program at FILE, answering every page with the address URL, so that each
# result plays in its turn and the continuation is reached; the title it
# gives result N ("v=vidN") is the Data API's, "Cat N".
vf_extractor() {
  cat > "$1" <<PY
#!/usr/bin/env python3
import json, re, sys
if sys.argv[1:] == ["--version"]:
    print("2021.12.17")
else:
    found = re.search(r"v=vid([0-9]+)", " ".join(sys.argv[1:]))
    print(json.dumps({"title": "Cat %s" % found.group(1) if found else "T", "url": "$2", "ext": "m4a"}))
PY
  chmod +x "$1"
}

# vf_api_begin [REPLIES]: the stand-in in a process group of its own,
# answering for the Data API's host and the site's web host with the replies
# the function REPLIES writes to the file it is given (vf_search_replies by
# default) and may keep beside it in $vf_dir, and the probe in the profile;
# false when it did not start. Uses the journeys' work, profile, repo and
# until_true.
vf_api_begin() {
  vf_dir="$work/feeds-api"
  mkdir -p "$vf_dir"
  vf_certs "$vf_dir" "$vf_api_host" "$vf_web_host" > /dev/null || return 1
  "${1:-vf_search_replies}" "$vf_dir/replies.json" || return 1
  : > "$vf_dir/api.log"
  # The port file of a stand-in before (a journey before, in the same
  # folder) goes first: the redirection below is made by the started
  # process, after this shell may already have read the file.
  rm -f "$vf_dir/api.port"
  setsid /usr/bin/python3 -u "$repo/plugins/video/extractors/deridod/tests/api_peer.py" "$vf_dir/api.log" \
    "$vf_dir/api.pem" "$vf_dir/api.key" "$vf_dir/replies.json" > "$vf_dir/api.port" 2> "$vf_dir/api.err" < /dev/null &
  vf_api_pid=$!
  until_true 60 test -s "$vf_dir/api.port" || return 1
  local port
  port=$(head -n 1 "$vf_dir/api.port")
  vf_probe_install "$vf_api_host:443:127.0.0.1:$port,$vf_web_host:443:127.0.0.1:$port" "$vf_dir/ca.pem"
}
vf_api_end() {
  [ -n "${vf_api_pid:-}" ] && kill -TERM -- "-$vf_api_pid" 2> /dev/null
  [ -n "${vf_api_pid:-}" ] && wait "$vf_api_pid" 2> /dev/null
  vf_api_pid=
  rm -rf "$profile/user-components-x64/tam_extbin_probe"
  unset TAM_EXTBIN_PROBE_CONNECT_TO TAM_EXTBIN_PROBE_CA
}
