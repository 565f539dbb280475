#!/usr/bin/env bash
# Runs every fuzz target for SECONDS on its corpus and prints the number of
# executions per target. Fails on any crash, sanitizer report, hang (an input
# that takes longer than FUZZ_TIMEOUT seconds, default 25) or out-of-memory.
#
#   tests/fuzz/run-fuzzers.sh SECONDS BUILD_DIR [TARGET...]
#
# BUILD_DIR is a clang build configured with -DVESKO_FUZZ=ON whose target
# vesko_fuzzers is built. The seeds are written anew into
# BUILD_DIR/tests/fuzz/seeds; what the fuzzers find is kept in
# BUILD_DIR/tests/fuzz/corpus, crashing inputs in BUILD_DIR/tests/fuzz/artifacts.
set -u

if [ $# -lt 2 ]; then
  echo "usage: $0 SECONDS BUILD_DIR [TARGET...]" >&2
  exit 2
fi
seconds=$1
build=$2
shift 2
case $seconds in
  ''|*[!0-9]*|0) echo "SECONDS must be a positive whole number" >&2; exit 2 ;;
esac

dir=$build/tests/fuzz
targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  targets=(fuzz_data_check fuzz_register fuzz_learn fuzz_settings fuzz_feature_coding fuzz_bib_import)
fi
for target in "${targets[@]}" vesko_fuzz_seeds; do
  if [ ! -x "$dir/$target" ]; then
    echo "$dir/$target is missing: build the target vesko_fuzzers first" >&2
    exit 2
  fi
done

# The targets write their files into a scratch folder of their own; keep
# those in memory when possible, and out of the work tree in any case.
base=${TMPDIR:-/tmp}
if [ -z "${TMPDIR:-}" ] && [ -d /dev/shm ] && [ -w /dev/shm ]; then base=/dev/shm; fi
scratch=$(mktemp -d "$base/vesko-fuzz-run-XXXXXX") || exit 1
trap 'rm -rf "$scratch"' EXIT
export TMPDIR=$scratch

rm -rf "$dir/seeds"
"$dir/vesko_fuzz_seeds" "$dir/seeds" || { echo "writing the seeds failed" >&2; exit 1; }
mkdir -p "$dir/corpus" "$dir/artifacts" "$dir/logs"

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_stack_use_after_return=1:strict_string_checks=1:check_initialization_order=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1}
timeout_s=${FUZZ_TIMEOUT:-25}
failed=0
passed_count=0
failed_count=0
printf '%-22s %14s  %s\n' target executions result
for target in "${targets[@]}"; do
  mkdir -p "$dir/corpus/$target"
  log=$dir/logs/$target.log
  # The outer limit only catches a fuzzer that stops answering altogether.
  timeout --kill-after=30 $((seconds + 2 * timeout_s + 120)) \
    "$dir/$target" -max_total_time="$seconds" -timeout="$timeout_s" -rss_limit_mb=2048 \
      -use_value_profile=1 -print_final_stats=1 -artifact_prefix="$dir/artifacts/$target-" \
      "$dir/corpus/$target" "$dir/seeds/$target" >"$log" 2>&1
  rc=$?
  executions=$(sed -n 's/^stat::number_of_executed_units: *\([0-9]*\).*/\1/p' "$log" | tail -n 1)
  if [ $rc -eq 0 ]; then
    result=ok
    passed_count=$((passed_count + 1))
  else
    result="FAILED (exit $rc, log $log)"
    failed=1
    failed_count=$((failed_count + 1))
  fi
  printf '%-22s %14s  %s\n' "$target" "${executions:-?}" "$result"
  if [ $rc -ne 0 ]; then
    grep -E 'ERROR|FUZZ_CHECK|SUMMARY|runtime error|Test unit written|timeout' "$log" | head -n 20 >&2
  fi
done
echo "fuzz: $passed_count passed, $failed_count failed"
exit $failed
