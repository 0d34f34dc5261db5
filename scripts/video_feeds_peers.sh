# The peers of the site feed scripts, sourced: a test authority and the
# stand-in Data API's certificate, the API's replies for a search of "cats"
# that finds 70 results in two pages, and for the desktop journeys the
# stand-in started and ended with the probe component in the profile.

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

vf_api_host=deridod-api.test
vf_web_host=www.deridod.test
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
  setsid /usr/bin/python3 -u "$repo/plugins/video/extractors/deridod/tests/api_peer.py" "$vf_dir/api.log" \
    "$vf_dir/api.pem" "$vf_dir/api.key" "$vf_dir/replies.json" > "$vf_dir/api.port" 2> "$vf_dir/api.err" < /dev/null &
  vf_api_pid=$!
  until_true 60 test -s "$vf_dir/api.port" || return 1
  local port
  port=$(head -n 1 "$vf_dir/api.port")
  export TAM_EXTBIN_PROBE_CONNECT_TO="$vf_api_host:443:127.0.0.1:$port,$vf_web_host:443:127.0.0.1:$port"
  export TAM_EXTBIN_PROBE_CA="$vf_dir/ca.pem"
  mkdir -p "$profile/user-components-x64/tam_extbin_probe"
  cp "$repo/build/release/bin/tam_extbin_probe.so" "$profile/user-components-x64/tam_extbin_probe/"
}
vf_api_end() {
  [ -n "${vf_api_pid:-}" ] && kill -TERM -- "-$vf_api_pid" 2> /dev/null
  [ -n "${vf_api_pid:-}" ] && wait "$vf_api_pid" 2> /dev/null
  vf_api_pid=
  rm -rf "$profile/user-components-x64/tam_extbin_probe"
  unset TAM_EXTBIN_PROBE_CONNECT_TO TAM_EXTBIN_PROBE_CA
}
