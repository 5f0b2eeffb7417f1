# kv_make_test_avi(<target> <output> PIX_FMT <fmt> SIZE <WxH> FRAMES <n> [COLOR <colour>])
# An uncompressed AVI of one solid colour, 10 frames a second, made with ffmpeg at build
# time (pix_fmt bgr24, bgra or yuyv422). <target> builds it; make tests depend on it.
# Other test folders include this file; it does not depend on where it is included from.
function(kv_make_test_avi target output)
  cmake_parse_arguments(A "" "PIX_FMT;SIZE;FRAMES;COLOR" "" ${ARGN})
  if(NOT A_COLOR)
    set(A_COLOR red)
  endif()
  find_program(KV_FFMPEG ffmpeg REQUIRED)
  add_custom_command(OUTPUT ${output}
    COMMAND ${KV_FFMPEG} -y -loglevel error -f lavfi -i color=c=${A_COLOR}:s=${A_SIZE}:r=10,format=${A_PIX_FMT}
            -frames:v ${A_FRAMES} -c:v rawvideo -pix_fmt ${A_PIX_FMT} ${output}
    VERBATIM)
  add_custom_target(${target} ALL DEPENDS ${output})
endfunction()
