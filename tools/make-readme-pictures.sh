#!/usr/bin/env bash
# Makes the README's pictures of the title screen and of a walk frame with
# the program itself (aspect-correct, 1600x1200).
set -euo pipefail
cd "$(dirname "$0")/.."
bin=${1:-build/default/telvora}
"$bin" --keys '' --upscale --screenshot docs/title.png >/dev/null
"$bin" --keys ' kkkkkkkkkkkkllllllll' --upscale --screenshot docs/walk.png >/dev/null
