#!/usr/bin/env bash
# Installs the Debian packages that building, running and testing Vorlet need.
# Idempotent: asks dpkg first and only installs what is missing.
set -euo pipefail

packages=(
  # toolchain
  build-essential cmake ninja-build ccache pkg-config git clang libclang-rt-14-dev
  # framework and the libraries JUCE's Linux build links
  juce-modules-source
  libasound2-dev libfreetype-dev libx11-dev libxrandr-dev libxinerama-dev libxext-dev
  libxcursor-dev libxrender-dev libjpeg62-turbo-dev libpng-dev zlib1g-dev libcurl4-openssl-dev
  libfontconfig1-dev
  # tests
  googletest libgtest-dev libgmock-dev
  # libraries the program uses (sdbus-c++: Bluetooth LE through BlueZ over D-Bus)
  libsdbus-c++-dev
  libsvm-dev libsvm-tools libwebsocketpp-dev libasio-dev libzxing-dev fonts-inter nlohmann-json3-dev
  # the XML reader for every file from outside
  libexpat1-dev
  # the source check that reads the code as clang does (tests/layers/RawCalls.py)
  python3-clang-14
  # font checks of the embedded typeface (fc-query)
  fontconfig
  # test peers and tools (a private D-Bus with a fake Bluetooth service in Python among them)
  dbus-daemon python3-dbus python3-gi
  liblo-tools socat xvfb xauth imagemagick xdotool libxml2-utils jq zip unzip espeak-ng python3 tzdata
  # runs the report pages' chart scripts against a recording stand-in
  nodejs
  # Intel HEX tools that check the boot-loader engine's files (binutils brings objcopy),
  # and addr2line, which names the functions in crash reports
  srecord binutils
  # QR codes made and read back independently of the program's own detector
  qrencode zbar-tools
  # opening files, folders and web pages with the desktop's default applications
  xdg-utils
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg -s "$p" >/dev/null 2>&1; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

echo "Installing: ${missing[*]}"
if [ "$(id -u)" -ne 0 ]; then SUDO=sudo; else SUDO=; fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
