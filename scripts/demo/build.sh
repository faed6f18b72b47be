#!/usr/bin/env bash
# Builds the demo launcher: the launcher configured for the local demo server (http on loopback,
# the demo only) and the demo signing key, in a build folder of its own.
#   build.sh BUILD_DIR KEYS_DIR PORT [BUILD_TYPE]   (RelWithDebInfo by default)
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
build="$1"; keys="$2"; port="$3"; type="${4:-RelWithDebInfo}"
public="$(/usr/bin/python3 "$here/scripts/demo/demo.py" keys "$keys")"
# Called from another build's rule too: its make flags are not ours.
unset MAKEFLAGS MFLAGS MAKELEVEL
launcher=()
if [ -n "${TIROVANDER_COMPILER_LAUNCHER:-}" ]; then
  launcher=(-DCMAKE_C_COMPILER_LAUNCHER="$TIROVANDER_COMPILER_LAUNCHER" -DCMAKE_CXX_COMPILER_LAUNCHER="$TIROVANDER_COMPILER_LAUNCHER")
fi
cmake -S "$here" -B "$build" -DCMAKE_BUILD_TYPE="$type" "${launcher[@]}" \
      -DTIROVANDER_TESTS=OFF -DTIROVANDER_BENCH=OFF -DTIROVANDER_FUZZ=OFF \
      -DTIROVANDER_UPDATE_HOST="http://127.0.0.1:${port}" -DTIROVANDER_GAME_SITE="http://127.0.0.1:${port}" \
      -DTIROVANDER_LAUNCHER_PUBLIC_KEY="$public" >/dev/null
cmake --build "$build" -j"${TIROVANDER_JOBS:-$(nproc)}" --target Tirovander
