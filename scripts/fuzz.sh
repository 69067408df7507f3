#!/usr/bin/env bash
# Fuzzes the model loader with libFuzzer under AddressSanitizer and
# UndefinedBehaviorSanitizer for SECONDS (default 60). Builds into build-fuzz/
# without CMake, so CI can call it on its own. Exits non-zero on any finding;
# the input that caused it is left in build-fuzz/artifacts/.
#   usage: scripts/fuzz.sh [SECONDS]
set -euo pipefail
seconds="${1:-60}"
case "$seconds" in ''|*[!0-9]*) echo "fuzz.sh: SECONDS must be a whole number, not '$seconds'" >&2; exit 2 ;; esac
root="$(cd "$(dirname "$0")/.." && pwd)"
out="$root/build-fuzz"
mkdir -p "$out/corpus" "$out/seeds" "$out/artifacts"

clang++ -std=c++20 -g -O1 -Wall -Wextra -fno-omit-frame-pointer \
  -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=all \
  -I"$root" -I"$root/modelfile/include" -I"$root/modelfile/src" "$root/data.cpp" \
  "$root"/modelfile/src/{Load,file_source,exact_scan,fast_scan}.cpp "$root/fuzz/model_fuzz.cpp" -o "$out/model_fuzz"

# Seeds: small models that load, and the ways a file goes wrong.
seed() { printf '%b' "$2" > "$out/seeds/$1"; }
seed empty ''
seed zero-counts '0 0\n'
seed square '4 2\n0 0 0 1 0 0 1 1 0 0 1 0\n0 0 1 0 0 1 0 0 1 0 0 1\n255 0 0 255 0 255 0 255 0 0 255 255 9 9 9 255\n0 0 1 0 1 1 0 1\n0 1 2 0 2 3\n'
seed crlf '1 1\r\n1.5 -2 3e1\r\n0 0 1\r\n1 2 3 4\r\n0.5 0.25\r\n0 0 0\r\n'
seed odd-spellings '2 1 +1 -.5 1e 1e+ . nan(1) inf -Infinity 0x1.8p3 00x 16777217 1e39 1e-46 -0 5 6 7 8 9 10 11 12 -1 256 4294967297 99999999999999999999 0 0 0 0 0 -65535 65537 0\n'
seed stuck '1 0 1 2 x 4 5 6 7 8 9 10 11 12\n'
seed bad-index '1 1 0 0 0 0 0 1 1 2 3 4 0 0 0 0 7\n'
seed huge-counts '2147483647 2147483647\n1 2 3\n'
seed negative '-3 2\n'
seed long-number "1 0 $(printf '1%.0s' $(seq 100)).5 2 3 0 0 1 1 1 1 1 0 0\n"

"$out/model_fuzz" "$out/corpus" "$out/seeds" \
  -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len=4096 \
  -artifact_prefix="$out/artifacts/" -print_final_stats=1
