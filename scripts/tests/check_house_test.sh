#!/usr/bin/env bash
# Checks scripts/check_house.py on small made-up trees: each case builds a
# tree, runs the check on it, and says the status it must end with and a text
# its output must hold.
set -euo pipefail
repo=$(cd "$(dirname "$0")/../.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0

# lines N FILE: writes a file of N lines.
lines() {
  mkdir -p "$(dirname "$2")"
  seq "$1" | sed 's/^/int x/' >"$2"
}

# files N FOLDER EXT: N files in FOLDER.
files() {
  mkdir -p "$2"
  for i in $(seq "$1"); do echo "int f$i;" >"$2/f$i.$3"; done
}

# floors MODULE "FLOORS" FOLDER...: a module whose folders have floors.
floors() {
  local module=$1 list=$2
  shift 2
  mkdir -p "$module"
  echo "set(MOD_FLOORS $list)" >"$module/CMakeLists.txt"
  for folder in "$@"; do mkdir -p "$module/$folder"; done
}

# expect NAME STATUS TEXT: runs the check on the case's tree.
expect() {
  local status=0
  python3 "$repo/scripts/check_house.py" --root "$work/$1" >"$work/$1.out" 2>&1 || status=$?
  if [ "$status" -ne "$2" ] || { [ -n "$3" ] && ! grep -qF -- "$3" "$work/$1.out"; }; then
    echo "FAIL $1: status $status (wanted $2), output:"
    sed 's/^/  /' "$work/$1.out"
    failures=$((failures + 1))
  else
    echo "ok $1"
  fi
}

# Each case is a function that fills $work/<case>.
case_clean() {
  lines 1500 player/a.cpp
  files 40 player/many cpp
  files 41 player/tests cpp
  lines 1600 player/tests/big_test.cpp
  lines 1600 bench/big.cpp
  echo ok >player/ok.txt
}
case_long_file() {
  lines 1501 platform/ui/long.cpp
}
case_crowded_folder() {
  files 20 plugins/p cpp
  files 21 plugins/p h
}
case_crowded_testing_is_apart() {
  files 41 plugins/p/testing h
}
case_floor_upwards() {
  floors plugins/m "low high" low high
  echo '#include "plugins/m/high/x.h"' >plugins/m/low/a.cpp
  echo '#include "plugins/m/low/x.h"' >plugins/m/high/b.cpp
}
case_floor_downwards() {
  floors plugins/m "low high" low high
  echo '#include "plugins/m/low/x.h"' >plugins/m/high/b.cpp
  mkdir -p plugins/m/tests
  echo '#include "plugins/m/high/x.h"' >plugins/m/tests/t.cpp
}
case_floor_neighbour() {
  floors plugins/m "low 'left right'" low left right
  echo '#include "plugins/m/right/x.h"' >plugins/m/left/a.cpp
}
case_floor_missing_folder() {
  floors plugins/m "low high" low high
  rmdir plugins/m/high
}
case_folder_on_no_floor() {
  floors plugins/m "low" low
  mkdir -p plugins/m/stray
}

for name in clean long_file crowded_folder crowded_testing_is_apart floor_upwards floor_downwards floor_neighbour \
  floor_missing_folder folder_on_no_floor; do
  mkdir -p "$work/$name"
  (cd "$work/$name" && "case_$name")
done

expect clean 0 ""
expect long_file 1 "platform/ui/long.cpp: 1501 lines"
expect crowded_folder 1 "plugins/p/: 41 sources and headers"
expect crowded_folder 1 "f21.h"
expect crowded_testing_is_apart 0 ""
expect floor_upwards 1 "plugins/m/low/a.cpp:1:"
expect floor_downwards 0 ""
expect floor_neighbour 1 "plugins/m/left/a.cpp:1:"
expect floor_missing_folder 2 "missing folder high"
expect folder_on_no_floor 2 "folder stray is on no floor"

if [ "$failures" -ne 0 ]; then
  echo "$failures case(s) failed"
  exit 1
fi
