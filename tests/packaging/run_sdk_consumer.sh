#!/usr/bin/env bash
# Installs the SDK from the build tree into a fresh prefix, builds the consumer program against the
# installed package, starts the simulated robot on a segment of its own and runs the consumer on it.
#   run_sdk_consumer.sh <build-dir> <consumer-source> <work-dir> <generator> <cxx> <sim-robot> [launcher]
set -euo pipefail
build=$1 source=$2 work=$3 generator=$4 cxx=$5 sim=$6 launcher=${7:-}
segment=127.153.1

rm -rf "$work"
cmake --install "$build" --prefix "$work/prefix" >/dev/null
args=(-S "$source" -B "$work/build" -G "$generator" -DCMAKE_PREFIX_PATH="$work/prefix" -DCMAKE_CXX_COMPILER="$cxx"
      -DCMAKE_BUILD_TYPE=RelWithDebInfo)
[ -n "$launcher" ] && args+=(-DCMAKE_CXX_COMPILER_LAUNCHER="$launcher")
cmake "${args[@]}" >/dev/null
cmake --build "$work/build" -j2 >/dev/null

log="$work/robot.log"
"$sim" --host "$segment.103" --port 50051 --perception-host "$segment.105" --perception-port 5252 >"$log" 2>&1 &
robot=$!
trap 'kill -TERM "$robot" 2>/dev/null; wait "$robot" 2>/dev/null || true' EXIT
for _ in $(seq 100); do
  grep -q '^perception listening on ' "$log" && break
  kill -0 "$robot" 2>/dev/null || { cat "$log" >&2; exit 1; }
  sleep 0.1
done
grep -q '^perception listening on ' "$log" || { echo "the simulated robot did not start" >&2; exit 1; }

ORVANTA_CONSOLE_QUIET=1 "$work/build/sdk_consumer" "$segment"
