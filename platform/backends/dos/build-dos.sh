#!/usr/bin/env bash
# Builds TELVORA.COM, the real-mode DOS program (386 or later), from the
# portable core and the DOS platform layer.
#
#   platform/backends/dos/build-dos.sh [OUTPUT_DIR]      (default: build/dos)
#
# Needs clang-14 (16-bit x86 code) and GNU ld (flat binary output). The
# program is written to OUTPUT_DIR/TELVORA.COM, replacing any earlier one
# only once the whole build has succeeded.
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")/../../.." && pwd)"

if (($# > 1)); then
  echo "usage: platform/backends/dos/build-dos.sh [OUTPUT_DIR]" >&2
  exit 2
fi
out="${1-$here/build/dos}"
if [[ -z "$out" ]]; then
  echo "build-dos: the output directory must not be empty" >&2
  exit 2
fi

cxx=clang-14
ld=ld.bfd
for tool in "$cxx" "$ld"; do
  if ! command -v "$tool" >/dev/null 2>&1; then
    echo "build-dos: $tool not found (apt-get install clang-14 binutils)" >&2
    exit 1
  fi
done

# The portable core's sources, as the CMake build lists them.
mapfile -t core_sources <"$here/core-sources.txt"
dos_sources=(platform/backends/dos/dos.cpp)

flags=(
  -m16 -march=i386 -Os
  -ffreestanding -fno-exceptions -fno-rtti -fno-pic -fno-pie
  -fno-asynchronous-unwind-tables -fno-stack-protector
  -std=c++20 -nostdinc++ -isystem "$here/platform/backends/dos/include" -I "$here/platform/backends/dos/inline" -I "$here"
  -Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wsign-conversion -Werror
)

mkdir -p "$out"
work="$(mktemp -d "$out/.build-dos.XXXXXX")"
trap 'rm -rf -- "$work"' EXIT

objects=("$work/start.o")
"$cxx" -m16 -march=i386 -c "$here/platform/backends/dos/start.S" -o "$work/start.o"
for src in "${core_sources[@]}" "${dos_sources[@]}"; do
  obj="$work/$(basename "${src%.cpp}").o"
  "$cxx" "${flags[@]}" -c "$here/$src" -o "$obj"
  objects+=("$obj")
done

"$ld" -m elf_i386 -nostdlib -static -T "$here/platform/backends/dos/telvora.ld" \
  -Map "$work/TELVORA.MAP" -o "$work/TELVORA.COM" "${objects[@]}"

size=$(stat -c %s "$work/TELVORA.COM")
mv -f -- "$work/TELVORA.MAP" "$out/TELVORA.MAP"
mv -f -- "$work/TELVORA.COM" "$out/TELVORA.COM"
echo "build-dos: $out/TELVORA.COM ($size bytes)"
