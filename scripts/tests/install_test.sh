#!/usr/bin/env bash
# The installed tree stands on its own: cmake --install of a built tree into
# a temporary prefix (with a space in its path) gives the XDG layout; the
# installed bin/tamberlyne answers /dump-version, and an instance started
# from it loads its components from the prefix and maps nothing of the build
# tree. The build must hold what tam_all builds.
#
# usage: scripts/tests/install_test.sh BUILD_DIR
set -euo pipefail
build=$(cd "$1" && pwd)
repo=$(cd "$(dirname "$0")/../.." && pwd)
work=$(mktemp -d)
player_pid=
cleanup() {
  if [ -n "$player_pid" ] && kill -0 "$player_pid" 2>/dev/null; then
    kill -KILL "$player_pid" 2>/dev/null || true
    wait "$player_pid" 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT

prefix="$work/the prefix"
config="$work/config"
crash_log="$config/tamberlyne-v2/crash reports/crash.log"

fail() {
  echo "FAIL: $*" >&2
  if [ -s "$crash_log" ]; then
    echo "---- crash log ----" >&2
    cat "$crash_log" >&2
  fi
  if [ -s "$work/player.out" ]; then
    echo "---- player output ----" >&2
    cat "$work/player.out" >&2
  fi
  exit 1
}

cmake --install "$build" --prefix "$prefix" >"$work/install.out" 2>&1 || {
  cat "$work/install.out" >&2
  fail "cmake --install failed"
}

lib="$prefix/lib/tamberlyne"
[ -L "$prefix/bin/tamberlyne" ] || fail "bin/tamberlyne is not a link to the program"
[ "$(readlink -f "$prefix/bin/tamberlyne")" = "$(readlink -f "$lib/tamberlyne")" ] ||
  fail "bin/tamberlyne leads to $(readlink -f "$prefix/bin/tamberlyne")"
for file in tamberlyne libtamberlyne-ui.so tamHelper asiohost32 TlynShellExt KV-UWP-Interop.so \
  tamberlyne-shell-associations-updater components/input_std_taglib.so components/tam_input_ffmpeg.presets.xml; do
  [ -f "$lib/$file" ] || fail "lib/tamberlyne/$file is not installed"
done
for program in tamberlyne tamHelper asiohost32 TlynShellExt tamberlyne-shell-associations-updater; do
  [ -x "$lib/$program" ] || fail "lib/tamberlyne/$program is not executable"
done
# The encoders stand on the PATH and keep no library path into the build.
for program in vaxe64 ulmecor64; do
  [ -x "$prefix/bin/$program" ] || fail "bin/$program is not installed"
  ! readelf -d "$prefix/bin/$program" 2>/dev/null | grep -E 'R(UN)?PATH' | grep -qF "$build" ||
    fail "bin/$program keeps a library path into the build tree"
  "$prefix/bin/$program" --check >"$work/$program.check" 2>&1 ||
    { cat "$work/$program.check" >&2; fail "bin/$program --check failed"; }
done
# Every component the build holds, and nothing the tests alone use.
for module in "$build"/bin/components/tam_*.so; do
  [ -f "$lib/components/$(basename "$module")" ] || fail "$(basename "$module") is not installed"
done
[ ! -e "$lib/tam_startup_probe.so" ] && [ ! -e "$lib/components/tam_startup_probe.so" ] ||
  fail "a test component was installed"
# No installed file looks for libraries in the build tree.
while IFS= read -r -d '' file; do
  if readelf -d "$file" 2>/dev/null | grep -E 'R(UN)?PATH' | grep -qF "$build"; then
    fail "$file keeps a library path into the build tree"
  fi
done < <(find "$lib" -type f -print0)

entry="$prefix/share/applications/tamberlyne.desktop"
[ -f "$entry" ] || fail "no desktop entry"
grep -qxF "Exec=\"$prefix/bin/tamberlyne\" %U" "$entry" || fail "the desktop entry's Exec line: $(grep '^Exec=' "$entry")"
grep -qx "Icon=tamberlyne" "$entry" || fail "the desktop entry names no icon"
if command -v desktop-file-validate >/dev/null; then
  desktop-file-validate "$entry" || fail "the desktop entry is not valid"
fi
file "$prefix/share/icons/hicolor/128x128/apps/tamberlyne.png" | grep -q "PNG image data, 128 x 128" ||
  fail "no 128x128 icon"
xmllint --noout "$prefix/share/mime/packages/tamberlyne.xml" 2>/dev/null ||
  [ -f "$prefix/share/mime/packages/tamberlyne.xml" ] || fail "no MIME package"

# The installed program runs in a profile of its own, without a display.
mkdir -p "$work/home" "$config" "$work/data" "$work/cwd"
mkdir -m 0700 "$work/run"
installed=(env -i HOME="$work/home" XDG_CONFIG_HOME="$config" XDG_DATA_HOME="$work/data"
  XDG_RUNTIME_DIR="$work/run" PATH=/usr/bin:/bin TAMBERLYNE_SOUNDIO_BACKEND=dummy)
for name in ASAN_OPTIONS UBSAN_OPTIONS LSAN_OPTIONS; do
  [ -z "${!name:-}" ] || installed+=("$name=${!name}")
done
installed+=("$prefix/bin/tamberlyne")
run_installed() { (cd "$work/cwd" && exec "${installed[@]}" "$@"); }
run_installed /dump-version v.txt || fail "the installed program did not answer /dump-version"
version=$(sed -n 's/^project(tamberlyne VERSION \([0-9.]*\).*/\1/p' "$repo/CMakeLists.txt")
[ "$(cat "$work/cwd/v.txt" 2>/dev/null)" = "$version" ] || fail "/dump-version wrote '$(cat "$work/cwd/v.txt" 2>/dev/null)'"

(cd "$work/cwd" && exec "${installed[@]}") >"$work/player.out" 2>&1 &
player_pid=$!
waited=0
until grep -qs "Startup time" "$crash_log"; do
  kill -0 "$player_pid" 2>/dev/null || fail "the installed program ended during its start"
  [ "$waited" -lt 1800 ] || fail "the installed program did not finish its start within 180 s"
  sleep 0.1
  waited=$((waited + 1))
done
# The background subshell became the program: its maps are what it loaded.
# (a path keeps its spaces).
maps=$(sed -nE 's|^([^ ]+ +){5}(/.*)$|\2|p' "/proc/$player_pid/maps" | sort -u)
for module in tam_input_std.so tam_ui_std.so; do
  grep -qxF "$lib/components/$module" <<<"$maps" || fail "$module was not loaded from the installed folder:
$(grep -F "$module" <<<"$maps" || echo "(not mapped)")"
done
grep -qxF "$lib/libtamberlyne-ui.so" <<<"$maps" || fail "the window layer was not loaded from the installed folder"
if grep -F "$build/" <<<"$maps"; then
  fail "the installed program mapped files of the build tree"
fi
# The profile is the user's (its crash log is what the start was seen in),
# never a folder inside the installed tree.
[ ! -e "$lib/profile" ] || fail "the installed program made a profile in its own folder"

run_installed /exit >/dev/null 2>&1 || fail "/exit failed"
status=0
wait "$player_pid" || status=$?
player_pid=
[ "$status" -eq 0 ] || fail "the installed program exited with $status"
echo "PASS install: $prefix runs on its own"
