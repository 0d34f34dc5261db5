#!/usr/bin/env bash
# Checks what scripts/deps.sh would install in each mode, with an injected
# package query, so nothing is installed and the machine's packages do not matter.
set -euo pipefail
repo=$(cd "$(dirname "$0")/../.." && pwd)
deps=$repo/scripts/deps.sh
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0

fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# list_packages FILE: the package names of a list, one a line.
list_packages() { sed -e 's/#.*//' "$1" | awk 'NF { print $1 }'; }
# list_entries FILE: the lines --print writes for a list, units beside their package.
list_entries() {
  sed -e 's/#.*//' "$1" | awk 'NF == 1 { print $1 }
    NF > 1 { line = $1 " (units:"; for (i = 2; i <= NF; i++) line = line " " $i; print line ")" }'
}

expect_lines() { # name actual expected
  if [ "$2" != "$3" ]; then
    fail "$1"
    echo "--- expected"; echo "$3"; echo "--- got"; echo "$2"
  fi
}

# Nothing installed: the plain mode lists exactly the build list, the test
# mode both lists, in list order.
main=$(list_packages "$repo/scripts/packages.txt")
tests=$(list_packages "$repo/scripts/packages-test.txt")
expect_lines "plain mode lists the build list" "$(TAM_DEPS_QUERY=false "$deps" --print)" \
  "$(list_entries "$repo/scripts/packages.txt")"
expect_lines "test mode lists both lists" "$(TAM_DEPS_QUERY=false "$deps" --tests --print)" \
  "$(list_entries "$repo/scripts/packages.txt")
$(list_entries "$repo/scripts/packages-test.txt")"
plain=$(TAM_DEPS_QUERY=false "$deps" --print)
for pkg in $tests; do
  if grep -qx "$pkg" <<<"$plain"; then fail "plain mode lists test package $pkg"; fi
done
for pkg in googletest libgtest-dev libgmock-dev libbenchmark-dev sox sqlite3; do
  grep -qx "$pkg" <<<"$tests" || fail "$pkg is not on the test list"
  ! grep -qx "$pkg" <<<"$main" || fail "$pkg is still on the build list"
done
# The program runs ffmpeg (the external decoder), so it is on the build list.
grep -qx ffmpeg <<<"$main" || fail "ffmpeg is not on the build list"

# Everything installed: nothing to do.
expect_lines "nothing missing" "$(TAM_DEPS_QUERY=true "$deps" --tests --print)" ""

# Units beside a package name, comments and blank lines.
mkdir "$work/lists"
printf 'cmake\n' >"$work/lists/packages.txt"
cat >"$work/lists/packages-test.txt" <<'LIST'
# a comment line

nginx nginx nginx.service   # the peer's units
  vsftpd	vsftpd.service
pulseaudio
sox
LIST
cat >"$work/pipewire-query" <<'Q'
#!/bin/sh
[ "$1" = pipewire-pulse ] || [ "$1" = sox ]
Q
chmod +x "$work/pipewire-query"

expect_lines "units are parsed beside their package" \
  "$(TAM_DEPS_LISTS=$work/lists TAM_DEPS_QUERY=false "$deps" --tests --print)" "cmake
nginx (units: nginx nginx.service)
vsftpd (units: vsftpd.service)
pulseaudio
sox"

# PipeWire's pulse server present: pulseaudio is never installed, and the
# script says so; sox is reported installed by the same query.
expect_lines "pulseaudio is left out beside PipeWire" \
  "$(TAM_DEPS_LISTS=$work/lists TAM_DEPS_QUERY=$work/pipewire-query "$deps" --tests --print)" "cmake
nginx (units: nginx nginx.service)
vsftpd (units: vsftpd.service)
Not installing pulseaudio: PipeWire's pulse server (pipewire-pulse) is installed."

# pipewire-audio brings the same pulse server.
printf '#!/bin/sh\n[ "$1" = pipewire-audio ]\n' >"$work/pipewire-audio-query"
chmod +x "$work/pipewire-audio-query"
printed=$(TAM_DEPS_LISTS=$work/lists TAM_DEPS_QUERY=$work/pipewire-audio-query "$deps" --tests --print)
if ! grep -qx "Not installing pulseaudio: PipeWire's pulse server (pipewire-audio) is installed." <<<"$printed"; then
  fail "pulseaudio is not left out beside pipewire-audio"
fi

# The machine's own package database: dpkg itself is installed, a made-up
# name is not, and a unit beside it is still reported.
mkdir "$work/machine"
printf 'dpkg\ntam-no-such-package-1\n' >"$work/machine/packages.txt"
printf 'bash\ntam-no-such-package-2 tam.service\n' >"$work/machine/packages-test.txt"
expect_lines "the package database tells installed from missing" \
  "$(TAM_DEPS_LISTS=$work/machine "$deps" --tests --print)" "tam-no-such-package-1
tam-no-such-package-2 (units: tam.service)"

if "$deps" --bogus >/dev/null 2>&1; then fail "an unknown option is accepted"; fi

[ "$failures" -eq 0 ] || exit 1
echo "deps.sh: all checks passed"
