#!/bin/sh
# Installs the Debian 12 packages the build, the application and the tests need,
# and any more named as arguments (the packaging tools, say), when any of them is
# missing.
set -eu
PACKAGES="cmake ninja-build g++ qt6-base-dev qt6-serialport-dev qt6-svg-dev qt6-multimedia-dev libqt6sql6-sqlite
libqt6svg6 libqt6multimedia6 qt6-qpa-plugins libgl-dev clang-format clang-tidy socat python3 python3-dbusmock dbus-daemon dbus-bin openssl curl xvfb
xauth xdotool imagemagick iproute2 util-linux fonts-dejavu-core sqlite3 binutils $*"

missing=""
for p in $PACKAGES; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing="$missing $p"
done
if [ -n "$missing" ]; then
    echo "Instalando pacotes:$missing"
    SUDO=""
    [ "$(id -u)" -eq 0 ] || SUDO=sudo
    $SUDO apt-get update
    DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y --no-install-recommends $missing
fi
