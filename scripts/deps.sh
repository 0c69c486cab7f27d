# Shared by ./play and ./run-tests: installs the Debian packages the build,
# the tests and the game need, but only those that are missing.

VAULTED_PACKAGES=(
  build-essential cmake ninja-build pkg-config git
  libgtest-dev libgmock-dev libbenchmark-dev
  libsdl2-dev libx11-dev libgl-dev libgl1-mesa-dri libglx-mesa0 mesa-utils
  xvfb xauth glslang-tools libstb-dev libpng-dev clang-format
  libtomlplusplus-dev libebur128-dev libcli11-dev ffmpeg
  clang-14 libclang-rt-14-dev
  g++-mingw-w64-x86-64-posix googletest wine64 libasound2-dev x11-utils
  # The packages and their checks: manual pages, the Debian package's
  # dependencies (dpkg-shlibdeps), lintian, the desktop entry and metainfo
  # validators, the link check; the icons' SVG renderer (scripts/make-icons).
  help2man dpkg-dev lintian desktop-file-utils appstream python3 librsvg2-bin
  # The browser build and its tests: clang for wasm32 with the WASI sysroot,
  # Node for the wasm suites and the browser drivers, headless Chromium, the
  # whole Chromium (pointer lock for the input test) and Firefox ESR.
  llvm-14 lld-14 wasi-libc libc++-14-dev-wasm32 libc++abi-14-dev-wasm32
  libclang-rt-14-dev-wasm32 nodejs chromium-headless-shell chromium firefox-esr
  # The LV2 plugin and its tests: headers, the lilv host library, lv2_validate's
  # sord_validate.
  lv2-dev liblilv-dev sordi
)

deps_install() {
  local missing=()
  for p in "${VAULTED_PACKAGES[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
      missing+=("$p")
    fi
  done
  if [ ${#missing[@]} -eq 0 ]; then
    echo "==> all build packages are installed"
    return 0
  fi
  echo "==> installing missing packages: ${missing[*]}"
  local sudo=""
  if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi
  $sudo apt-get update
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y --no-install-recommends "${missing[@]}"
}
