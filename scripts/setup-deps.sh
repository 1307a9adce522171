#!/usr/bin/env bash
# Installs everything the native build, the Windows cross build and the tests need,
# from Debian's packages only. Safe to run again; skips apt when nothing is missing.
set -euo pipefail

PACKAGES=(
  build-essential cmake ninja-build pkg-config git ca-certificates
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  nlohmann-json3-dev libcpp-httplib-dev zlib1g-dev
  libbrotli-dev brotli
  zlib1g-dev libz-mingw-w64-dev gzip
  libgtk-3-dev libwebkit2gtk-4.1-dev libayatana-appindicator3-dev
  libx11-dev libxrandr-dev libxtst-dev libxext-dev libxi-dev libxdamage-dev libxfixes-dev
  libglib2.0-dev libpulse-dev libcurl4-openssl-dev libidn2-dev
  libarchive-dev libssl-dev pulseaudio libz-mingw-w64-dev
  g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64 mingw-w64-tools
  wine64
  xvfb xauth x11-utils xdotool imagemagick trayer
  libjpeg62-turbo-dev libjpeg-turbo-progs nasm dpkg-dev
  xterm openbox
  chromium
  clang libclang-rt-14-dev
  at-spi2-core libatspi2.0-dev dbus-x11
  locales
  unicode-data python3
  openbox xfwm4 xcompmgr fluxbox
)
# Node.js may already come with its own npm; Debian's npm conflicts with that build.
command -v npm >/dev/null 2>&1 || PACKAGES+=(nodejs npm)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ "${#missing[@]}" -gt 0 ]; then
  SUDO=""
  [ "$(id -u)" -eq 0 ] || SUDO="sudo"
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -q
  $SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

# ---- The French locale: both test suites run a second time under fr_FR.UTF-8, so that
# the French texts are compared too (wine takes the Windows user language from it).
if ! locale -a 2>/dev/null | grep -qiE '^fr_FR\.utf-?8$'; then
  SUDO=""
  [ "$(id -u)" -eq 0 ] || SUDO="sudo"
  $SUDO localedef -i fr_FR -f UTF-8 fr_FR.UTF-8
fi

# Source packages come from the same archives as the binary ones.
enable_source_packages() {
  if ! grep -rqs '^Types:.*deb-src' /etc/apt/sources.list.d/ && ! grep -qs '^deb-src' /etc/apt/sources.list; then
    if [ -f /etc/apt/sources.list.d/debian.sources ]; then
      sed 's/^Types: deb$/Types: deb-src/' /etc/apt/sources.list.d/debian.sources |
        $SUDO tee /etc/apt/sources.list.d/velorin-deb-src.sources >/dev/null
    else
      sed -n 's/^deb /deb-src /p' /etc/apt/sources.list | $SUDO tee /etc/apt/sources.list.d/velorin-deb-src.list >/dev/null
    fi
    $SUDO apt-get update -q
  fi
}

# ---- JPEG encoder for the Windows build: Debian has no mingw-w64 build of libjpeg-turbo,
# so the same release that the native build links is built from Debian's source package
# for the cross target (static, with its SIMD code) into a folder of its own.
MINGW_JPEG="${VELORIN_MINGW_JPEG:-/opt/velorin-deps/mingw64-libjpeg-turbo}"
JPEG_VERSION="$(dpkg-query -W -f='${Version}' libjpeg62-turbo-dev)"
if [ "$(cat "$MINGW_JPEG/version" 2>/dev/null)" != "$JPEG_VERSION" ]; then
  SUDO=""
  [ "$(id -u)" -eq 0 ] || SUDO="sudo"
  enable_source_packages
  work="$(mktemp -d)"
  trap 'rm -rf "$work"' EXIT
  (cd "$work" && apt-get source -q "libjpeg-turbo=${JPEG_VERSION}" >/dev/null)
  src="$(find "$work" -maxdepth 1 -type d -name 'libjpeg-turbo-*' | head -n 1)"
  cmake -S "$src" -B "$work/build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_SYSTEM_NAME=Windows -DCMAKE_SYSTEM_PROCESSOR=x86_64 \
    -DCMAKE_C_COMPILER=x86_64-w64-mingw32-gcc-posix -DCMAKE_RC_COMPILER=x86_64-w64-mingw32-windres \
    -DCMAKE_INSTALL_PREFIX="$MINGW_JPEG" -DENABLE_SHARED=OFF -DENABLE_STATIC=ON -DWITH_TURBOJPEG=OFF -DWITH_SIMD=ON >/dev/null
  cmake --build "$work/build" --target jpeg-static >/dev/null
  $SUDO mkdir -p "$MINGW_JPEG/include" "$MINGW_JPEG/lib"
  $SUDO cp "$src/jpeglib.h" "$src/jmorecfg.h" "$src/jerror.h" "$work/build/jconfig.h" "$MINGW_JPEG/include/"
  $SUDO cp "$work/build/libjpeg.a" "$MINGW_JPEG/lib/"
  echo "$JPEG_VERSION" | $SUDO tee "$MINGW_JPEG/version" >/dev/null
fi

# ---- Brotli decoder for the Windows build: the built-in pages are stored Brotli-compressed
# and Debian has no mingw-w64 build of the library, so the decoder's C sources (common and
# dec, nothing of the encoder) of Debian's source package, with Debian's patches, are
# compiled for the cross target into a static library of their own. The release that the
# native build links is taken; when its source is not on the mirror (a security update's
# sometimes is not), the stable suite's is.
MINGW_BROTLI="${VELORIN_MINGW_BROTLI:-/opt/velorin-deps/mingw64-brotli}"
BROTLI_VERSION="$(dpkg-query -W -f='${Version}' libbrotli-dev)"
if [ ! -f "$MINGW_BROTLI/lib/libbrotlidec.a" ] || [ "$(cat "$MINGW_BROTLI/wanted" 2>/dev/null)" != "$BROTLI_VERSION" ]; then
  SUDO=""
  [ "$(id -u)" -eq 0 ] || SUDO="sudo"
  enable_source_packages
  brotli_work="$(mktemp -d)"
  trap 'rm -rf "${work:-}" "$brotli_work"' EXIT
  # shellcheck disable=SC1091
  suite="$(. /etc/os-release && echo "${VERSION_CODENAME:-stable}")"
  (cd "$brotli_work" && { apt-get source -q --download-only "brotli=$BROTLI_VERSION" >/dev/null 2>&1 ||
    apt-get source -q --download-only "brotli/$suite" >/dev/null; })
  dsc="$(find "$brotli_work" -maxdepth 1 -name 'brotli_*.dsc' | head -n 1)"
  # apt has checked the files against the signed archive index already.
  dpkg-source --no-check -x "$dsc" "$brotli_work/src" >/dev/null
  mkdir "$brotli_work/obj"
  for c in "$brotli_work"/src/c/common/*.c "$brotli_work"/src/c/dec/*.c; do
    x86_64-w64-mingw32-gcc-posix -O2 -I"$brotli_work/src/c/include" -c "$c" -o "$brotli_work/obj/$(basename "$c" .c).o"
  done
  x86_64-w64-mingw32-ar rcs "$brotli_work/libbrotlidec.a" "$brotli_work"/obj/*.o
  $SUDO mkdir -p "$MINGW_BROTLI/include/brotli" "$MINGW_BROTLI/lib"
  $SUDO cp "$brotli_work"/src/c/include/brotli/*.h "$MINGW_BROTLI/include/brotli/"
  $SUDO cp "$brotli_work/libbrotlidec.a" "$MINGW_BROTLI/lib/"
  # The release built, and the native one it stands for.
  basename "$dsc" .dsc | sed 's/^brotli_//' | $SUDO tee "$MINGW_BROTLI/version" >/dev/null
  echo "$BROTLI_VERSION" | $SUDO tee "$MINGW_BROTLI/wanted" >/dev/null
fi
