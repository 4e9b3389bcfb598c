#!/usr/bin/env bash
# Installs every Debian package kestrel needs to build, test, fuzz and benchmark.
# Safe to run again: packages already present are left alone, and the package
# lists are refreshed only when something is missing.
set -euo pipefail

packages=(
  # toolchain and build
  cmake g++ make pkg-config ccache bison
  # tests, benchmarks, fuzzers
  googletest libgtest-dev libgmock-dev libbenchmark-dev clang libclang-rt-14-dev
  # platform back-end, and an X server for the window tests
  libsdl2-dev libimgui-dev xvfb xauth
  # the window tests drive and look at the window: keys and clicks, window
  # dumps and geometry, and a small window manager for full screen
  xdotool x11-apps x11-utils openbox
  # text and fonts
  libfreetype-dev libfontconfig-dev fonts-ipafont-mincho fonts-ipafont-gothic
  # archives and pictures
  zlib1g-dev libpng-dev libjpeg62-turbo-dev libtiff-dev
  # sound: Ogg Vorbis (vorbisenc makes the tests' sounds), the resampler, and
  # oggdec as the benchmark's peer
  libogg-dev libvorbis-dev libspeexdsp-dev vorbis-tools
  # the demo game's voices (a murmured stand-in without it)
  espeak-ng
  # save store
  libsqlite3-dev
  # benchmark peer only
  libpixman-1-dev
  # test oracle (and benchmark peer) for the XML reader only
  libexpat1-dev
  # installing and packaging: the manual pages are written in scdoc and
  # checked with man; the Debian package needs dpkg-shlibdeps (dpkg-dev) and
  # file for its dependencies, and lintian, desktop-file-validate and
  # appstreamcli check it the way Debian's packagers do
  scdoc man-db dpkg-dev file lintian desktop-file-utils appstream
  # the soak's plot of the resident set (make soak)
  python3-matplotlib
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}\n' "$p" 2>/dev/null | grep -q '^install ok installed$'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  echo "install-deps: all ${#packages[@]} packages present"
  exit 0
fi

sudo=""
if [ "$(id -u)" -ne 0 ]; then
  sudo="sudo"
fi

echo "install-deps: installing ${missing[*]}"
$sudo apt-get update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
