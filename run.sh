#!/usr/bin/env bash
# Builds the screen saver and runs it ("/S", or the switch given).
# With no display it starts a virtual one (Xvfb, 1024x768), runs the screen
# saver there for a few seconds and saves a screenshot as screenshot.png.
set -euo pipefail
cd "$(dirname "$0")"
scripts/deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j"$(nproc)" --target orvandel orvandel-screenshot

args=("$@")
[ ${#args[@]} -gt 0 ] || args=(/S)

if [ -n "${DISPLAY:-}" ]; then
  exec build/orvandel "${args[@]}"
fi

for n in $(seq 90 140); do
  [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ] || break
done
Xvfb ":$n" -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
trap 'kill "$xvfb" 2>/dev/null || true' EXIT
for _ in $(seq 50); do [ -e "/tmp/.X11-unix/X$n" ] && break; sleep 0.1; done
export DISPLAY=":$n"

build/orvandel "${args[@]}" &
saver=$!
sleep "${SCREENSHOT_AFTER:-4}"
build/tools/orvandel-screenshot screenshot.png
kill "$saver" 2>/dev/null || true
wait "$saver" 2>/dev/null || true
echo "Screenshot of the virtual display saved as $(pwd)/screenshot.png"
