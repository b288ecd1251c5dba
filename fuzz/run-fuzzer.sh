#!/usr/bin/env bash
# Builds the fuzz targets with clang and libFuzzer and runs one of them.
#
#   fuzz/run-fuzzer.sh [--build-dir DIR] [--build-only | --no-build] TARGET [SECONDS] [-- LIBFUZZER-ARGS...]
#
# TARGET is walk or pipeline; SECONDS defaults to 60. The committed seeds in
# fuzz/corpus/TARGET are read but never written: inputs found are kept in
# DIR/corpus/TARGET, so a later run goes on from them, and any input that
# fails is written to DIR/findings/. DIR defaults to build/fuzz.
#
# Exit status: 0 nothing found, 1 a finding (or a build failure), 2 usage,
# 77 clang++-14 or libFuzzer is not installed.
set -euo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
source_dir="$(dirname "$here")"
build_dir="$source_dir/build/fuzz"
mode=run
compiler="${TELVORA_FUZZ_CXX:-clang++-14}"

usage() {
    sed -n '4,4p' "$0" | sed 's/^# *//' >&2
    exit 2
}

while (($#)); do
    case "$1" in
    --build-dir)
        (($# >= 2)) || usage
        build_dir="$2"
        shift 2
        ;;
    --build-only) mode=build; shift ;;
    --no-build) mode=nobuild; shift ;;
    -h | --help) usage ;;
    -*) usage ;;
    *) break ;;
    esac
done

target=""
seconds=60
if [[ $mode != build ]]; then
    (($# >= 1)) || usage
    target="$1"
    shift
    case "$target" in
    walk | pipeline) ;;
    *) echo "run-fuzzer.sh: unknown target '$target' (walk or pipeline)" >&2; exit 2 ;;
    esac
    if (($#)) && [[ $1 != -- ]]; then
        seconds="$1"
        shift
    fi
    [[ $seconds =~ ^[1-9][0-9]*$ ]] || { echo "run-fuzzer.sh: SECONDS must be a whole number above 0" >&2; exit 2; }
fi
if (($#)) && [[ $1 == -- ]]; then
    shift
fi

if ! command -v "$compiler" >/dev/null 2>&1; then
    echo "SKIP: $compiler is not installed (apt-get install clang-14 libclang-rt-14-dev)"
    exit 77
fi

# A program that only links when clang has its libFuzzer runtime.
probe="$(mktemp -d)"
printf '%s\n' '#include <cstddef>' '#include <cstdint>' \
    'extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t*, std::size_t) { return 0; }' >"$probe/probe.cpp"
if ! "$compiler" -fsanitize=fuzzer,address,undefined "$probe/probe.cpp" -o "$probe/probe" >"$probe/log" 2>&1; then
    echo "SKIP: $compiler cannot link with libFuzzer (apt-get install libclang-rt-14-dev):"
    sed 's/^/  /' "$probe/log" | head -n 5
    rm -rf "$probe"
    exit 77
fi
rm -rf "$probe"

build() {
    cmake -S "$source_dir" -B "$build_dir" -DCMAKE_CXX_COMPILER="$compiler" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DTELVORA_FUZZ=ON -DTELVORA_TESTS=OFF -DTELVORA_BENCH=OFF >"$build_dir.configure.log" 2>&1 || {
        cat "$build_dir.configure.log"
        exit 1
    }
    cmake --build "$build_dir" -j "$(nproc)" --target telvora_walk_fuzzer telvora_pipeline_fuzzer || exit 1
}

case "$mode" in
build)
    mkdir -p "$(dirname "$build_dir")"
    build
    exit 0
    ;;
run)
    mkdir -p "$(dirname "$build_dir")"
    build
    ;;
nobuild) ;;
esac

fuzzer="$build_dir/fuzz/telvora_${target}_fuzzer"
if [[ ! -x $fuzzer ]]; then
    echo "run-fuzzer.sh: $fuzzer has not been built (run without --no-build)" >&2
    exit 1
fi
corpus="$build_dir/corpus/$target"
findings="$build_dir/findings"
mkdir -p "$corpus" "$findings"

# libFuzzer's own exit codes for a finding are made 1, so that none of them
# can be taken for a skip.
status=0
"$fuzzer" -max_total_time="$seconds" -timeout=60 -rss_limit_mb=2048 -print_final_stats=1 \
    -error_exitcode=1 -timeout_exitcode=1 -artifact_prefix="$findings/$target-" \
    "$@" "$corpus" "$here/corpus/$target" || status=$?
if ((status != 0)); then
    echo "FAIL: the $target fuzzer found an input that fails; it is in $findings/"
    ls -l "$findings" | grep -- "$target-" || true
    exit 1
fi
echo "PASS: $target fuzzer, $seconds s, nothing found"
