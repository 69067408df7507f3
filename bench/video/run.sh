#!/usr/bin/env bash
# Side by side in one run: a 30 s 1280x720 30 fps tour (--clean) written as
# .webm (rendering and VP9 encoding overlapping), the same tour as .y4m
# (rendering alone), and the ffmpeg program encoding that .y4m with the same
# VP9 settings (encoding alone). The .webm should take at most 1.25 times the
# longer of the other two.
# Usage: bench/video/run.sh [BUILD_DIR]   (default: build)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
build=${1:-$root/build}
program=$build/Pelmira
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
command -v ffmpeg >/dev/null || { echo "needs the ffmpeg program (apt-get install ffmpeg)"; exit 2; }

frames=900
common=(--bundle "$root/Resources" --script "$here/tour.txt" --size 1280x720 --fps 30 --clean)
seconds() { local s e; s=$(date +%s.%N); "$@" >/dev/null 2>"$out/err" || { cat "$out/err"; exit 1; }; e=$(date +%s.%N); echo "$e - $s" | bc -l; }

# The encoder settings of the video back-end, given to ffmpeg's libvpx.
vp9=(-c:v libvpx-vp9 -b:v 2488k -deadline good -cpu-used 6 -threads 4 -tile-columns 2 -row-mt 0 -lag-in-frames 0 -g 150)

t_y4m=$(seconds "$program" "${common[@]}" --video "$out/tour.y4m")
t_ffmpeg=$(seconds ffmpeg -nostdin -y -loglevel error -i "$out/tour.y4m" "${vp9[@]}" "$out/ffmpeg.webm")
t_webm=$(seconds "$program" "${common[@]}" --video "$out/tour.webm")

got=$(ffprobe -v error -count_frames -select_streams v:0 -show_entries stream=nb_read_frames -of csv=p=0 "$out/tour.webm")
[ "$got" = "$frames" ] || { echo "the .webm has $got frames, not $frames"; exit 1; }

fps() { echo "scale=1; $frames / $1" | bc -l; }
larger=$(echo "if ($t_y4m > $t_ffmpeg) $t_y4m else $t_ffmpeg" | bc -l)
ratio=$(echo "scale=3; $t_webm / $larger" | bc -l)
printf 'y4m (rendering alone)      %6.2f s  %6s fps\n' "$t_y4m" "$(fps "$t_y4m")"
printf 'ffmpeg VP9 of that y4m     %6.2f s  %6s fps\n' "$t_ffmpeg" "$(fps "$t_ffmpeg")"
printf 'webm (render + encode)     %6.2f s  %6s fps\n' "$t_webm" "$(fps "$t_webm")"
printf 'webm / larger of the two   %6.3f (target at most 1.25)\n' "$ratio"
[ "$(echo "$ratio <= 1.25" | bc -l)" = 1 ]
