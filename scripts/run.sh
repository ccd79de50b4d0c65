#!/bin/sh
# Installs what is missing, builds, and starts Zelvora with run/ as its working
# directory (Data, Logs and Firmwares are kept there).
set -eu
cd "$(dirname "$0")/.."
./scripts/deps.sh
./scripts/build.sh
mkdir -p run
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
    echo "Não há tela (DISPLAY) nesta máquina. Para abrir o Zelvora numa tela virtual:"
    echo "  cd run && xvfb-run -a -s '-screen 0 1024x768x24' ../build/app/zelvora"
    exit 1
fi
cd run
exec ../build/app/zelvora
