#!/usr/bin/env bash
# Installs the Debian packages that building and testing need, plus any package
# named on the command line (as root, or through sudo). Installed ones are skipped.
# The OpenGL device needs EGL and Mesa's drivers (llvmpipe under SDL's offscreen driver).
# Xvfb is the X server the program's process tests start it on; they close the program's
# window through the X library (libx11-dev) and let SDL pick its own audio driver, which
# without a sound server is ALSA (libasound2).
# xdotool presses keys through the X server's XTEST extension for the process test that
# plays the program from boot to quit, and twm gives that X server a window manager, without
# which the program's window never gains focus.
# clang and its runtime libraries (libFuzzer, the sanitizers) build the fuzz targets.
set -euo pipefail
PKGS=(build-essential cmake ninja-build ccache pkg-config
      libsdl2-dev libgtest-dev libgmock-dev libbenchmark-dev
      libavformat-dev libavcodec-dev libswscale-dev libavutil-dev
      libegl1 libegl-mesa0 libgl1-mesa-dri xvfb libx11-dev libasound2 xdotool twm clang libclang-rt-14-dev "$@")
missing=()
for p in "${PKGS[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  SUDO=""; [ "$(id -u)" -ne 0 ] && SUDO=sudo
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq "${missing[@]}"
fi
