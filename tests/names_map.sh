#!/usr/bin/env bash
# docs/names.md is what scripts/names-map writes: a name added, moved or
# renamed without running it leaves the page wrong for the next reader.
# Usage: names_map.sh REPOSITORY_ROOT  (prints the difference; exit 1 on any)
set -euo pipefail
cd "${1:?repository root}"
if ! diff -u docs/names.md <(scripts/names-map); then
  echo "docs/names.md is out of date: run scripts/names-map > docs/names.md"
  exit 1
fi
echo "names map: docs/names.md is what scripts/names-map writes"
