#!/usr/bin/env bash
# Builds the fuzz targets (clang, libFuzzer, AddressSanitizer + UndefinedBehaviorSanitizer) in a tree
# of their own and runs each one for a bounded time from its checked-in seed corpus. Fails on any
# crash, sanitizer report, input slower than the time-out or memory above the limit.
#   scripts/run-fuzz.sh [build-dir]      (default build-fuzz)
# FUZZ_SECONDS (default 15) is each target's run time; the targets run side by side.
set -euo pipefail
cd "$(dirname "$0")/.."
dir=${1:-build-fuzz}
seconds=${FUZZ_SECONDS:-15}

launcher=()
if command -v ccache >/dev/null; then launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache); fi
CC=clang CXX=clang++ cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "${launcher[@]}" \
  -DORVANTA_BUILD_FUZZ=ON -DORVANTA_SANITIZE="address;undefined" \
  -DORVANTA_BUILD_TESTS=OFF -DORVANTA_BUILD_BENCH=OFF -DORVANTA_BUILD_SAMPLES=OFF
cmake --build "$dir" -j"$(nproc)"

targets=()
for corpus in fuzz/corpus/*/; do targets+=("$(basename "$corpus")"); done

work=$(mktemp -d "${TMPDIR:-/tmp}/orvanta-fuzz.XXXXXX")
trap 'rm -rf "$work"' EXIT
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:allocator_may_return_null=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1

declare -A pids
for t in "${targets[@]}"; do
  mkdir -p "$work/$t/corpus" "$work/$t/artifacts"
  # New inputs go to a scratch copy: the checked-in corpus stays the small seed set.
  "$dir/fuzz/${t}_fuzz" -max_total_time="$seconds" -timeout=8 -rss_limit_mb=2048 -malloc_limit_mb=1024 \
    -print_final_stats=1 -artifact_prefix="$work/$t/artifacts/" "$work/$t/corpus" "fuzz/corpus/$t" \
    >"$work/$t/log" 2>&1 &
  pids[$t]=$!
done

failed=0
for t in "${targets[@]}"; do
  if wait "${pids[$t]}"; then
    echo "fuzz $t: $(grep -m1 -o 'Done [0-9]* runs in [0-9]* second(s)' "$work/$t/log" || echo done)"
  else
    failed=1
    echo "fuzz $t: FAILED" >&2
    tail -n 60 "$work/$t/log" >&2
    for a in "$work/$t/artifacts"/*; do
      [ -e "$a" ] && { echo "input ($(basename "$a")):" >&2; od -A d -t x1z -v "$a" | head -n 40 >&2; }
    done
  fi
done
exit "$failed"
