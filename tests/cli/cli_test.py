#!/usr/bin/env python3
"""The command lines of the project's programs: --help and --version answer
on standard output with status 0, an unknown option is refused with status 2
and a message naming it, and nothing is written for a refused command line."""
import os
import subprocess
import sys
import tempfile

version, programs = sys.argv[1], sys.argv[2:]
problems = []
with tempfile.TemporaryDirectory() as work:
    for program in programs:
        name = os.path.basename(program)
        cases = [
            (["--help"], 0, "Usage: " + name, "stdout"),
            (["--version"], 0, f"{name} {version}", "stdout"),
            (["--bogus"], 2, "--bogus", "stderr"),
            (["--help-me"], 2, "--help-me", "stderr"),
        ]
        for args, status, text, stream in cases:
            done = subprocess.run([program] + args, capture_output=True, text=True, timeout=30, cwd=work)
            out = done.stdout if stream == "stdout" else done.stderr
            if done.returncode != status or text not in out:
                problems.append(f"{name} {' '.join(args)}: exit {done.returncode}, {stream} {out[:200]!r}; "
                                f"expected exit {status} and {text!r}")
        leftovers = os.listdir(work)
        if leftovers:
            problems.append(f"{name}: a refused command line left {leftovers}")
for p in problems:
    print("FAIL", p)
sys.exit(1 if problems else 0)
