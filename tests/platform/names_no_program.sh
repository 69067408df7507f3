#!/usr/bin/env bash
# The platform knows no program: no C++ file under platform/ names one, in
# code, strings or comments. The program hands its identity down
# (PLSetProgramIdentity); build target names live in CMake files only.
set -euo pipefail
root=$1
program=$2
found=$(grep -rniI --include='*.cpp' --include='*.h' -- "$program" "$root/platform" || true)
if [ -n "$found" ]; then
  echo "the platform names the program:"
  echo "$found"
  exit 1
fi
echo "no C++ file under platform/ names $program"
