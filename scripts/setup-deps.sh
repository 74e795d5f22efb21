#!/usr/bin/env bash
# Installs every Debian 12 package the project needs to build, test, benchmark and run.
# Run as root (or through sudo). Safe to run again.
set -euo pipefail

packages=(
  # toolchain
  build-essential cmake ninja-build pkg-config git
  # motion link: protobuf 3.21 and gRPC 1.51 with their code generators
  protobuf-compiler libprotobuf-dev libgrpc++-dev protobuf-compiler-grpc
  # perception link and the test robot: Boost.Asio / Beast, JSON, digests, CRC-32
  libboost-dev nlohmann-json3-dev libssl-dev zlib1g-dev
  # formatting
  libfmt-dev
  # tests and benchmarks
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  # fuzz targets: clang with libFuzzer and the sanitizer runtimes
  clang libclang-rt-14-dev
  # sample application: SDL2 + Dear ImGui, speech
  libsdl2-dev libimgui-dev espeak-ng libespeak-ng-dev
  # sample application: OpenGL through EGL (also headless, with SDL's offscreen driver and Mesa's
  # software renderer), stb for the PNG screenshots, fonts with the CJK glyphs and the symbols
  libstb-dev libgl-dev libegl-dev libegl1 libegl-mesa0 libgl1-mesa-dri fonts-wqy-microhei fonts-dejavu-core
)

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update
$SUDO apt-get install -y --no-install-recommends "${packages[@]}"
