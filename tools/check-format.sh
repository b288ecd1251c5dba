#!/usr/bin/env bash
# Fails when a C++ source of the repository is not formatted as .clang-format
# says. Status 77 (skipped) when clang-format or the git checkout is missing.
set -euo pipefail
cd "$(dirname "$0")/.."
format="${CLANG_FORMAT:-}"
if [[ -z "$format" ]]; then
  format="$(command -v clang-format-14 || command -v clang-format || true)"
fi
if [[ -z "$format" ]]; then
  echo "skipped: clang-format is not installed (apt-get install clang-format)"
  exit 77
fi
if ! git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  echo "skipped: not a git checkout, so the sources cannot be listed"
  exit 77
fi
mapfile -d '' files < <(git ls-files -z -- '*.cpp' '*.hpp')
"$format" --dry-run -Werror "${files[@]}"
echo "${#files[@]} files formatted as .clang-format says"
