#!/bin/sh
# ffprobe and ffmpeg read the files avi_writer_test wrote: writer_av.avi holds ten 64x32
# RGB24 frames at 25 a second, frame i every byte 0x10 + i, spread over RIFFs of 16 KiB
# (OpenDML), and 8 kHz mono 16-bit PCM, 640 bytes (40 ms) a frame, every byte 0x60 + i.
# usage: avi_writer_ffprobe.sh DIR
set -u
cd "$1" || exit 2
failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

file=writer_av.avi
video=$(ffprobe -v error -count_frames -select_streams v:0 \
  -show_entries stream=codec_name,width,height,pix_fmt,r_frame_rate,nb_read_frames -of csv=p=0 "$file")
[ "$video" = "rawvideo,64,32,bgr24,25/1,10" ] || fail "video stream: '$video'"
audio=$(ffprobe -v error -count_packets -select_streams a:0 \
  -show_entries stream=codec_name,sample_rate,channels -of csv=p=0 "$file")
[ "$audio" = "pcm_s16le,8000,1" ] || fail "audio stream: '$audio'"
# 10 x 640 bytes of 2-byte samples: 3200 samples, 0.4 s at 8 kHz, as long as the ten frames.
samples=$(ffprobe -v error -select_streams a:0 -show_entries stream=nb_frames -of csv=p=0 "$file")
[ "$samples" = "3200" ] || fail "audio samples: '$samples'"
duration=$(ffprobe -v error -show_entries format=duration -of csv=p=0 "$file")
[ "$duration" = "0.400000" ] || fail "duration: '$duration'"

# Every byte as written, in order.
ffmpeg -v error -y -i "$file" -map 0:v -f rawvideo -pix_fmt bgr24 got_video.raw
perl -e 'print chr(0x10 + $_) x 6144 for 0 .. 9' > want_video.raw
cmp -s got_video.raw want_video.raw || fail "video bytes differ"
ffmpeg -v error -y -i "$file" -map 0:a -f s16le -c:a pcm_s16le got_audio.raw
perl -e 'print chr(0x60 + $_) x 640 for 0 .. 9' > want_audio.raw
cmp -s got_audio.raw want_audio.raw || fail "audio bytes differ"

# The file rewritten by a second run holds that run's three frames only.
rerun=$(ffprobe -v error -count_frames -select_streams v:0 -show_entries stream=nb_read_frames \
  -of csv=p=0 writer_rerun.avi)
[ "$rerun" = "3" ] || fail "rerun: $rerun frames"

# 64x32 frames with a 16:9 picture (writer_aspect.avi): pixels of 8:9.
aspect=$(ffprobe -v error -select_streams v:0 \
  -show_entries stream=width,height,sample_aspect_ratio,display_aspect_ratio -of csv=p=0 \
  writer_aspect.avi)
[ "$aspect" = "64,32,8:9,16:9" ] || fail "aspect: '$aspect'"
# Interleaved (writer_interleaved.avi): every written file reads without an error.
for f in writer_av.avi writer_interleaved.avi writer_aspect.avi; do
  errors=$(ffmpeg -v error -i "$f" -f null - 2>&1)
  [ -z "$errors" ] || fail "$f: ffmpeg reports: $errors"
done

if [ "$failures" -ne 0 ]; then
  echo "$failures failed"
  exit 1
fi
echo "all passed"
