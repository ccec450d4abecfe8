# Sourced by windows-tests.sh and run.sh: a Wine prefix of Torvimo's own and a virtual
# X display. Functions only; the caller sets `set -euo pipefail` and its EXIT trap.

# wine_prefix DIR [WxH]: makes (or reuses) a prefix in DIR: Windows 10, the Japanese
# font link, and Desktop/Documents/Downloads as folders of the prefix instead of links
# to the Linux home folder. With WxH, windows live on a Wine virtual desktop of that
# size: without a window manager (Xvfb) it draws their frames, and hiding a window does
# not wait for a window manager that never answers.
wine_prefix() {
  japanese_locale
  export WINEPREFIX="$1"
  local desktop="${2:-}"
  export WINEDEBUG=-all
  export WINEARCH=win64
  # No Mono or Gecko installer dialogues on a new prefix.
  export WINEDLLOVERRIDES="mscoree=;mshtml="
  if [ ! -f "$WINEPREFIX/.torvimo-ready" ]; then
    mkdir -p "$WINEPREFIX"
    wineboot -i >/dev/null 2>&1
    wine reg add 'HKCU\Software\Wine' /v Version /t REG_SZ /d win10 /f >/dev/null 2>&1
    wine reg add 'HKLM\Software\Microsoft\Windows NT\CurrentVersion\FontLink\SystemLink' \
      /v Tahoma /t REG_MULTI_SZ /d 'ipag.ttf,IPAGothic' /f >/dev/null 2>&1
    # Windows' Japanese fonts by their IPA likenesses: the proportional one for the
    # proportional ＭＳ Ｐゴシック, or captions come out too wide.
    local pair
    for pair in 'ＭＳ Ｐゴシック=IPAPGothic' 'ＭＳ ゴシック=IPAGothic' 'MS PGothic=IPAPGothic' \
                'MS Gothic=IPAGothic' 'MS UI Gothic=IPAPGothic'; do
      wine reg add 'HKCU\Software\Wine\Fonts\Replacements' /v "${pair%%=*}" \
        /t REG_SZ /d "${pair#*=}" /f >/dev/null 2>&1
    done
    wineserver -w
    local d
    for d in "$WINEPREFIX"/drive_c/users/*/Desktop "$WINEPREFIX"/drive_c/users/*/Documents \
             "$WINEPREFIX"/drive_c/users/*/Downloads "$WINEPREFIX"/drive_c/users/*/Pictures \
             "$WINEPREFIX"/drive_c/users/*/Music "$WINEPREFIX"/drive_c/users/*/Videos; do
      if [ -L "$d" ]; then rm -f "$d"; mkdir -p "$d"; fi
    done
    touch "$WINEPREFIX/.torvimo-ready"
  fi
  if [ -n "$desktop" ]; then
    wine reg add 'HKCU\Software\Wine\Explorer' /v Desktop /t REG_SZ /d Default /f >/dev/null 2>&1
    wine reg add 'HKCU\Software\Wine\Explorer\Desktops' /v Default /t REG_SZ /d "$desktop" /f \
      >/dev/null 2>&1
  else
    wine reg delete 'HKCU\Software\Wine\Explorer' /v Desktop /f >/dev/null 2>&1 || true
  fi
  # Until the prefix's processes have ended, so that the desktop starts afresh with these
  # settings (and a persistent wineserver can be started next).
  wineserver -w
}

# japanese_locale: Wine takes its ANSI code page from the Unix locale; Torvimo's users run
# Japanese Windows (code page 932: GetWindowTextA, CF_TEXT), so Wine runs in ja_JP.UTF-8.
japanese_locale() {
  if ! locale -a 2>/dev/null | grep -qix 'ja_JP\.utf-\?8'; then
    echo "the ja_JP.UTF-8 locale is missing: run scripts/install-deps.sh as root" >&2
    return 1
  fi
  export LANG=ja_JP.UTF-8 LC_ALL=ja_JP.UTF-8
  unset LANGUAGE
}

# start_wine_services: starts the prefix's background processes (services, the desktop)
# with no terminal or pipe of ours: started by a test instead, they would inherit its
# output pipe and keep CTest waiting for it to close.
start_wine_services() {
  wine wineboot </dev/null >/dev/null 2>&1
}

# start_xvfb: starts Xvfb on a free display, exports DISPLAY and XVFB_PID.
start_xvfb() {
  local n
  for n in $(seq 90 140); do
    [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ] && continue
    Xvfb ":$n" -screen 0 1920x1080x24 -nolisten tcp >/dev/null 2>&1 &
    XVFB_PID=$!
    local i
    for i in $(seq 1 50); do
      if [ -e "/tmp/.X11-unix/X$n" ]; then
        export DISPLAY=":$n" XVFB_PID
        return 0
      fi
      kill -0 "$XVFB_PID" 2>/dev/null || break
      sleep 0.1
    done
    kill "$XVFB_PID" 2>/dev/null || true
  done
  echo "could not start Xvfb" >&2
  return 1
}

stop_xvfb() {
  if [ -n "${XVFB_PID:-}" ]; then
    kill "$XVFB_PID" 2>/dev/null || true
    wait "$XVFB_PID" 2>/dev/null || true
    XVFB_PID=
  fi
}
