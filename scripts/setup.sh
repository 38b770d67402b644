#!/usr/bin/env bash
# Installs the Debian packages the suite needs (idempotent, non-interactive), then
# configures and builds into ./build (or $BUILD_DIR).
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$here/build}
build_type=${BUILD_TYPE:-RelWithDebInfo}

packages=(
  cmake ninja-build g++ pkg-config ccache
  libgtest-dev libgmock-dev libbenchmark-dev
  qt6-base-dev qt6-base-dev-tools libqt6opengl6-dev qt6-declarative-dev qt6-svg-dev
  libqcustomplot-dev libopencv-dev libtiff-dev rapidjson-dev libeigen3-dev
  libpugixml-dev libcrypto++-dev libboost-filesystem-dev libcurl4-openssl-dev
  libspdlog-dev libfmt-dev libzip-dev zlib1g-dev libaravis-dev libusb-1.0-0-dev aravis-tools
  xvfb xauth iproute2 util-linux openssl python3 x11-utils libx11-dev openbox xdotool
  clang libclang-rt-dev clang-format
  qml6-module-qtquick qml6-module-qtquick-window qml6-module-qtquick-controls
  qml6-module-qt5compat-graphicaleffects qml6-module-qtqml-workerscript
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  sudo_cmd=()
  [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
  echo "setup: installing ${missing[*]}"
  "${sudo_cmd[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

launcher=()
command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE="$build_type" "${launcher[@]}" ${CMAKE_EXTRA_ARGS:-}
cmake --build "$build" --parallel "${JOBS:-$(nproc)}"
