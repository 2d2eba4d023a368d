#!/usr/bin/env bash
# Installs the Debian packages of one set, when any is missing:
#
#   tools/install-deps.sh run    (make run) building the launcher and the tools, and what the
#                                launcher's build commands run: Ninja, the cross compilers,
#                                emscripten, tar, unzip, Python's web server
#   tools/install-deps.sh test   (make test) the run set and what only the tests, the sanitizer
#                                and fuzz runs and the benchmarks need: GoogleTest, clang, Xvfb,
#                                Wine, Chromium, ccache, distcc, ...
#   tools/install-deps.sh SET --list   prints the set's packages, one a line, and installs nothing
#
# Further packages of particular features are listed one per line in tools/deps/*.txt; a list
# with a line "#set: run" belongs to both sets, any other list to the test set only.
# Runs apt-get directly as root, through sudo otherwise; without either it only lists them.
set -euo pipefail

set_name=${1:-test}
list_only=${2:-}
run_packages=(
  build-essential cmake ninja-build pkg-config python3
  libsdl2-dev libcurl4-openssl-dev libfreetype-dev libpng-dev zlib1g-dev
)
test_packages=(
  clang libclang-rt-14-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  libjpeg62-turbo-dev
  xvfb xauth xdotool imagemagick
)
case $set_name in
  run) packages=("${run_packages[@]}") ;;
  test) packages=("${run_packages[@]}" "${test_packages[@]}") ;;
  *) echo "usage: tools/install-deps.sh [run|test] [--list]" >&2; exit 64 ;;
esac
if [[ -n $list_only && $list_only != --list ]]; then
  echo "usage: tools/install-deps.sh [run|test] [--list]" >&2
  exit 64
fi

here=$(cd "$(dirname "$0")" && pwd)
for list in "$here"/deps/*.txt; do
  [[ -e $list ]] || continue
  if [[ $set_name == run ]] && ! grep -qx '#set: run' "$list"; then
    continue
  fi
  while read -r pkg; do
    [[ -n "$pkg" && "$pkg" != \#* ]] && packages+=("$pkg")
  done <"$list"
done

if [[ -n $list_only ]]; then
  printf '%s\n' "${packages[@]}" | awk '!seen[$0]++'
  exit 0
fi

missing=()
for pkg in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$pkg")
  fi
done
[[ ${#missing[@]} -eq 0 ]] && exit 0
# Each package once, in the order first named.
mapfile -t missing < <(printf '%s\n' "${missing[@]}" | awk '!seen[$0]++')

echo "installing: ${missing[*]}"
if [[ $(id -u) -eq 0 ]]; then
  run=()
elif command -v sudo >/dev/null && sudo -n true 2>/dev/null; then
  run=(sudo)
else
  echo "missing packages (install them as root): ${missing[*]}" >&2
  exit 1
fi
export DEBIAN_FRONTEND=noninteractive
"${run[@]}" apt-get update -q
"${run[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
