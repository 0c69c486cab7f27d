#!/bin/sh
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
pc=$(find "$prefix" -name vaulted-synth.pc)
[ -n "$pc" ] || { echo "no vaulted-synth.pc under $prefix" >&2; exit 1; }
export PKG_CONFIG_PATH="$(dirname "$pc")"
# pkg-config writes a space in a path as "\ ", for a shell to read back:
# eval does, so an install under a folder with a space builds too.
eval "libdir=$(pkg-config --variable=libdir vaulted-synth)"
program="$source/tests/plugin/c_api_test.c"
flags="-std=c99 -pedantic-errors -Wall -Wextra -Werror -DEXPECTED_VERSION=\"$version\""

case "$mode" in
pkg-config)
  got=$(pkg-config --modversion vaulted-synth)
  [ "$got" = "$version" ] || { echo "pkg-config says version $got, not $version" >&2; exit 1; }
  # Only the public functions leave the shared library.
  others=$(nm -D --defined-only "$libdir/libvaulted-synth.so" | awk '{print $3}' |
           grep -v '^vaulted_synth_' | grep -v '^$' || true)
  [ -z "$others" ] || { echo "the shared library exports more than its API:" >&2; echo "$others" | head >&2; exit 1; }
  eval "set -- $(pkg-config --cflags vaulted-synth) \"\$program\" -o \"\$work/shared\" \
    $(pkg-config --libs vaulted-synth)"
  # shellcheck disable=SC2086
  cc $flags "$@"
  LD_LIBRARY_PATH="$libdir" "$work/shared"
  eval "set -- $(pkg-config --cflags vaulted-synth) \"\$program\" -o \"\$work/static\" \
    -L\"\$libdir\" -Wl,-Bstatic -lvaulted-synth -Wl,-Bdynamic \
    $(pkg-config --static --libs vaulted-synth | sed 's/-lvaulted-synth//')"
  # shellcheck disable=SC2086
  cc $flags "$@"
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
