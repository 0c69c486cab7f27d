# Sourced by the scripts that configure or run a build (./play, ./run-tests,
# scripts/make-packages, ...), after they cd to the top of the tree.
#
# CMake refuses a build whose paths hold '#', '<' or '>' (custom command
# outputs, compile definitions). A tree in such a folder is built through a
# link whose path has them replaced, kept at the same place from run to run so
# that the build folders' caches stay valid: the tree and its build/ folder
# stay where they are, only CMake sees the other path. Every other character
# (spaces, quotes, '$', '&', '!', parentheses, any letter) is used as it is.
# Sets tree_link to the link's path (empty when none was needed).
tree_link=""
tree_enter() {
  local here
  here=$(pwd)
  case "$here" in
    *'#'* | *'<'* | *'>'*) ;;
    *) return 0 ;;
  esac
  case "$here" in
    *';'* | *'"'*)
      echo "error: CMake cannot build in a folder whose path holds ';' or '\"': $here" >&2
      return 1
      ;;
  esac
  local cache="${XDG_CACHE_HOME:-${HOME:-/tmp}/.cache}/vaulted/trees"
  local name hash link
  name=$(basename "$here" | tr '#<>' '___')
  hash=$(printf '%s' "$here" | sha1sum | cut -c1-10)
  link="$cache/$name-$hash"
  case "$link" in
    *'#'* | *'<'* | *'>'* | *';'* | *'"'*)
      echo "error: the folder for build links ($cache) holds a character CMake refuses;" >&2
      echo "       set XDG_CACHE_HOME to another folder" >&2
      return 1
      ;;
  esac
  mkdir -p "$cache"
  ln -sfn "$here" "$link"
  cd "$link"
  tree_link="$link"
  echo "==> CMake cannot build under '#', '<' or '>': building through $link"
}
