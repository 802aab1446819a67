#!/usr/bin/env bash
# A fuzzing campaign: scripts/fuzz.sh TARGET|all SECONDS
#
# Runs each target for SECONDS on both cores from its kept corpus (fuzz/corpus/TARGET, with the
# dictionary fuzz/dict/TARGET.dict where there is one), then merges what it found back into the
# kept corpus, minimised. Inputs that libFuzzer named (40 hex digits) may be dropped by the
# minimising; inputs with any other name are regression inputs and always stay. A crash is kept
# in the corpus as crash-<sha1> and the script fails, naming it.
#
# The targets are built in build/test, configured as scripts/test.sh configures it; what a
# campaign finds before the merge and its log stay in build/fuzz/TARGET.
set -euo pipefail
cd "$(dirname "$0")/.."

if [ $# -ne 2 ] || ! [[ $2 =~ ^[0-9]+$ ]]; then
  echo "usage: scripts/fuzz.sh TARGET|all SECONDS" >&2
  exit 2
fi
wanted=$1
seconds=$2
jobs=${PYLO_FUZZ_JOBS:-2}

targets=()
for source in fuzz/*_fuzz.cpp; do
  name=$(basename "$source" .cpp)
  if [ "$wanted" = all ] || [ "$wanted" = "$name" ]; then targets+=("$name"); fi
done
if [ ${#targets[@]} -eq 0 ]; then
  echo "no fuzz target called $wanted" >&2
  exit 2
fi

build=build/test
if [ ! -f "$build/build.ninja" ]; then
  bash scripts/install-deps.sh
  CC=clang CXX=clang++ cmake -S . -B "$build" -G Ninja \
    -DCMAKE_BUILD_TYPE=Debug \
    -DPYLO_SANITIZE=address,undefined \
    -DPYLO_BUILD_FUZZ=ON
fi
cmake --build "$build" -j2 --target "${targets[@]}"

# Keeps the named inputs and what adds coverage to them, from the corpus and the new finds.
minimise_into_corpus() {
  local binary=$1 corpus=$2 found=$3 work=$4
  local merged=$work/merged
  rm -rf "$merged"
  mkdir -p "$merged"
  find "$corpus" -maxdepth 1 -type f ! -regex '.*/[0-9a-f]\{40\}' -exec cp {} "$merged" \;
  "$binary" -merge=1 -rss_limit_mb=2048 -timeout=10 -artifact_prefix="$work/" "$merged" "$corpus" "$found" \
    >"$work/merge.log" 2>&1 || {
    echo "$(basename "$binary"): the merge failed; the kept corpus is left as it was (see $work/merge.log)" >&2
    return 1
  }
  rm -f "$corpus"/*
  cp "$merged"/* "$corpus"/
}

failed=0
for name in "${targets[@]}"; do
  binary=$build/fuzz/$name
  corpus=fuzz/corpus/$name
  work=build/fuzz/$name
  mkdir -p "$corpus" "$work/found" "$work/crashes"
  dict=()
  if [ -f "fuzz/dict/$name.dict" ]; then dict=(-dict="fuzz/dict/$name.dict"); fi

  echo "== $name: ${seconds}s on $jobs jobs from $corpus ($(ls "$corpus" | wc -l) inputs)"
  start=$(date +%s)
  set +e
  "$binary" -fork="$jobs" -ignore_crashes=1 -ignore_timeouts=1 -ignore_ooms=1 \
    -max_total_time="$seconds" -rss_limit_mb=2048 -timeout=10 "${dict[@]}" \
    -artifact_prefix="$work/crashes/" "$work/found" "$corpus" >"$work/campaign.log" 2>&1
  status=$?
  set -e
  elapsed=$(($(date +%s) - start))
  executions=$(grep -oE '^#[0-9]+' "$work/campaign.log" | tail -1 | tr -d '#')
  echo "   ${executions:-0} executions in ${elapsed}s (libFuzzer exit $status, log $work/campaign.log)"

  # In fork mode each job writes its own copy of a fault: the smallest input of each kind
  # (crash, timeout, oom, leak) is kept, the others are only counted.
  for kind in crash timeout oom leak; do
    count=$(find "$work/crashes" -maxdepth 1 -type f -name "$kind-*" | wc -l)
    [ "$count" -gt 0 ] || continue
    smallest=$(find "$work/crashes" -maxdepth 1 -type f -name "$kind-*" -printf '%s %p\n' |
      sort -n | head -1 | cut -d' ' -f2-)
    kept=$corpus/$(basename "$smallest")
    cp "$smallest" "$kept"
    echo "   FOUND $count $kind input(s): $(grep -m1 -E 'ERROR: |runtime error|deadly signal' "$work/campaign.log" || true)"
    echo "   the smallest is kept as $kept (reproduce: $binary $kept)"
    failed=1
  done
  rm -rf "$work/crashes"

  minimise_into_corpus "$binary" "$corpus" "$work/found" "$work" || failed=1
  rm -rf "$work/found"
  echo "   kept corpus: $(ls "$corpus" | wc -l) inputs, $(cat "$corpus"/* | wc -c) bytes"
done
exit $failed
