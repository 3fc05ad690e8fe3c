#!/usr/bin/env bash
# Installs every Debian 12 package the suite needs to build, run and test.
# Idempotent: packages already present are left alone, and apt's lists are
# refreshed only when something is missing.
set -euo pipefail

PACKAGES=(
  build-essential cmake ninja-build ccache pkg-config git clang-format
  # lld links the many test programs in a third of the GNU linker's time
  lld
  # clang with its libFuzzer runtime, for the fuzz targets (scripts/fuzz.sh)
  clang libclang-rt-14-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  qt6-base-dev qt6-base-dev-tools libqt6sql6-sqlite libqt6sql6-psql
  qt6-serialport-dev libgl-dev libx11-dev
  libsodium-dev libxlsxwriter-dev qtkeychain-qt6-dev
  # zlib: the tests read the .xlsx workbooks back
  zlib1g-dev
  sqlite3 libsqlite3-dev libpq-dev postgresql postgresql-client
  libgstreamer1.0-dev libgstreamer-plugins-base1.0-dev libavcodec-dev
  gstreamer1.0-plugins-base gstreamer1.0-plugins-good gstreamer1.0-libav
  gstreamer1.0-tools gstreamer1.0-x gstreamer1.0-alsa gstreamer1.0-gl
  libasound2-dev
  fonts-dejavu fonts-dseg
  # the programs the tests run (scripts/test-tools.txt); util-linux and
  # libc-bin come with every Debian system, procps not with a minimal one
  xvfb xauth x11-utils ffmpeg poppler-utils iproute2 procps util-linux libc-bin
  # desktop-file-validate, for the installed desktop entries
  desktop-file-utils
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -q
$SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"
