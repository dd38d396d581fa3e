#!/usr/bin/env bash
# Installs the Debian 12 packages needed to build, run and test Nalvo.
# Idempotent: does nothing when every package is already present.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config ccache git
  libgtest-dev libgmock-dev libbenchmark-dev
  libsqlite3-dev libcurl4-openssl-dev libcpp-httplib-dev libssl-dev
  libicu-dev libxml2-dev nlohmann-json3-dev libglib2.0-dev libsigc++-3.0-dev
  libsecret-1-dev libgdk-pixbuf-2.0-dev libjpeg-dev
  libgtkmm-4.0-dev libadwaita-1-dev libwebkitgtk-6.0-dev libgtksourceview-5-dev libgtk-4-bin librsvg2-common
  libgmime-3.0-dev libx11-dev
  libgtk-4-media-gstreamer gstreamer1.0-plugins-good
  clang libclang-rt-14-dev
  libpoppler-glib-dev libseccomp-dev libseccomp2
  xvfb xauth xdotool dbus dbus-x11 gnome-keyring libsecret-tools poppler-utils
  at-spi2-core
  shared-mime-info ca-certificates curl
)

missing=()
for p in "${packages[@]}"; do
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
$SUDO apt-get update
$SUDO apt-get install -y --no-install-recommends "${missing[@]}"
