#!/usr/bin/env bash
# Makes docs/images/flyover-strip.png, the picture strip of docs/flyover.md:
# the benchmark's 30 s tour rendered as a video, one frame every 5 s, side by side.
#
# Usage: scripts/make-flyover-strip.sh [BUILD_DIR]   (default: build)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
command -v ffmpeg >/dev/null || { echo "needs the ffmpeg program (apt-get install ffmpeg)"; exit 2; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$build/Pelmira" --bundle Resources --script bench/video/tour.txt --size 320x180 --fps 30 --clean \
  --video "$work/tour.y4m" >/dev/null
# Frames 150, 300 ... 900: the pictures at 5 s, 10 s ... 30 s.
ffmpeg -nostdin -v error -y -i "$work/tour.y4m" -vf "select=not(mod(n+1\,150)),tile=6x1:padding=4:color=white" \
  -frames:v 1 docs/images/flyover-strip.png
echo "wrote docs/images/flyover-strip.png"
