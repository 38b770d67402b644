#!/usr/bin/env python3
"""Runs the built suite in another order than ctest does, to find tests that lean on
one another: each GoogleTest program whole, its cases shuffled (--gtest_shuffle with a
seed printed, so a failing order can be repeated), and each Qt Test program with its test
functions in reversed order. Other tests run as ctest would run them.

Every test keeps what ctest gives it (command, environment, folder, time-out; a serial
one runs alone). Prints one line per program and the seed; the output of a failing
program lands in <build>/order-suite/.

    scripts/order-suite.py [--build DIR] [-j N] [--seed S] [-L LABEL_REGEX] [-R NAME_REGEX]
"""
import argparse
import concurrent.futures
import json
import os
import random
import re
import signal
import subprocess
import sys
import threading
import time


def ctest_tests(build):
    out = subprocess.run(["ctest", "--show-only=json-v1"], cwd=build, check=True,
                         capture_output=True, text=True).stdout
    tests = []
    for t in json.loads(out)["tests"]:
        props = {p["name"]: p["value"] for p in t.get("properties", [])}
        tests.append({"name": t["name"], "command": t.get("command", []), "props": props})
    return tests


def environment(props):
    env = dict(os.environ)
    for entry in props.get("ENVIRONMENT", []):
        key, _, value = entry.partition("=")
        env[key] = value
    return env


def qt_functions(program, env, cwd):
    """The test functions of a Qt Test program, or None when it is none."""
    listing_env = dict(env, QT_QPA_PLATFORM="offscreen")
    try:
        out = subprocess.run([program, "-functions"], env=listing_env, cwd=cwd, capture_output=True,
                             text=True, timeout=120)
    except (OSError, subprocess.TimeoutExpired):
        return None
    names = [line.strip()[:-2] for line in out.stdout.splitlines() if line.strip().endswith("()")]
    return names if out.returncode == 0 and names else None


def plan(tests, seed):
    """One run per GoogleTest program, per Qt Test program and per other test."""
    runs = []
    gtest = {}
    for t in tests:
        cmd = t["command"]
        if not cmd:
            continue
        props = t["props"]
        if props.get("DISABLED"):
            continue
        common = {"env": environment(props), "cwd": props.get("WORKING_DIRECTORY") or None,
                  "timeout": float(props.get("TIMEOUT", 1500)), "serial": bool(props.get("RUN_SERIAL")),
                  "labels": props.get("LABELS", [])}
        if any(a.startswith("--gtest_filter=") for a in cmd):
            program = cmd[0]
            if program not in gtest:
                args = [a for a in cmd[1:] if not a.startswith(("--gtest_filter=", "--gtest_also_run_disabled"))]
                gtest[program] = dict(common, name=os.path.basename(program), names=[],
                                      command=[program] + args + ["--gtest_shuffle",
                                                                  "--gtest_random_seed=%d" % seed],
                                      timeout=0.0)
                runs.append(gtest[program])
            g = gtest[program]
            g["names"].append(t["name"])
            g["timeout"] += common["timeout"]
            g["serial"] = g["serial"] or common["serial"]
            g["labels"] = sorted(set(g["labels"]) | set(common["labels"]))
            continue
        functions = qt_functions(cmd[-1], common["env"], common["cwd"])
        command = cmd + list(reversed(functions)) if functions else cmd
        runs.append(dict(common, name=t["name"], names=[t["name"]], command=command))
    for r in runs:
        r["timeout"] = min(r["timeout"], 3600.0)
    return runs


def run_one(run, logs):
    start = time.monotonic()
    # A session of its own: on a time-out the run's whole group (an X server it started too)
    # is stopped by the group's id, which is the id of the process this script started.
    try:
        child = subprocess.Popen(run["command"], env=run["env"], cwd=run["cwd"], stdout=subprocess.PIPE,
                                 stderr=subprocess.STDOUT, start_new_session=True)
    except OSError as e:
        return "not started: %s" % e.strerror, 0.0
    try:
        output, _ = child.communicate(timeout=run["timeout"])
        code = child.returncode
    except subprocess.TimeoutExpired:
        os.killpg(child.pid, signal.SIGKILL)
        output, _ = child.communicate()
        code = "timeout"
    seconds = time.monotonic() - start
    if code != 0:
        with open(os.path.join(logs, run["name"] + ".log"), "wb") as f:
            f.write((" ".join(run["command"]) + "\n\n").encode() + output)
    return code, seconds


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--build", default=os.environ.get("BUILD_DIR", "build"))
    parser.add_argument("-j", type=int, default=3)
    parser.add_argument("--seed", type=int, default=random.randrange(1, 99999))
    parser.add_argument("-L", dest="label", help="labels (regular expression)")
    parser.add_argument("-R", dest="regex", help="test or program names (regular expression)")
    args = parser.parse_args()
    build = os.path.abspath(args.build)
    logs = os.path.join(build, "order-suite")
    os.makedirs(logs, exist_ok=True)

    runs = plan(ctest_tests(build), args.seed)
    if args.label:
        runs = [r for r in runs if any(re.search(args.label, l) for l in r["labels"])]
    if args.regex:
        runs = [r for r in runs if re.search(args.regex, r["name"]) or
                any(re.search(args.regex, n) for n in r["names"])]
    print("seed %d, %d programs, build %s" % (args.seed, len(runs), build), flush=True)

    failed = []
    lock = threading.Lock()

    def report(run, result):
        code, seconds = result
        with lock:
            state = "passed" if code == 0 else "FAILED (%s)" % code
            print("%-50s %s %6.1f s" % (run["name"], state, seconds), flush=True)
            if code != 0:
                failed.append(run["name"])

    with concurrent.futures.ThreadPoolExecutor(max_workers=max(1, args.j)) as pool:
        futures = {pool.submit(run_one, r, logs): r for r in runs if not r["serial"]}
        for future in concurrent.futures.as_completed(futures):
            report(futures[future], future.result())
    for r in runs:
        if r["serial"]:
            report(r, run_one(r, logs))

    print("seed %d: %d passed, %d failed%s" % (args.seed, len(runs) - len(failed), len(failed),
                                              (" (" + ", ".join(sorted(failed)) + "; output in " + logs + ")")
                                              if failed else ""))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
