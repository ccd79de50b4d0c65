#!/bin/sh
# Installs what is missing, builds, and runs every test inside a network
# namespace that has only loopback, so no test can reach another address.
set -eu
cd "$(dirname "$0")/.."
./scripts/deps.sh
./scripts/build.sh
exec unshare -n sh -c 'ip link set lo up && ctest --test-dir build --output-on-failure --timeout 600 -j2'
