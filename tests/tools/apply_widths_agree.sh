#!/bin/sh
# The 32-bit and the 64-bit kvsubpic-apply, each with the KVSubPic.ax of its width, in one
# 64-bit prefix: on a picture that is scaled and has graded alpha (where hand-worked values
# would be many), every frame byte comes out the same from both, and differs from the input.
# With the other width's module beside it, a tool says so.
# usage: apply_widths_agree.sh WINE_RUN TOOL64 TOOL32 WORKDIR
set -u
wine_run=$1
tool64=$2
tool32=$3
work=$4

[ -f "$tool32" ] || { echo "no 32-bit tool at $tool32: build the win32 preset first"; exit 77; }
rm -rf "$work"
mkdir -p "$work"
cd "$work" || exit 2
failures=0

# 40x30, scaled to the 64x48 frames; colour and alpha graded from top to bottom.
convert -size 40x30 gradient:'#FF2000-#10E0F0' \( -size 40x30 gradient:'#202020-#F0F0F0' \) \
  -alpha off -compose CopyOpacity -composite PNG32:picture.png || exit 2

for fmt in bgr24 bgra yuyv422; do
  ffmpeg -v error -y -f lavfi -i testsrc=s=64x48:r=10:d=0.3 -c:v rawvideo -pix_fmt $fmt \
    in-$fmt.avi || exit 2
  ffmpeg -v error -y -i in-$fmt.avi -f rawvideo -pix_fmt $fmt in-$fmt.raw
  for regions in "" "--region 3,2,30,20 --region 25,18,15,12"; do
    name=$fmt${regions:+-regions}
    for width in 32 64; do
      tool=$tool64
      [ $width = 32 ] && tool=$tool32
      "$wine_run" "$tool" in-$fmt.avi picture.png $name-$width.avi $regions > $name-$width.log 2>&1 ||
        { echo "FAIL $name: the $width-bit tool exited $?: $(cat $name-$width.log)"; failures=$((failures + 1)); }
      ffmpeg -v error -y -i $name-$width.avi -f rawvideo -pix_fmt $fmt $name-$width.raw
    done
    cmp -s $name-32.raw $name-64.raw || { echo "FAIL $name: the widths' frames differ"; failures=$((failures + 1)); }
    cmp -s in-$fmt.raw $name-64.raw && { echo "FAIL $name: nothing was drawn"; failures=$((failures + 1)); }
    [ -s $name-64.raw ] || { echo "FAIL $name: no frames"; failures=$((failures + 1)); }
  done
done

# wrong_module WIDTH TOOL MODULE: a tool with the other width's module beside it is
# refused, with a word on the width.
wrong_module() {
  mkdir -p wrong-$1
  cp "$2" "$3" wrong-$1/
  "$wine_run" wrong-$1/$(basename "$2") in-bgr24.avi picture.png wrong-$1/out.avi > wrong-$1.log 2>&1
  rc=$?
  [ "$rc" -eq 7 ] || { echo "FAIL wrong-$1: exit code $rc, want 7: $(cat wrong-$1.log)"; failures=$((failures + 1)); }
  grep -q "it is not a $1-bit module, and this kvsubpic-apply is $1-bit" wrong-$1.log ||
    { echo "FAIL wrong-$1: $(cat wrong-$1.log)"; failures=$((failures + 1)); }
}
wrong_module 32 "$tool32" "$(dirname "$tool64")/KVSubPic.ax"
wrong_module 64 "$tool64" "$(dirname "$tool32")/KVSubPic.ax"

if [ "$failures" -ne 0 ]; then
  echo "$failures failed"
  exit 1
fi
echo "all passed"
