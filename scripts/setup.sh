#!/usr/bin/env bash
# Installs everything Tidewick needs to build, run and test on Debian 12 (run as root).
# Idempotent: apt runs only when a package is missing, npm ci only when the lock changed.
set -euo pipefail
cd "$(dirname "$0")/.."

PACKAGES=(
  build-essential cmake pkg-config make git ca-certificates
  libgtk-3-dev libwebkit2gtk-4.1-dev libsoup-3.0-dev libepoxy-dev libbrotli-dev brotli
  nlohmann-json3-dev googletest libgtest-dev libgmock-dev libbenchmark-dev
  clang libclang-rt-14-dev
  gstreamer1.0-plugins-base gstreamer1.0-plugins-good gstreamer1.0-plugins-bad gstreamer1.0-libav
  webkit2gtk-driver xvfb xauth dbus-x11 at-spi2-core
  chromium fonts-dejavu-core
  nodejs npm
  libimage-exiftool-perl libvips-tools libvips-dev python3 imagemagick
  libgstreamer1.0-dev libgstreamer-plugins-base1.0-dev
  g++-mingw-w64-x86-64-posix wine wine64
  dpkg-dev file lintian desktop-file-utils appstream
  # file systems made in image files for the export tests (clones on Btrfs and XFS)
  btrfs-progs xfsprogs mount
)

missing=()
for p in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
# A newer Node.js than Debian's may already be installed outside dpkg.
if command -v node >/dev/null && command -v npm >/dev/null; then
  missing=("${missing[@]/nodejs}"); missing=("${missing[@]/npm}")
fi
read -r -a missing <<<"${missing[*]}"
if ((${#missing[@]})); then
  echo "setup: installing ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

stamp=node_modules/.tidewick-lock
if [ ! -f "$stamp" ] || ! cmp -s package-lock.json "$stamp"; then
  echo "setup: npm ci"
  npm ci --no-audit --no-fund --loglevel=error
  cp package-lock.json "$stamp"
fi

# The WebView2 SDK for the Windows build, from NuGet, into the build tree (never committed).
# Without the dotnet client only the Windows build is missing; it says so when it runs.
if command -v dotnet >/dev/null; then
  bash scripts/webview2.sh build-win/nuget >/dev/null
else
  echo "setup: no dotnet client, so the WebView2 SDK is not restored (needed by make windows)" >&2
fi
