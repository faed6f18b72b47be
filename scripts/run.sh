#!/usr/bin/env bash
# Installs everything, builds the demo launcher and runs it in the demo installation against the
# demo update server (nginx on loopback): on the user's display when there is one, else under
# Xvfb, saving screenshots of the update in progress, of the system restart question, of Play
# enabled and of the error box of a start without the server.
# Everything it makes lies in demo/ and build-demo/ (git-ignored).
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$here"
bash scripts/setup.sh
port="${TIROVANDER_DEMO_PORT:-18470}"
host="http://127.0.0.1:${port}"
demo="$here/demo"
py=/usr/bin/python3
tool="$here/scripts/demo/demo.py"

bash scripts/demo/build.sh build-demo "$demo/keys" "$port"
launcher="$here/build-demo/Tirovander"

# A fresh installation and server content at each run; the newer launcher is announced, so the
# launcher first replaces itself, then brings the game to its latest version.
rm -rf "$demo/www" "$demo/install" "$demo/server" "$demo/screenshots"
"$py" "$tool" site --www "$demo/www" --host "$host" --launcher "$launcher" --keys "$demo/keys" --announce newer
exe="$("$py" "$tool" install --dir "$demo/install" --launcher "$launcher")"
working="$(dirname "$(dirname "$(dirname "$(dirname "$exe")")")")"
# Archives at 1 MB/s: the progress stays on screen long enough to be seen.
"$py" "$tool" nginx-conf --state "$demo/server" --www "$demo/www" --port "$port" --limit-rate 1m >/dev/null
"$py" "$tool" start --state "$demo/server"
cleanup() { "$py" "$tool" stop --state "$demo/server" || true; }
trap cleanup EXIT
echo "Demo server: $host (nginx, files in $demo/www, logs in $demo/server/logs)"
echo "Demo installation: $demo/install (launcher log: $working/tirovander.log)"

if [ -n "${DISPLAY:-}" ]; then
  echo "The launcher opens on $DISPLAY: it replaces itself (answer OK), updates the game and asks"
  echo "for the computer's restart, which this platform refuses; then it closes."
  "$exe" || true
  # After replacing itself the launcher runs on as a new process.
  "$py" "$tool" wait --launcher "$exe"
  echo "The launcher starts again, as after the restart: Play and the news. Close its window to end the demo."
  "$exe" || true
  "$py" "$tool" wait --launcher "$exe"
  exit 0
fi

# No display: a virtual one of our own, and screenshots of it.
"$py" "$tool" show --launcher "$exe" --log "$working/tirovander.log" --out "$demo/screenshots" --state "$demo/server"
