#!/usr/bin/env bash
# The commit subjects of `make lint`: at most 72 characters, as `git log --oneline` and mail
# tools show them whole. Checked from the commit that formatted the tree on; older subjects stay
# as they were written. A checkout without that history (an archive, a shallow clone) is skipped.
# usage: tools/lint/commit_subjects.sh [ROOT [BASE]]
set -uo pipefail
root=${1:-.}
base=${2:-d1344a95d6a3476d9ba0fac86fc6ad6af3c35380}
limit=72
if ! git -C "$root" rev-parse --git-dir >/dev/null 2>&1 ||
   ! git -C "$root" cat-file -e "$base^{commit}" 2>/dev/null; then
  echo "lint: commit subjects not checked (no history back to ${base:0:7})"
  exit 0
fi
long=$(git -C "$root" log --format='%h %s' "$base..HEAD" |
  awk -v limit="$limit" '{ s = $0; sub(/^[^ ]+ /, "", s); if (length(s) > limit) print }')
if [[ -n "$long" ]]; then
  sed "s/\$/: subject longer than $limit characters/" <<<"$long"
  exit 1
fi
