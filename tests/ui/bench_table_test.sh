#!/usr/bin/env bash
# scripts/bench.sh's summary table on a fixed set of results (tests/ui/bench-results/): each
# benchmark beside the reference that names the plain tool and shares its label, its words or
# its argument; budgets kept and missed; errors, browser benchmark lines and failed programs.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
table=$(bash "$here/../../scripts/bench.sh" --table "$here/bench-results") || { echo "bench.sh failed"; exit 1; }
echo "$table"
failures=0
expect() {  # a line of the table matching all the words given (an extended regex each)
  local line
  line=$(echo "$table" | grep -E -- "$1")
  if [ -z "$line" ]; then
    echo "FAIL: no line matching '$1'"
    failures=$((failures + 1))
    return
  fi
  shift
  for w in "$@"; do
    if ! echo "$line" | grep -qE -- "$w"; then
      echo "FAIL: no line with '$w' in: ${line:-(no line)}"
      failures=$((failures + 1))
    fi
  done
}
expect 'Slowloris50_Console ' 'Slowloris50_PythonHttpServer' '0.25x' 'failed 0 vs 1' 'within 1000 ms'
expect 'Idle200_Console ' 'Idle200_PythonHttpServer' '500x' 'OVER 1000 ms'
expect 'BM_UncachedRead ' 'BM_PythonConfigparserRead ' '120 ms' '0.1x'
expect 'BM_FindFirst/0 ' 'BM_Sqlite3Cli_FindFirst/0 ' '0.01x'
expect 'BM_FindFirst/1 ' 'BM_Sqlite3Cli_FindFirst/1 ' '0.01x'
expect 'BM_Batch10000Changes +20 ms +-$'  # no reference of its own
expect 'BM_Broken' 'error: no address'
expect 'console start to first sheet drawn'
expect 'Failed to run' 'shell_bench'
# References are not rows of their own; aggregates are left out.
if echo "$table" | grep -qE '^settings_bench +BM_Python'; then echo "FAIL: a reference as a row"; failures=$((failures + 1)); fi
if echo "$table" | grep -q '_mean'; then echo "FAIL: an aggregate as a row"; failures=$((failures + 1)); fi
[ $failures -eq 0 ] && echo "all checks passed"
exit $((failures > 0))
