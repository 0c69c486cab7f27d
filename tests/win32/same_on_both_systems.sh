#!/usr/bin/env bash
# Runs the same computation as a Linux program and as its Windows build under
# Wine (inside scripts/wine-session) and compares the results.
#
#   same_on_both_systems.sh songrender LINUX_SONGRENDER WINDOWS_SONGRENDER SONG_TOOL DIR
#     the song SONG_TOOL writes, rendered 30 s as float WAV: bit for bit
#   same_on_both_systems.sh run LINUX_RUN_DIGEST WINDOWS_RUN_DIGEST DIR
#     the scripted 20,000-frame game run: the same state after every frame
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
wine_run="$here/../../scripts/wine-run"

# Windows programs see the Unix root as drive Z:.
win() { echo "Z:$1"; }

case "$1" in
  songrender)
    linux=$2 windows=$3 tool=$4 dir=$5
    mkdir -p "$dir"
    "$tool" "$dir/song.bin"
    "$linux" "$dir/song.bin" -o "$dir/linux.wav" --float --seconds 30 >/dev/null
    "$wine_run" "$windows" "$(win "$dir/song.bin")" -o "$(win "$dir/windows.wav")" --float \
      --seconds 30 >/dev/null
    if cmp "$dir/linux.wav" "$dir/windows.wav"; then
      echo "songrender: the same $(stat -c %s "$dir/linux.wav") bytes on Linux and Windows"
    else
      echo "songrender: the Linux and Windows renders differ" >&2
      exit 1
    fi
    ;;
  run)
    linux=$2 windows=$3 dir=$4
    mkdir -p "$dir"
    "$linux" >"$dir/linux.txt"
    "$wine_run" "$windows" | tr -d '\r' >"$dir/windows.txt"
    if diff "$dir/linux.txt" "$dir/windows.txt" >"$dir/diff.txt"; then
      echo "run: the same state after each of $(grep -c '^frame' "$dir/linux.txt") frames"
    else
      echo "run: the Linux and Windows runs part at" >&2
      head -4 "$dir/diff.txt" >&2
      exit 1
    fi
    ;;
  *)
    echo "usage: same_on_both_systems.sh songrender|run ..." >&2
    exit 2
    ;;
esac
