#!/usr/bin/env python3
"""Writes cmake/start-order.txt, the functions a start of the player runs.

The Release link places the listed functions first in the text of the
program and of each module, in the order given, so that a start touches a
few hundred contiguous kilobytes instead of pages spread over every module.
The list is read from runs under callgrind: `/dump-version`, then eight
idle starts with a new profile, each until the start is logged and the
program has gone quiet, ended as a user ends it. Run on a desktop (under
bench/private_desktop.sh, which sets DISPLAY), half of the idle starts show
the main window there with one song added to the playlist (a WAV file sox
makes), so that the desktop start's functions (the toolkit backend, the
first paint, reading the song's tags into its row) are laid out with the
headless start's; half of those start from the profile an earlier start of
the same kind made (what every start after a user's first one reads: the
configuration, the playlists and the track database as they were left).
Run it again on a Release
build when the start's code has moved a lot; names that no longer exist are
ignored by the linker. The build must hold every plug-in (the target
`tam_all`, which `run.sh` builds): a start loads the plug-ins it finds, and
the functions of one that was missing would stay scattered in its text.

usage: scripts/start_order.py BUILD_DIR
"""
import os
import pathlib
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time

ROOT = pathlib.Path(__file__).resolve().parent.parent
OUT = ROOT / "cmake" / "start-order.txt"
IDLE_RUNS = 8


# What a start on the desktop takes from it: the display, the session bus
# and the sound server.
DESKTOP_VARIABLES = ("DISPLAY", "DBUS_SESSION_BUS_ADDRESS", "PULSE_SERVER", "PULSE_COOKIE", "PULSE_RUNTIME_PATH")


def profile_env(folder: pathlib.Path, desktop: bool = False, made: bool = False) -> dict:
    for sub in ("home", "config", "run"):
        (folder / sub).mkdir(mode=0o700, exist_ok=made)
    env = {
        "HOME": str(folder / "home"),
        "XDG_CONFIG_HOME": str(folder / "config"),
        "XDG_RUNTIME_DIR": str(folder / "run"),
        "PATH": "/usr/bin:/bin",
        "TAMBERLYNE_SOUNDIO_BACKEND": "dummy",
    }
    if desktop:
        env.update({name: os.environ[name] for name in DESKTOP_VARIABLES if name in os.environ})
        env["TAMBERLYNE_SOUNDIO_BACKEND"] = "pulseaudio" if "PULSE_SERVER" in os.environ else "dummy"
    return env


def cpu_ticks(pid: int) -> int:
    fields = pathlib.Path(f"/proc/{pid}/stat").read_text().rsplit(")", 1)[1].split()
    return int(fields[11]) + int(fields[12])


def wait_until_quiet(pid: int) -> None:
    """Waits until the program has used under a tenth of a CPU for five seconds in a row."""
    ticks_per_second = os.sysconf("SC_CLK_TCK")
    deadline = time.monotonic() + 300
    quiet, last = 0, cpu_ticks(pid)
    while quiet < 5 and time.monotonic() < deadline:
        time.sleep(1)
        now = cpu_ticks(pid)
        quiet = quiet + 1 if now - last < ticks_per_second / 10 else 0
        last = now


def starts_logged(folder: pathlib.Path) -> int:
    log = folder / "config" / "tamberlyne-v2" / "crash reports" / "crash.log"
    return log.read_text(errors="replace").count("Startup time") if log.exists() else 0


def wait_for_start(run: subprocess.Popen, folder: pathlib.Path, before: int) -> None:
    deadline = time.monotonic() + 180
    while time.monotonic() < deadline and run.poll() is None:
        if starts_logged(folder) > before:
            return
        time.sleep(0.2)
    run.kill()
    sys.exit("the idle start was not logged within 180 s")


def make_profile(program: pathlib.Path, args: list, folder: pathlib.Path, desktop: bool) -> None:
    """A start with a new profile in FOLDER, outside the profiler, ended by `/exit` as a user ends it."""
    env = profile_env(folder, desktop)
    run = subprocess.Popen([str(program)] + args, env=env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                           stderr=subprocess.DEVNULL)
    wait_for_start(run, folder, 0)
    wait_until_quiet(run.pid)
    subprocess.run([str(program), "/exit"], env=env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL, timeout=60)
    try:
        run.wait(timeout=60)
    except subprocess.TimeoutExpired:
        run.kill()
        run.wait()
        sys.exit("the start that made the profile did not end within 60 s of /exit")


def callgrind(program: pathlib.Path, args: list, out: pathlib.Path, idle: bool, desktop: bool = False,
              again: bool = False) -> None:
    """Runs the program under callgrind with a new profile, or (again) with the one an earlier start made."""
    with tempfile.TemporaryDirectory() as scratch:
        folder = pathlib.Path(scratch)
        if again:
            make_profile(program, args, folder, desktop)
            env = profile_env(folder, desktop, made=True)
        else:
            env = profile_env(folder, desktop)
        command = ["valgrind", "--tool=callgrind", "--demangle=no", "--compress-strings=no",
                   "--compress-pos=no", f"--callgrind-out-file={out}", str(program)]
        before = starts_logged(folder)
        run = subprocess.Popen(command + [a.replace("{scratch}", scratch) for a in args], env=env,
                               stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        if idle:
            wait_for_start(run, folder, before)
            # The components go on starting on their own threads after the
            # start is logged; the list takes what they run until the
            # program has gone quiet.
            wait_until_quiet(run.pid)
            run.send_signal(signal.SIGTERM)
        if run.wait(timeout=180) not in (0, -signal.SIGTERM):
            sys.exit(f"{program.name} {' '.join(args)} failed under callgrind")


def executed_functions(profile: pathlib.Path, prefix: str) -> list:
    names, current = [], None
    for line in profile.read_text(errors="replace").splitlines():
        if line.startswith("ob="):
            current = line[3:]
        elif line.startswith("fn=") and current and current.startswith(prefix):
            name = line[3:]
            # A recursive call is reported again as name'2, name'3, ...
            quote = name.rfind("'")
            if quote > 0 and name[quote + 1:].isdigit():
                name = name[:quote]
            if not name.startswith("0x"):
                names.append(name)
    return names


def cold_parts(build: pathlib.Path) -> set:
    """Names of the split-off cold parts (landing pads, error paths) present in the build."""
    found = set()
    for module in [build / "bin" / "tamberlyne", *sorted((build / "bin").rglob("*.so"))]:
        listing = subprocess.run(["nm", "--defined-only", str(module)], capture_output=True, text=True)
        found.update(line.split()[-1] for line in listing.stdout.splitlines() if line.endswith(".cold"))
    return found


def cold_names(name: str) -> list:
    """Names the cold part of `name` may have: a complete constructor or
    destructor (C1, D1) shares its code, and its cold part, with the base
    object's (C2, D2)."""
    names = [name + ".cold"]
    for complete, base in (("C1E", "C2E"), ("D1E", "D2E")):
        if complete in name:
            names.append(name.replace(complete, base, 1) + ".cold")
    return names


def missing_plugins(build: pathlib.Path) -> list:
    """The plug-ins that the sources declare and the build does not hold."""
    names = []
    for listing in sorted((ROOT / "plugins").glob("*/CMakeLists.txt")):
        names += re.findall(r"^tam_plugin\((\w+) ", listing.read_text(), re.MULTILINE)
    return [name for name in names if not (build / "bin" / "components" / f"{name}.so").exists()]


def main() -> None:
    if len(sys.argv) != 2:
        sys.exit(__doc__.strip().splitlines()[-1])
    if not shutil.which("valgrind"):
        sys.exit("valgrind is missing: scripts/deps.sh --tests installs it")
    build = pathlib.Path(sys.argv[1]).resolve()
    missing = missing_plugins(build)
    if missing:
        sys.exit(f"the build holds no {', '.join(missing)}: "
                 f"cmake --build {sys.argv[1]} --target {' '.join(missing)} builds them")
    program = build / "bin" / "tamberlyne"
    with tempfile.TemporaryDirectory() as scratch:
        version = pathlib.Path(scratch) / "version.out"
        callgrind(program, ["/dump-version", "{scratch}/version"], version, idle=False)
        prefix = str(build / "bin") + os.sep
        # The program's entry runs before the profiler counts calls.
        ordered = ["_start"] + executed_functions(version, prefix)
        # The start's threads race one another, and the services of a class
        # are met in an order shuffled once per run, so a lookup that stops
        # at the first service to answer runs other services' code in each
        # start: the list takes the functions of several.
        on_desktop = bool(os.environ.get("DISPLAY"))
        song = pathlib.Path(scratch) / "song.wav"
        if on_desktop:
            subprocess.run(["sox", "-n", "-r", "44100", "-c", "2", "-b", "16", "--comment", "TITLE=Tone", str(song),
                            "synth", "10", "sine", "440", "vol", "0.5"], check=True)
        for run in range(IDLE_RUNS):
            idle = pathlib.Path(scratch) / f"idle-{run}.out"
            desktop = on_desktop and run % 2 == 1
            callgrind(program, ["/add", str(song)] if desktop else [], idle, idle=True, desktop=desktop,
                      again=desktop and run % 4 == 3)
            ordered += executed_functions(idle, prefix)
        ordered = list(dict.fromkeys(ordered))
    # The cold part of a function the start runs follows the hot ones: the
    # start's own exceptions land there, and the rest is small.
    cold = cold_parts(build)
    ordered = list(dict.fromkeys(ordered + [part for name in ordered for part in cold_names(name) if part in cold]))
    OUT.write_text("".join(name + "\n" for name in ordered))
    print(f"{OUT.relative_to(ROOT)}: {len(ordered)} functions")


if __name__ == "__main__":
    main()
