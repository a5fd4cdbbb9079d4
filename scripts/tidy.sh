#!/usr/bin/env bash
# clang-tidy with the project's checks (.clang-tidy) on every source of the
# libraries, hosts and tools, from the default build's compile commands.
# Any finding fails. Run scripts/build.sh default first.
set -euo pipefail
cd "$(dirname "$0")/.."
[ -f build/default/compile_commands.json ] || { echo "tidy: build the default preset first (scripts/build.sh default)" >&2; exit 2; }
run-clang-tidy -p build/default -j "$(nproc)" -quiet "^$(pwd)/(platform|bridge|plugins|app|hosts|tools)/" >build/default/clang-tidy.log 2>&1 || {
  grep -E "(warning|error):" build/default/clang-tidy.log | sort -u >&2
  echo "tidy: findings above (whole output in build/default/clang-tidy.log)" >&2
  exit 1
}
echo "tidy: no findings"
