#!/usr/bin/env bash
# Checks that every C++ file in the repository is in the house style
# (.clang-format); prints what clang-format would change and exits 1 if any.
set -euo pipefail
cd "$(dirname "$0")/.."
git ls-files -z -- '*.cpp' '*.h' | xargs -0 clang-format --dry-run -Werror
