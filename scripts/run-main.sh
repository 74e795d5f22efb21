#!/usr/bin/env bash
# Installs the packages, builds the project and runs the main job against the simulated robot:
# starts the simulated robot (motion computer on 127.0.0.103:50051, perception computer on
# 127.0.0.105:5252, the robot network segment 127.0.0), runs the SDK's end-to-end demo against it
# (RobotSDKManager and its clients, printing what the application sees), stops the robot and exits
# non-zero when the demo failed.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/setup-deps.sh
./scripts/build.sh build -DCMAKE_BUILD_TYPE=RelWithDebInfo

# The SDK finds both computers on the robot network's segment: the motion computer on .103 and the
# perception computer on .105, at their default ports, so the segment is the only setting.
segment=${ORVANTA_ROBOT_SEGMENT:-127.0.0}
log=$(mktemp)
./build/testing/orvanta-sim-robot --host "$segment.103" --port 50051 \
  --perception-host "$segment.105" --perception-port 5252 >"$log" 2>&1 &
robot=$!
stop_robot() {
  if kill -0 "$robot" 2>/dev/null; then
    kill -TERM "$robot"
    wait "$robot" || true
  fi
  rm -f "$log"
}
trap stop_robot EXIT

# Wait (at most 10 s) until the robot reports that it listens.
for _ in $(seq 100); do
  grep -q '^perception listening on ' "$log" && break
  if ! kill -0 "$robot" 2>/dev/null; then
    cat "$log" >&2
    echo "The simulated robot did not start." >&2
    exit 1
  fi
  sleep 0.1
done
if ! grep -q '^listening on ' "$log"; then
  echo "The simulated robot did not start listening." >&2
  exit 1
fi
address=$(sed -n 's/^listening on //p' "$log")
echo "Simulated robot listening on $address"

perception=$(sed -n 's/^perception listening on //p' "$log")
echo "Simulated perception computer listening on $perception"

status=0
./build/samples/orvanta-demo "$segment" || status=$?
exit "$status"
