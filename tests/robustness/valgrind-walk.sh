#!/bin/sh
# A scripted walk with every picture written, under valgrind's memcheck: no
# memory error and no leak of any kind (but what the dynamic loader keeps of
# a library opened at run time, and the C++ runtime's exception pool), and
# the run itself as without it.
#
#   valgrind-walk.sh TELVORA
set -eu

program="$1"
suppressions="$(dirname "$0")/valgrind-loader.supp"
if ! command -v valgrind >/dev/null 2>&1; then
    echo "SKIP: valgrind is not installed (apt-get install valgrind)"
    exit 77
fi

dir="$(mktemp -d)"
trap 'rm -rf "$dir"' EXIT INT TERM

# Up to the house, round it, through it, every command key and an extended
# key; the run ends on "Z", status 90.
walk=" $(printf 'i%.0s' $(seq 1 30))ooooouuuuuuuuuulllljjjjkkkkqqaabbffcdgh\\0Hmnprst\\x1b\\r$(printf 'o%.0s' $(seq 1 60))eZ"

memcheck() {
    status=0
    valgrind --quiet --error-exitcode=1 --leak-check=full --show-leak-kinds=all --errors-for-leak-kinds=all \
        --suppressions="$suppressions" --log-file="$dir/valgrind.log" "$program" --keys "$walk" "$@" >"$dir/out" 2>"$dir/err" || status=$?
    if [ -s "$dir/valgrind.log" ] || [ "$status" -ne 90 ]; then
        echo "FAIL: $* (exit status $status)"
        cat "$dir/valgrind.log" "$dir/err"
        exit 1
    fi
}

memcheck --frames "$dir/frames" --screenshot "$dir/shot.png"
frames=$(ls "$dir/frames" | wc -l)
# The title screen, then a frame for each key byte the walk reads, "e"
# included.
if [ "$frames" -ne 141 ] || [ ! -s "$dir/shot.png" ]; then
    echo "FAIL: $frames frames written, screenshot: $(ls -l "$dir/shot.png" 2>&1)"
    exit 1
fi
echo "frames and screenshot: no errors, no leaks"

# The recording too, when this build has it.
if "$program" --keys e --record "$dir/probe.gif" >/dev/null 2>&1; then
    memcheck --record "$dir/walk.gif" --upscale
    echo "recording: no errors, no leaks"
else
    echo "recording: not in this build, not checked"
fi
