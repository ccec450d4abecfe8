#!/usr/bin/env bash
# Builds torvimo.exe and starts it under Wine, in a prefix of its own (build/wine-prefix)
# and from a folder of its own (build/run, where its settings file is kept).
# Wine has no Excel: the prefix gets the tests' stand-in EXCEL.EXE as "Excel.Application",
# so that Torvimo's workbooks open and fill. On your display ($DISPLAY) it runs until you
# close it. Without a display it plays a short session on a virtual one (a name typed,
# start pressed, a few copies made from the Linux side), saves a screenshot, says where,
# and stops.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/wine-env.sh

bash scripts/install-deps.sh
cmake --preset windows >/dev/null
cmake --build --preset windows -j "${TORVIMO_JOBS:-$(nproc)}" \
  --target torvimo standin_excel torvimo_play_session

mkdir -p build/run
cp build/windows/src/platform/windows/torvimo.exe build/run/torvimo.exe
standin="$PWD/build/windows/tests/standin_excel/EXCEL.EXE"
session="$PWD/build/windows/tests/end_to_end/torvimo_play_session.exe"
prefix="$PWD/build/wine-prefix"

# Registers the stand-in unless a real Excel is installed in the prefix (never, under
# Wine; a registration of the stand-in from an earlier run is renewed).
register_standin() {
  local server
  server=$(wine reg query 'HKCR\Excel.Application\CLSID' /ve 2>/dev/null | tr -d '\r' |
             awk '/REG_SZ/ {print $NF}') || true
  if [ -n "$server" ]; then
    local path
    path=$(wine reg query "HKCR\\CLSID\\$server\\LocalServer32" /ve 2>/dev/null | tr -d '\r' |
             awk -F'REG_SZ' '/REG_SZ/ {print $2}' | sed 's/^ *//') || true
    case "$path" in
      *standin_excel*|"") ;;
      *) echo "Excel is installed in this Wine prefix: $path"; return 0 ;;
    esac
  fi
  wine "$standin" /regserver </dev/null >/dev/null 2>&1
  echo "No Microsoft Excel here: registered the tests' stand-in Excel (tests/standin_excel) in $prefix."
}

if [ -n "${DISPLAY:-}" ]; then
  wine_prefix "$prefix"
  register_standin
  cat <<'EOF'
Torvimo starts now. To try it:
  1. type a workbook name (for instance book) in the box beside ファイル名;
  2. press the green button "ファイル名  開く": book.xlsx is made on the prefix's Desktop
     and opens in the stand-in Excel's window;
  3. copy text anywhere (a word, 1,234,567, \12,800): each copy lands in the next cell.
Press the yellow button again to stop; close Torvimo's window to end.
EOF
  cd build/run
  exec wine torvimo.exe
fi

shot="$PWD/build/torvimo-screenshot.png"
cleanup() {
  wineserver -k 2>/dev/null || true
  stop_xvfb
}
trap cleanup EXIT
start_xvfb
# A Wine virtual desktop: without a window manager it draws the windows' frames.
wine_prefix "$prefix" 1100x520
start_wine_services
register_standin

# Torvimo to the right of the stand-in Excel's window, three cells per row, "数値".
printf '826,30,3,2,1\r\n' > build/run/Torvimo.dat
book="torvimo-run-$(date +%H%M%S)"
rm -f "$prefix"/drive_c/users/*/Desktop/torvimo-run-*.xlsx
(cd build/run && exec wine "$session" 'Z:'"$(pwd -P | tr / '\\')" "$book" \
  </dev/null >"$PWD/../session.log" 2>&1) || {
  echo "The session did not start pasting:" >&2
  cat build/session.log >&2
  exit 1
}
grep -v '^文字をコピーすると' build/session.log || true
copy() {
  printf '%s' "$1" | xclip -selection clipboard -i
  sleep "${TORVIMO_COPY_PAUSE:-1.5}"
}
# The yen sign as Japanese Windows types it is the backslash.
for text in 'りんご' '12,345' '\12,800' 'みかん' '2,000.5' '\980'; do
  copy "$text"
done
sleep 1
import -window root -crop 1100x520+0+0 +repage "$shot"
echo "Played a session: $book.xlsx made on the prefix's Desktop and filled from six copies."
echo "Screenshot of Torvimo beside the filled sheet: $shot"
