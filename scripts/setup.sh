#!/usr/bin/env bash
# Installs every Debian package that building, testing and running Tolvek needs.
# Only what is missing is installed; safe to run again.
set -euo pipefail
PKGS=(
  build-essential cmake ninja-build pkg-config git
  qt6-base-dev qt6-base-dev-tools qt6-multimedia-dev qt6-svg-dev libqt6svg6
  qt6-qpa-plugins libgl-dev
  gstreamer1.0-plugins-base gstreamer1.0-plugins-good gstreamer1.0-libav
  libsqlite3-dev sqlite3 zlib1g-dev libcurl4-openssl-dev
  libxlsxwriter-dev libminizip-dev libpugixml-dev libexpat1-dev libsodium-dev
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  clang libclang-rt-14-dev
  gettext tzdata
  fonts-wqy-microhei fontconfig
  python3 python3-pyftpdlib python3-openpyxl
  xvfb xauth x11-utils imagemagick curl
  pulseaudio pulseaudio-utils qt6-translations-l10n
  stress-ng ccache
)
missing=()
for p in "${PKGS[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  SUDO=""; [ "$(id -u)" -eq 0 ] || SUDO="sudo"
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -qq
  $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
