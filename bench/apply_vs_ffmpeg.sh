#!/usr/bin/env bash
# kvsubpic-apply under Wine against ffmpeg doing the same work, side by side in one run:
# the same uncompressed 1080p AVI (125 frames), the same picture scaled to the frame, the
# same pixel format out, for RGB24, RGB32 and YUY2. Each pair runs ROUNDS times in turn
# (ours, ffmpeg, ours, ...), every output removed before each run, and the medians of the
# wall-clock times are compared. Then the tool's graph stage by stage (apply_stages): the
# platform's reading alone and under the whole graph, the tool's own source alone, with
# the filter, with the writer, and the whole graph.
# Prints figures; never fails on them.
# usage: bench/apply_vs_ffmpeg.sh [WIN32_BUILD_DIR]   (ROUNDS=5 FRAMES=125 SIZE=1920x1080)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build/win32}
rounds=${ROUNDS:-5}
frames=${FRAMES:-125}
size=${SIZE:-1920x1080}
work=$build/bench-apply
tool=$build/tools/kvsubpic-apply.exe
stages=$build/tools/apply_stages.exe
[ -x "$build/wine-run" ] && [ -f "$tool" ] || { echo "build $build first (cmake --preset win32)"; exit 2; }
mkdir -p "$work"
cd "$work"

# A picture smaller than the frame, so both tools scale it: alpha from 0 on the left to
# opaque on the right, a half-transparent disc.
convert -size 640x360 -define gradient:direction=east 'gradient:#ff300000-#ff3000ff' \
  -fill '#ffffff80' -draw 'circle 440,150 440,60' PNG32:picture.png

now() { date +%s.%N; }
median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

"$build/wine-prefix" start
trap '"$build/wine-prefix" stop; rm -f "$work"/*.avi' EXIT

stage_report=""
printf '%-6s %10s %10s %7s %12s\n' format ours_s ffmpeg_s ratio graph_run_s
for pair in RGB24:bgr24 RGB32:bgra YUY2:yuyv422; do
  name=${pair%%:*}
  fmt=${pair#*:}
  input=in_$fmt.avi
  ffmpeg -v error -y -f lavfi -i "testsrc=size=$size:rate=25" -frames:v "$frames" \
    -c:v rawvideo -pix_fmt "$fmt" "$input"
  ours=() theirs=() runs=()
  for ((i = 0; i < rounds; ++i)); do
    rm -f ours.avi ffmpeg.avi
    start=$(now)
    "$build/wine-run" "$tool" "$input" picture.png ours.avi > ours.log 2>&1 ||
      { echo "kvsubpic-apply failed:"; cat ours.log; exit 1; }
    ours+=("$(awk -v a="$start" -v b="$(now)" 'BEGIN { print b - a }')")
    runs+=("$(sed -n 's/^time taken: \([0-9.]*\) s$/\1/p' ours.log)")
    rm -f ours.avi
    start=$(now)
    ffmpeg -v error -y -i "$input" -i picture.png \
      -filter_complex "[1][0]scale2ref[p][v];[v][p]overlay" -c:v rawvideo -pix_fmt "$fmt" ffmpeg.avi
    theirs+=("$(awk -v a="$start" -v b="$(now)" 'BEGIN { print b - a }')")
  done
  a=$(printf '%s\n' "${ours[@]}" | median)
  b=$(printf '%s\n' "${theirs[@]}" | median)
  g=$(printf '%s\n' "${runs[@]}" | median)
  printf '%-6s %10.2f %10.2f %7.2f %12.2f\n' "$name" "$a" "$b" "$(awk -v a="$a" -v b="$b" 'BEGIN { print a / b }')" "$g"
  if [ -f "$stages" ]; then
    stage_report+="$name"$'\n'"$("$build/wine-run" "$stages" "$input" picture.png stages.avi 3 2>&1)"$'\n'
  fi
  rm -f "$input" ours.avi ffmpeg.avi
done
echo "($frames frames of $size, medians of $rounds runs each; ratio = ours / ffmpeg, at or below 1.00 is as fast)"
if [ -n "$stage_report" ]; then
  echo
  echo "The tool's graph stage by stage (Run to EC_COMPLETE, no clock; medians of 3):"
  echo "  platform read: Wine's File Source and splitter alone; platform tool: the tool's graph"
  echo "  on them; own read: the tool's AVI source alone; + overlay: with the filter;"
  echo "  + writer: into the tool's AVI writer, no filter; tool: the tool's whole graph."
  printf '%s' "$stage_report"
fi
