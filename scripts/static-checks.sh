#!/bin/sh
# The layout check (clang-format) over every C++ source, then clang-tidy
# (.clang-tidy: bugprone, concurrency, function size) over the product code,
# with the compile commands of build/ (made by scripts/build.sh).
set -eu
cd "$(dirname "$0")/.."
./scripts/deps.sh
./scripts/format.sh --check
[ -f build/compile_commands.json ] || ./scripts/build.sh
files=$(git ls-files 'app/*.cpp' 'base/*.cpp' 'car/*.cpp' 'firmware/*.cpp' 'labs/*.cpp' 'link/*.cpp' 'sim/*.cpp' \
    'storage/*.cpp' 'widgets/*.cpp')
# Two at a time, like the machine's cores; any finding fails (WarningsAsErrors).
echo "$files" | xargs -n4 -P2 clang-tidy -p build --quiet 2>/dev/null
