#!/usr/bin/env python3
"""Writes cmake/start-order.txt, the functions a start of the player runs.

The Release link places the listed functions first in the text of the
program and of each module, in the order given, so that a start touches a
few hundred contiguous kilobytes instead of pages spread over every module.
The list is read from two runs under callgrind: `/dump-version`, then an
idle start with a new profile until the start is logged, ended as a user
ends it. Run it again on a Release build when the start's code has moved
a lot; names that no longer exist are ignored by the linker.

usage: scripts/start_order.py BUILD_DIR
"""
import os
import pathlib
import shutil
import signal
import subprocess
import sys
import tempfile
import time

ROOT = pathlib.Path(__file__).resolve().parent.parent
OUT = ROOT / "cmake" / "start-order.txt"


def profile_env(folder: pathlib.Path) -> dict:
    for sub in ("home", "config", "run"):
        (folder / sub).mkdir(mode=0o700)
    return {
        "HOME": str(folder / "home"),
        "XDG_CONFIG_HOME": str(folder / "config"),
        "XDG_RUNTIME_DIR": str(folder / "run"),
        "PATH": "/usr/bin:/bin",
        "TAMBERLYNE_SOUNDIO_BACKEND": "dummy",
    }


def callgrind(program: pathlib.Path, args: list, out: pathlib.Path, idle: bool) -> None:
    with tempfile.TemporaryDirectory() as scratch:
        folder = pathlib.Path(scratch)
        env = profile_env(folder)
        command = ["valgrind", "--tool=callgrind", "--demangle=no", "--compress-strings=no",
                   "--compress-pos=no", f"--callgrind-out-file={out}", str(program)]
        run = subprocess.Popen(command + [a.replace("{scratch}", scratch) for a in args], env=env,
                               stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        if idle:
            log = folder / "config" / "tamberlyne-v2" / "crash reports" / "crash.log"
            deadline = time.monotonic() + 180
            while time.monotonic() < deadline and run.poll() is None:
                if log.exists() and "Startup time" in log.read_text(errors="replace"):
                    break
                time.sleep(0.2)
            else:
                run.kill()
                sys.exit("the idle start was not logged within 180 s")
            time.sleep(2)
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


def main() -> None:
    if len(sys.argv) != 2:
        sys.exit(__doc__.strip().splitlines()[-1])
    if not shutil.which("valgrind"):
        sys.exit("valgrind is missing: scripts/deps.sh --tests installs it")
    build = pathlib.Path(sys.argv[1]).resolve()
    program = build / "bin" / "tamberlyne"
    with tempfile.TemporaryDirectory() as scratch:
        version, idle = pathlib.Path(scratch) / "version.out", pathlib.Path(scratch) / "idle.out"
        callgrind(program, ["/dump-version", "{scratch}/version"], version, idle=False)
        callgrind(program, [], idle, idle=True)
        prefix = str(build / "bin") + os.sep
        ordered = list(dict.fromkeys(executed_functions(version, prefix) + executed_functions(idle, prefix)))
    # The cold part of a function the start runs follows the hot ones: the
    # start's own exceptions land there, and the rest is small.
    cold = cold_parts(build)
    ordered = list(dict.fromkeys(ordered + [name + ".cold" for name in ordered if name + ".cold" in cold]))
    OUT.write_text("".join(name + "\n" for name in ordered))
    print(f"{OUT.relative_to(ROOT)}: {len(ordered)} functions")


if __name__ == "__main__":
    main()
