#!/usr/bin/env bash
# Installs everything, builds the launcher and runs it from its own installation folder, run/
# (the launcher works in the folder that holds it: log, options, installed components).
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$here"
bash scripts/setup.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTIROVANDER_TESTS=OFF >/dev/null
cmake --build build -j"$(nproc)" --target Tirovander
mkdir -p run
cp build/Tirovander run/Tirovander
echo "Log: $here/run/tirovander.log (Ctrl-C closes the launcher)"
exec run/Tirovander "$@"
