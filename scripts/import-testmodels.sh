#!/usr/bin/env bash
# Imports every file of Debian's assimp-testmodels with pelmira-model and
# reports how each ended: the warnings of each file that imported with any,
# then counts by exit status, the distinct warnings (numbers and names
# folded) and the distinct reasons for refusal. Every import must end with
# exit 0 or 1 and at most a few lines; anything else is listed as a fault
# and makes the script exit 1.
#
# Usage: scripts/import-testmodels.sh [PROGRAM] [FOLDER]
#   PROGRAM  pelmira-model (default: build/pelmira-model)
#   FOLDER   the test models (default: /usr/share/assimp/models)
set -euo pipefail

program=${1:-build/pelmira-model}
folder=${2:-/usr/share/assimp/models}
command -v python3 >/dev/null || { echo "import-testmodels: python3 is not installed" >&2; exit 1; }
[ -x "$program" ] || { echo "import-testmodels: no program at $program (build it first)" >&2; exit 1; }
[ -d "$folder" ] || { echo "import-testmodels: no folder $folder (scripts/setup.sh installs assimp-testmodels)" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

python3 - "$program" "$folder" "$work" <<'PY'
import collections, os, re, subprocess, sys

program, folder, work = sys.argv[1:4]
# Pictures, notes and the parts that models name are not models themselves.
skip = re.compile(r"(/ReferenceImages/|\.(png|jpe?g|bmp|tga|dds|gif|tiff?|txt|md|pdf|html?|mtl|bin|material|"
                  r"skeleton|py|shader|json|xml|pk3|skin|frag|vert)$|/README[^/]*$)", re.I)
files = sorted(os.path.join(d, f) for d, _, names in os.walk(folder) for f in names)
files = [f for f in files if not skip.search(f)]
ends = collections.Counter()
warnings = collections.Counter()
refusals = collections.Counter()
faults = []
warned = 0
fold = lambda text: re.sub(r"(?<![\w.-])\d+(?![\w-])", "N", re.sub(r"'[^']*'( \([^)]*\))?", "'…'", text))
for path in files:
    out = os.path.join(work, "out.txt")
    run = subprocess.run([program, "import", path, out], capture_output=True, text=True, errors="replace")
    ends[run.returncode] += 1
    lines = [l for l in run.stderr.splitlines() if l]
    said = [l.split(": warning: ", 1)[1] for l in lines if ": warning: " in l]
    if run.returncode == 0 and said:
        warned += 1
        for w in said:
            print(f"{os.path.relpath(path, folder)}: {w}")
            warnings[fold(w)] += 1
    if run.returncode == 1 and lines:
        refusals[fold(lines[-1].split(path + ": ", 1)[-1])] += 1
    if run.returncode not in (0, 1) or len(lines) > 4:
        faults.append(f"{os.path.relpath(path, folder)}: exit {run.returncode}, {len(lines)} lines on stderr")
print()
print(f"{len(files)} files: " + ", ".join(f"exit {k}: {v}" for k, v in sorted(ends.items())))
print(f"imported with a warning: {warned}; distinct warnings:")
for w, n in warnings.most_common():
    print(f"  {n:4d}  {w}")
print("distinct refusals:")
for r, n in refusals.most_common():
    print(f"  {n:4d}  {r}")
for f in faults:
    print("fault: " + f)
sys.exit(1 if faults else 0)
PY
