#!/usr/bin/env bash
# The speed table in one run: each row's benchmark beside its peer, one row
# after another on the same machine, from a Release bench tree, and one
# markdown table of what they measured, read from the benchmarks' JSON
# output (ratio = ours / peer, lower is better):
#   bench/acceptance_table.sh [--load N] [--out FOLDER] [--no-build] [BENCH_TREE]
# BENCH_TREE (default build/bench) is configured with
#   cmake -S . -B build/bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DTAM_TESTS=OFF -DTAM_BENCH=ON
# and the script builds the benchmarks it runs there (at most -j3; TAM_BENCH_JOBS
# sets another count) unless --no-build. --load N keeps N `yes > /dev/null`
# burners running through the whole run (none by default), all ended with the
# script. FOLDER (default a new one in /tmp) keeps each benchmark's JSON and
# screen output; the table is printed on standard output and written there.
#
# Why each row is like with like (each benchmark's first lines say more):
# - desktop start and memory (desktop_start_bench): ours and Audacious started
#   in turn on the same private desktop with one song each, the map read from
#   the X server; an empty GTK window started the same way is the floor, and
#   the player floor (a GTK list window in C++ with a sound server connection
#   and an SQLite database open) the least a player holds.
# - cold start (startup_bench): the page cache dropped before every start of
#   either side (root only), so both read their files from the disk.
# - engine pipelines (playback_engine_bench): the same file decoded to a null
#   output by both; ffmpeg's start is timed apart and taken off ("work").
# - desktop paging (ui_views_bench, on a private desktop): both lists paged in
#   turn, each page timed to the screen read back the same way; the key row
#   puts Page Down into each side's own input queue, the click row moves the
#   toolkit's adjustment directly (it has no input to route there).
# - thumbnails (image_loader_bench): the same covers to 300-pixel PNGs, sizes
#   checked equal, vipsthumbnail's bare start taken off.
# - title formatting, JSON (titleformat_bench, json_bench): both sides in one
#   process on the same data, outputs checked equal before timing.
# - ReplayGain: the whole program's scan beside loudgain on the same files
#   (bench/replaygain_program.sh, or a case of replaygain_bench) where there is
#   one; otherwise the meter beside libebur128 on the same samples.
# - library scan, track database (library_scan_bench, metadb_bench): the same
#   files and the same store read by both, interleaved.
set -uo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)

load=0 out= build=1 tree=
while [ $# -gt 0 ]; do
  case "$1" in
    --load | --out)
      [ $# -ge 2 ] || { echo "$0: $1 takes a value" >&2; exit 2; }
      if [ "$1" = --load ]; then load=$2; else out=$2; fi
      shift 2 ;;
    --no-build) build=0; shift ;;
    -h | --help) sed -n '2,14p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    -*) echo "$0: unknown option $1" >&2; exit 2 ;;
    *) tree=$1; shift ;;
  esac
done
[[ $load =~ ^[0-9]+$ ]] || { echo "$0: --load takes a number of burners" >&2; exit 2; }
tree=${tree:-$here/build/bench}
[ -f "$tree/CMakeCache.txt" ] || { echo "$0: $tree is not a configured build tree" >&2; exit 2; }
tree=$(cd "$tree" && pwd)
cache_value() { sed -n "s/^$1:[A-Z]*=//p" "$tree/CMakeCache.txt"; }
# Figures from a build with sanitizers or without optimisation mean nothing.
if [ "$(cache_value CMAKE_BUILD_TYPE)" != Release ] || [ "$(cache_value TAM_BENCH)" != ON ] ||
  [ "$(cache_value TAM_SANITIZE)" = ON ] || [ "$(cache_value TAM_TSAN)" = ON ]; then
  echo "$0: $tree must be a Release tree with TAM_BENCH=ON and no sanitizer" >&2
  exit 2
fi
if [ -z "$out" ]; then
  out=$(mktemp -d /tmp/tam-acceptance-XXXXXX)
else
  mkdir -p "$out" && out=$(cd "$out" && pwd)
fi

# Each benchmark program with the cases it runs; those that need a desktop
# are marked. desktop_start_bench starts its own private desktop. A script
# (NAME.sh, in bench/) measures what a program of the tree cannot, the whole
# player beside another program; it is run with TAM_BENCH_JSON naming the
# file for its figures, in Google Benchmark's JSON shape.
benches=(
  "desktop_start_bench|^LaunchToMappedWindowBesideAudacious|"
  "startup_bench|^ColdDumpVersionBesideSqlite|"
  "playback_engine_bench|^BM_EnginePipeline|"
  "ui_views_bench|^BM_PageDownTenThousandRowsOnTheDesktop|desktop"
  "image_loader_bench|^BM_LoaderColdBesideVips/|"
  "titleformat_bench|^BM_TitleformatArtistTitleOverCachedTracksBesideHandWritten|"
  "json_bench|^BM_Json(ParseCompactDecimalDump|WriteIndentedDecimalDump)|"
  "replaygain_bench|^BM_R128/0|^BM_Libebur128/0|^BM_ScanJobFlac/0|[Ll]oudgain|"
  "library_scan_bench|^BM_TaggedFlacFirstScanBesideMutagen|"
  "metadb_bench|^BM_ColdStartBesideSqliteScan|"
  "replaygain_program.sh||"
)

burners=()
end_burners() {
  local pid
  for pid in "${burners[@]}"; do kill "$pid" 2>/dev/null; done
  for pid in "${burners[@]}"; do wait "$pid" 2>/dev/null; done
  burners=()
}
trap end_burners EXIT
trap 'exit 130' INT TERM

started=$(date +%s)
if [ "$build" = 1 ]; then
  targets=()
  for entry in "${benches[@]}"; do
    case "${entry%%|*}" in *.sh) ;; *) targets+=("${entry%%|*}") ;; esac
  done
  echo "building ${targets[*]} in $tree" >&2
  cmake --build "$tree" --target "${targets[@]}" -j"${TAM_BENCH_JOBS:-3}" > "$out/build.log" 2>&1 ||
    { tail -30 "$out/build.log" >&2; echo "$0: the build failed; see $out/build.log" >&2; exit 1; }
fi
built=$(date +%s)

for _ in $(seq "$load"); do
  yes > /dev/null &
  burners+=($!)
done
echo "load: $load burners (yes > /dev/null)${burners[*]:+, pids ${burners[*]}}" >&2

{
  echo "commit=$(git -C "$here" rev-parse --short HEAD 2>/dev/null)$(git -C "$here" diff --quiet HEAD 2>/dev/null || echo +changes)"
  echo "tree=$tree"
  echo "burners=$load"
  echo "cores=$(nproc)"
  echo "date=$(date -u '+%Y-%m-%d %H:%M UTC')"
} > "$out/run.txt"
: > "$out/times.txt"
for entry in "${benches[@]}"; do
  name=${entry%%|*}
  rest=${entry#*|}
  desktop=${rest##*|}
  filter=${rest%|*}
  program=$tree/bench/$name
  case "$name" in *.sh) program=$here/bench/$name name=${name%.sh} ;; esac
  if [ ! -x "$program" ] && [ ! -f "$program" ]; then
    echo "$name: no $program" > "$out/$name.log"
    echo "$name – 0 missing" >> "$out/times.txt"
    continue
  fi
  begin=$(date +%s)
  read -r load1 _ < /proc/loadavg
  echo "running $name (load $load1)" >&2
  if [ "$program" != "${program%.sh}" ]; then
    command=(env "TAM_BENCH_JSON=$out/$name.json" bash "$program")
  else
    command=("$program" "--benchmark_filter=$filter" "--benchmark_out=$out/$name.json" --benchmark_out_format=json)
  fi
  [ "$desktop" = desktop ] && command=(bash "$here/bench/private_desktop.sh" "${command[@]}")
  # Each benchmark's temporary files go under its own folder in /tmp, and
  # the relative ones under the output folder.
  # A benchmark that hangs is ended (TAM_BENCH_TIMEOUT seconds, default an
  # hour) and its row says so.
  (cd "$out" && timeout -k 60 "${TAM_BENCH_TIMEOUT:-3600}" "${command[@]}") > "$out/$name.log" 2>&1
  status=$?
  echo "$name $load1 $(($(date +%s) - begin)) $status" >> "$out/times.txt"
done
finished=$(date +%s)
end_burners
printf 'total=%s\nbuild=%s\nrun=%s\n' $((finished - started)) $((built - started)) $((finished - built)) >> "$out/run.txt"

python3 - "$out" > "$out/table.md" <<'EOF'
import json, math, os, re, sys

out = sys.argv[1]
info = dict(line.rstrip("\n").split("=", 1) for line in open(os.path.join(out, "run.txt")) if "=" in line)
times = {}
for line in open(os.path.join(out, "times.txt")):
    name, load1, seconds, status = line.split()
    times[name] = (load1, seconds, status)

def results(bench):
    """The benchmark's results, or why it has none."""
    try:
        with open(os.path.join(out, bench + ".json")) as f:
            return json.load(f).get("benchmarks", []), None
    except FileNotFoundError:
        status = times.get(bench, ("", "", "missing"))[2]
        return [], ("not in this tree" if status == "missing" else
                    "no JSON output (exit %s; see %s.log)" % (status, bench))
    except ValueError as e:
        return [], "unreadable JSON (%s)" % e

unit_ms = {"ns": 1e-6, "us": 1e-3, "ms": 1.0, "s": 1e3}

def ms(case):
    """The case's own time: ours, where the peer's goes in counters."""
    return case["real_time"] * unit_ms[case.get("time_unit", "ns")]

def num(x):
    if x is None or (isinstance(x, float) and (math.isnan(x) or math.isinf(x))):
        return "–"
    if abs(x) >= 100:
        return "%.0f" % x
    if abs(x) >= 10:
        return "%.1f" % x
    return "%.2f" % x

def floors(c):
    """What a benchmark reports as its floor: floor_ms (the least the work
    takes, measured beside it) with ratio_floor (ours over it), and any other
    counter named floor*."""
    notes = []
    if "floor_ms" in c:
        notes.append("floor %s ms%s" % (num(c["floor_ms"]),
                                        ", ours %s of it" % num(c["ratio_floor"]) if "ratio_floor" in c else ""))
    return notes + ["%s %s" % (k, num(v)) for k, v in sorted(c.items())
                    if k.startswith("floor") and k != "floor_ms" and isinstance(v, (int, float))]

rows = []

def row(what, bench, case="", ours="–", peer="–", ratio=None, goal=None, cpu=None, cpu_goal=None, notes=(),
        met=None):
    # A benchmark writes 0 where it could not form a ratio (a peer that took
    # no time): that is no measurement, not a goal met.
    if cpu is not None and cpu <= 0:
        cpu = None
    if ratio is not None and ratio <= 0:
        ratio, notes = None, list(notes) + ["the benchmark gave no ratio (0)"]
    if met is not None:
        pass
    elif ratio is None:
        met = "not measured"
    elif goal is None:
        met = "(no goal)"
    else:
        met = "yes" if ratio <= goal else "no"
        if cpu_goal is not None:
            met += "; CPU " + ("not reported" if cpu is None else "yes" if cpu <= cpu_goal else "no")
    goal_text = "–" if goal is None else "≤ %.1f" % goal
    if cpu_goal is not None:
        goal_text += ", CPU ≤ %.1f" % cpu_goal
    rows.append((what, ours, peer, num(ratio), num(cpu), goal_text, met, "; ".join(notes),
                 ("%s `%s`" % (bench, case)) if case else bench, times.get(bench, ("–",))[0]))

def measured(what, bench, pattern, make):
    """A row or rows from each case of BENCH matching PATTERN, made by
    make(counters, case name); a row saying why where there is none."""
    found, why = results(bench)
    matched = [c for c in found if re.search(pattern, c["name"])]
    if not why and not matched:
        why = "no case %s in the output" % pattern
    if why:
        row(what, bench, notes=[why])
    for c in matched:
        name = re.sub(r"/(iterations:\d+|manual_time|real_time)", "", c["name"])
        if c.get("error_occurred"):
            row(what, bench, name, notes=["failed: " + c.get("error_message", "")])
            continue
        try:
            make(c, name)
        except KeyError as e:
            row(what, bench, name, notes=["the case reports no counter %s" % e])

def anchored(what, bench, goal, cpu_goal=None):
    """A case timed beside its anchor (bench/anchor.h): ours is the case's
    time, the peer's is anchor_ms."""
    return lambda c, name: row(what, bench, name, "%s ms" % num(ms(c)), "%s ms" % num(c["anchor_ms"]),
                               c["ratio"], goal, c.get("cpu_ratio"), cpu_goal, floors(c))

def desktop_start(c, name):
    # Besides ours and the peer, the benchmark starts other windows the same
    # way (K_map_ms, K_rss_MB): the empty GTK window is the floor.
    others = sorted(k[:-len("_map_ms")] for k in c if k.endswith("_map_ms") and k[:-len("_map_ms")] not in
                    ("ours", "audacious"))
    others.sort(key=lambda k: k != "empty_gtk")
    def beside(unit, key, peer):
        label = {"empty_gtk": "floor: an empty GTK window",
                 "player_floor": "player floor (the list window, a sound server and SQLite, in C++)"}
        return ["%s %s %s (%s of the peer)" % (label.get(k, k),
                                               num(c[k + key]), unit, num(c[k + key] / peer))
                for k in others if k + key in c]
    peer = c["audacious_map_ms"]
    row("desktop start: launch → mapped window, beside Audacious", "desktop_start_bench", name,
        "%s ms" % num(c["ours_map_ms"]), "%s ms" % num(peer), c["map_ratio"], 0.7,
        notes=beside("ms", "_map_ms", peer) + floors(c))
    peer = c["audacious_rss_MB"]
    row("resident memory 5 s after the start (VmRSS), beside Audacious", "desktop_start_bench", name,
        "%s MB" % num(c["ours_rss_MB"]), "%s MB" % num(peer), c["rss_ratio"], 0.7,
        notes=beside("MB", "_rss_MB", peer) +
        ["VmHWM %s vs %s MB (%s)" % (num(c["ours_hwm_MB"]), num(c["audacious_hwm_MB"]), num(c["hwm_ratio"]))])
measured("desktop start and memory", "desktop_start_bench", r"^LaunchToMappedWindowBesideAudacious", desktop_start)

measured("cold start", "startup_bench", r"^ColdDumpVersionBesideSqlite",
         lambda c, name: row("cold start (page cache dropped) beside `sqlite3 :memory: 'select 1'`", "startup_bench",
                             name, "%s ms" % num(c["ours_ms"]), "%s ms" % num(c["peer_ms"]), c["ratio"], 2.0,
                             notes=["major page faults %s vs %s" % (num(c["ours_major_faults"]),
                                                                    num(c["peer_major_faults"]))]))

def pipeline(c, name):
    kind = re.search(r"BM_EnginePipeline(\w+?)Beside", name)
    notes = ["ffmpeg's start %s ms taken off" % num(c["anchor_start_ms"]),
             "whole processes %s" % num(c["ratio"])]
    if "ratio_work_same_library" in c:
        notes.append("the library's floor: beside ffmpeg decoding through the same library %s" %
                     num(c["ratio_work_same_library"]))
    row("engine pipeline, %s, the work alone, beside ffmpeg" % (kind.group(1) if kind else name),
        "playback_engine_bench", name, "%s ms" % num(ms(c)), "%s ms" % num(c["anchor_ms"] - c["anchor_start_ms"]),
        c["ratio_work"], 1.0, c.get("ratio_cpu_work", c.get("cpu_ratio")), notes=notes + floors(c))
measured("engine pipelines", "playback_engine_bench", r"^BM_EnginePipeline\w+Beside", pipeline)
# The formats the table asks for, each shown even when no case measures it.
found, why = results("playback_engine_bench")
for kind in ("Wav", "Flac", "Mp3", "Opus", "Vorbis"):
    if not why and not any(re.search(r"^BM_EnginePipeline%sBeside" % kind, c["name"], re.I) for c in found):
        row("engine pipeline, %s, the work alone, beside ffmpeg" % kind, "playback_engine_bench",
            notes=["no case BM_EnginePipeline%sBeside… in the benchmark" % kind])

def paging(c, name):
    row("desktop paging, 10,000 rows: the Page Down key beside GtkTreeView's", "ui_views_bench", name,
        "%s ms" % num(c["layer_key_ms_per_page"]), "%s ms" % num(c["gtk_key_ms_per_page"]), c["key_ratio"], 1.0,
        c.get("key_cpu_ratio"), notes=["per page"] + floors(c))
    row("desktop paging: a scroll-bar click beside GTK's adjustment moved", "ui_views_bench", name,
        "%s ms" % num(c["layer_ms_per_page"]), "%s ms" % num(c["gtk_ms_per_page"]), c["ratio"], 1.0,
        c.get("cpu_ratio"), notes=["per page"] + floors(c))
measured("desktop paging", "ui_views_bench", r"^BM_PageDownTenThousandRowsOnTheDesktop", paging)

measured("cold thumbnail", "image_loader_bench", r"^BM_LoaderColdBesideVips/",
         lambda c, name: row("cold cover → 300-px thumbnail, %s, beside vipsthumbnail" % c.get("label", name),
                             "image_loader_bench", name, "%s ms" % num(c["s_per_image"] * 1e3),
                             "%s ms" % num(c["vips_s_per_image"] * 1e3), c["vs_vips"], 1.5, c.get("cpu_vs_vips"),
                             notes=["per picture, vipsthumbnail's start taken off"] + floors(c)))

measured("title formatting", "titleformat_bench", r"^BM_TitleformatArtistTitleOverCachedTracksBesideHandWritten",
         anchored("title formatting `[%artist% - ]%title%`, 100,000 cached tracks, beside hand-written appends",
                  "titleformat_bench", 2.0))
measured("JSON parse", "json_bench", r"^BM_JsonParseCompactDecimalDump",
         anchored("JSON parse of a compact dump with decimals and escapes, beside RapidJSON", "json_bench", 1.5))
measured("JSON write", "json_bench", r"^BM_JsonWriteIndentedDecimalDump",
         anchored("JSON indented write of that dump, beside RapidJSON", "json_bench", 1.5))

# The ReplayGain row is the whole scan beside loudgain, where a case runs it
# (the program's own script, or the benchmark); without one, what the
# benchmark does measure is shown beside it.
found, _ = results("replaygain_bench")
program, why = results("replaygain_program")
whole = "replaygain_program" if any(re.search(r"[Ll]oudgain", c["name"]) for c in program) else \
    "replaygain_bench" if any(re.search(r"[Ll]oudgain", c["name"]) for c in found) else None
if whole:
    measured("ReplayGain scan beside loudgain", whole, r"[Ll]oudgain",
             anchored("ReplayGain scan, the whole program beside loudgain", whole, 0.5))
else:
    row("ReplayGain scan, the whole program beside loudgain", "replaygain_program",
        notes=["replaygain_program.sh: " + (why or "no case beside loudgain in its JSON"),
               "no case beside loudgain in replaygain_bench"])
    by = {re.sub(r"/(iterations:\d+|manual_time|real_time)", "", c["name"]): c
          for c in found if not c.get("error_occurred")}
    meter, peer = by.get("BM_R128/0"), by.get("BM_Libebur128/0")
    if meter and peer:
        row("ReplayGain meter (integrated loudness, 10 min of 44.1 kHz stereo) beside libebur128",
            "replaygain_bench", "BM_R128/0, BM_Libebur128/0", "%s ms" % num(ms(meter)), "%s ms" % num(ms(peer)),
            ms(meter) / ms(peer), notes=["the same samples; two cases of one run, not interleaved"])
    job = by.get("BM_ScanJobFlac/0")
    if job:
        row("ReplayGain scan job, 20 one-minute FLAC files decoded by libFLAC, every thread", "replaygain_bench",
            "BM_ScanJobFlac/0", "%s× real time" % num(job.get("realtime_factor")), met="(no peer)")

measured("library scan", "library_scan_bench", r"^BM_TaggedFlacFirstScanBesideMutagen",
         anchored("library first scan, 1,500 tagged FLAC files, beside python3-mutagen", "library_scan_bench",
                  1.0, 1.5))
measured("track database cold start", "metadb_bench", r"^BM_ColdStartBesideSqliteScan",
         anchored("track database cold start, 100,000 tracks, beside SQLite's scan of the same rows", "metadb_bench",
                  1.0, 1.5))

print("Speed table, %s, commit %s, %s cores, %s burners (`yes > /dev/null`) through the run. Ratio = ours / peer, "
      "lower is better. Total %s s: build %s s, benchmarks %s s." % (
          info.get("date"), info.get("commit"), info.get("cores"), info.get("burners"), info.get("total"),
          info.get("build"), info.get("run")))
print()
print("| row | ours | peer | ratio | CPU ratio | goal | met | floor and notes | bench, case | load |")
print("|---|---|---|---|---|---|---|---|---|---|")
for r in rows:
    print("| " + " | ".join(str(x).replace("|", "\\|") for x in r) + " |")
print()
print("Benchmarks in the order run (1-min load at the start, seconds, exit status):")
for name, (load1, seconds, status) in times.items():
    print("- %s: load %s, %s s, exit %s" % (name, load1, seconds, status))
EOF
cat "$out/table.md"
echo "output in $out" >&2
