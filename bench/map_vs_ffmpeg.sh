#!/usr/bin/env bash
# The whole `notewright map -o` of a 4-minute song (decode, analysis, five difficulties, Ogg
# Vorbis encoding, zip) against FFmpeg's Vorbis encoding alone of the same file at the same
# quality, in one run. The two commands take turns so that the machine's load falls on both;
# the best CPU time (user + system) and the best wall time of each are compared.
# usage: bench/map_vs_ffmpeg.sh [BUILD_DIR] [RUNS]
set -euo pipefail
build=${1:-build}
runs=${2:-5}
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
# Two kinds of song: a 44.1 kHz MP3, as songs usually come, and the 22.05 kHz WAV the analysis
# reads, where the encoding is cheapest and so weighs least against the rest of the job.
"$build/make_fixture_song" "$dir/song22k.wav" 240
ffmpeg -nostdin -v error -y -i "$dir/song22k.wav" -ar 44100 -c:a libmp3lame -b:a 192k "$dir/song.mp3"

# Prints "wall cpu" of one run of the command, in seconds.
measure() {
  /usr/bin/time -f '%e %U %S' -o "$dir/time" "$@" >/dev/null 2>&1
  awk '{ printf "%.3f %.3f\n", $1, $2 + $3 }' "$dir/time"
}

lower() { [[ -z "$1" ]] || awk -v a="$2" -v b="$1" 'BEGIN { exit !(a < b) }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }

compare() {
  local song=$1 label=$2
  local best_map_wall="" best_map_cpu="" best_enc_wall="" best_enc_cpu="" wall cpu
  for _ in $(seq "$runs"); do
    rm -f "$dir/level.zip"
    read -r wall cpu < <(measure "$build/notewright" map "$song" -o "$dir/level.zip" --quiet)
    if lower "$best_map_wall" "$wall"; then best_map_wall=$wall; fi
    if lower "$best_map_cpu" "$cpu"; then best_map_cpu=$cpu; fi
    read -r wall cpu < <(measure ffmpeg -nostdin -v error -y -i "$song" -c:a libvorbis -q:a 6 "$dir/song.ogg")
    if lower "$best_enc_wall" "$wall"; then best_enc_wall=$wall; fi
    if lower "$best_enc_cpu" "$cpu"; then best_enc_cpu=$cpu; fi
  done
  echo "4-minute song, $label, best of $runs (wall s / CPU s):"
  echo "  notewright map -o                  ${best_map_wall} / ${best_map_cpu}"
  echo "  ffmpeg -c:a libvorbis -q:a 6       ${best_enc_wall} / ${best_enc_cpu}"
  echo "  ratio map/encoding, wall           $(ratio "$best_map_wall" "$best_enc_wall")"
  echo "  ratio map/encoding, CPU            $(ratio "$best_map_cpu" "$best_enc_cpu")"
}

compare "$dir/song.mp3" "44.1 kHz MP3"
compare "$dir/song22k.wav" "22.05 kHz WAV"
