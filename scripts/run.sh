#!/usr/bin/env bash
# Installs everything, builds the launcher and runs it.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$here"
bash scripts/setup.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTIROVANDER_TESTS=OFF >/dev/null
cmake --build build -j"$(nproc)" --target Tirovander
exec build/Tirovander "$@"
