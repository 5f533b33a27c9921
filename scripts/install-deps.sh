#!/usr/bin/env bash
# Installs the Debian 12 packages Quillon builds, tests and runs with. Safe to run again: only what is
# missing is installed. Needs root or sudo when something is missing.
set -euo pipefail

packages=(
  # toolchain
  build-essential cmake ninja-build ccache pkg-config git
  # Qt 5
  qtbase5-dev libqt5svg5-dev libqt5opengl5-dev qttools5-dev qttools5-dev-tools
  # VTK 9 with its Qt support
  libvtk9-dev libvtk9-qt-dev
  # Boost
  libboost-log-dev libboost-filesystem-dev libboost-program-options-dev libboost-locale-dev
  libboost-stacktrace-dev libboost-regex-dev libboost-thread-dev libboost-date-time-dev
  # plots, images, FFT, geometry
  libqcustomplot-dev libtiff-dev libdeflate-dev zlib1g-dev libkissfft-dev libglm-dev
  # physical data the resources generator reads
  libxrl-dev
  # the user manual and quick-start guide, typeset into PDF at build time
  groff
  # tests and benchmarks
  libgtest-dev libgmock-dev libbenchmark-dev
  # headless GUI tests
  xvfb xauth libgl1-mesa-dri fonts-dejavu-core
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  echo "All build dependencies are installed."
  exit 0
fi

echo "Installing: ${missing[*]}"
sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then
  command -v sudo >/dev/null || { echo "Need root or sudo to install: ${missing[*]}" >&2; exit 1; }
  sudo_cmd=(sudo)
fi
export DEBIAN_FRONTEND=noninteractive
"${sudo_cmd[@]}" apt-get update -q
"${sudo_cmd[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
