#!/bin/sh
# Builds the Debian package zelvora_VERSION_ARCH.deb with CPack from a clean build
# in build-package/: Debian's compiler and linker flags, the data kept in the
# user's data folder, only the program (no tests, no benchmarks). Prints the
# package's path.
set -eu
cd "$(dirname "$0")/.."
# dpkg-shlibdeps (in dpkg-dev) computes the dependencies; CPack finds the
# programs to give it with file.
./scripts/deps.sh dpkg-dev file
rm -rf build-package
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
CXXFLAGS="$(dpkg-buildflags --get CXXFLAGS) $(dpkg-buildflags --get CPPFLAGS)" \
    LDFLAGS="$(dpkg-buildflags --get LDFLAGS)" \
    cmake -S . -B build-package -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_INSTALL_PREFIX=/usr \
    -DZELVORA_USER_DATA=ON -DZELVORA_TESTS=OFF -DZELVORA_BENCH=OFF >/dev/null
cmake --build build-package
(cd build-package && cpack >/dev/null)
ls "$(pwd)"/build-package/zelvora_*.deb
