#!/usr/bin/env bash
# Configures and builds one configuration: "linux" (native) or "windows" (mingw-w64 cross build).
set -euo pipefail
cd "$(dirname "$0")/.."
config="${1:-linux}"
jobs="$(nproc)"
case "$config" in
  linux)
    cmake -S . -B build/linux -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELORIN_WERROR=ON
    ;;
  windows)
    cmake -S . -B build/windows -G Ninja -DCMAKE_BUILD_TYPE=Release -DVELORIN_WERROR=ON \
      -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-mingw64.cmake
    ;;
  *)
    echo "usage: $0 linux|windows" >&2
    exit 2
    ;;
esac
cmake --build "build/$config" -j "$jobs" "${@:2}"
