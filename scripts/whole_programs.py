#!/usr/bin/env python3
"""Runs every test program of a build whole, in one process, shuffled.

usage: whole_programs.py [options] BUILD_FOLDER

CTest starts each case of a test program in a process of its own, so a case
that leaves state behind for the next (a setting cached for the process, a
registration kept, a fake never reset) goes unseen there. This runs each
program once with all its cases, in an order GoogleTest shuffles with a
fixed seed that is printed, so that a failing order can be run again.

Each program runs as CTest runs it: the command of its CTest entries (the
wrappers in front of it, such as dbus-run-session or xvfb_run.sh, and their
arguments), their environment (the ENVIRONMENT property over the caller's)
and their working folder. The entries of a program that share these form
one run; where entries differ (another wrapper, another environment, another
filter), each distinct kind runs whole on its own. The entries GoogleTest's
discovery made, one a case, run as a single filter of all their cases; the
entries that name a filter of their own run with it.

Options:
  --jobs N      programs run at once (default: 6, at most the cores)
  --seed N      the shuffle's seed, 1 to 99999 (default: 1)
  --repeat N    runs each program's cases N times in the one process
                (--gtest_repeat, each repetition in an order of its own)
  -R REGEX      only the runs whose name matches (see --list)
  --list        prints the runs and their commands, runs nothing
  --timeout S   a run that takes longer fails (default: 600)
  --wait-for-listing S
                first waits up to S seconds for another CTest run on the
                same tree to list the cases of every program: listing them
                here at the same time could write a list file while that
                run reads it

The pictures cases leave go to BUILD_FOLDER/whole_programs/output unless
TAM_TEST_OUTPUT_DIR names another folder. Each run's output goes to
BUILD_FOLDER/whole_programs/NAME.log, in place of what an earlier run of it
left there. The script exits 1 when a run failed, ran fewer cases than its
entries name, or could not start, and ends by naming each with its last
lines and the command that runs it again.
"""
import argparse
import concurrent.futures
import functools
import json
import mmap
import os
import re
import shlex
import signal
import subprocess
import sys
import threading
import time
from pathlib import Path

RAN = re.compile(r"^\[==========\] (\d+) tests? from \d+ test suites? ran\.")
SHOWN_LINES = 25
# MAX_ARG_STRLEN: the longest single argument the kernel takes.
LONGEST_ARGUMENT = 131072 - 1


@functools.cache
def is_test_program(path):
    """Whether path is a GoogleTest program: it knows --gtest_shuffle."""
    try:
        with open(path, "rb") as f, mmap.mmap(f.fileno(), 0, access=mmap.ACCESS_READ) as m:
            return m[:4] == b"\x7fELF" and m.find(b"gtest_shuffle") >= 0
    except (OSError, ValueError):
        return False


def properties_of(test):
    return {p["name"]: p["value"] for p in test.get("properties", [])}


def environment_of(properties):
    """The environment CTest gives the entry: the caller's with the
    entry's variables set over it."""
    env = dict(os.environ)
    for assignment in properties.get("ENVIRONMENT", []):
        name, _, value = assignment.partition("=")
        env[name] = value
    for modification in properties.get("ENVIRONMENT_MODIFICATION", []):
        name, _, rest = modification.partition("=")
        operation, _, value = rest.partition(":")
        if operation == "set":
            env[name] = value
        elif operation == "unset":
            env.pop(name, None)
        elif operation == "reset":
            if name in os.environ:
                env[name] = os.environ[name]
            else:
                env.pop(name, None)
        elif operation == "string_append":
            env[name] = env.get(name, "") + value
        elif operation == "string_prepend":
            env[name] = value + env.get(name, "")
        elif operation in ("path_list_append", "cmake_list_append"):
            separator = ":" if operation.startswith("path") else ";"
            env[name] = env[name] + separator + value if env.get(name) else value
        elif operation in ("path_list_prepend", "cmake_list_prepend"):
            separator = ":" if operation.startswith("path") else ";"
            env[name] = value + separator + env[name] if env.get(name) else value
        else:
            raise SystemExit(f"whole_programs: ENVIRONMENT_MODIFICATION {operation} is not known here")
    return env


class Run:
    """One program run whole: one kind of its CTest entries."""

    def __init__(self, prefix, program, arguments, properties, folder, own_filter, entry):
        self.properties = properties
        # The entries' own variables, each once (the discovery may repeat
        # the list for a case whose name holds a list separator).
        own = {}
        for assignment in properties.get("ENVIRONMENT", []):
            name, _, value = assignment.partition("=")
            own[name] = value
        self.environment = [f"{name}={value}" for name, value in sorted(own.items())]
        self.modifications = properties.get("ENVIRONMENT_MODIFICATION", [])
        self.prefix = prefix
        self.program = program
        self.arguments = arguments  # besides the filter
        self.folder = folder
        self.own_filter = own_filter  # an entry's own filter, or None
        self.entries = [entry]  # CTest's names
        self.cases = []  # the discovered cases, one an entry
        self.name = Path(program).name
        self.status = None
        self.seconds = 0.0
        self.problem = ""

    def key(self):
        return (tuple(self.prefix), self.program, tuple(self.arguments), tuple(self.environment),
                tuple(self.modifications), self.folder, self.own_filter)

    def gtest_filter(self, all_cases):
        """The filter that runs the run's cases; None for every case."""
        if self.own_filter is not None:
            return self.own_filter
        if set(self.cases) == all_cases:
            return None
        # Whole suites as Suite.*, to keep the argument short.
        suites = {}
        for case in all_cases:
            suites.setdefault(case.split(".", 1)[0], set()).add(case)
        mine = set(self.cases)
        parts = []
        for suite, cases in sorted(suites.items()):
            if cases <= mine:
                parts.append(suite + ".*")
            else:
                parts.extend(sorted(cases & mine))
        text = ":".join(parts)
        if len("--gtest_filter=" + text) > LONGEST_ARGUMENT:
            raise SystemExit(f"whole_programs: the filter of {self.name} is longer than an argument may be")
        return text

    def command(self, seed, repeat, all_cases):
        command = [*self.prefix, self.program, *self.arguments]
        wanted = self.gtest_filter(all_cases)
        if wanted is not None:
            command.append("--gtest_filter=" + wanted)
        command += ["--gtest_shuffle", f"--gtest_random_seed={seed}"]
        if repeat > 1:
            command.append(f"--gtest_repeat={repeat}")
        return command


def runs_of(tests, build):
    """The runs of the CTest entries, one for each kind of entry of each
    test program."""
    build = os.path.realpath(build)
    runs = {}
    for test in tests:
        command = test.get("command")
        properties = properties_of(test)
        if not command or properties.get("DISABLED"):
            continue
        where = None
        for i, part in enumerate(command):
            path = os.path.realpath(part)
            if path.startswith(build + os.sep) and os.path.isfile(path) and is_test_program(path):
                where = i
                break
        if where is None:
            continue
        own_filter, arguments = None, []
        for part in command[where + 1 :]:
            if part.startswith("--gtest_filter="):
                own_filter = part[len("--gtest_filter=") :]
            elif part != "--gtest_also_run_disabled_tests":
                arguments.append(part)
        # An entry of the discovery runs one case: its filter names it whole
        # (its CTest name may show a parameter's value instead of its number).
        one_case = own_filter is not None and not re.search(r"[*?:]|^-", own_filter)
        run = Run(command[:where], command[where], arguments, properties,
                  properties.get("WORKING_DIRECTORY", build), None if one_case else own_filter, test["name"])
        same = runs.get(run.key())
        if same is None:
            runs[run.key()] = same = run
        else:
            same.entries.append(test["name"])
        if one_case:
            same.cases.append(own_filter)
    runs = list(runs.values())
    # Names: the program's, and where it has several runs, the entry's or
    # a number.
    by_program = {}
    for run in runs:
        by_program.setdefault(run.program, []).append(run)
    for program_runs in by_program.values():
        if len(program_runs) == 1:
            continue
        for number, run in enumerate(program_runs, 1):
            label = run.entries[0] if run.own_filter is not None or len(run.entries) == 1 else str(number)
            run.name = f"{run.name}[{label}]"
    return runs, by_program


def listing_is_fresh(build):
    """Whether every program's list of discovered cases is newer than the
    program and its include file, so that CTest would not list it again."""
    for include in Path(build).rglob("*_include.cmake"):
        text = include.read_text(errors="replace")
        program = re.search(r'if\(EXISTS "([^"]+)"\)', text)
        listing = re.search(r'CTEST_FILE \[==\[([^\]]+)\]==\]', text)
        if not program or not listing or not os.path.exists(program.group(1)):
            continue
        try:
            made = os.path.getmtime(listing.group(1))
        except OSError:
            return False
        if made <= os.path.getmtime(program.group(1)) or made <= os.path.getmtime(include):
            return False
    return True


def ctest_entries(build, wait):
    if wait:
        limit = time.monotonic() + wait
        while not listing_is_fresh(build) and time.monotonic() < limit:
            time.sleep(5)
    listed = subprocess.run(["ctest", "--test-dir", build, "--show-only=json-v1"], capture_output=True, text=True)
    if listed.returncode != 0:
        sys.stderr.write(listed.stderr)
        raise SystemExit("whole_programs: ctest could not list the tests")
    return json.loads(listed.stdout)["tests"]


def costs_of(build):
    """Each entry's seconds in CTest's record of earlier runs."""
    costs = {}
    record = Path(build) / "Testing" / "Temporary" / "CTestCostData.txt"
    if record.exists():
        for line in record.read_text(errors="replace").splitlines():
            if line == "---":
                break
            fields = line.split()
            if len(fields) == 3:
                try:
                    costs[fields[0]] = float(fields[2])
                except ValueError:
                    pass
    return costs


printing = threading.Lock()


def say(text):
    with printing:
        print(text, flush=True)


def run_one(run, command, logs, timeout):
    env = environment_of(run.properties)
    log = logs / (re.sub(r"[^A-Za-z0-9_.\[\]-]", "_", run.name) + ".log")
    run.log = log
    started = time.monotonic()
    with open(log, "w") as out:
        out.write("$ " + shlex.join(command) + "\n")
        out.flush()
        try:
            process = subprocess.Popen(command, cwd=run.folder, env=env, stdin=subprocess.DEVNULL, stdout=out,
                                       stderr=subprocess.STDOUT, start_new_session=True)
        except OSError as error:
            run.status, run.problem = -1, f"could not start: {error}"
            return run
        try:
            run.status = process.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            run.problem = f"still running after {timeout} s: stopped"
            os.killpg(process.pid, signal.SIGTERM)
            try:
                process.wait(timeout=20)
            except subprocess.TimeoutExpired:
                os.killpg(process.pid, signal.SIGKILL)
                process.wait()
            run.status = -1
        else:
            # What the program left behind in its group (a server a
            # wrapper started) goes too.
            try:
                os.killpg(process.pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
    run.seconds = time.monotonic() - started
    if run.status == 0 and run.own_filter is None:
        ran = [int(m.group(1)) for m in map(RAN.match, log.read_text(errors="replace").splitlines()) if m]
        if not ran or ran[-1] < len(run.cases):
            run.status = -1
            run.problem = f"ran {ran[-1] if ran else 0} cases of {len(run.cases)}"
    verdict = "passed" if run.status == 0 else "FAILED"
    say(f"whole_programs: {verdict} {run.name} ({run.seconds:.0f} s)")
    return run


def main():
    parser = argparse.ArgumentParser(usage=__doc__)
    parser.add_argument("build")
    parser.add_argument("--jobs", type=int, default=min(6, os.cpu_count() or 1))
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--repeat", type=int, default=1)
    parser.add_argument("-R", dest="pattern")
    parser.add_argument("--list", action="store_true")
    parser.add_argument("--timeout", type=float, default=600)
    parser.add_argument("--wait-for-listing", type=float, default=0)
    options = parser.parse_args()
    if not 1 <= options.seed <= 99999:
        raise SystemExit("whole_programs: the seed is a number from 1 to 99999")
    build = os.path.abspath(options.build)
    runs, by_program = runs_of(ctest_entries(build, options.wait_for_listing), build)
    if options.pattern:
        runs = [run for run in runs if re.search(options.pattern, run.name)]
    # Every discovered case of a program, whichever run has it.
    all_cases = {program: {case for run in program_runs for case in run.cases}
                 for program, program_runs in by_program.items()}
    costs = costs_of(build)
    runs.sort(key=lambda run: -sum(costs.get(entry, 1.0) for entry in run.entries))
    commands = {id(run): run.command(options.seed, options.repeat, all_cases[run.program]) for run in runs}
    if options.list:
        for run in runs:
            print(f"{run.name}: {len(run.entries)} entries, in {run.folder}")
            print("  env " + " ".join(shlex.quote(v) for v in run.environment))
            print("  " + shlex.join(commands[id(run)]))
        return 0
    logs = Path(build) / "whole_programs"
    logs.mkdir(exist_ok=True)
    # The pictures the cases leave go to a folder of this run's, so that a
    # CTest run of the same tree beside it writes none of the same files.
    pictures = logs / "output"
    pictures.mkdir(exist_ok=True)
    os.environ.setdefault("TAM_TEST_OUTPUT_DIR", str(pictures))
    say(f"whole_programs: {len(runs)} runs, {options.jobs} at once, seed {options.seed}, "
        f"repeat {options.repeat}; logs in {logs}")
    started = time.monotonic()
    with concurrent.futures.ThreadPoolExecutor(max_workers=max(1, options.jobs)) as pool:
        done = list(pool.map(lambda run: run_one(run, commands[id(run)], logs, options.timeout), runs))
    failed = [run for run in done if run.status != 0]
    for run in failed:
        print(f"---- {run.name}: exit status {run.status} {run.problem}".rstrip(), file=sys.stderr)
        lines = run.log.read_text(errors="replace").splitlines() if run.log.exists() else []
        for line in lines[-SHOWN_LINES:]:
            print(line, file=sys.stderr)
        print("  again: (cd " + shlex.quote(run.folder) + " && env " +
              " ".join(shlex.quote(v) for v in run.environment) + " " + shlex.join(commands[id(run)]) + ")",
              file=sys.stderr)
    print(f"whole_programs: {len(done) - len(failed)} of {len(done)} runs passed, seed {options.seed}, "
          f"{time.monotonic() - started:.0f} s", file=sys.stderr)
    if failed:
        print("whole_programs: failed: " + " ".join(run.name for run in failed), file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
