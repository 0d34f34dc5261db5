#!/usr/bin/env bash
# Installs the Debian packages of scripts/packages.txt that are missing; with
# --tests also those of scripts/packages-test.txt. With --print it lists what
# it would install and installs nothing.
#
# A list line is a package name, optionally followed by the system units the
# package brings ("nginx nginx.service"). Test packages are installed under a
# policy-rc.d that refuses every service start, and where systemd runs their
# units are then stopped and disabled: test peers never run as services.
#
# TAM_DEPS_LISTS names another folder holding the two lists, and
# TAM_DEPS_QUERY a command that, given a package name, succeeds when the
# package is installed; both exist for the script's own tests.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
lists=${TAM_DEPS_LISTS:-$here}

with_tests=0
print_only=0
for arg in "$@"; do
  case "$arg" in
    --tests) with_tests=1 ;;
    --print) print_only=1 ;;
    *) echo "usage: $0 [--tests] [--print]" >&2; exit 2 ;;
  esac
done

# The installed packages, read with one query: run.sh calls this script at
# every start, and a query per package took more than a second.
declare -A installed_packages=()
if [ -z "${TAM_DEPS_QUERY:-}" ]; then
  while IFS=$'\t' read -r name status; do
    [ "$status" != "install ok installed" ] || installed_packages[$name]=1
  done < <(dpkg-query -W -f='${Package}\t${Status}\n' 2>/dev/null || true)
fi

installed() {
  if [ -n "${TAM_DEPS_QUERY:-}" ]; then
    $TAM_DEPS_QUERY "$1" >/dev/null 2>&1
    return
  fi
  [ -n "${installed_packages[$1]:-}" ]
}

# PipeWire's pulse server conflicts with pulseaudio: installing it would make
# apt remove the desktop's audio. Tests needing a private PulseAudio server
# skip when it is missing.
pipewire_pulse=
for pkg in pipewire-pulse pipewire-audio; do
  if installed "$pkg"; then pipewire_pulse=$pkg; break; fi
done

# read_list FILE: sets missing_pkgs to the missing packages of FILE and
# adds their units to missing_units.
read_list() {
  local line pkg units
  while IFS= read -r line || [ -n "$line" ]; do
    line=${line%%#*}
    read -r pkg units <<<"$line" || true
    [ -n "${pkg:-}" ] || continue
    installed "$pkg" && continue
    if [ "$pkg" = pulseaudio ] && [ -n "$pipewire_pulse" ]; then
      echo "Not installing pulseaudio: PipeWire's pulse server ($pipewire_pulse) is installed."
      continue
    fi
    missing_pkgs+=("$pkg")
    if [ -n "${units:-}" ]; then
      missing_units+=($units)
      [ "$print_only" -eq 0 ] || echo "$pkg (units: $units)"
    else
      [ "$print_only" -eq 0 ] || echo "$pkg"
    fi
  done <"$1"
}

main_pkgs=()
test_pkgs=()
test_units=()
missing_pkgs=()
missing_units=()
read_list "$lists/packages.txt"
main_pkgs=(${missing_pkgs[@]+"${missing_pkgs[@]}"})
if [ "$with_tests" -eq 1 ]; then
  missing_pkgs=()
  missing_units=()
  read_list "$lists/packages-test.txt"
  test_pkgs=(${missing_pkgs[@]+"${missing_pkgs[@]}"})
  test_units=(${missing_units[@]+"${missing_units[@]}"})
fi
[ "$print_only" -eq 0 ] || exit 0
[ ${#main_pkgs[@]} -gt 0 ] || [ ${#test_pkgs[@]} -gt 0 ] || exit 0

sudo_cmd=()
[ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
export DEBIAN_FRONTEND=noninteractive
apt_install() {
  "${sudo_cmd[@]}" apt-get install -y -q --no-install-recommends -o DPkg::Lock::Timeout=600 "$@"
}

"${sudo_cmd[@]}" apt-get update -q
if [ ${#main_pkgs[@]} -gt 0 ]; then
  echo "Installing: ${main_pkgs[*]}"
  apt_install "${main_pkgs[@]}"
fi
if [ ${#test_pkgs[@]} -gt 0 ]; then
  echo "Installing for the tests: ${test_pkgs[*]}"
  # Exit code 101 tells invoke-rc.d that no service may start. A policy the
  # machine already has is put back afterwards.
  policy=/usr/sbin/policy-rc.d
  saved=
  if [ -e "$policy" ]; then
    saved=$(mktemp)
    "${sudo_cmd[@]}" cp -p "$policy" "$saved"
  fi
  restore_policy() {
    if [ -n "$saved" ]; then
      "${sudo_cmd[@]}" cp -p "$saved" "$policy"
      rm -f "$saved"
    else
      "${sudo_cmd[@]}" rm -f "$policy"
    fi
  }
  trap restore_policy EXIT
  printf '#!/bin/sh\nexit 101\n' | "${sudo_cmd[@]}" tee "$policy" >/dev/null
  "${sudo_cmd[@]}" chmod 755 "$policy"
  apt_install "${test_pkgs[@]}"
  if [ ${#test_units[@]} -gt 0 ] && [ -d /run/systemd/system ]; then
    "${sudo_cmd[@]}" systemctl disable --now "${test_units[@]}" ||
      echo "Could not stop and disable every unit of: ${test_units[*]}" >&2
  fi
fi
