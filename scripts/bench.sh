#!/usr/bin/env bash
# Builds the Release tree (build-rel) and runs every benchmark there is, each beside the plain
# tool it is measured against in the same run, then prints one summary table: benchmark, ours,
# reference, ratio, the counters both report, and the budget where one is set.
#
# Every executable the build puts in build-rel/bench/ is run (any folder's benchmarks, found
# as they are added), then every browser benchmark (bench/*/*.js, run with node and
# VELM_BIN_DIR pointing at the program directory). Arguments go to each Google Benchmark
# program, e.g. --benchmark_filter=Request. `bash scripts/bench.sh --table DIR` prints the
# table of the results already in DIR (build-rel/bench-results) without building or running.
#
# How the table pairs a benchmark with its reference: a reference is a benchmark whose name
# names the plain tool (Python..., Cat_..., FindWc..., Sqlite3Cli..., Plain..., ...True,
# ...HttpServer, ...Reference); it is compared with the benchmark of the same program that shares
# its label, else the most words of its name, else the one just before it. A counter named
# budget_<unit> (budget_ms=1000) is a budget for the benchmark's time.
set -euo pipefail

# The summary table of the results in $1 (JSON of Google Benchmark programs, text of browser
# benchmarks, and the list of programs that failed).
summary() {
python3 - "$1" <<'EOF'
import glob, json, os, re, sys

results = sys.argv[1]
REFERENCE = re.compile(r'Python|(^|[_/])Cat|FindWc|Sqlite3Cli|Plain|True|HttpServer|Reference')
TO_NS = {'ns': 1, 'us': 1e3, 'ms': 1e6, 's': 1e9}
NOISE = {'BM', 'iterations', 'manual', 'time', 'real', 'min', 'repeats'}

def words(name):
    out = set()
    for part in re.split(r'[/_:]+', name):
        for w in re.findall(r'[A-Z]+[a-z]*|[a-z]+|\d+[a-zA-Z]*', part):
            if w not in NOISE and not REFERENCE.search(w):
                out.add(w.lower())
    return out

def args(name):
    return [p for p in name.split('/')[1:] if re.fullmatch(r'-?\d+', p)]

def short(name):
    return re.sub(r'/(iterations:\d+|manual_time|real_time|min_time:[\d.]+|repeats:\d+)', '', name)

def num(v):
    return str(int(v)) if float(v).is_integer() else f'{v:.4g}'

def show(b):
    if b.get('error_occurred'):
        return 'error: ' + b.get('error_message', '')
    return f"{b['real_time']:.4g} {b['time_unit']}"

def ns(b):
    return b['real_time'] * TO_NS[b['time_unit']]

def counters(b):
    skip = {'name', 'family_index', 'per_family_instance_index', 'run_name', 'run_type',
            'repetitions', 'repetition_index', 'threads', 'iterations', 'real_time', 'cpu_time',
            'time_unit', 'label', 'error_occurred', 'error_message', 'aggregate_name'}
    return {k: v for k, v in b.items() if k not in skip and isinstance(v, (int, float))}

rows = []
for path in sorted(glob.glob(os.path.join(results, '*.json'))):
    program = os.path.basename(path)[:-5]
    try:
        runs = [b for b in json.load(open(path))['benchmarks'] if b.get('run_type') != 'aggregate']
    except (ValueError, KeyError):
        rows.append((program, '(no results)', '', '', '', '', '', ''))
        continue
    refs = [i for i, b in enumerate(runs) if REFERENCE.search(b['name'])]
    ours = [i for i, b in enumerate(runs) if i not in refs]
    scored = []
    for r in refs:
        for o in ours:
            if args(runs[r]['name']) != args(runs[o]['name']):
                continue
            score = len(words(runs[r]['name']) & words(runs[o]['name']))
            if runs[r].get('label') and runs[r].get('label') == runs[o].get('label'):
                score += 10
            before = 0.5 if o < r else 0
            scored.append((score + before - abs(r - o) * 0.001, r, o))
    pair, taken = {}, set()
    for score, r, o in sorted(scored, reverse=True):
        if score > 0.5 and r not in pair.values() and o not in pair:
            pair[o] = r
    for r in refs:  # no shared words: the benchmark just before it
        if r in pair.values():
            continue
        free = [o for o in ours if o < r and o not in pair and args(runs[o]['name']) == args(runs[r]['name'])]
        if free:
            pair[free[-1]] = r
    for o in ours:
        b = runs[o]
        ref = runs[pair[o]] if o in pair else None
        ratio = ''
        if ref and not b.get('error_occurred') and not ref.get('error_occurred') and ns(ref) > 0:
            ratio = f'{ns(b) / ns(ref):.3g}x'
        both = ''
        if ref:
            c, rc = counters(b), counters(ref)
            both = ', '.join(f'{k} {num(c[k])} vs {num(rc[k])}' for k in c
                             if k in rc and not k.startswith('budget_'))
        else:
            both = ', '.join(f'{k} {num(v)}' for k, v in counters(b).items() if not k.startswith('budget_'))
        budget = ''
        for k, v in counters(b).items():
            m = re.fullmatch(r'budget_(ns|us|ms|s)', k)
            if m and not b.get('error_occurred'):
                ok = ns(b) <= v * TO_NS[m.group(1)]
                budget = f"{'within' if ok else 'OVER'} {num(v)} {m.group(1)}"
        rows.append((program, short(b['name']), show(b), short(ref['name']) if ref else '-', show(ref) if ref else '',
                     ratio, both, budget))

head = ('program', 'benchmark', 'ours', 'reference', 'reference time', 'ours/ref', 'counters (ours vs ref)', 'budget')
widths = [max(len(str(r[i])) for r in rows + [head]) for i in range(len(head))]
print()
print('Summary')
for r in [head, tuple('-' * w for w in widths)] + rows:
    print('  '.join(str(c).ljust(w) for c, w in zip(r, widths)).rstrip())
for txt in sorted(glob.glob(os.path.join(results, '*.txt'))):
    print()
    print(os.path.basename(txt)[:-4] + ':')
    print(open(txt).read().rstrip())
failed = os.path.join(results, 'failed')
if os.path.exists(failed):
    print()
    print('Failed to run: ' + ', '.join(open(failed).read().split()))
EOF
}

if [ "${1:-}" = "--table" ]; then
  summary "${2:?usage: scripts/bench.sh --table RESULTS_DIR}"
  exit 0
fi

cd "$(dirname "$0")/.."
bash scripts/deps.sh
build=${VELM_BENCH_BUILD:-build-rel}
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DVELM_TESTS=OFF -DVELM_BENCH=ON >/dev/null
cmake --build "$build" -j"${VELM_JOBS:-$(nproc)}"

results="$build/bench-results"
rm -rf "$results"
mkdir -p "$results"
status=0
mapfile -t programs < <(find "$build/bench" -maxdepth 1 -type f -perm -u+x | sort)
for program in "${programs[@]}"; do
  name=$(basename "$program")
  echo "== $name"
  if ! "$program" --benchmark_out="$results/$name.json" --benchmark_out_format=json "$@"; then
    echo "$name" >> "$results/failed"
    status=1
  fi
done
shopt -s nullglob
for script in bench/*/*.js; do
  name=$(basename "$(dirname "$script")")-$(basename "$script" .js)
  echo "== $name"
  if ! VELM_BIN_DIR="$PWD/$build/bin" node "$script" | tee "$results/$name.txt"; then
    echo "$name" >> "$results/failed"
    status=1
  fi
done

summary "$results"
exit $status
