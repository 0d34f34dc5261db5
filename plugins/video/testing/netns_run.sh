#!/bin/sh
# Runs a network test program in a private network namespace where only lo
# exists, so nothing it starts can reach beyond this machine. Where the
# namespace cannot be made, the program runs as it is (its peers bind
# 127.0.0.1 only) and one line says so.
unset http_proxy https_proxy HTTP_PROXY HTTPS_PROXY all_proxy ALL_PROXY no_proxy NO_PROXY
if unshare --net --map-root-user true 2>/dev/null; then
    exec unshare --net --map-root-user sh -c 'ip link set lo up && TAM_NETNS_ISOLATED=1 exec "$@"' netns_run "$@"
fi
echo "netns_run: network isolation unavailable; peers bind 127.0.0.1 only" >&2
exec "$@"
