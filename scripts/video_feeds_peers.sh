# The peers of the site search scripts, sourced: a test authority and the
# stand-in Data API's certificate, and the API's replies for a search of
# "cats" that finds 70 results in two pages.

# vf_certs DIR HOST: DIR/ca.pem (the authority), DIR/api.pem and
# DIR/api.key (HOST's certificate); false with openssl's words on stdout.
vf_certs() {
  (
    cd "$1" &&
      openssl req -x509 -newkey rsa:2048 -nodes -keyout ca.key -out ca.pem -days 2 -subj /CN=TestCA &&
      openssl req -newkey rsa:2048 -nodes -keyout api.key -out api.csr -subj "/CN=$2" &&
      printf 'subjectAltName=DNS:%s' "$2" > ext.cnf &&
      openssl x509 -req -in api.csr -CA ca.pem -CAkey ca.key -CAcreateserial -out api.pem -days 2 -extfile ext.cnf
  ) > "$1/openssl.out" 2>&1 || { tail -n 3 "$1/openssl.out"; return 1; }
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
