#!/usr/bin/env bash
# Installs everything, builds the launcher and its tests, and runs every test:
# the unit and peer tests under CTest, then each fuzz target over its seed corpus.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$here"

# Each stage's elapsed time and processor time (user and system, of every process it ran), and
# the whole run's. With fewer cores the elapsed time of a build nears its processor time / cores.
# (times reads the children of the shell it runs in: never in a subshell or pipeline.)
times_file="$(mktemp)"
cpu_total=0
read_cpu() {
  times > "$times_file"
  cpu_total="$(awk 'END { n = split($0, t, /[ms ]+/); s = 0; for (i = 1; i < n; i += 2) s += t[i] * 60 + t[i + 1]; printf "%d", s }' "$times_file")"
}
stage_name=""; stage_start=$SECONDS; stage_cpu=0
stage() {
  read_cpu
  if [ -n "$stage_name" ]; then echo "== ${stage_name}: $((SECONDS - stage_start)) s (processor $((cpu_total - stage_cpu)) s)"; fi
  stage_name="$1"; stage_start=$SECONDS; stage_cpu=$cpu_total
  if [ -n "$1" ]; then echo "== ${1}"; fi
}
trap 'stage ""; echo "== total: ${SECONDS} s (processor ${cpu_total} s)"; rm -f "$times_file"' EXIT

stage "set-up"
bash scripts/setup.sh
jobs="$(nproc)"

# Runs a build folder's tests (those whose names match the expression; all when it is empty). A
# failing window test (label "window": tests/ui, and the black-box tests, which run the window
# under Xvfb with openbox) is run up to twice more and reported either way: it depends on a display
# server and window manager whose timing under load is not ours. Any other test has one try. Both
# sets run before a failure ends the run.
run_tests() {
  local dir="$1" selection="$2" failed=0
  local options=(--output-on-failure -j"$jobs" --timeout 600 --no-tests=ignore)
  if [ -n "$selection" ]; then options+=(-R "$selection"); fi
  (cd "$dir" && ctest "${options[@]}" -LE '^window$') || failed=1
  (cd "$dir" && ctest "${options[@]}" -L '^window$' --repeat until-pass:3) || failed=1
  return "$failed"
}

stage "build (the demo launcher included)"
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j"$jobs"
stage "tests (the black-box tests of the demo included)"
run_tests build ""

# The threaded parts again under ThreadSanitizer: the update engine, the event loop, the news and
# advert threads, the game link, the core. Each checked build compiles only the test files of the
# suites it runs (TIROVANDER_TEST_SELECTION takes the same expression as CTest's -R).
stage "ThreadSanitizer"
tsan_tests='^(update\.|base\.EventHandler|base\.LoopbackServer|xml\.|link\.|app\.)'
cmake -S . -B build-tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTIROVANDER_TSAN=ON -DTIROVANDER_BENCH=OFF \
      -DTIROVANDER_TEST_SELECTION="$tsan_tests" >/dev/null
cmake --build build-tsan -j"$jobs" --target test_update test_base test_xml test_link test_app Tirovander
run_tests build-tsan "$tsan_tests"

# Under AddressSanitizer and UndefinedBehaviorSanitizer (the libraries built from source
# included): the core with the launcher's own processes (start-up, shut-down while a download is
# stalled, self-replacement), then where outside input is read (XML, downloads, deltas, archives).
# clang builds it with the fuzzing instrumentation as well, so that the fuzz targets link these
# same libraries: they are compiled once for both stages.
stage "AddressSanitizer (the fuzz targets built too)"
asan_core_tests='^app\.'
asan_input_tests='^(base\.(XmlLoader|XmlFilePrinter|FsTest|OptionsFile|StringHelper)|net\.(HostileServer|NetDownloaderTest)|link\.(RemoteControlHostile|SoundProxyHostile)\.|patch\.|update\.(PatchDefinition|Fixtures/PatchDefinition|ComponentsConfigFile|ArchiveFetch|LauncherUpdate|LauncherSignatureCheck|Cases/LauncherRefusal|UpdateDecision|Cases/UpdateDecision|Languages/UpdateDecision))'
# Only the fuzz targets and what they link: the launcher and its window are not fuzzed.
fuzz_targets=()
for f in fuzz/*.cpp; do
  if [ -e "$f" ]; then fuzz_targets+=("fuzz_$(basename "$f" .cpp)"); fi
done
cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
      -DTIROVANDER_ASAN=ON -DTIROVANDER_FUZZ="$([ ${#fuzz_targets[@]} -gt 0 ] && echo ON || echo OFF)" \
      -DTIROVANDER_BENCH=OFF -DTIROVANDER_TEST_SELECTION="(${asan_core_tests})|(${asan_input_tests})" >/dev/null
cmake --build build-asan -j"$jobs" --target test_app Tirovander test_base test_net test_patch test_update test_link "${fuzz_targets[@]}"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 run_tests build-asan "$asan_core_tests"
ASAN_OPTIONS=detect_leaks=0 run_tests build-asan "$asan_input_tests"

stage "fuzz targets"
# Absolute paths: a target may work in a scratch folder of its own.
for corpus in "$here"/fuzz/corpus/*/; do
  if [ ! -d "$corpus" ]; then continue; fi
  name="$(basename "$corpus")"
  echo "fuzz: ${name} over its seed corpus"
  "$here/build-asan/fuzz/fuzz_${name}" -runs=0 "$corpus"
done
