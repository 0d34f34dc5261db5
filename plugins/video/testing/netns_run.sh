#!/bin/sh
# Runs a network test program in a private network namespace where only lo
# exists, so nothing it starts can reach beyond this machine. A process that
# may make one itself (root) keeps its user, so peers that drop to another
# user (tinyproxy) still can; others map themselves to root in a new user
# namespace. Where no namespace can be made, the program runs as it is (its
# peers bind 127.0.0.1 only) and one line says so.
unset http_proxy https_proxy HTTP_PROXY HTTPS_PROXY all_proxy ALL_PROXY no_proxy NO_PROXY
inner='ip link set lo up && TAM_NETNS_ISOLATED=1 exec "$@"'
if unshare --net true 2>/dev/null; then
    exec unshare --net sh -c "$inner" netns_run "$@"
fi
if unshare --net --map-root-user true 2>/dev/null; then
    exec unshare --net --map-root-user sh -c "$inner" netns_run "$@"
fi
echo "netns_run: network isolation unavailable; peers bind 127.0.0.1 only" >&2
exec "$@"
