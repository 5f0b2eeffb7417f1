#!/bin/sh
# kvsubpic-apply end to end under Wine: tiny videos of one colour made by ffmpeg
# (uncompressed, MJPEG, H.264, with and without sound), a picture whose top half is opaque
# and bottom half half-transparent, and the frames that must come out, worked out by hand
# below.
# usage: apply_end_to_end.sh GROUP WINE_RUN TOOL WORKDIR WINEPREFIX
set -u
group=$1
wine_run=$2
tool=$3
work=$4
prefix=$5

rm -rf "$work"
mkdir -p "$work"
cd "$work" || exit 2
failures=0
fail() {
  echo "FAIL [$group]: $*"
  failures=$((failures + 1))
}

W=16
H=8
FRAMES=3

# The picture: (R, G, B) = (200, 100, 50) everywhere, alpha 255 in rows 0-3 (top) and
# 128 in rows 4-7. Same size as the frames, so the filter's scaling is a plain copy.
convert -size ${W}x4 'xc:#C86432FF' -size ${W}x4 'xc:#C8643280' -append PNG32:picture.png
picture_rows=$(convert picture.png rgba:- | od -An -v -tx1 | tr -d ' \n')
want_rows=$(perl -e 'print "c86432ff" x 64, "c8643280" x 64')
[ "$picture_rows" = "$want_rows" ] || { echo "fixture: ImageMagick wrote another picture"; exit 2; }

# make_video FILE PIXFMT HEXUNIT: FRAMES frames of W x H, every pixel (or YUY2 pixel
# pair) the given bytes; ffmpeg copies raw bytes of the same format unchanged.
make_video() {
  units=$((W * H))
  [ "$2" = yuyv422 ] && units=$((W * H / 2))
  perl -e 'print pack("H*", $ARGV[0]) x ($ARGV[1] * $ARGV[2])' "$3" "$units" "$FRAMES" > "$1.raw"
  ffmpeg -v error -y -f rawvideo -pix_fmt "$2" -s ${W}x${H} -r 10 -i "$1.raw" \
    -c:v rawvideo -pix_fmt "$2" "$1"
}

# expect FILE UNITS_PER_ROW DEFAULT_HEX [X0:X1:Y0:Y1:HEX ...]: one frame, units (pixels,
# or pixel pairs for YUY2) X0..X1 of rows Y0..Y1 replaced, later rectangles over earlier.
expect() {
  perl -e '
    my ($file, $cols, $default, @rects) = @ARGV;
    my @frame = map { [ ($default) x $cols ] } 1 .. '"$H"';
    for (@rects) {
      my ($x0, $x1, $y0, $y1, $hex) = split /:/;
      for my $y ($y0 .. $y1) { $frame[$y][$_] = $hex for $x0 .. $x1 }
    }
    open my $out, ">", $file or die;
    binmode $out;
    print $out pack("H*", join "", map { @$_ } @frame) for 1 .. '"$FRAMES"';
  ' "$@"
}

# blend_yuy2 DECODED OUT: the first frame of DECODED (W x H, YUY2) with the test picture
# drawn by the blend formula: byte = d + floor((s - d) * e / 256), e = (a + 1) rounded down
# to even, with a the pixel's alpha for Y and the pair weight (a0 + a1) >> 1 for U and V
# (the same here: both pixels of a pair are in one row), s the picture's Y, U, Y, V = 122,
# 91, 122, 175 (worked out below), a = 255 in rows 0-3 and 128 in rows 4-7.
blend_yuy2() {
  perl -e '
    use POSIX qw(floor);
    my ($in, $out) = @ARGV;
    open my $f, "<", $in or die; binmode $f;
    read($f, my $frame, 2 * '"$W"' * '"$H"') == 2 * '"$W"' * '"$H"' or die "short frame";
    my @s = (122, 91, 122, 175);
    my @b = unpack "C*", $frame;
    for my $i (0 .. $#b) {
      my $a = int($i / (2 * '"$W"')) < '"$H"' / 2 ? 255 : 128;
      my $e = (($a + 1) >> 1) << 1;
      $b[$i] += floor(($s[$i % 4] - $b[$i]) * $e / 256);
    }
    open my $o, ">", $out or die; binmode $o;
    print $o pack "C*", @b;
  ' "$@"
}

# blend_i420 DECODED OUT [TOP BOTTOM]: the same for a planar 4:2:0 frame (luma plane, U
# plane, V plane): each luma byte by its pixel's alpha, each chroma byte of a 2 x 2 block by
# the block weight (a0 + a1 + a2 + a3) >> 2 and the block's mean colour. A block lies in one
# alpha band, so its weight is that band's alpha and its mean the picture's colour: U 91,
# V 175, as for the YUY2 pairs. TOP and BOTTOM: the bands' alphas as the blend weighs them
# (255 and 128 unless given).
blend_i420() {
  perl -e '
    use POSIX qw(floor);
    my ($in, $out, $top, $bottom) = (@ARGV, 255, 128)[0 .. 3];
    my ($w, $h) = ('"$W"', '"$H"');
    my $bytes = $w * $h * 3 / 2;
    open my $f, "<", $in or die; binmode $f;
    read($f, my $frame, $bytes) == $bytes or die "short frame";
    my @b = unpack "C*", $frame;
    for my $i (0 .. $#b) {
      my ($row, $s);
      if ($i < $w * $h) {
        ($row, $s) = (int($i / $w), 122);
      } else {
        my $k = ($i - $w * $h) % ($w * $h / 4);
        $row = 2 * int($k / ($w / 2));
        $s = $i < $w * $h * 5 / 4 ? 91 : 175;
      }
      my $a = $row < $h / 2 ? $top : $bottom;
      my $e = (($a + 1) >> 1) << 1;
      $b[$i] += floor(($s - $b[$i]) * $e / 256);
    }
    open my $o, ">", $out or die; binmode $o;
    print $o pack "C*", @b;
  ' "$@"
}

# first_frame FILE PIXFMT OUT [FFMPEG FILTER OPTIONS]: the first frame of FILE as ffmpeg
# decodes it, raw.
first_frame() {
  file=$1 fmt=$2 out=$3
  shift 3
  ffmpeg -v error -i "$file" -frames:v 1 "$@" -f rawvideo -pix_fmt "$fmt" -y "$out"
}

# apply NAME ARGS...: runs the tool, keeping its output and exit code.
apply() {
  name=$1
  shift
  "$wine_run" "$tool" "$@" > "$name.log" 2>&1
  rc=$?
}

# check_output NAME INPUT OUTPUT PIXFMT EXPECTED: a run that must succeed.
check_output() {
  name=$1
  if [ "$rc" -ne 0 ]; then
    fail "$name: exit code $rc: $(cat "$name.log")"
    return
  fi
  [ -f "$3" ] || { fail "$name: no output file"; return; }
  probe_in=$(ffprobe -v error -count_frames -select_streams v:0 \
    -show_entries stream=width,height,pix_fmt,nb_read_frames -of csv=p=0 "$2")
  probe_out=$(ffprobe -v error -count_frames -select_streams v:0 \
    -show_entries stream=width,height,pix_fmt,nb_read_frames -of csv=p=0 "$3")
  [ "$probe_out" = "$probe_in" ] || fail "$name: output stream '$probe_out', input '$probe_in'"
  ffmpeg -v error -i "$3" -f rawvideo -pix_fmt "$4" -y "$name.got" 2>> "$name.log"
  if ! cmp -s "$5" "$name.got"; then
    fail "$name: frame bytes differ from the hand-worked ones"
    echo "  want: $(od -An -v -tx1 "$5" | head -2 | tr -s ' \n' ' ')"
    echo "  got:  $(od -An -v -tx1 "$name.got" | head -2 | tr -s ' \n' ' ')"
  fi
  grep -q "frames written: $FRAMES of $FRAMES" "$name.log" || fail "$name: no frame count in report"
  grep -q "frame size: ${W}x${H}" "$name.log" || fail "$name: no frame size in report"
  grep -q "progress: $FRAMES of $FRAMES frames" "$name.log" || fail "$name: no final progress line"
}

# check_refused NAME CODE MESSAGE OUTPUT: a run that must fail and leave nothing behind.
check_refused() {
  name=$1
  [ "$rc" -eq "$2" ] || fail "$name: exit code $rc, want $2: $(cat "$name.log")"
  grep -q "$3" "$name.log" || fail "$name: message lacks \"$3\": $(cat "$name.log")"
  [ "$(grep -c 'kvsubpic-apply:' "$name.log")" -eq 1 ] || fail "$name: not one line of error"
  [ ! -e "$4" ] || fail "$name: $4 left behind"
  leftovers=$(ls -a "$(dirname "$4")" 2>/dev/null | grep -c 'kvsubpic-.*\.tmp')
  [ "$leftovers" -eq 0 ] || fail "$name: temporary file left behind"
}

# RGB: d + (((s - d) * e) >> 8), e = alpha rounded up to even, 256 for 255.
# Frame B, G, R = 20, 60, 100; picture B, G, R = 50, 100, 200.
#   alpha 255 (e 256): the picture exactly, 50 100 200          -> 32 64 c8
#   alpha 128 (e 128): 20+(30*128>>8)=35, 60+(40*128>>8)=80,
#                      100+(100*128>>8)=150                      -> 23 50 96
# YUY2 picture colour: Y = ((16763*200 + 32910*100 + 6391*50) >> 16) + 16 = 106 + 16 = 122,
#   U = ((28672*50 - 9691*200 - 18981*100) >> 16) + 128 = -37 + 128 = 91,
#   V = ((28672*200 - 24027*100 - 4645*50) >> 16) + 128 = 47 + 128 = 175.
# Frame Y, U, V = 100, 120, 140; new = d + (((s - d) * e) >> 8) by the same rule as RGB
# (pair weight for U, V):
#   alpha 255 (e 256): the picture exactly, 122 91 122 175           -> 7a 5b 7a af
#   alpha 128 (e 128): 100+(22*128>>8)=111, 120+(-29*128>>8)=120-15=105,
#                      140+(35*128>>8)=157                            -> 6f 69 6f 9d
case "$group" in
  rgb24)
    make_video in.avi bgr24 143c64
    expect want.raw $W 143c64 0:15:0:3:3264c8 0:15:4:7:235096
    apply rgb24 in.avi picture.png out.avi
    check_output rgb24 in.avi out.avi bgr24 want.raw
    grep -q "format: RGB24" rgb24.log || fail "rgb24: format not reported"
    grep -q "audio streams written: none (the input has none)" rgb24.log ||
      fail "rgb24: no audio line in the report"
    # An existing output is replaced only with -y (or --overwrite).
    echo "older" > older.txt
    cp older.txt out.avi
    apply exists in.avi picture.png out.avi
    [ "$rc" -eq 6 ] || fail "exists: exit code $rc, want 6"
    grep -q "out.avi exists; -y (--overwrite) replaces it" exists.log || fail "exists: $(cat exists.log)"
    cmp -s older.txt out.avi || fail "exists: the existing output was changed"
    apply overwrite in.avi picture.png out.avi -y
    check_output overwrite in.avi out.avi bgr24 want.raw
    apply help --help
    [ "$rc" -eq 0 ] || fail "help: exit code $rc"
    for topic in "UYVY, NV12, YV12 or I420" "MP4" "--region x,y,w,h" "picture pixels" \
                 "example:" "exit codes:" "-y, --overwrite" "--no-audio" "--engine ENGINE"; do
      grep -q -e "$topic" help.log || fail "help: lacks \"$topic\""
    done
    ;;
  rgb32)
    # The frame's own fourth byte (7) becomes 255 wherever the picture is drawn.
    make_video in.avi bgra 143c6407
    expect want.raw $W 143c6407 0:15:0:3:3264c8ff 0:15:4:7:235096ff
    apply rgb32 in.avi picture.png out.avi
    check_output rgb32 in.avi out.avi bgra want.raw
    grep -q "format: RGB32" rgb32.log || fail "rgb32: format not reported"
    ;;
  yuy2)
    make_video in.avi yuyv422 6478648c
    expect want.raw $((W / 2)) 6478648c 0:7:0:3:7a5b7aaf 0:7:4:7:6f696f9d
    apply yuy2 in.avi picture.png out.avi
    check_output yuy2 in.avi out.avi yuyv422 want.raw
    grep -q "format: YUY2" yuy2.log || fail "yuy2: format not reported"
    ;;
  regions)
    # --region 4,2,8,4 is (4, 2, 12, 6) and --region 0,7,2,1 is (0, 7, 2, 8), in picture
    # coordinates, which equal frame coordinates here.
    # RGB draws columns left..right-1 and rows top..bottom-1: pixels 4-11 of rows 2-5,
    # and pixels 0-1 of row 7.
    make_video in24.avi bgr24 143c64
    expect want24.raw $W 143c64 4:11:2:3:3264c8 4:11:4:5:235096 0:1:7:7:235096
    apply regions24 in24.avi picture.png out24.avi --region 4,2,8,4 --region=0,7,2,1
    check_output regions24 in24.avi out24.avi bgr24 want24.raw
    # Past the picture: --region 13,-2,10,4 is (13, -2, 23, 2), clipped to (13, 0, 16, 2):
    # pixels 13-15 of rows 0-1, opaque. --region 16,0,4,4 starts at the picture's right
    # edge: left out with a warning, nothing drawn for it.
    expect wantclip.raw $W 143c64 13:15:0:1:3264c8
    apply clip24 in24.avi picture.png outclip.avi --region 13,-2,10,4 --region 16,0,4,4
    check_output clip24 in24.avi outclip.avi bgr24 wantclip.raw
    grep -q "warning: region 16,0,4,4 lies wholly outside the ${W}x${H} picture; left out" clip24.log ||
      fail "clip24: no warning for the region outside: $(cat clip24.log)"
    # Only regions outside: none is drawn, the frames pass unchanged.
    expect wantnone.raw $W 143c64
    apply none24 in24.avi picture.png outnone.avi --region 100,100,4,4
    check_output none24 in24.avi outnone.avi bgr24 wantnone.raw
    # YUY2 takes right and bottom as included and widens to whole pairs: first region
    # x0 = 4, n = 12 - 4 + 1 = 9 rounded up to 10: pixels 4-13 (pairs 2-6) of rows 2-6;
    # second x0 = 0, n = 3 -> 4: pixels 0-3 (pairs 0-1) of rows 7-8, row 8 off the frame.
    make_video iny.avi yuyv422 6478648c
    expect wanty.raw $((W / 2)) 6478648c 2:6:2:3:7a5b7aaf 2:6:4:6:6f696f9d 0:1:7:7:6f696f9d
    apply regionsy iny.avi picture.png outy.avi --region 4,2,8,4 --region 0,7,2,1
    check_output regionsy iny.avi outy.avi yuyv422 wanty.raw
    # The same clipped region on YUY2: (13, 0, 16, 2), right and bottom included, x0 = 13
    # taken down to its pair's 12, n = 16 - 12 + 1 = 5 rounded up to 6: pixels 12-17, cut
    # at the frame's edge to 12-15 (pairs 6-7), rows 0-2, opaque.
    expect wantclipy.raw $((W / 2)) 6478648c 6:7:0:2:7a5b7aaf
    apply clipy iny.avi picture.png outclipy.avi --region 13,-2,10,4 --region 16,0,4,4
    check_output clipy iny.avi outclipy.avi yuyv422 wantclipy.raw
    ;;
  placement)
    # The picture at its own size (16 x 8) at the bottom-right, margins -4 and -2: its
    # top-left lands at (16 - 16 + 4, 8 - 8 + 2) = (4, 2). Frame pixel (x, y) takes picture
    # pixel (x - 4, y - 2): rows 2-5 its opaque rows 0-3, rows 6-7 its half rows 4-5,
    # columns 4-15; the rest stays.
    make_video in24.avi bgr24 143c64
    expect wantplaced.raw $W 143c64 4:15:2:5:3264c8 4:15:6:7:235096
    apply placed in24.avi picture.png outplaced.avi --position bottom-right --size native \
      --margin=-4,-2
    check_output placed in24.avi outplaced.avi bgr24 wantplaced.raw
    # Opacity 50 % is level 128: alpha 255 -> (255 * 128 + 127) / 255 = 128 (e 128, as
    # the half rows above: 23 50 96); alpha 128 -> 16511 / 255 = 64 (e 64):
    # 20 + (30 * 64 >> 8) = 27, 60 + (40 * 64 >> 8) = 70, 100 + (100 * 64 >> 8) = 125.
    expect wanthalf.raw $W 143c64 0:15:0:3:235096 0:15:4:7:1b467d
    apply half in24.avi picture.png outhalf.avi --opacity 50
    check_output half in24.avi outhalf.avi bgr24 wanthalf.raw
    # Frames at 0, 0.1 and 0.2 s; from 0.1 s, fading in over 0.2 s: frame 0 outside,
    # frame 1 at level 0 (untouched), frame 2 at floor(255 * 0.1 / 0.2) = 127: alpha 255
    # -> 127 (e 128: 23 50 96), alpha 128 -> 16383 / 255 = 64 (1b 46 7d).
    expect plain.raw $W 143c64
    expect faded.raw $W 143c64 0:15:0:3:235096 0:15:4:7:1b467d
    frame_bytes=$((W * H * 3))
    { head -c $((2 * frame_bytes)) plain.raw; head -c $frame_bytes faded.raw; } > wantfade.raw
    apply fade in24.avi picture.png outfade.avi --from 0.1 --fade-in 0.2
    check_output fade in24.avi outfade.avi bgr24 wantfade.raw
    # A bad value: one line naming the option, exit code 2, nothing written.
    apply badsize in24.avi picture.png outbad.avi --size big
    check_refused badsize 2 "bad --size" outbad.avi
    apply badopacity in24.avi picture.png outbad.avi --opacity 101
    check_refused badopacity 2 "bad --opacity" outbad.avi
    ;;
  compressed)
    # Flat colour frames, (R, G, B) = (0x64, 0x50, 0x3C), made by ffmpeg's own encoders:
    # the platform's decoders (Wine's GStreamer splitter with the libav plugins) bring them
    # to the filter in their own 4:2:0 layout, I420 (or as YUY2, where a decoder offers
    # that first). The frames that must come out: ffmpeg's decode of the input in that
    # layout, blended by the formula. A JPEG's samples are full range and the decoder hands them
    # on as they are, so ffmpeg decodes that one without a range change. For the H.264
    # input ffmpeg gives Y, U, Y, V = 88, 116, 88, 138, so rows 0-3 become the picture's
    # 122, 91, 122, 175 (e = 256) and rows 4-7 (e = 128) 88 + (34*128>>8) = 105,
    # 116 + (-25*128>>8) = 116 - 13 = 103, 105, 138 + (37*128>>8) = 156.
    ffmpeg -v error -y -f lavfi -i color=c=0x64503C:s=${W}x${H}:r=10:d=0.3 \
      -c:v libx264 -pix_fmt yuv420p h264.mp4
    ffmpeg -v error -y -f lavfi -i color=c=0x64503C:s=${W}x${H}:r=10:d=0.3 -c:v mjpeg mjpeg.avi
    for input in h264.mp4 mjpeg.avi; do
      name=${input%.*}
      range=
      [ "$name" = mjpeg ] && range="-vf scale=in_range=full:out_range=full"
      apply "$name" "$input" picture.png "$name-out.avi" --no-audio
      if [ "$rc" -ne 0 ]; then
        fail "$name: exit code $rc: $(cat "$name.log")"
        continue
      fi
      case $(sed -n 's/^format: //p' "$name.log") in
        YUY2) pixfmt=yuyv422 blend=blend_yuy2 ;;
        I420|IYUV) pixfmt=yuv420p blend=blend_i420 ;;
        *) fail "$name: neither YUY2 nor I420: $(cat "$name.log")"; continue ;;
      esac
      # shellcheck disable=SC2086
      first_frame "$input" $pixfmt "$name.decoded" $range
      $blend "$name.decoded" "$name.want"
      grep -q "frames written: $FRAMES" "$name.log" || fail "$name: $(cat "$name.log")"
      probe=$(ffprobe -v error -count_frames -select_streams v:0 \
        -show_entries stream=codec_name,width,height,nb_read_frames -of csv=p=0 "$name-out.avi")
      [ "$probe" = "rawvideo,$W,$H,$FRAMES" ] || fail "$name: output stream '$probe'"
      first_frame "$name-out.avi" $pixfmt "$name.got"
      cmp -s "$name.want" "$name.got" || {
        fail "$name: first frame differs from ffmpeg's decode blended by the formula"
        echo "  want: $(od -An -v -tx1 "$name.want" | head -1)"
        echo "  got:  $(od -An -v -tx1 "$name.got" | head -1)"
      }
    done
    ;;
  engine_mf)
    # --engine mf: Media Foundation's Source Reader decodes (under Wine in GStreamer, as the
    # DirectShow splitter does, to I420), the transform draws, the tool's writer writes.
    # On an H.264 MP4 with AAC sound both engines get the same decoder's frames in the same
    # format, so they must write the same frames and the same sound, with and without
    # placement and a fade; the frames are also checked against ffmpeg's decode blended by
    # the formula (as in "compressed": rows 0-3 the picture's 122, 91, 175; rows 4-7 105,
    # 103, 156).
    ffmpeg -v error -y -f lavfi -i color=c=0x64503C:s=${W}x${H}:r=10:d=0.3 \
      -f lavfi -i sine=f=440:r=44100:d=0.3 -c:v libx264 -pix_fmt yuv420p -c:a aac -shortest av.mp4
    for options in "" "--position bottom-right --size 8x4 --margin 2 --opacity 50 --fade-in 0.5"; do
      tag=plain
      [ -n "$options" ] && tag=placed
      # shellcheck disable=SC2086
      apply "mf_$tag" av.mp4 picture.png "mf_$tag.avi" --engine mf $options
      # shellcheck disable=SC2086
      apply "dshow_$tag" av.mp4 picture.png "dshow_$tag.avi" $options
      if [ "$rc" -ne 0 ] || ! grep -q "frames written: $FRAMES of $FRAMES" "mf_$tag.log"; then
        fail "mf_$tag: $(cat "mf_$tag.log") / dshow: $(cat "dshow_$tag.log")"
        continue
      fi
      grep -q "^transform: .*KVSubPic.ax" "mf_$tag.log" || fail "mf_$tag: no transform line: $(cat "mf_$tag.log")"
      format=$(sed -n 's/^format: //p' "mf_$tag.log")
      [ "$format" = "$(sed -n 's/^format: //p' "dshow_$tag.log")" ] ||
        fail "mf_$tag: format $format, the DirectShow engine's: $(sed -n 's/^format: //p' "dshow_$tag.log")"
      grep -q "audio 1: float PCM 44100 Hz, 1 channel, 32-bit" "mf_$tag.log" ||
        fail "mf_$tag: sound not written as the DirectShow engine writes it: $(cat "mf_$tag.log")"
      for engine in mf dshow; do
        ffmpeg -v error -i "${engine}_$tag.avi" -map 0:v -f rawvideo -y "${engine}_$tag.frames"
        ffmpeg -v error -i "${engine}_$tag.avi" -map 0:a -f f32le -y "${engine}_$tag.sound"
      done
      cmp -s "mf_$tag.frames" "dshow_$tag.frames" || fail "mf_$tag: frames differ from the DirectShow engine's"
      # Wine's GStreamer decodes the AAC one of two ways from run to run, in either engine
      # (seen: samples up to 0.0002 apart); a sample's shift moves this 440 Hz tone of
      # amplitude 1/8 by up to 0.0078, a thousandth stays well below that.
      perl -e '
        local $/; open my $a, "<", $ARGV[0] or die; open my $b, "<", $ARGV[1] or die;
        binmode $a; binmode $b;
        my @a = unpack "f<*", <$a>; my @b = unpack "f<*", <$b>;
        exit 1 unless @a == @b;
        for my $i (0 .. $#a) { exit 1 if abs($a[$i] - $b[$i]) > 0.001 }
      ' "mf_$tag.sound" "dshow_$tag.sound" || fail "mf_$tag: sound differs from the DirectShow engine's"
      [ -s "mf_$tag.frames" ] && [ -s "mf_$tag.sound" ] || fail "mf_$tag: no frames or no sound decoded"
    done
    if [ -s mf_plain.frames ]; then
      cmp -s mf_plain.frames mf_placed.frames && fail "mf_placed: the options changed nothing"
      if [ "$(sed -n 's/^format: //p' mf_plain.log)" = I420 ]; then
        first_frame av.mp4 yuv420p mf.decoded
        blend_i420 mf.decoded mf.want
        first_frame mf_plain.avi yuv420p mf.got
        cmp -s mf.want mf.got || fail "mf_plain: first frame differs from ffmpeg's decode blended by the formula"
      else
        fail "mf_plain: under Wine the Source Reader gives I420 first: $(cat mf_plain.log)"
      fi
    fi
    # 18 pixels wide: Wine's decoder pads each plane's rows to 4 bytes (20, 12) and says so
    # nowhere; the engines must find the same visible frame.
    ffmpeg -v error -y -f lavfi -i color=c=0x64503C:s=18x8:r=10:d=0.3 -c:v libx264 \
      -pix_fmt yuv420p padded.mp4
    apply mf_padded padded.mp4 picture.png mf_padded.avi --engine mf
    apply dshow_padded padded.mp4 picture.png dshow_padded.avi
    for engine in mf dshow; do
      ffmpeg -v error -i "${engine}_padded.avi" -f rawvideo -y "${engine}_padded.frames" ||
        fail "${engine}_padded: $(cat "${engine}_padded.log")"
    done
    [ "$(wc -c < mf_padded.frames)" -eq $((18 * 8 * 3 / 2 * FRAMES)) ] &&
      cmp -s mf_padded.frames dshow_padded.frames ||
      fail "mf_padded: frames differ from the DirectShow engine's: $(cat mf_padded.log)"
    apply mf_silent av.mp4 picture.png mf_silent.avi --engine mf --no-audio
    grep -q "audio streams written: none (--no-audio)" mf_silent.log || fail "mf_silent: $(cat mf_silent.log)"
    # What the Source Reader cannot read is refused as an unreadable input.
    printf 'not a video' > notvideo.mp4
    apply mf_notvideo notvideo.mp4 picture.png mf_notvideo.avi --engine mf
    check_refused mf_notvideo 3 "engine mf: notvideo.mp4: Media Foundation's Source Reader does not read it" mf_notvideo.avi
    apply mf_badengine av.mp4 picture.png mf_bad.avi --engine gstreamer
    check_refused mf_badengine 2 "bad --engine \"gstreamer\": expected dshow or mf" mf_bad.avi
    ;;
  window)
    # --from, --to and the fades are on the output's timeline. An H.264 MP4 with B-frames
    # starts its video by an edit list (its first frame is shown at media time 0.2 s, two
    # frames in); Wine's splitter and its Source Reader drop the list and stamp the first
    # frame 0.2 s, the writer moves the video back by 0.2 s, and the window must move with
    # it. 8 frames of one colour at 10 a second, at 0, 0.1 .. 0.7 s.
    ffmpeg -v error -y -f lavfi -i color=c=0x64503C:s=${W}x${H}:r=10:d=0.8 -c:v libx264 \
      -pix_fmt yuv420p bframes.mp4
    ffprobe -v error -select_streams v:0 -show_entries frame=pict_type -of csv=p=0 bframes.mp4 |
      grep -q B && grep -q elst bframes.mp4 || fail "fixture: bframes.mp4 has no B-frames or no edit list"
    # Every frame decodes alike: "-" is that frame as ffmpeg decodes it, "X" the picture on
    # it (blend_i420), "h" the picture at level 127 (alpha 255 -> (255 * 127 + 127) / 255 =
    # 127, 128 -> 16383 / 255 = 64), "?" anything else.
    ffmpeg -v error -i bframes.mp4 -f rawvideo -pix_fmt yuv420p -y window.decoded
    frame_bytes=$((W * H * 3 / 2))
    head -c $frame_bytes window.decoded > window.plain
    perl -e 'local $/; my $f = <STDIN>; exit !($f eq substr($f, 0, $ARGV[0]) x 8)' $frame_bytes \
      < window.decoded || fail "fixture: bframes.mp4's frames differ"
    blend_i420 window.plain window.full
    blend_i420 window.plain window.half 127 64
    # [0.3, 0.6) holds frames 3, 4, 5. From 0.2 s fading in over 0.2 s: frames 0 and 1
    # outside, 2 at level 0 (untouched), 3 at floor(255 * 0.1 / 0.2) = 127, then full.
    for case in "--from 0.3 --to 0.6:---XXX--" "--from 0.2 --fade-in 0.2:---hXXXX"; do
      options=${case%:*}
      for engine in dshow mf; do
        name="${engine}_$(echo "$options" | tr -d ' .-')"
        # shellcheck disable=SC2086
        apply "$name" bframes.mp4 picture.png "$name.avi" --no-audio --engine $engine $options
        if [ "$rc" -ne 0 ] || ! grep -q "format: I420" "$name.log"; then
          fail "$name: exit code $rc, want I420 frames: $(cat "$name.log")"
          continue
        fi
        ffmpeg -v error -i "$name.avi" -f rawvideo -pix_fmt yuv420p -y "$name.got"
        shown=$(perl -e '
          local $/;
          my @kinds = map { open my $f, "<", $_ or die; binmode $f; scalar <$f> } @ARGV;
          my ($out, %kind) = (pop @kinds);
          @kind{@kinds} = ("-", "X", "h");
          my $n = length($kinds[0]);
          print join "", map { $kind{substr($out, $_ * $n, $n)} // "?" } 0 .. length($out) / $n - 1;
        ' window.plain window.full window.half "$name.got")
        [ "$shown" = "${case##*:}" ] ||
          fail "$name ($options): frames $shown, want ${case##*:}"
      done
    done
    ;;
  audio)
    # Every audio stream goes into the output beside the video, of the input's length
    # within one frame (0.1 s at 10 frames a second) and starting with it: PCM as it is,
    # AAC as the platform's decoder gives it (32-bit float PCM from GStreamer's).
    # 0.3 s of a 440 Hz tone, mono, 44.1 kHz.
    tone="-f lavfi -i sine=f=440:r=44100:d=0.3"
    colour="-f lavfi -i color=c=0x64503C:s=${W}x${H}:r=10:d=0.3"
    # shellcheck disable=SC2086
    ffmpeg -v error -y $colour $tone -c:v libx264 -pix_fmt yuv420p -c:a aac -shortest h264.mp4
    # shellcheck disable=SC2086
    ffmpeg -v error -y $colour $tone -c:v mjpeg -c:a pcm_s16le -shortest mjpeg.avi
    perl -e 'print pack("H*", "143c64") x ('"$W * $H * $FRAMES"')' > raw.raw
    # shellcheck disable=SC2086
    ffmpeg -v error -y -f rawvideo -pix_fmt bgr24 -s ${W}x${H} -r 10 -i raw.raw $tone \
      -c:v rawvideo -pix_fmt bgr24 -c:a pcm_s16le -shortest raw.avi
    expect raw.want $W 143c64 0:15:0:3:3264c8 0:15:4:7:235096
    # seconds FILE: the first audio stream's length, from its decoded samples.
    seconds() {
      bytes=$(ffmpeg -v error -i "$1" -map 0:a:0 -f s16le -ac 1 -ar 44100 - | wc -c)
      awk -v b="$bytes" 'BEGIN { printf "%.4f", b / 88200 }'
    }
    # Sound longer than the video: the MP4's duration is then the sound's, and the run
    # must still end when the video does, with every frame.
    # shellcheck disable=SC2086
    ffmpeg -v error -y $colour -f lavfi -i sine=f=440:r=44100:d=0.8 -c:v libx264 \
      -pix_fmt yuv420p -c:a aac long_sound.mp4
    for case in h264.mp4:pcm_f32le:"float PCM 44100 Hz, 1 channel, 32-bit" \
                long_sound.mp4:pcm_f32le:"float PCM 44100 Hz, 1 channel, 32-bit" \
                mjpeg.avi:pcm_s16le:"PCM 44100 Hz, 1 channel, 16-bit" \
                raw.avi:pcm_s16le:"PCM 44100 Hz, 1 channel, 16-bit"; do
      input=${case%%:*}
      codec=${case#*:}
      described=${codec#*:}
      codec=${codec%%:*}
      name=${input%.*}
      apply "$name" "$input" picture.png "$name-out.avi"
      if [ "$rc" -ne 0 ]; then
        fail "$name: exit code $rc: $(cat "$name.log")"
        continue
      fi
      grep -q "frames written: $FRAMES" "$name.log" || fail "$name: $(cat "$name.log")"
      grep -q "audio streams written: 1" "$name.log" || fail "$name: no audio in the report"
      grep -q "audio 1: $described" "$name.log" ||
        fail "$name: audio not described: $(cat "$name.log")"
      video=$(ffprobe -v error -count_frames -select_streams v:0 \
        -show_entries stream=width,height,nb_read_frames -of csv=p=0 "$name-out.avi")
      [ "$video" = "$W,$H,$FRAMES" ] || fail "$name: output video '$video'"
      streams=$(ffprobe -v error -select_streams a -show_entries stream=codec_name -of csv=p=0 \
        "$name-out.avi" | tr '\n' ' ')
      [ "$streams" = "$codec " ] || fail "$name: output audio streams '$streams'"
      want=$(seconds "$input")
      got=$(seconds "$name-out.avi")
      awk -v a="$want" -v b="$got" 'BEGIN { d = a - b; exit !(d <= 0.1 && d >= -0.1) }' ||
        fail "$name: audio of $got s, the input's $want s"
      starts=$(ffprobe -v error -show_entries stream=start_time -of csv=p=0 "$name-out.avi" |
        tr '\n' ' ')
      awk -v s="$starts" 'BEGIN { split(s, t, " "); d = t[1] - t[2];
                                  exit !(d <= 0.1 && d >= -0.1) }' ||
        fail "$name: video and audio start apart: $starts"
    done
    ffmpeg -v error -i raw-out.avi -map 0:v -f rawvideo -pix_fmt bgr24 -y raw.got
    cmp -s raw.want raw.got || fail "raw: frame bytes differ from the hand-worked ones"
    # Two sound tracks: both go in, in the input's order and their own rates, each of the
    # input's length. Wine's GStreamer splitter makes its streams in no fixed order; the
    # tool puts an MP4's back in the order of its tracks (by their rates). Both orders of
    # the rates, so that neither comes out right by chance.
    # shellcheck disable=SC2086
    ffmpeg -v error -y -f rawvideo -pix_fmt bgr24 -s ${W}x${H} -r 10 -i raw.raw $tone \
      -f lavfi -i sine=f=880:r=22050:d=0.3 -map 0 -map 1 -map 2 \
      -c:v rawvideo -pix_fmt bgr24 -c:a pcm_s16le -shortest two.avi
    # shellcheck disable=SC2086
    ffmpeg -v error -y $colour $tone -f lavfi -i sine=f=880:r=22050:d=0.3 -map 0 -map 1 -map 2 \
      -c:v libx264 -pix_fmt yuv420p -c:a aac -shortest two.mp4
    # shellcheck disable=SC2086
    ffmpeg -v error -y $colour -f lavfi -i sine=f=880:r=22050:d=0.3 $tone -map 0 -map 1 -map 2 \
      -c:v libx264 -pix_fmt yuv420p -c:a aac -shortest two_swapped.mp4
    for input in two.avi two.mp4 two_swapped.mp4; do
      name=$(echo "$input" | tr . _)
      apply "$name" "$input" picture.png "$name-out.avi"
      [ "$rc" -eq 0 ] || fail "$name: exit code $rc: $(cat "$name.log")"
      grep -q "audio streams written: 2" "$name.log" || fail "$name: $(cat "$name.log")"
      want=$(ffprobe -v error -select_streams a -show_entries stream=sample_rate -of csv=p=0 "$input" |
        tr '\n' ' ')
      rates=$(ffprobe -v error -select_streams a -show_entries stream=sample_rate -of csv=p=0 \
        "$name-out.avi" | tr '\n' ' ')
      [ "$rates" = "$want" ] || fail "$name: output audio rates '$rates', the input's '$want'"
      for a in 0 1; do
        want=$(ffmpeg -v error -i "$input" -map 0:a:$a -f s16le -ac 1 -ar 44100 - | wc -c)
        got=$(ffmpeg -v error -i "$name-out.avi" -map 0:a:$a -f s16le -ac 1 -ar 44100 - | wc -c)
        awk -v a="$want" -v b="$got" 'BEGIN { d = (a - b) / 88200; exit !(d <= 0.1 && d >= -0.1) }' ||
          fail "$name: audio $a of $got bytes at 44.1 kHz, the input's $want"
      done
    done
    # Sound the system's splitter does not hand on (Wine's drops IMA ADPCM): the report
    # says what the input holds, not that it has none.
    # shellcheck disable=SC2086
    ffmpeg -v error -y $colour $tone -c:v mjpeg -c:a adpcm_ima_wav -shortest ima.avi
    apply ima ima.avi picture.png ima-out.avi
    [ "$rc" -eq 0 ] || fail "ima: exit code $rc: $(cat ima.log)"
    if grep -q "audio streams written: none" ima.log; then
      grep -q "audio streams written: none (the input's header lists 1 audio stream, format tag 0x0011; the system's splitter handed on none)" ima.log ||
        fail "ima: the report hides the input's sound: $(cat ima.log)"
    else
      grep -q "audio streams written: 1" ima.log || fail "ima: $(cat ima.log)"
    fi
    # --no-audio: the video alone.
    apply no_audio raw.avi picture.png quiet.avi --no-audio
    [ "$rc" -eq 0 ] || fail "no_audio: exit code $rc: $(cat no_audio.log)"
    grep -q "audio streams written: none (--no-audio)" no_audio.log || fail "no_audio: report"
    streams=$(ffprobe -v error -show_entries stream=codec_type -of csv=p=0 quiet.avi | tr '\n' ' ')
    [ "$streams" = "video " ] || fail "no_audio: streams '$streams'"
    ;;
  timing)
    # The output is written at a constant rate (the decoder's type's), its frames placed by
    # their times; sound keeps its start; a file cut short fails.
    # probe FILE STREAM ENTRIES: one line of ffprobe's csv for the stream.
    probe() {
      ffprobe -v error -select_streams "$2" -show_entries stream="$3" -of default=nw=1:nk=1 "$1" |
        head -1
    }
    # Nothing is drawn (the one region lies outside the picture), so each frame that comes
    # out is one of ffmpeg's decoded input frames.
    nothing="--region 100,100,1,1"
    # A variable-rate clip: 40 frames at 20 a second, of which 0-9 are kept, then every
    # fourth (gaps of 0.2 s), and the last, beside 2 s of PCM.
    ffmpeg -v error -y -f lavfi -i testsrc=s=32x16:r=20:d=2 -f lavfi -i sine=r=8000:d=2 \
      -vf "select='lt(n\,10)+not(mod(n\,4))+eq(n\,39)'" -fps_mode vfr -c:v libx264 \
      -pix_fmt yuv420p -c:a pcm_s16le vfr.mkv
    # shellcheck disable=SC2086
    apply vfr vfr.mkv picture.png vfr-out.avi $nothing
    if [ "$rc" -ne 0 ]; then
      fail "vfr: exit code $rc: $(cat vfr.log)"
    else
      rate=$(probe vfr-out.avi v:0 r_frame_rate)
      frames=$(ffprobe -v error -count_frames -select_streams v:0 -show_entries stream=nb_read_frames \
        -of csv=p=0 vfr-out.avi)
      samples=$(ffmpeg -v error -i vfr-out.avi -map 0:a -f s16le - | wc -c)
      # Video (frames over the rate) and sound (bytes over 16000 a second) within a frame.
      awk -v r="$rate" -v n="$frames" -v b="$samples" 'BEGIN { split(r, q, "/");
          t = 1 / (q[1] / q[2]); d = n * t - b / 16000; exit !(d <= t && d >= -t) }' ||
        fail "vfr: $frames frames at $rate beside $samples bytes of sound"
      grep -q "frame rate: $rate" vfr.log || fail "vfr: rate not reported: $(cat vfr.log)"
      # Output frame k shows the first input frame nearest slot k (time k / rate), or
      # where none is, the frame shown before; the first frame stands for the slots
      # before it.
      ffprobe -v error -select_streams v:0 -show_entries frame=pts_time -of default=nw=1:nk=1 \
        vfr.mkv > vfr.times
      ffmpeg -v error -i vfr.mkv -fps_mode passthrough -f rawvideo -pix_fmt yuv420p -y vfr.in
      ffmpeg -v error -i vfr-out.avi -f rawvideo -pix_fmt yuv420p -y vfr.got
      perl -e '
        my ($rate, $frames, $times) = @ARGV;
        my ($num, $den) = split m{/}, $rate;
        open my $t, "<", $times or die; my @pts = map { s/\s+//gr } <$t>;
        my $size = 32 * 16 * 3 / 2;
        open my $in, "<", "vfr.in" or die; binmode $in; local $/; my $src = <$in>;
        open my $got, "<", "vfr.got" or die; binmode $got; my $out = <$got>;
        my %first;
        for my $i (0 .. $#pts) {
          my $slot = int($pts[$i] * $num / $den + 0.5);
          $first{$slot} //= $i;
        }
        my $shown = 0;
        my $bad = 0;
        for my $k (0 .. $frames - 1) {
          $shown = $first{$k} if defined $first{$k};
          $bad++ if substr($out, $k * $size, $size) ne substr($src, $shown * $size, $size);
        }
        print "$bad of $frames frames are not the input frame due\n" if $bad;
        exit($bad ? 1 : 0);
      ' "$rate" "$frames" vfr.times || fail "vfr: frames out of place"
    fi

    # Sound that starts 0.5 s after the video: silence up to it, to the block (2 bytes).
    ffmpeg -v error -y -f lavfi -i color=c=red:s=32x16:r=10:d=1 -itsoffset 0.5 \
      -f lavfi -i "aevalsrc=0.5:s=8000:d=0.5" -c:v libx264 -pix_fmt yuv420p -c:a pcm_s16le late.mkv
    [ "$(probe late.mkv a:0 start_time)" = "0.500000" ] || fail "fixture: late.mkv's sound starts at $(probe late.mkv a:0 start_time)"
    # shellcheck disable=SC2086
    apply late late.mkv picture.png late-out.avi $nothing
    if [ "$rc" -ne 0 ]; then
      fail "late: exit code $rc: $(cat late.log)"
    else
      ffmpeg -v error -i late-out.avi -map 0:a -f s16le -y late.pcm
      quiet=$(perl -e 'local $/; my @s = unpack "s<*", <STDIN>; my $n = 0; $n++ while $n < @s && !$s[$n];
                       print 2 * $n' < late.pcm)
      [ "$quiet" -eq 8000 ] || fail "late: $quiet bytes of silence before the sound, want 8000 (0.5 s)"
      [ "$(wc -c < late.pcm)" -eq 16000 ] || fail "late: $(wc -c < late.pcm) bytes of sound, want 16000"
    fi

    # The same in an MP4, which says it with an edit list (an empty edit, then the AAC
    # from after its 1024 priming samples): Wine's splitter drops edit lists, the tool
    # reads them. The sine passes 1000 one sample after it starts, at 0.5 s: sample 4001.
    ffmpeg -v error -y -f lavfi -i color=c=red:s=32x16:r=10:d=1 -itsoffset 0.5 \
      -f lavfi -i "sine=f=440:r=8000:d=0.5" -c:v libx264 -pix_fmt yuv420p -c:a aac late.mp4
    # shellcheck disable=SC2086
    apply late_mp4 late.mp4 picture.png late_mp4-out.avi $nothing
    if [ "$rc" -ne 0 ]; then
      fail "late_mp4: exit code $rc: $(cat late_mp4.log)"
    else
      loud=$(ffmpeg -v error -i late_mp4-out.avi -map 0:a -f s16le -ac 1 - | perl -e '
        local $/; my @s = unpack "s<*", <STDIN>; my $n = 0; $n++ while $n < @s && abs($s[$n]) < 1000;
        print $n')
      [ "$loud" -ge 3993 ] && [ "$loud" -le 4009 ] ||
        fail "late_mp4: the sound starts at sample $loud, want 4001 (0.5 s)"
    fi

    # Rates kept as the rationals they are.
    ffmpeg -v error -y -f lavfi -i color=c=red:s=32x16:r=30000/1001:d=0.2 -c:v libx264 \
      -pix_fmt yuv420p ntsc.mp4
    for fps in 25 30; do
      ffmpeg -v error -y -f lavfi -i color=c=red:s=32x16:r=$fps:d=0.2 -c:v rawvideo \
        -pix_fmt bgr24 raw$fps.avi
    done
    for case in ntsc.mp4:30000/1001 raw25.avi:25/1 raw30.avi:30/1; do
      input=${case%%:*}
      # shellcheck disable=SC2086
      apply "rate-$input" "$input" picture.png "rate-$input.avi" $nothing
      got=$(probe "rate-$input.avi" v:0 r_frame_rate)
      [ "$rc" -eq 0 ] && [ "$got" = "${case#*:}" ] || fail "rate $input: exit $rc, rate '$got'"
    done

    # A file cut short: said so, exit 1, nothing kept.
    ffmpeg -v error -y -f lavfi -i testsrc=s=32x16:r=25:d=4 -c:v libx264 -pix_fmt yuv420p \
      -movflags +faststart whole.mp4
    head -c $(($(wc -c < whole.mp4) / 2)) whole.mp4 > cut.mp4
    apply cut_mp4 cut.mp4 picture.png cut-out.avi
    check_refused cut_mp4 1 "the input ended early: [0-9]* of 100 frames read" cut-out.avi

    # ffmpeg's AVI with MP3 sound holds an empty video chunk (a frame not sent): the frame
    # before it is repeated, and the run is whole.
    ffmpeg -v error -y -f lavfi -i testsrc=s=32x16:r=25:d=1 -f lavfi -i sine=r=44100:d=1 \
      -c:v mjpeg -c:a libmp3lame mp3.avi
    chunks=$(ffprobe -v error -select_streams v:0 -show_entries stream=nb_frames -of csv=p=0 mp3.avi)
    packets=$(ffprobe -v error -select_streams v:0 -count_packets -show_entries stream=nb_read_packets -of csv=p=0 mp3.avi)
    [ "$chunks" -eq $((packets + 1)) ] || fail "fixture: mp3.avi has $chunks chunks, $packets frames"
    apply mp3 mp3.avi picture.png mp3-out.avi
    [ "$rc" -eq 0 ] || fail "mp3: exit code $rc: $(cat mp3.log)"
    grep -q "frames written: $chunks of $chunks" mp3.log || fail "mp3: $(cat mp3.log)"
    grep -q "frames read: $packets (1 repeated, 0 dropped" mp3.log || fail "mp3: $(cat mp3.log)"

    # Interlaced MPEG-2 in AVI: its decoder gives a frame a field, twice the chunks, at
    # twice the rate; the output lasts as long as the input.
    ffmpeg -v error -y -f lavfi -i testsrc=s=32x16:r=25:d=0.4 -c:v mpeg2video -flags +ilme+ildct \
      mpeg2.avi
    apply mpeg2 mpeg2.avi picture.png mpeg2-out.avi
    [ "$rc" -eq 0 ] || fail "mpeg2: exit code $rc: $(cat mpeg2.log)"
    [ "$(probe mpeg2-out.avi v:0 duration)" = "$(probe mpeg2.avi v:0 duration)" ] ||
      fail "mpeg2: $(probe mpeg2-out.avi v:0 duration) s out of $(probe mpeg2.avi v:0 duration) s"
    ;;
  strides)
    # Widths that are not a multiple of 8: Wine's decoders pad each 4:2:0 plane's rows to 4
    # bytes (and the luma to an even number of rows) while the type gives the visible
    # width. The picture must land on the visible pixels and the output hold the visible
    # frame alone. VP9 (any width; ffmpeg and the platform decode it with the same
    # libavcodec, byte for byte); a picture of the frame's size, opaque (B, G, R =
    # 50, 100, 200: Y, U, V = 122, 91, 175, drawn exactly) in the top half, clear below,
    # so that the bottom half is ffmpeg's own decode. Pixels are drawn in whole pairs: the
    # last column of an odd width keeps its luma and chroma.
    for size in 640x16 641x16 642x16 643x16 644x16 645x16 646x16 647x16 648x16 649x16 650x16 \
                651x16 652x16 653x16 654x16 655x16 656x16 657x16 658x16 659x16 660x16 1366x16 \
                642x15 853x6; do
      w=${size%x*}
      h=${size#*x}
      ffmpeg -v error -y -f lavfi -i testsrc=s=$size:r=10:d=0.2 -c:v libvpx-vp9 -deadline realtime \
        -cpu-used 8 -pix_fmt yuv420p in$size.webm
      top=$(((h / 2 + 1) / 2 * 2))  # even: no 2 x 2 block is half opaque
      convert -size ${w}x$top 'xc:#C86432FF' -size ${w}x$((h - top)) 'xc:#C8643200' -append \
        PNG32:pic$size.png
      apply "w$size" in$size.webm pic$size.png out$size.avi --no-audio
      if [ "$rc" -ne 0 ]; then
        fail "w$size: exit code $rc: $(cat w$size.log)"
        continue
      fi
      probe=$(ffprobe -v error -count_frames -select_streams v:0 \
        -show_entries stream=width,height,pix_fmt,nb_read_frames -of csv=p=0 out$size.avi)
      [ "$probe" = "$w,$h,yuv420p,2" ] || fail "w$size: output stream '$probe'"
      ffmpeg -v error -i in$size.webm -f rawvideo -pix_fmt yuv420p -y in$size.raw
      ffmpeg -v error -i out$size.avi -f rawvideo -pix_fmt yuv420p -y out$size.raw
      perl -e '
        my ($w, $h, $top) = @ARGV;
        local $/;
        open my $a, "<", "in$w" . "x$h.raw" or die; binmode $a; my $want = <$a>;
        open my $b, "<", "out$w" . "x$h.raw" or die; binmode $b; my $got = <$b>;
        my ($cw, $ch) = (int(($w + 1) / 2), int(($h + 1) / 2));
        my $frame = $w * $h + 2 * $cw * $ch;
        die "got " . length($got) . " bytes, want " . length($want) . "\n" if length($got) != length($want);
        my $drawn = $w - ($w & 1);  # pixels in whole pairs
        for my $f (0 .. length($want) / $frame - 1) {
          my $base = $f * $frame;
          for my $y (0 .. $top - 1) {
            substr($want, $base + $y * $w, $drawn) = chr(122) x $drawn;
          }
          for my $p (0, 1) {
            for my $y (0 .. $top / 2 - 1) {
              substr($want, $base + $w * $h + $p * $cw * $ch + $y * $cw, $drawn / 2) =
                chr($p ? 175 : 91) x ($drawn / 2);
            }
          }
        }
        exit 0 if $got eq $want;
        for my $i (0 .. length($want) - 1) {
          next if substr($got, $i, 1) eq substr($want, $i, 1);
          printf "first difference at byte %d of frame %d: %d, want %d\n", $i % $frame,
            int($i / $frame), ord(substr($got, $i, 1)), ord(substr($want, $i, 1));
          last;
        }
        exit 1;
      ' "$w" "$h" "$top" || fail "w$size: frames differ from ffmpeg's decode with the picture drawn"
    done
    ;;
  large)
    # Two 3840x2160 RGB24 frames, 24.9 MB each. A picture of one colour and alpha scales to
    # the same colour and alpha everywhere, so every pixel is the worked alpha-128 value:
    # B, G, R = 20, 60, 100 under 50, 100, 200 -> 23 50 96.
    convert -size 16x8 'xc:#C8643280' PNG32:flat.png
    perl -e 'print pack("H*", "143c64") x (3840 * 2160 * 2)' > large.raw
    ffmpeg -v error -y -f rawvideo -pix_fmt bgr24 -s 3840x2160 -r 10 -i large.raw \
      -c:v rawvideo -pix_fmt bgr24 large.avi
    rm -f large.raw
    perl -e 'print pack("H*", "235096") x (3840 * 2160)' > large.want
    apply large large.avi flat.png large-out.avi
    [ "$rc" -eq 0 ] || fail "large: exit code $rc: $(cat large.log)"
    video=$(ffprobe -v error -count_frames -select_streams v:0 \
      -show_entries stream=width,height,pix_fmt,nb_read_frames -of csv=p=0 large-out.avi)
    [ "$video" = "3840,2160,bgr24,2" ] || fail "large: output video '$video'"
    grep -q "format: RGB24" large.log || fail "large: $(cat large.log)"
    first_frame large-out.avi bgr24 large.got
    cmp -s large.want large.got || fail "large: frame bytes differ from the worked 23 50 96"
    rm -f large.avi large-out.avi large.want large.got
    ;;
  bad_input)
    make_video in.avi bgr24 143c64
    echo "not a picture" > broken.png
    head -c 40 picture.png > cut.png   # a PNG cut short inside its first chunk
    echo "not a video" > broken.avi
    mkdir -p folder.avi
    # A format no decoder turns into one the filter takes, and an AVI of no frames.
    ffmpeg -v error -y -f lavfi -i color=c=red:s=${W}x${H}:r=10:d=0.3 \
      -c:v rawvideo -pix_fmt rgb555le rgb555.avi
    ffmpeg -v error -y -f lavfi -i color=c=red:s=${W}x${H}:r=10:d=0.3 -frames:v 0 \
      -c:v rawvideo -pix_fmt bgr24 empty.avi
    convert_hint='ffmpeg -i "%s" -c:v rawvideo -pix_fmt bgr24'

    apply missing_input nothere.avi picture.png out.avi
    check_refused missing_input 3 "input video not found" out.avi
    apply not_video broken.avi picture.png out.avi
    check_refused not_video 3 "nothing on this system reads broken.avi as a video" out.avi
    grep -q "$(printf "$convert_hint" broken.avi)" not_video.log || fail "not_video: no ffmpeg command"
    apply empty_avi empty.avi picture.png out.avi
    check_refused empty_avi 3 "input video empty.avi holds no frames" out.avi
    [ "$(wc -l < empty_avi.log)" -eq 1 ] || fail "empty_avi: more than its message: $(cat empty_avi.log)"
    # Cut after its first frame: the file ends with the idx1 index (8 + 3 * 16 bytes) after
    # three frame chunks of 8 + 16 * 8 * 3 = 392 bytes; two chunks and the index go.
    size=$(wc -c < in.avi)
    head -c $((size - 56 - 2 * 392)) in.avi > cut.avi
    apply cut_avi cut.avi picture.png out.avi
    check_refused cut_avi 1 "the input ended early: 1 of 3 frames read (0.10 s of 0.30 s); no output kept" out.avi
    grep -q "progress: 1 of 3 frames" cut_avi.log || fail "cut_avi: progress claims more: $(cat cut_avi.log)"
    # -y replaces OUTPUT only with a finished run: a failed one leaves the old file.
    echo "older" > older.avi
    cp older.avi kept.avi
    apply keep_old broken.avi picture.png kept.avi -y
    [ "$rc" -eq 3 ] || fail "keep_old: exit code $rc, want 3"
    cmp -s older.avi kept.avi || fail "keep_old: the existing output was changed by a failed run"
    apply missing_picture in.avi nothere.png out.avi
    check_refused missing_picture 4 "picture not found" out.avi
    apply not_picture in.avi broken.png out.avi
    check_refused not_picture 4 "cannot decode picture broken.png: not a format GDI+ reads" out.avi
    apply cut_picture in.avi cut.png out.avi
    check_refused cut_picture 4 "picture cut.png is damaged or unreadable" out.avi
    apply rgb555 rgb555.avi picture.png out.avi
    check_refused rgb555 5 "no decoder on this system turns the RGB555 video of rgb555.avi into a format the filter takes (uncompressed RGB24, RGB32, ARGB32, YUY2, UYVY, NV12, YV12 or I420)" out.avi
    grep -q "$(printf "$convert_hint" rgb555.avi)" rgb555.log || fail "rgb555: no ffmpeg command"
    # A format the filter takes but Wine's splitters do not read from an AVI: the message
    # must not claim the filter refuses it.
    ffmpeg -v error -y -f lavfi -i color=c=red:s=${W}x${H}:r=10:d=0.3 \
      -c:v rawvideo -pix_fmt nv12 nv12.avi
    apply nv12 nv12.avi picture.png nv12-out.avi
    if [ "$rc" -ne 0 ]; then
      check_refused nv12 5 "no splitter on this system hands on the NV12 video of nv12.avi, though the filter takes NV12" nv12-out.avi
    fi
    apply no_folder in.avi picture.png nothere/out.avi
    check_refused no_folder 6 "cannot write nothere/out.avi" nothere/out.avi
    apply output_folder in.avi picture.png folder.avi
    check_refused output_folder 6 "cannot write folder.avi: it is a folder" folder.avi/x
    cp in.avi keep.avi
    for same in in.avi ./in.avi IN.AVI; do
      apply same_as_input in.avi picture.png "$same" -y
      [ "$rc" -eq 6 ] || fail "same_as_input $same: exit code $rc, want 6"
      grep -q "is the input video" same_as_input.log || fail "same_as_input $same: $(cat same_as_input.log)"
      cmp -s in.avi keep.avi || fail "same_as_input $same: the input was changed"
    done
    apply region_three in.avi picture.png out.avi --region 1,2,3
    check_refused region_three 2 "bad region \"1,2,3\"" out.avi
    apply region_words in.avi picture.png out.avi --region a,b,c,d
    check_refused region_words 2 "bad region" out.avi
    apply short_option in.avi picture.png out.avi -r
    check_refused short_option 2 "unknown option -r" out.avi
    # The output is an AVI whatever its name: another extension only when asked for.
    apply not_avi_name in.avi picture.png out.mp4
    check_refused not_avi_name 2 "OUTPUT out.mp4 does not end in .avi.*--any-extension" out.mp4
    apply any_extension in.avi picture.png out.vid --any-extension
    [ "$rc" -eq 0 ] || fail "any_extension: exit code $rc: $(cat any_extension.log)"
    [ "$(ffprobe -v error -show_entries format=format_name -of csv=p=0 out.vid)" = avi ] ||
      fail "any_extension: out.vid is not an AVI"
    # H.264 in AVI: Wine's AVI splitter hands it on undecoded and Wine has no DirectShow
    # H.264 decoder (its GStreamer splitter would need h264parse, from plugins-bad).
    ffmpeg -v error -y -f lavfi -i color=c=red:s=${W}x${H}:r=10:d=0.3 -c:v libx264 \
      -pix_fmt yuv420p h264.avi
    apply h264_avi h264.avi picture.png out.avi
    if [ "$rc" -ne 0 ]; then
      check_refused h264_avi 5 "no decoder on this system turns the H264 video of h264.avi" out.avi
      grep -q "$(printf "$convert_hint" h264.avi)" h264_avi.log || fail "h264_avi: no ffmpeg command"
    fi
    # Wine keeps its AVI Mux and File Writer in qcap: the tool writes with neither.
    WINEPREFIX="$prefix" WINEDEBUG=-all WINEDLLOVERRIDES="qcap=d;winealsa.drv=d;mscoree=d;mshtml=d" \
      wine "$tool" in.avi picture.png no_qcap.avi > no_qcap.log 2>&1 < /dev/null
    rc=$?
    [ "$rc" -eq 0 ] || fail "no_qcap: exit code $rc: $(cat no_qcap.log)"
    grep -q "frames written: $FRAMES of $FRAMES" no_qcap.log || fail "no_qcap: not every frame written"
    ;;
  damaged)
    # AVIs whose headers lie, made from ffmpeg's by changing a field (avi_patch.pl): each
    # run must end, within the bound below, with the reason and nothing written; never a
    # hang (Wine's GStreamer splitter blocks for ever on several of them if given them)
    # and never an output no reader takes.
    patch="perl $(dirname "$0")/avi_patch.pl"
    ffmpeg -v error -y -f lavfi -i color=c=red:s=${W}x${H}:r=10:d=0.3 \
      -f lavfi -i sine=f=440:r=8000:d=0.3 -c:v rawvideo -pix_fmt bgr24 -c:a pcm_s16le \
      -shortest av.avi
    ffmpeg -v error -y -f lavfi -i color=c=red:s=${W}x${H}:r=10:d=0.3 -c:v rawvideo \
      -pix_fmt nv12 nv12.avi
    # 0.3005 s of 8-bit sound at 11025 Hz: one of its chunks holds 241 bytes.
    ffmpeg -v error -y -f lavfi -i color=c=red:s=${W}x${H}:r=10:d=0.3 \
      -f lavfi -i sine=f=440:r=11025:d=0.3005 -c:v rawvideo -pix_fmt bgr24 -c:a pcm_u8 u8.avi
    # Stream 0 is the video, 1 the sound; strf fields: BITMAPINFOHEADER biSize 0,
    # biWidth 4, biHeight 8 (ffmpeg's is -8, top-down), biBitCount 14, biCompression 16;
    # WAVEFORMATEX wFormatTag 0, nChannels 2, nSamplesPerSec 4, nAvgBytesPerSec 8,
    # nBlockAlign 12, wBitsPerSample 14. strh: fccType 0, fccHandler 4, dwRate 24,
    # dwSuggestedBufferSize 36.
    while IFS='|' read -r name input edits code reason; do
      # shellcheck disable=SC2086
      $patch "$input" "$name.avi" $edits || { fail "$name: fixture"; continue; }
      start=$(date +%s)
      timeout 60 "$wine_run" "$tool" "$name.avi" picture.png "$name-out.avi" > "$name.log" 2>&1
      rc=$?
      [ "$rc" -ne 124 ] || { fail "$name: still running after 60 s"; continue; }
      check_refused "$name" "$code" "$reason" "$name-out.avi"
      elapsed=$(($(date +%s) - start))
      [ "$elapsed" -le 40 ] || fail "$name: took $elapsed s to refuse"
    done <<CASES
width_0|av.avi|strf:0:4:4=0|3|stream 0 (video): a frame size of 0x-8 pixels
width_70000|av.avi|strf:0:4:4=70000|3|a frame size of 70000x-8 pixels
height_0|av.avi|strf:0:8:4=0|3|a frame size of 16x0 pixels
height_70000|av.avi|strf:0:8:4=-70000|3|a frame size of 16x-70000 pixels
rate|av.avi|strh:0:24:4=4294967295|3|which gives no usable frame time
bisize|av.avi|strf:0:0:4=1000|3|biSize of 1000 does not fit its 40 bytes
raw_as_mjpeg|av.avi|strf:0:16:4=MJPG strh:0:4:4=MJPG|3|labelled MJPG, but its frames are not JPEG images
nv12_as_yuy2|nv12.avi|strf:0:16:4=YUY2 strh:0:4:4=YUY2|3|YUY2 video of 12 bits a pixel; YUY2 has 16
tall_frames|av.avi|strf:0:8:4=-16|3|holds 384 bytes; a frame of its format holds 768
text_stream|av.avi|strh:1:0:4=txts|3|stream 1 is a 'txts' stream
adpcm|av.avi|strf:1:0:2=2|3|an ADPCM audio format without its coefficients
no_channels|av.avi|strf:1:2:2=0|3|stream 1 (audio): audio of 0 channels
many_channels|av.avi|strf:1:2:2=65535|3|audio of 65535 channels
no_sample_rate|av.avi|strf:1:4:4=0|3|audio of 0 samples
slow_audio|av.avi|strf:1:8:4=2 strh:1:36:4=0|3|these do not fit together
odd_chunk|u8.avi|strf:1:14:2=16 strf:1:12:2=2 strf:1:8:4=22050|3|holds 241 bytes, not whole blocks of 2
CASES
    # What the tool writes from the same files undamaged reads without a word from
    # ffprobe or ffmpeg.
    for input in av.avi u8.avi nv12.avi; do
      name=clean_${input%.avi}
      timeout 60 "$wine_run" "$tool" "$input" picture.png "$name-out.avi" > "$name.log" 2>&1
      rc=$?
      if [ "$rc" -ne 0 ]; then
        # Wine's splitters hand no NV12 on from an AVI: a refusal, with nothing written.
        [ "$input" = nv12.avi ] && [ "$rc" -eq 5 ] && [ ! -e "$name-out.avi" ] && continue
        fail "$name: exit code $rc: $(cat "$name.log")"
        continue
      fi
      probe=$(ffprobe -v error -show_streams "$name-out.avi" 2>&1 > /dev/null)
      decode=$(ffmpeg -v error -i "$name-out.avi" -f null - 2>&1)
      [ -z "$probe$decode" ] || fail "$name: the output read with errors: $probe $decode"
    done
    # Frames too large for the process: refused before the run with their size. A 32-bit
    # tool names the 64-bit one; a 64-bit one has the room and finds the frames short.
    machine=$(perl -e 'open my $f, "<:raw", $ARGV[0] or die; read $f, my $h, 4096;
                       print unpack("v", substr($h, unpack("V", substr($h, 60, 4)) + 4, 2))' "$tool")
    $patch av.avi huge.avi strf:0:4:4=16384 strf:0:8:4=-16384
    ffmpeg -v error -y -f lavfi -i color=c=red:s=5120x2880:r=10:d=0.1 -c:v libx264 \
      -preset ultrafast -pix_fmt yuv420p big.mp4
    timeout 60 "$wine_run" "$tool" huge.avi picture.png huge-out.avi > huge.log 2>&1
    rc=$?
    if [ "$machine" = 332 ]; then
      check_refused huge 5 "frames of 16384x16384 RGB24, 805306368 bytes each, do not fit this process's memory (4 buffers of them are needed); the 64-bit kvsubpic-apply.exe" huge-out.avi
      timeout 60 "$wine_run" "$tool" big.mp4 picture.png big-out.avi > big.log 2>&1
      rc=$?
      check_refused big 5 "frames of 5120x2880 I420 through the system's decoders do not fit a 32-bit process; the 64-bit kvsubpic-apply.exe" big-out.avi
    else
      check_refused huge 3 "holds 384 bytes; a frame of its format holds 805306368" huge-out.avi
    fi
    ;;
  interrupt)
    # Ctrl-C (SIGINT, which Wine hands the program as a console Ctrl-C) in the middle of a
    # run: it stops within a second or so with exit code 130, removes its temporary file
    # and leaves the existing OUTPUT as it was. A temporary file that a killed run left for
    # the same OUTPUT (its process gone) goes too. 30 s of flat 720p: a 22 KB file that
    # takes seconds to run (a gigabyte of output, had it been let run).
    ffmpeg -v error -y -f lavfi -i color=c=0x64503C:s=1280x720:r=25:d=30 -c:v libx264 \
      -preset ultrafast -pix_fmt yuv420p hd.mp4
    # Both engines: the same run loop waits for the end and for Ctrl-C.
    for engine in dshow mf; do
      echo "older" > kept.avi
      touch kept.avi.kvsubpic-999999.tmp
      WINEPREFIX="$prefix" WINEDEBUG=-all WINEDLLOVERRIDES="winealsa.drv=d;mscoree=d;mshtml=d" \
        wine "$tool" hd.mp4 picture.png kept.avi -y --engine $engine > interrupt_$engine.log 2>&1 < /dev/null &
      pid=$!
      running=
      for _ in $(seq 1 600); do
        for f in kept.avi.kvsubpic-*.tmp; do
          [ "$f" != kept.avi.kvsubpic-999999.tmp ] && [ -s "$f" ] && running=yes
        done
        [ -n "$running" ] && break
        kill -0 "$pid" 2> /dev/null || break
        sleep 0.05
      done
      [ -n "$running" ] || fail "interrupt_$engine: the run never started writing: $(cat interrupt_$engine.log)"
      # A terminal's Ctrl-C goes to the program's own process: under a 64-bit prefix Wine
      # runs it as a child of start.exe, whose process is the one started here.
      target=$pid
      for p in $(grep -l -a -F "kept.avi" /proc/[0-9]*/cmdline 2> /dev/null); do
        case "$( { tr '\0' ' ' < "$p"; } 2> /dev/null)" in
          start.exe*) ;;
          *kvsubpic-apply.exe\ hd.mp4\ picture.png\ kept.avi*) target=${p#/proc/}; target=${target%/cmdline} ;;
        esac
      done
      # Wine loses now and then a SIGINT that the kernel hands to one of GStreamer's own
      # threads rather than one of Wine's: press again every half second, as a user would.
      start=$(date +%s%N)
      for n in $(seq 1 400); do
        [ $((n % 10)) -eq 1 ] && kill -INT "$target" 2> /dev/null
        kill -0 "$pid" 2> /dev/null || break
        sleep 0.05
      done
      kill -KILL "$pid" 2> /dev/null && fail "interrupt_$engine: still running 20 s after Ctrl-C"
      wait "$pid"
      rc=$?
      elapsed=$((($(date +%s%N) - start) / 1000000))
      check_refused interrupt_$engine 130 "interrupted; no output kept" kept.avi/x
      [ "$elapsed" -le 3000 ] || fail "interrupt_$engine: took $elapsed ms to stop"
      [ "$(cat kept.avi)" = "older" ] || fail "interrupt_$engine: the existing output was changed"
      rm -f kept.avi
    done
    rm -f hd.mp4
    ;;
  register)
    # --register registers the module beside the tool and creates the filter through COM.
    make_video in.avi bgr24 143c64
    expect want.raw $W 143c64 0:15:0:3:3264c8 0:15:4:7:235096
    apply register in.avi picture.png out.avi --register
    check_output register in.avi out.avi bgr24 want.raw
    grep -q "filter: registered" register.log || fail "register: filter not taken through COM"
    # With --engine mf the transform, which the module registers beside the filter.
    ffmpeg -v error -y -f lavfi -i color=c=0x64503C:s=${W}x${H}:r=10:d=0.3 \
      -c:v libx264 -pix_fmt yuv420p h264.mp4
    apply register_mf h264.mp4 picture.png out_mf.avi --register --engine mf
    [ "$rc" -eq 0 ] || fail "register_mf: exit code $rc: $(cat register_mf.log)"
    grep -q "transform: registered" register_mf.log ||
      fail "register_mf: transform not taken through COM: $(cat register_mf.log)"
    first_frame h264.mp4 yuv420p mf.decoded
    blend_i420 mf.decoded mf.want
    first_frame out_mf.avi yuv420p mf.got
    cmp -s mf.want mf.got || fail "register_mf: first frame differs from ffmpeg's decode blended by the formula"
    "$wine_run" regsvr32 /s /u "$(dirname "$tool")/KVSubPic.ax" > /dev/null 2>&1
    ;;
  *)
    echo "unknown group $group"
    exit 2
    ;;
esac

if [ "$failures" -ne 0 ]; then
  echo "$group: $failures failed"
  exit 1
fi
echo "$group: all passed"
