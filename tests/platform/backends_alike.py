#!/usr/bin/env python3
"""The held picture scripts, each ended with a `state` line and a snapshot,
run through the default headless back-end, a test back-end the host's loop
drives, and a test back-end that drives the run by calling the frame
function: the state lines and the pictures must be byte-identical."""
import argparse
import os
import shutil
import subprocess
import sys


def run(program, bundle, script, workdir, backend):
    picture = os.path.join(workdir, (backend or "default") + ".png")
    command = [program, "--bundle", bundle, "--script", script, "--snapshot", picture]
    if backend:
        command += ["--backend", backend]
    done = subprocess.run(command, capture_output=True, text=True, timeout=120)
    if done.returncode != 0:
        raise SystemExit(f"{script} --backend {backend}: exit {done.returncode}: {done.stderr.strip()}")
    with open(picture, "rb") as f:
        return [line for line in done.stdout.splitlines() if line.startswith("{")], f.read(), done.stderr


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--program", required=True)
    parser.add_argument("--bundle", required=True)
    parser.add_argument("--scripts", required=True)
    parser.add_argument("--out", required=True)
    args = parser.parse_args()
    shutil.rmtree(args.out, ignore_errors=True)
    names = sorted(n for n in os.listdir(args.scripts) if n.endswith(".txt"))
    if not names:
        raise SystemExit(f"no scripts in {args.scripts}")
    for name in names:
        workdir = os.path.join(args.out, name[:-4])
        os.makedirs(workdir)
        script = os.path.join(workdir, name)
        with open(os.path.join(args.scripts, name), encoding="utf-8") as f:
            text = f.read()
        with open(script, "w", encoding="utf-8") as f:
            f.write(text + "\nwait 0.1\nstate\n")
        states, picture, _ = run(args.program, args.bundle, script, workdir, None)
        if len(states) != 1:
            raise SystemExit(f"{name}: {len(states)} state lines, want 1")
        for backend, said in (("alpha", "alpha was shown"), ("beta", "beta called")):
            other_states, other_picture, err = run(args.program, args.bundle, script, workdir, backend)
            if said not in err:
                raise SystemExit(f"{name}: back-end {backend} did not run ({err.strip()})")
            if other_states != states:
                raise SystemExit(f"{name} through {backend}:\n  {other_states}\nwant\n  {states}")
            if other_picture != picture:
                raise SystemExit(f"{name} through {backend}: the snapshot differs")
    print(f"{len(names)} scripts alike through three back-ends")


if __name__ == "__main__":
    sys.exit(main())
