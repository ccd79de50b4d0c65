#!/bin/sh
# Prints every benchmark figure; run after a build. Inside a namespace with only
# loopback, like the tests.
set -eu
cd "$(dirname "$0")/.."
top=$(pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
unshare -n sh -c "
ip link set lo up
export QT_QPA_PLATFORM=offscreen XDG_RUNTIME_DIR=$work
$top/build/bench/bench_startup $top/build/bench/bench_startup_app $top/build/bench/bench_startup_baseline $work
$top/build/bench/bench_link
[ ! -x $top/build/bench/bench_storage ] || (cd $work && $top/build/bench/bench_storage)
[ ! -x $top/build/bench/bench_labs ] || (cd $work && $top/build/bench/bench_labs)
$top/build/bench/bench_serial
$top/build/bench/bench_firmware
[ ! -x $top/build/bench/bench_progcar ] || $top/build/bench/bench_progcar
[ ! -x $top/build/bench/bench_labeditor ] || (cd $work && $top/build/bench/bench_labeditor)
[ ! -x $top/build/bench/bench_lablists ] || (cd $work && $top/build/bench/bench_lablists)
$top/build/bench/bench_catalogue
$top/build/bench/bench_uistall
$top/build/bench/bench_sim
true"
