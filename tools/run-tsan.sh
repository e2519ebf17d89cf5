#!/usr/bin/env bash
# Builds the concurrency test (loader threads on every fixture format, racing
# first math calls) with clang and ThreadSanitizer in a folder of its own and
# runs it. Any ThreadSanitizer report, or a failing test, fails the run.
#
# Environment: QV_TSAN_BUILD_DIR (default: build-tsan in the source tree),
# QV_TSAN_JOBS (build jobs, default 2), QV_SKIP_DEPS=1 to skip installing
# packages.
set -euo pipefail
cd "$(dirname "$0")/.."
if [ "${QV_SKIP_DEPS:-0}" != 1 ]; then
  bash tools/install-deps.sh
fi
build=${QV_TSAN_BUILD_DIR:-build-tsan}
CC=clang CXX=clang++ cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQV_WERROR=ON \
  -DQV_SANITIZE_THREAD=ON -DQV_BUILD_BENCHMARKS=OFF -DQV_BUILD_VIEWER=OFF -DQV_BUILD_TOOLS=OFF >/dev/null
cmake --build "$build" --target qv_concurrency_test -j"${QV_TSAN_JOBS:-2}"
# halt_on_error: the first report ends the run with a failure.
export TSAN_OPTIONS="halt_on_error=1 exitcode=66 second_deadlock_stack=1 ${TSAN_OPTIONS:-}"
cd "$build/tests/threading"
./qv_concurrency_test
