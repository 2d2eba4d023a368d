#!/usr/bin/env bash
# Runs every fuzz target of a fuzz build for the same time, several at a time, and prints a
# table: executions, executions per second, coverage (edges), corpus size and findings (crash,
# leak, timeout or out-of-memory inputs, kept in the target's folder under OUT).
#
#   tools/fuzz_long.sh BUILD_DIR [SECONDS=600] [JOBS=8]
#
# Each target starts from its seeds in fuzz/corpus/NAME and keeps what it finds in
# OUT/NAME/corpus (OUT is BUILD_DIR/fuzz-long), so a second run goes on from the first. Runs at the
# lowest priority: the machine may be shared. Exit code 1 when any target found something.
set -uo pipefail

build=$(cd "${1:?usage: tools/fuzz_long.sh BUILD_DIR [SECONDS] [JOBS]}" && pwd)  # absolute: a target may change folder
seconds=${2:-600}
jobs=${3:-8}
source_dir=$(cd "$(dirname "$0")/.." && pwd)
out=$build/fuzz-long
mkdir -p "$out"

declare -A dicts
while read -r name dict; do
  [[ -n "$name" && "$name" != \#* ]] && dicts[$name]=$dict
done <"$source_dir/fuzz/dict/targets.txt"

run_target() {
  local name=$1 dir=$out/$1
  mkdir -p "$dir/corpus"
  local seeds=() dict=()
  [[ -d $source_dir/fuzz/corpus/$name ]] && seeds=("$source_dir/fuzz/corpus/$name")
  [[ -n ${dicts[$name]:-} ]] && dict=("-dict=$source_dir/fuzz/dict/${dicts[$name]}.dict")
  ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
    nice -n 19 "$build/bin/fuzz_$name" -max_total_time="$seconds" -timeout=25 \
    -rss_limit_mb=2048 -print_final_stats=1 -artifact_prefix="$dir/" "${dict[@]}" \
    "$dir/corpus" "${seeds[@]}" >"$dir/log" 2>&1
  echo $? >"$dir/exit"
}

targets=()
for program in "$build"/bin/fuzz_*; do
  targets+=("$(basename "$program" | sed 's/^fuzz_//')")
done
[[ ${#targets[@]} -gt 0 ]] || { echo "no fuzz targets in $build/bin"; exit 2; }
echo "fuzzing ${#targets[@]} targets for ${seconds} s each, ${jobs} at a time"

running=0
for name in "${targets[@]}"; do
  rm -f "$out/$name/exit"
  run_target "$name" &
  running=$((running + 1))
  if ((running >= jobs)); then
    wait -n
    running=$((running - 1))
  fi
done
wait

status=0
printf '%-16s %14s %10s %9s %8s %9s\n' target executions exec/s coverage corpus findings
for name in "${targets[@]}"; do
  dir=$out/$name
  executions=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$dir/log" | tail -1 | grep -o '[0-9]*$')
  rate=$(grep -o 'stat::average_exec_per_sec: *[0-9]*' "$dir/log" | tail -1 | grep -o '[0-9]*$')
  coverage=$(grep -o 'cov: [0-9]*' "$dir/log" | tail -1 | grep -o '[0-9]*$')
  corpus=$(find "$dir/corpus" -type f | wc -l)
  findings=$(find "$dir" -maxdepth 1 -type f \( -name 'crash-*' -o -name 'leak-*' -o -name 'timeout-*' -o -name 'oom-*' \) | wc -l)
  # A run that stopped without leaving an input (a sanitizer report) counts as a finding too.
  if [[ $(cat "$dir/exit" 2>/dev/null) != 0 && $findings -eq 0 ]]; then findings="exit $(cat "$dir/exit" 2>/dev/null)"; fi
  [[ $findings != 0 ]] && status=1
  printf '%-16s %14s %10s %9s %8s %9s\n' "$name" "${executions:-?}" "${rate:-?}" "${coverage:-?}" \
    "$corpus" "$findings"
done
exit $status
