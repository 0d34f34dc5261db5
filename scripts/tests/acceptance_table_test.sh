#!/usr/bin/env bash
# Checks bench/acceptance_table.sh on a made-up bench tree whose programs only
# write fixed Google Benchmark JSON, so that no benchmark runs: each row's
# figures come from the JSON (never the screen text), a row says why it has
# none (a failed case, a program missing or ending without output), a ratio
# over its goal is not met, the desktop row runs on the private desktop, the
# whole program's script gets the file for its figures, and no burner is left
# running. A tree that is not a Release bench tree is refused.
set -euo pipefail
repo=$(cd "$(dirname "$0")/../.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

mkdir -p "$work/repo/bench" "$work/tree/bench"
cp "$repo/bench/acceptance_table.sh" "$work/repo/bench/"
# The private desktop marks what runs on it.
printf '#!/usr/bin/env bash\nTAM_FAKE_DESKTOP=1 "$@"\n' > "$work/repo/bench/private_desktop.sh"
printf 'CMAKE_BUILD_TYPE:STRING=Release\nTAM_BENCH:BOOL=ON\nTAM_SANITIZE:BOOL=OFF\n' > "$work/tree/CMakeCache.txt"

# fake NAME CASES: a benchmark program that writes {"benchmarks": [CASES]}
# where --benchmark_out says, and notes its filter and whether it ran on the
# desktop. Its screen text holds figures the table must not take.
fake() {
  cat > "$work/tree/bench/$1" <<EOF
#!/usr/bin/env bash
for a in "\$@"; do
  case "\$a" in
    --benchmark_out=*) out=\${a#*=} ;;
    --benchmark_filter=*) echo "\${a#*=} desktop=\${TAM_FAKE_DESKTOP:-0}" > "$work/$1.args" ;;
  esac
done
echo "Benchmark  Time  ratio=99.5"
printf '%s' '{"context": {}, "benchmarks": [$2]}' > "\$out"
EOF
  chmod +x "$work/tree/bench/$1"
}
anchor() { # name ms anchor_ms ratio [more counters]
  echo "{\"name\": \"$1/iterations:5/manual_time\", \"real_time\": $2, \"cpu_time\": 1, \"time_unit\": \"ms\",
         \"anchor_ms\": $3, \"ratio\": $4${5:+, $5}}"
}
fake desktop_start_bench '{"name": "LaunchToMappedWindowBesideAudacious/iterations:7", "real_time": 20, "time_unit": "s",
  "ours_map_ms": 60, "audacious_map_ms": 50, "empty_gtk_map_ms": 30, "player_floor_map_ms": 45, "map_ratio": 1.2,
  "ours_rss_MB": 30, "audacious_rss_MB": 50, "empty_gtk_rss_MB": 20, "player_floor_rss_MB": 25, "rss_ratio": 0.6,
  "ours_hwm_MB": 41, "audacious_hwm_MB": 51, "empty_gtk_hwm_MB": 20, "hwm_ratio": 0.8}'
fake startup_bench '{"name": "ColdDumpVersionBesideSqlite/iterations:7", "real_time": 40, "time_unit": "ms",
  "ours_ms": 15, "peer_ms": 10, "ratio": 1.5, "ours_major_faults": 9, "peer_major_faults": 7}'
fake playback_engine_bench "$(anchor BM_EnginePipelineWavBesideFfmpeg 60 150 0.4 '"anchor_start_ms": 50, "ratio_work": 0.6'),
  {\"name\": \"BM_EnginePipelineFlacBesideFfmpeg/iterations:5/manual_time\", \"real_time\": 0, \"time_unit\": \"ms\",
   \"error_occurred\": true, \"error_message\": \"ffmpeg failed\"}"
fake ui_views_bench '{"name": "BM_PageDownTenThousandRowsOnTheDesktop/iterations:1", "real_time": 900, "time_unit": "ms",
  "layer_key_ms_per_page": 1.8, "gtk_key_ms_per_page": 2, "key_ratio": 0.9, "key_cpu_ratio": 0.7,
  "layer_ms_per_page": 2.2, "gtk_ms_per_page": 2, "ratio": 1.1, "cpu_ratio": 1.05}'
# The title-formatting program ends without output; the image loader's is not built.
printf '#!/usr/bin/env bash\nexit 1\n' > "$work/tree/bench/titleformat_bench"
chmod +x "$work/tree/bench/titleformat_bench"
fake json_bench "$(anchor BM_JsonParseCompactDecimalDump 40 50 0.8), $(anchor BM_JsonWriteIndentedDecimalDump 80 50 1.6)"
fake replaygain_bench '{"name": "BM_R128/0", "real_time": 200, "time_unit": "ms"},
  {"name": "BM_Libebur128/0", "real_time": 400, "time_unit": "ms"}'
fake library_scan_bench "$(anchor BM_TaggedFlacFirstScanBesideMutagen 90 100 0.9 '"cpu_ratio": 1.7')"
fake metadb_bench "$(anchor BM_ColdStartBesideSqliteScan 90 100 0.9), $(anchor BM_ColdStartBesideSqliteScanEmpty 1 0 0)"
cat > "$work/repo/bench/replaygain_program.sh" <<EOF
printf '%s' '{"benchmarks": [$(anchor ReplayGainScanBesideLoudgain 300 1000 0.3)]}' > "\$TAM_BENCH_JSON"
EOF

bash "$work/repo/bench/acceptance_table.sh" --no-build --load 2 --out "$work/out" "$work/tree" \
  > "$work/table.md" 2> "$work/stderr" || fail "the run ended with $?"

# expect ROW TEXT...: the table's line that starts with ROW holds each TEXT.
expect() {
  local line text
  line=$(grep -F "| $1" "$work/table.md" | head -1 || true)
  [ -n "$line" ] || { fail "no row $1"; return; }
  shift
  for text in "$@"; do
    [[ $line == *"$text"* ]] || fail "row \"${line:0:60}…\" lacks \"$text\""
  done
}
expect "desktop start" "| 60.0 ms | 50.0 ms | 1.20 |" "| ≤ 0.7 | no |" "an empty GTK window 30.0 ms (0.60 of the peer)"
expect "resident memory" "| 30.0 MB | 50.0 MB | 0.60 |" "| yes |" "VmHWM 41.0 vs 51.0 MB" \
  "player floor (the list window, a sound server and SQLite, in C++) 25.0 MB (0.50 of the peer)"
expect "cold start" "| 15.0 ms | 10.0 ms | 1.50 |" "| ≤ 2.0 | yes |" "major page faults 9.00 vs 7.00"
expect "engine pipeline, Wav" "| 60.0 ms | 100 ms | 0.60 |" "| yes |" "ffmpeg's start 50.0 ms taken off"
expect "engine pipelines" "not measured" "failed: ffmpeg failed" "BM_EnginePipelineFlacBesideFfmpeg"
expect "engine pipeline, Mp3" "not measured" "no case BM_EnginePipelineMp3Beside"
expect "desktop paging, 10,000 rows" "| 1.80 ms | 2.00 ms | 0.90 | 0.70 |" "| yes |"
expect "desktop paging: a scroll-bar click" "| 2.20 ms | 2.00 ms | 1.10 | 1.05 |" "| no |"
expect "cold thumbnail" "not measured" "not in this tree"
expect "title formatting" "not measured" "no JSON output (exit 1"
expect "JSON parse" "| 40.0 ms | 50.0 ms | 0.80 |" "| yes |"
expect "JSON indented write" "| 80.0 ms | 50.0 ms | 1.60 |" "| ≤ 1.5 | no |"
expect "ReplayGain scan, the whole program" "| 300 ms | 1000 ms | 0.30 |" "| ≤ 0.5 | yes |"
grep -q "ReplayGain meter" "$work/table.md" && fail "the meter stands in for the whole program's scan beside loudgain"
expect "library first scan" "| 0.90 | 1.70 |" "| yes; CPU no |"
expect "track database cold start" "| 0.90 | – |" "| yes; CPU not reported |"
# A ratio of 0 (the peer took no time) is no measurement.
line=$(grep -F "BM_ColdStartBesideSqliteScanEmpty" "$work/table.md" || true)
[[ $line == *"not measured"*"gave no ratio (0)"* ]] || fail "a ratio of 0 reads as a goal met: $line"
grep -q "99.5" "$work/table.md" && fail "a figure of the screen text reached the table"
[ "$(cat "$work/ui_views_bench.args" 2>/dev/null)" = "^BM_PageDownTenThousandRowsOnTheDesktop desktop=1" ] ||
  fail "the paging benchmark did not run its case on the private desktop"
[ "$(cat "$work/desktop_start_bench.args" 2>/dev/null)" = "^LaunchToMappedWindowBesideAudacious desktop=0" ] ||
  fail "the desktop start benchmark, which starts its own desktop, ran on another"
grep -q "2 burners" "$work/table.md" || fail "the table does not say the load it ran beside"
pids=$(sed -n 's/.*burners (yes > \/dev\/null), pids //p' "$work/stderr")
[ "$(wc -w <<<"$pids")" = 2 ] || fail "not 2 burners started: $pids"
for pid in $pids; do
  [ "$(cat "/proc/$pid/comm" 2>/dev/null)" != yes ] || fail "burner $pid still runs"
done

# A tree built with sanitizers, or not for the benchmarks, gives no table.
printf 'CMAKE_BUILD_TYPE:STRING=RelWithDebInfo\nTAM_BENCH:BOOL=ON\nTAM_SANITIZE:BOOL=ON\n' > "$work/tree/CMakeCache.txt"
status=0
bash "$work/repo/bench/acceptance_table.sh" --no-build --out "$work/out2" "$work/tree" > /dev/null 2>&1 || status=$?
[ "$status" = 2 ] || fail "a sanitizer tree was not refused (exit $status)"

if [ "$failures" -gt 0 ]; then
  cat "$work/table.md"
  echo "$failures failed"
  exit 1
fi
echo "acceptance table: all checks passed"
