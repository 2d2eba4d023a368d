#!/usr/bin/env bash
# The checks of `make lint` that read the sources only: formatting (.clang-format), the layer
# order of docs/developing.md and the engine's rules. Every check runs; any fault fails.
# usage: tools/lint/check.sh [ROOT]
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=${1:-.}
status=0
command -v clang-format >/dev/null || { echo "lint: clang-format is missing (tools/install-deps.sh)"; exit 1; }

# C++ sources only: the script fixtures (*.h among them) and fuzz seeds are not C++.
mapfile -d '' sources < <(cd "$root" && find src tests tools bench fuzz \
  \( -name '*.cpp' -o -name '*.h' \) -not -path '*/fixtures/*' -not -path 'fuzz/corpus/*' \
  -print0 2>/dev/null | sort -z)
# Each differing file is named on a line of its own (the checks run side by side).
differ=$(cd "$root" && printf '%s\0' "${sources[@]}" | xargs -0 -r -n 16 -P "$(nproc)" sh -c \
  'for f; do clang-format --dry-run -Werror "$f" >/dev/null 2>&1 || echo "$f"; done' sh | sort)
if [[ -n "$differ" ]]; then
  sed 's/$/: differs from .clang-format (clang-format -i FILE)/' <<<"$differ"
  status=1
fi
python3 "$here/layers.py" "$root" || status=1
python3 "$here/engine_rules.py" "$root" || status=1
exit $status
