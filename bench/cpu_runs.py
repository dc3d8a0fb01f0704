#!/usr/bin/env python3
"""Runs commands side by side and reports each one's cheapest run as a whole process.

    bench/cpu_runs.py [--rounds N] NAME -- CMD ARGS... [NAME -- CMD ARGS...] ...
      (the groups are separated by a lone ';;')

Each run goes through bench/cpu_run.c (compiled once into a temporary folder): CPU time
is the process's own user + system time from wait4's rusage, to the microsecond, its
threads included; wall time from a monotonic clock; peak memory is the largest resident
set (ru_maxrss), taken from a parent small enough not to lend the child its own. In every round each command
runs once, in the order given, so that a change of load on the machine falls on all of
them alike. Prints one line a command:

    NAME cpu_seconds wall_seconds peak_kilobytes

with the figures of the run that took the least CPU time. Standard output and error of
the commands go to /dev/null; a command that fails stops the measurement with its
status.
"""
import os
import subprocess
import sys
import tempfile

RUNNER = None


def build_runner(folder):
    source = os.path.join(os.path.dirname(os.path.abspath(__file__)), "cpu_run.c")
    exe = os.path.join(folder, "cpu_run")
    subprocess.run(["cc", "-O2", "-o", exe, source], check=True)
    return exe


def run_once(argv):
    r = subprocess.run([RUNNER] + argv, stdout=subprocess.PIPE, text=True)
    if r.returncode != 0:
        sys.exit(f"cpu_runs: {' '.join(argv)} exited with {r.returncode}")
    cpu, wall, kb = r.stdout.split()
    return float(cpu), float(wall), int(kb)


def main(args):
    rounds = 5
    if len(args) >= 2 and args[0] == "--rounds":
        rounds = int(args[1])
        args = args[2:]
    groups, current = [], []
    for a in args + [";;"]:
        if a == ";;":
            if current:
                groups.append(current)
            current = []
        else:
            current.append(a)
    commands = []
    for g in groups:
        if len(g) < 3 or g[1] != "--":
            sys.exit("usage: cpu_runs.py [--rounds N] NAME -- CMD... [;; NAME -- CMD...]")
        commands.append((g[0], g[2:]))
    best = {}
    for _ in range(rounds):
        for name, argv in commands:
            r = run_once(argv)
            if name not in best or r[0] < best[name][0]:
                best[name] = r
    for name, _ in commands:
        cpu, wall, kb = best[name]
        print(f"{name} {cpu:.6f} {wall:.6f} {kb}")


if __name__ == "__main__":
    with tempfile.TemporaryDirectory() as folder:
        RUNNER = build_runner(folder)
        main(sys.argv[1:])
