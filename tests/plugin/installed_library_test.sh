#!/usr/bin/env bash
# The installed synthesizer library as a C programmer meets it.
#   installed_library_test.sh install BUILD PREFIX
#       cmake --install of the library alone into PREFIX (the fixture)
#   installed_library_test.sh pkg-config PREFIX SOURCE WORK VERSION
#       the C99 test program built through pkg-config, against the shared and
#       the static library, and run; the shared library exports only the API
#   installed_library_test.sh cmake PREFIX SOURCE WORK VERSION
#       the same program built through find_package(VaultedSynth)
set -eu
mode=$1
case "$mode" in
install)
  rm -rf "$3"
  cmake --install "$2" --prefix "$3" --component library
  exit 0
  ;;
esac
prefix=$2
source=$3
work=$4
version=$5
rm -rf "$work"
mkdir -p "$work"
# pkg-config reads a quote or a backslash in a path as quoting: a prefix whose
# path holds one is reached through a link with a plain name.
case "$prefix" in
*[\'\"\\]*)
  link=$(mktemp -d)
  trap 'rm -rf "$link"' EXIT
  ln -s "$prefix" "$link/prefix"
  prefix="$link/prefix"
  ;;
esac
pc=$(find -L "$prefix" -name vaulted-synth.pc)
[ -n "$pc" ] || { echo "no vaulted-synth.pc under $prefix" >&2; exit 1; }
PKG_CONFIG_PATH="$(dirname "$pc")"
export PKG_CONFIG_PATH
# pkg-config writes a space in a path as "\ " and every other character as it
# is (quotes, '$', parentheses): its words are split here at the other
# spaces, with nothing handed to a shell, so an install under any folder
# builds.
pkg_words() {
  local text
  text=$(pkg-config "$@" vaulted-synth)
  read -r -a words <<<"${text//\\ /$'\x1f'}"
  words=("${words[@]//$'\x1f'/ }")
}
pkg_words --variable=libdir
libdir=${words[0]}
program="$source/tests/plugin/c_api_test.c"
flags=(-std=c99 -pedantic-errors -Wall -Wextra -Werror "-DEXPECTED_VERSION=\"$version\"")

case "$mode" in
pkg-config)
  got=$(pkg-config --modversion vaulted-synth)
  [ "$got" = "$version" ] || { echo "pkg-config says version $got, not $version" >&2; exit 1; }
  # Only the public functions leave the shared library.
  others=$(nm -D --defined-only "$libdir/libvaulted-synth.so" | awk '{print $3}' |
           grep -v '^vaulted_synth_' | grep -v '^$' || true)
  [ -z "$others" ] || { echo "the shared library exports more than its API:" >&2; echo "$others" | head >&2; exit 1; }
  pkg_words --cflags
  cflags=("${words[@]}")
  pkg_words --libs
  cc "${flags[@]}" "${cflags[@]}" "$program" -o "$work/shared" "${words[@]}"
  LD_LIBRARY_PATH="$libdir" "$work/shared"
  pkg_words --static --libs
  static_libs=()
  for w in "${words[@]}"; do [ "$w" = -lvaulted-synth ] || static_libs+=("$w"); done
  cc "${flags[@]}" "${cflags[@]}" "$program" -o "$work/static" -L"$libdir" -Wl,-Bstatic -lvaulted-synth \
    -Wl,-Bdynamic "${static_libs[@]}"
  if readelf -d "$work/static" | grep -q 'libvaulted-synth'; then
    echo "the static build still needs the shared library" >&2
    exit 1
  fi
  "$work/static"
  ;;
cmake)
  mkdir -p "$work/project"
  cat >"$work/project/CMakeLists.txt" <<CMAKE
cmake_minimum_required(VERSION 3.16)
project(uses_vaulted_synth C)
find_package(VaultedSynth $version REQUIRED)
add_executable(shared "$program")
target_compile_definitions(shared PRIVATE EXPECTED_VERSION="$version")
target_link_libraries(shared PRIVATE VaultedSynth::vaulted-synth)
CMAKE
  cmake -S "$work/project" -B "$work/project/build" -DCMAKE_PREFIX_PATH="$prefix" \
    -DCMAKE_C_STANDARD=99 -DCMAKE_BUILD_TYPE=Release >"$work/configure.log" ||
    { cat "$work/configure.log"; exit 1; }
  cmake --build "$work/project/build" >"$work/build.log" || { cat "$work/build.log"; exit 1; }
  LD_LIBRARY_PATH="$libdir" "$work/project/build/shared"
  ;;
*)
  echo "usage: installed_library_test.sh install|pkg-config|cmake ..." >&2
  exit 2
  ;;
esac
