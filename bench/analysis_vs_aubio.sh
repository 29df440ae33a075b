#!/usr/bin/env bash
# The whole native analysis of a 4-minute song against aubio's tempo tracking alone on the
# same file, and the WebAssembly analysis under Node against the native one, in one run.
# Best of three wall-clock runs each. usage: bench/analysis_vs_aubio.sh [BUILD_DIR]
set -euo pipefail
build=${1:-build}
song=$(mktemp --suffix=.wav)
trap 'rm -f "$song"' EXIT
"$build/make_fixture_song" "$song" 240

best_of_three() {
  local best=""
  for _ in 1 2 3; do
    local t0 t1 t
    t0=$(date +%s.%N)
    "$@" >/dev/null 2>&1
    t1=$(date +%s.%N)
    t=$(awk -v a="$t0" -v b="$t1" 'BEGIN { print b - a }')
    if [[ -z "$best" ]] || awk -v t="$t" -v b="$best" 'BEGIN { exit !(t < b) }'; then best=$t; fi
  done
  printf '%.3f' "$best"
}

native=$(best_of_three "$build/notewright" analyze "$song" --quiet)
aubio=$(best_of_three aubio tempo "$song")
wasm=$(node "$(dirname "$0")/wasm_analysis.mjs" "$build/wasm/notewright_core.js" "$song" 3)
echo "4-minute song, best of 3 (decode included for both command lines):"
echo "  notewright analyze      ${native} s"
echo "  aubio tempo             ${aubio} s"
echo "  ratio notewright/aubio  $(awk -v a="$native" -v b="$aubio" 'BEGIN { printf "%.2f", a / b }')"
echo "  WebAssembly analysis    ${wasm} s (Node, analysis only)"
echo "  ratio wasm/native       $(awk -v a="$wasm" -v b="$native" 'BEGIN { printf "%.2f", a / b }')"
