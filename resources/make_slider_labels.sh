#!/bin/sh
# Draws the labels above the read-aloud window's two sliders: resources/slider_labels.bmp,
# 186 x 15 pixels on the window's green. Rate slider (pixels 0-89): 遅く 速度 早く;
# volume slider (pixels 94-183): 小 音量 大.
# Needs ImageMagick's convert and the IPAGothic font (Debian: imagemagick,
# fonts-ipafont-gothic). Run from anywhere; writes next to this script.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
font=/usr/share/fonts/opentype/ipafont-gothic/ipag.ttf
out="$here/slider_labels.bmp"

convert -size 186x15 xc:'#C0FFC0' -font "$font" -fill black -pointsize 11 \
  -annotate +1+12 '遅く' -annotate +34+12 '速度' -annotate +67+12 '早く' \
  -annotate +95+12 '小' -annotate +128+12 '音量' -annotate +172+12 '大' \
  -type TrueColor -define bmp:format=bmp3 "BMP3:$out"
echo "wrote $out"
