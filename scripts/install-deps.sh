#!/usr/bin/env bash
# Installs what building and testing Torvimo needs on a Debian machine.
set -euo pipefail

packages=(
  cmake g++ make libgtest-dev libbenchmark-dev
  g++-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64
  wine wine64 fonts-wine xvfb xauth x11-utils xclip imagemagick fonts-ipafont-gothic locales
)

# The Windows-side tests run Wine in the Japanese locale (ANSI code page 932, as on the
# users' Japanese Windows); Debian generates only the locales named in /etc/locale.gen.
ensure_japanese_locale() {
  locale -a 2>/dev/null | grep -qix 'ja_JP\.utf-\?8' && return 0
  if [ "$(id -u)" -ne 0 ]; then
    echo "Torvimo's Wine tests need the ja_JP.UTF-8 locale; as root run scripts/install-deps.sh" >&2
    exit 1
  fi
  sed -i 's/^# *\(ja_JP\.UTF-8 UTF-8\)/\1/' /etc/locale.gen
  grep -qx 'ja_JP.UTF-8 UTF-8' /etc/locale.gen || echo 'ja_JP.UTF-8 UTF-8' >> /etc/locale.gen
  locale-gen >/dev/null
}

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -eq 0 ]; then
  ensure_japanese_locale
  exit 0
fi

if [ "$(id -u)" -ne 0 ]; then
  echo "Torvimo needs these Debian packages: ${missing[*]}" >&2
  echo "Install them as root: apt-get install ${missing[*]}" >&2
  exit 1
fi
export DEBIAN_FRONTEND=noninteractive
apt-get update -q
apt-get install -y -q --no-install-recommends "${missing[@]}"
ensure_japanese_locale
