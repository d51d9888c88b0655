#!/usr/bin/env bash
# Builds everything with AddressSanitizer and UndefinedBehaviorSanitizer in
# build-asan and runs every test there, with leak detection on. Leaks that
# system libraries keep are suppressed by tests/lsan.supp; anything else, and
# any undefined behaviour, fails the test that met it. JOBS sets how many
# compiles and tests run at once (default: one per core).
set -euo pipefail
cd "$(dirname "$0")/.."
jobs="${JOBS:-$(nproc)}"
scripts/deps.sh
cmake -S . -B build-asan -G Ninja -DORVANDEL_SANITIZE=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build-asan -j"$jobs"
cd build-asan
ctest --output-on-failure -j"$jobs"
