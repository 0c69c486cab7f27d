#!/usr/bin/env bash
# Runs the same computation as a Linux program and as its Windows build under
# Wine (inside scripts/wine-session) and compares the results.
#
#   same_on_both_systems.sh songrender LINUX_SONGRENDER WINDOWS_SONGRENDER SONG DIR
#     SONG (a song source or blob) rendered for a minute, as the game plays
#     it, to float WAV: bit for bit
#   same_on_both_systems.sh songc LINUX_SONGC WINDOWS_SONGC SOURCE DIR
#     SOURCE compiled to a blob, and the blob decompiled: the same bytes; the
#     Windows songc also compiles over its own earlier output
#   same_on_both_systems.sh run LINUX_RUN_DIGEST WINDOWS_RUN_DIGEST DIR
#     the scripted 20,000-frame game run: the same state after every frame
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
wine_run="$here/../../scripts/wine-run"

# Windows programs see the Unix root as drive Z:.
win() { echo "Z:$1"; }

# same FILE1 FILE2 WHAT: byte for byte, or the first difference and failure.
same() {
  if cmp "$1" "$2"; then
    echo "$3: the same $(stat -c %s "$1") bytes on Linux and Windows"
  else
    echo "$3: the Linux and Windows results differ" >&2
    exit 1
  fi
}

case "$1" in
  songrender)
    linux=$2 windows=$3 song=$4 dir=$5
    mkdir -p "$dir"
    "$linux" "$song" -o "$dir/linux.wav" --float --seconds 60 >/dev/null
    "$wine_run" "$windows" "$(win "$song")" -o "$(win "$dir/windows.wav")" --float \
      --seconds 60 >/dev/null
    # A minute of stereo float after the 58-byte header, not all silence.
    size=$(stat -c %s "$dir/linux.wav")
    if [ "$size" -ne $((58 + 60 * 44100 * 8)) ] ||
      [ "$(tail -c +59 "$dir/linux.wav" | tr -d '\0' | head -c 1 | wc -c)" -eq 0 ]; then
      echo "songrender: the Linux render is not a minute of sound ($size bytes)" >&2
      exit 1
    fi
    same "$dir/linux.wav" "$dir/windows.wav" "songrender: a minute of float WAV"
    ;;
  songc)
    linux=$2 windows=$3 source=$4 dir=$5
    mkdir -p "$dir"
    rm -f "$dir"/*
    "$linux" "$source" -o "$dir/linux.bin"
    "$linux" --decompile "$dir/linux.bin" -o "$dir/linux.toml"
    # Twice into the same file: the second run replaces the first one's output.
    for _ in 1 2; do
      "$wine_run" "$windows" "$(win "$source")" -o "$(win "$dir/windows.bin")"
    done
    "$wine_run" "$windows" --decompile "$(win "$dir/windows.bin")" -o "$(win "$dir/windows.toml")"
    same "$dir/linux.bin" "$dir/windows.bin" "songc: the compiled song"
    same "$dir/linux.toml" "$dir/windows.toml" "songc: the decompiled source"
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
    echo "usage: same_on_both_systems.sh songrender|songc|run ..." >&2
    exit 2
    ;;
esac
