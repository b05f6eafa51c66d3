#!/usr/bin/env bash
# Builds the libFuzzer harnesses (build-fuzz, Clang with ASan and UBSan) and
# runs them: bash scripts/fuzz.sh [TARGET|all|coverage] [SECONDS]. Every
# target runs for SECONDS (default 60) from its corpus
# (build-fuzz/corpus/TARGET, seeded from the test data and fuzz/seeds); with
# "all" (the default) they run side by side, at most FUZZ_JOBS (default 6)
# at a time. A crash, a leak, an out-of-memory or an input running past
# FUZZ_TIMEOUT seconds (default 10) fails the run; the input lands in
# build-fuzz/findings/TARGET. Figures: build-fuzz/logs (FUZZ_BUILD names
# another build folder). The harnesses limit
# the size of the files they write, so their output goes through a pipe.
# "coverage" reports the source lines the corpora reach.
set -euo pipefail
shopt -s nullglob
cd "$(dirname "$0")/.."
root=$(pwd)
target=${1:-all}
seconds=${2:-60}
jobs=${FUZZ_JOBS:-6}
timeout=${FUZZ_TIMEOUT:-10}
targets=(table memo expression commands script index)

# coverage: the source lines the corpora reach, per subsystem, from a build
# that records coverage (build-fuzz-coverage), in build-fuzz/coverage.txt.
if [ "$target" = coverage ]; then
  CC=clang CXX=clang++ cmake -S . -B build-fuzz-coverage -G Ninja -DNORVALIS_FUZZ=ON -DNORVALIS_FUZZ_COVERAGE=ON \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
  cmake --build build-fuzz-coverage -j "$jobs" --target "${targets[@]/#/fuzz_}"
  : >build-fuzz/coverage.txt
  for name in "${targets[@]}"; do
    [ -d "build-fuzz/corpus/$name" ] || continue
    profile=$root/build-fuzz-coverage/$name
    LLVM_PROFILE_FILE="$profile.profraw" build-fuzz-coverage/fuzz/fuzz_$name -runs=0 "$root/build-fuzz/corpus/$name" \
      >/dev/null 2>&1
    llvm-profdata merge -o "$profile.profdata" "$profile.profraw"
    echo "== $name" >>build-fuzz/coverage.txt
    llvm-cov report "build-fuzz-coverage/fuzz/fuzz_$name" -instr-profile="$profile.profdata" \
      "$root/src" "$root/tools" | awk 'NF == 13 && $1 != "Filename" { print $1, $8, "lines,", $10 }' \
      >>build-fuzz/coverage.txt
  done
  cat build-fuzz/coverage.txt
  exit 0
fi

# Clang with its libFuzzer runtime.
fuzzer_runtime() {
  command -v clang++ >/dev/null &&
    clang++ -print-file-name=libclang_rt.fuzzer-x86_64.a | grep -q / &&
    [ -f "$(clang++ -print-file-name=libclang_rt.fuzzer-x86_64.a)" ]
}
bash scripts/setup.sh
if ! fuzzer_runtime; then
  echo "installing: clang"
  SUDO=""; [ "$(id -u)" -ne 0 ] && SUDO=sudo
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq clang
fi

build=${FUZZ_BUILD:-build-fuzz}
CC=clang CXX=clang++ cmake -S . -B "$build" -G Ninja -DNORVALIS_FUZZ=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j "$jobs" --target "${targets[@]/#/fuzz_}"

# The corpus of a target: what earlier runs found, plus its seeds.
seed() {
  local name=$1 corpus=$build/corpus/$1
  mkdir -p "$corpus" "$build/findings/$name" "$build/logs"
  if [ -f "fuzz/seeds/$name.from" ]; then
    while read -r folder extension; do
      for file in tests/data/"$folder"/*"$extension"; do
        [ -f "$file" ] && cp "$file" "$corpus/seed-${folder//\//-}-$(basename "$file")"
      done
    done <"fuzz/seeds/$name.from"
  fi
  for folder in "fuzz/seeds/$name" "tests/data/fuzz/$name"; do
    [ -d "$folder" ] && for file in "$folder"/*; do cp "$file" "$corpus/seed-$(basename "$file")"; done
  done
  return 0
}

# Runs one harness; its exit status lands in build-fuzz/logs/NAME.status.
run() {
  local name=$1 dict=() rc=0
  case $name in
    expression) dict=(-dict="$root/fuzz/expression.dict") ;;
    script) dict=(-dict="$root/fuzz/script.dict") ;;
    commands) dict=(-dict="$root/fuzz/commands.dict") ;;
  esac
  (cd "$build/findings/$name" &&
    ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
      "$root/$build/fuzz/fuzz_$name" "${dict[@]}" -max_total_time="$seconds" -timeout="$timeout" \
      -rss_limit_mb=2048 -max_len=65536 -print_final_stats=1 -artifact_prefix="$root/$build/findings/$name/" \
      "$root/$build/corpus/$name" 2>&1 | cat >"$root/$build/logs/$name.log"
    exit "${PIPESTATUS[0]}") || rc=$?
  echo "$rc" >"$build/logs/$name.status"
}

if [ "$target" = all ]; then chosen=("${targets[@]}"); else chosen=("$target"); fi
for name in "${chosen[@]}"; do
  [ -x "$build/fuzz/fuzz_$name" ] || { echo "no harness $name"; exit 2; }
  seed "$name"
  rm -f "$build/logs/$name.status"
  while [ "$(jobs -rp | wc -l)" -ge "$jobs" ]; do wait -n || true; done
  run "$name" &
done
wait
status=0
for name in "${chosen[@]}"; do
  log=$build/logs/$name.log
  if [ "$(cat "$build/logs/$name.status" 2>/dev/null)" = 0 ]; then result=ok; else result=FAILED; status=1; fi
  execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
  cov=$(grep -o 'cov: [0-9]*' "$log" | tail -1 | cut -d' ' -f2)
  echo "$name: $result, ${execs:-?} executions, coverage ${cov:-?} edges"
  [ "$result" = ok ] || grep -E 'ERROR|SUMMARY|Test unit written|timeout' "$log" | head -5
done
exit $status
