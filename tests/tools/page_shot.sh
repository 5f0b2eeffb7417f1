#!/bin/sh
# The property page in Wine's property frame on an X server (Xvfb), pictured by
# kvsubpic-page --shot: its preview must show the picture's own colours, not a blank page.
# A prefix of its own (Wine's default X11 driver), apart from the headless test prefix.
# Usage: page_shot.sh KVSUBPIC_PAGE_EXE WORK_DIR WINEARCH
set -u
page=$1
work=$2
export WINEARCH=$3
command -v xvfb-run >/dev/null 2>&1 || { echo "xvfb-run missing (scripts/install-deps installs xvfb)"; exit 77; }
mkdir -p "$work"
export WINEPREFIX="$work/wineprefix"
export WINEDEBUG=-all
export WINEDLLOVERRIDES="winealsa.drv=d;mscoree=d;mshtml=d"
# Opaque magenta over opaque green, each half the picture.
convert -size 64x48 xc:'#ff00ff' -fill '#00ff00' -draw 'rectangle 0,24 63,47' "PNG32:$work/halves.png" || exit 1
rm -f "$work/shot.bmp"
xvfb-run -a -s "-screen 0 800x600x24" sh -c '
  wineboot -i >/dev/null 2>&1 </dev/null
  wine "$1" "$(winepath -w "$2/halves.png" 2>/dev/null)" --shot "$(winepath -w "$2/shot.bmp" 2>/dev/null)" \
    > "$2/page.log" 2>&1 </dev/null
  echo $? > "$2/page.rc"
  wineserver -k >/dev/null 2>&1
' sh "$page" "$work"
cat "$work/page.log"
[ "$(cat "$work/page.rc")" = 0 ] || { echo "kvsubpic-page failed"; exit 1; }
set -- $(grep '^preview ' "$work/page.log" | tr -d '\r')
[ $# -eq 5 ] || { echo "no preview position printed"; exit 1; }
x=$2 y=$3 w=$4 h=$5
# Colours of the preview area and their pixel counts.
convert "$work/shot.bmp" -crop "${w}x${h}+${x}+${y}" +repage -format %c histogram:info:- > "$work/colours.txt"
area=$((w * h))
count() { grep -i "$1" "$work/colours.txt" | sed 's/^ *\([0-9]*\):.*/\1/' | head -n 1; }
magenta=$(count '#FF00FF')
green=$(count '#00FF00')
echo "preview ${w}x${h}: magenta ${magenta:-0}, green ${green:-0} of $area pixels"
# Stretched over a 16:9 box, each half of the picture covers about half of it.
[ "${magenta:-0}" -gt $((area / 4)) ] && [ "${green:-0}" -gt $((area / 4)) ] || {
  echo "the preview does not show the picture's colours"; cat "$work/colours.txt" | head; exit 1; }
exit 0
