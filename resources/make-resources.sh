#!/usr/bin/env bash
# Draws the icon and the cell-frame picture that torvimo.exe carries as resources
# (see src/platform/windows/torvimo.rc).
# Run it again after changing a picture here, and commit the script and its outputs.
# Needs ImageMagick (the real /usr/bin/convert) and the IPAGothic font (fonts-ipafont-gothic).
set -euo pipefail
cd "$(dirname "$0")"
convert=/usr/bin/convert
font=/usr/share/fonts/opentype/ipafont-gothic/ipag.ttf
green='rgb(192,255,192)'   # the forms' light green, &H00C0FFC0&

# Icon: a green sheet with a grid and a dark arrow into one cell, at 32 and 16 pixels.
"$convert" -size 32x32 xc:none \
  -fill "$green" -stroke 'rgb(0,128,0)' -strokewidth 2 -draw 'rectangle 2,2 29,29' \
  -stroke 'rgb(0,128,0)' -strokewidth 1 \
  -draw 'line 2,11 29,11' -draw 'line 2,20 29,20' -draw 'line 11,2 11,29' -draw 'line 20,2 20,29' \
  -fill 'rgb(255,255,0)' -draw 'rectangle 12,12 19,19' \
  -stroke 'rgb(0,0,160)' -strokewidth 3 -draw 'line 26,26 17,17' \
  -define icon:auto-resize=32,16 torvimo.ico

# The cell-frame button's picture: the word セル枠 in a green frame, 38 x 14.
"$convert" -size 38x14 xc:"$green" \
  -fill none -stroke 'rgb(0,160,0)' -strokewidth 1 -draw 'rectangle 0,0 37,13' \
  -stroke none -fill black -font "$font" -pointsize 9 -gravity center -annotate +0+0 'セル枠' \
  -type truecolor BMP3:cellframe.bmp

# The slider labels (slider_labels.bmp) and the usage sheet (help.bmp) have scripts of
# their own: make_slider_labels.sh and make_help_image.sh.
