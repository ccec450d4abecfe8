#!/bin/sh
# Draws the help window's usage sheet: resources/help.bmp, 538 x 826, 24-bit.
# Needs ImageMagick's convert and the IPAGothic font (Debian: imagemagick,
# fonts-ipafont-gothic). Run from anywhere; writes next to this script.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
font=/usr/share/fonts/opentype/ipafont-gothic/ipag.ttf
out="$here/help.bmp"

# Each -annotate line: x, y (baseline) and text.
convert -size 538x826 xc:'#F4FFF4' -font "$font" \
  -fill '#C0FFC0' -draw 'rectangle 0,0 537,44' \
  -fill '#1E6B1E' -pointsize 22 -annotate +14+30 'Torvimo の使い方' \
  -fill '#555555' -pointsize 12 -annotate +300+30 'コピーするだけで Excel に表を作成' \
  -stroke '#1E6B1E' -strokewidth 2 -draw 'line 0,45 537,45' -stroke none \
  \
  -fill '#1E6B1E' -pointsize 17 -annotate +14+74 '■ 参考例' \
  -fill black -pointsize 13 \
  -annotate +24+98  '① 列数の欄に「3」、ファイル名の欄に「売上」と入力' \
  -annotate +24+118 '② [ファイル名 開く] を押す → デスクトップの売上.xlsx が' \
  -annotate +44+136 '開きます (無ければ新しく作成されます)' \
  -annotate +24+156 '③ 他のソフトで「日付」「品名」「金額」を順にコピー' \
  -annotate +24+176 '→ コピーのたびにアクティブセルへ貼り付き、右へ進み、' \
  -annotate +44+194 '3列ごとに次の行の先頭へ戻ります' \
  -fill white -stroke '#808080' -strokewidth 1 \
  -draw 'rectangle 60,206 470,290' \
  -fill '#E0E0E0' -draw 'rectangle 60,206 470,226' -draw 'rectangle 60,206 90,290' \
  -draw 'line 200,206 200,290' -draw 'line 330,206 330,290' \
  -draw 'line 60,248 470,248' -draw 'line 60,269 470,269' -stroke none \
  -fill black -pointsize 12 \
  -annotate +130+221 'A' -annotate +260+221 'B' -annotate +395+221 'C' \
  -annotate +71+243 '1' -annotate +71+264 '2' -annotate +71+285 '3' \
  -annotate +100+243 '4月1日' -annotate +210+243 'りんご' -annotate +410+243 '1,200' \
  -annotate +100+264 '4月2日' -annotate +210+264 'みかん' -annotate +422+264 '800' \
  -fill '#D00000' -annotate +100+285 '▲ 次はここ' \
  \
  -fill '#1E6B1E' -pointsize 17 -annotate +14+322 '■ 各機能の説明' \
  -fill black -pointsize 13 \
  -annotate +24+346 '[数字] 列 … 1行に並べるセルの数 (1〜9 の数字のみ)' \
  -annotate +24+366 'ファイル名 … デスクトップのブック名 (拡張子なしは .xlsx)' \
  -annotate +24+386 '右上の □ … チェックで画面を最前面に表示' \
  -annotate +24+406 '[使い方] … この説明を開く / 閉じる' \
  -annotate +24+426 '中央の欄 … 案内やエラーを表示 (赤字はエラー)' \
  -annotate +24+446 '[セル枠] … 貼り付け先のセル位置を表示' \
  -annotate +24+466 '□ 読上 … コピーした文字を読み上げ (速度・音量を調整可)' \
  -annotate +24+486 '水色の □ … A〜E 列の幅を数値に合わせて自動調整' \
  -annotate +24+506 '[ファイル名 開く] … ブックを開いて貼り付けを開始' \
  -annotate +44+524 '[貼り付け 開始] の表示中にもう一度押すと停止' \
  -annotate +24+544 '整数 / 数値 / 画像 / 画像□ … 貼り付け方 (クリックで切替)' \
  -fill '#333333' -pointsize 12 \
  -annotate +44+563 '整数 : 小数点以下を四捨五入し、カンマなしで表示' \
  -annotate +44+580 '数値 : 数値データとして桁区切り・小数も表示' \
  -annotate +44+597 '画像 : 画像を元のサイズのまま貼り付け' \
  -annotate +44+614 '画像□ : 画像をセルの大きさに合わせて縮小' \
  \
  -fill '#1E6B1E' -pointsize 17 -annotate +14+648 '■ 注意点' \
  -fill black -pointsize 13 \
  -annotate +24+672 '・Excel を起動し、画面に表示しておいてください' \
  -annotate +24+692 '・ブックはデスクトップに作成・保存されます' \
  -annotate +24+712 '・拡張子は xlsx / xlsm / xlsb / xls のみ使えます' \
  -annotate +24+732 '・貼り付け中は Excel で別の操作をしないでください' \
  -annotate +24+752 '・列数やファイル名の欄をクリックすると貼り付けは止まります' \
  -annotate +24+772 '・赤字のエラーが出たら、表示に従って再起動してください' \
  -annotate +24+792 '・Windows 10 / 11 専用です' \
  -stroke '#1E6B1E' -strokewidth 2 -fill none -draw 'rectangle 1,1 536,824' -stroke none \
  -type TrueColor -define bmp:format=bmp3 "BMP3:$out"
echo "wrote $out"
