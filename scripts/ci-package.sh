#!/bin/sh
# CI: builds the Debian package from a clean build and checks it as a school's
# computer would meet it: the desktop entry and the AppStream metainfo validated,
# lintian without errors, installed with dpkg -i, the installed `zelvora
# --version`, the installed program started from a home folder (in a network
# namespace with only loopback, on a virtual screen) until its window is shown
# and its data folder made, a second copy turned away, and dpkg -r leaving
# nothing behind but the user's data. Installs the packaging tools it needs.
set -eu
cd "$(dirname "$0")/.."
./scripts/deps.sh dpkg-dev file lintian desktop-file-utils appstream
id=br.com.zelvora.Zelvora
deb=$(./scripts/package.sh | tail -n 1)
work=$(mktemp -d)
cleanup() {
    if dpkg-query -W -f='${Status}' zelvora 2>/dev/null | grep -q "install ok installed"; then
        dpkg -r zelvora >/dev/null
    fi
    rm -rf "$work"
}
trap cleanup EXIT
fail() {
    echo "ci-package: $*" >&2
    exit 1
}
echo "ci-package: $(basename "$deb"), $(stat -c %s "$deb") bytes"

dpkg-deb -x "$deb" "$work/root"
desktop-file-validate "$work/root/usr/share/applications/$id.desktop"
appstreamcli validate --no-net "$work/root/usr/share/metainfo/$id.metainfo.xml"
# Warnings are printed and left to the reader; an error fails.
lintian --fail-on error --display-level ">=warning" "$deb"

dpkg -i "$deb" >/dev/null
version=$(dpkg-deb -f "$deb" Version)
[ "$(zelvora --version)" = "Zelvora $version" ] || fail "zelvora --version: $(zelvora --version)"

# A home folder of its own, the program started from it as a menu entry starts it.
home="$work/home"
mkdir -p "$home"
cat >"$work/start.sh" <<'SCRIPT'
set -eu
cd "$HOME"
zelvora 2>"$HOME/../first.err" &
first=$!
window=$(timeout 60 xdotool search --sync --onlyvisible --name '^Zelvora$' | head -n 1)
[ -n "$window" ] || exit 11
test -f "$HOME/.local/share/zelvora/Data/ZelvoraData.s3db" || exit 12
import -window root "$HOME/../window.png" || true
# A second copy tells why it ends and never opens the store.
zelvora 2>"$HOME/../second.err" &
second=$!
for _ in $(seq 100); do
    grep -q "já está aberto" "$HOME/../second.err" && break
    sleep 0.2
done
kill "$second" 2>/dev/null || true
wait "$second" 2>/dev/null || true
grep -q "Zelvora: O Zelvora já está aberto" "$HOME/../second.err" || exit 13
kill -0 "$first" || exit 14
kill "$first"
wait "$first" 2>/dev/null || true
SCRIPT
env -u XDG_DATA_HOME HOME="$home" unshare -n sh -c \
    "ip link set lo up && xvfb-run -a -s '-screen 0 1024x768x24' sh '$work/start.sh'" ||
    fail "the installed program did not start as expected ($?): $(cat "$work/first.err" "$work/second.err" 2>/dev/null)"
# Nothing but the data folder (under .local) is made in the home folder itself.
stray=$(find "$home" -mindepth 1 -maxdepth 1 ! -name '.*')
[ -z "$stray" ] || fail "made in the home folder: $stray"

dpkg -r zelvora >/dev/null
[ "$(dpkg-query -W -f='${Status}' zelvora 2>/dev/null || true)" != "install ok installed" ] || fail "still installed"
left=""
for file in $(dpkg-deb -c "$deb" | awk '$1 !~ /^d/ { sub(/^\./, "", $6); print $6 }'); do
    [ ! -e "$file" ] || left="$left $file"
done
[ -z "$left" ] || fail "left behind by dpkg -r:$left"
test -f "$home/.local/share/zelvora/Data/ZelvoraData.s3db" || fail "the user's data went with the package"
echo "ci-package: built, validated, installed, started, removed"
