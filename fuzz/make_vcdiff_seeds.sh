#!/usr/bin/env bash
# Writes the seed corpus of fuzz/vcdiff_decode.cpp: deltas made by the xdelta3 program, each
# behind its source (16-bit little-endian length, then the bytes).
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
out="$here/corpus/vcdiff_decode"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
mkdir -p "$out"

python3 - "$work" <<'PY'
import random, sys
work = sys.argv[1]
rng = random.Random(23)
text = b"".join(b"line %d of the old file\n" % i for i in range(120))
noise = bytes(rng.randrange(256) for _ in range(3000))
pairs = {
    "edit": (text, text.replace(b"old", b"new").replace(b"line 7", b"LINE 7")),
    "reorder": (noise, noise[1500:] + noise[:1500]),
    "grow": (text[:500], text[:500] * 6 + noise[:400]),
    "nosource": (b"", text),
    "empty": (text, b""),
}
for name, (source, target) in pairs.items():
    open(f"{work}/{name}.source", "wb").write(source)
    open(f"{work}/{name}.target", "wb").write(target)
PY

for pair in edit reorder grow nosource empty; do
  for flags in "-0" "-9" "-S djw" "-S fgk" "-S lzma"; do
    name="${pair}${flags// /}"
    # shellcheck disable=SC2086
    xdelta3 -e -f $flags -s "$work/$pair.source" "$work/$pair.target" "$work/$name.delta"
    python3 - "$work/$pair.source" "$work/$name.delta" "$out/$name" <<'PY'
import struct, sys
source = open(sys.argv[1], "rb").read()
open(sys.argv[3], "wb").write(struct.pack("<H", len(source)) + source + open(sys.argv[2], "rb").read())
PY
  done
done
