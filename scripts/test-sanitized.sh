#!/bin/sh
# Builds the suites with a sanitizer and runs every CTest test inside a network
# namespace with only loopback. "address" is AddressSanitizer with UBSan (into
# build-asan), "thread" is ThreadSanitizer (into build-tsan). A report in our
# own code fails the run; tsan.supp names only frames inside Qt. The benchmarks
# are left out of these builds; a kit frame sent on the user-interface thread
# stops the process in them, as in debug builds.
set -eu
cd "$(dirname "$0")/.."
top=$(pwd)
case "${1:-}" in
address)
    dir=build-asan
    flags="-fsanitize=address,undefined -fno-sanitize-recover=undefined"
    # This build also holds the code to no warnings at all.
    strict="-Werror"
    ;;
thread)
    dir=build-tsan
    flags="-fsanitize=thread"
    strict=""
    ;;
*)
    echo "uso: $0 address|thread" >&2
    exit 2
    ;;
esac
LAUNCHER=""
if command -v ccache >/dev/null 2>&1; then
    LAUNCHER="-DCMAKE_CXX_COMPILER_LAUNCHER=ccache"
fi
# -O1 keeps the suites quick under the sanitizer; -g1 keeps file and line in reports.
cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZELVORA_BENCH=OFF -DZELVORA_UI_SEND_CHECK=ON $LAUNCHER \
    -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g1 -fno-omit-frame-pointer $flags $strict" \
    -DCMAKE_EXE_LINKER_FLAGS="$flags" >/dev/null
cmake --build "$dir"

# Any report ends the test binary with a failure, which fails its CTest test.
export ASAN_OPTIONS="halt_on_error=1:exitcode=23:detect_leaks=1:strict_string_checks=1"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"
# Every report is printed, then the binary ends with 23. Qt starts processes with
# vfork, which ThreadSanitizer cannot follow (die_after_fork=0). Qt, glib and
# D-Bus are not instrumented: what their own threads copy or free inside them is
# not looked at (ignore_noninstrumented_modules), their locks still count.
export TSAN_OPTIONS="halt_on_error=0:exitcode=23:die_after_fork=0:second_deadlock_stack=1:ignore_noninstrumented_modules=1:suppressions=$top/scripts/tsan.supp:print_suppressions=0"
exec unshare -n sh -c "ip link set lo up && ctest --test-dir '$dir' --output-on-failure --timeout 900 -j2"
