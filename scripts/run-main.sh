#!/usr/bin/env bash
# Installs the packages, builds the project and runs the main job against the simulated robot.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/setup-deps.sh
./scripts/build.sh build -DCMAKE_BUILD_TYPE=RelWithDebInfo
echo "The main job is not built yet."
