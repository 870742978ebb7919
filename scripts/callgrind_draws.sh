#!/usr/bin/env bash
# Instructions per frame and per draw for the draw measures, each against its raw GL baseline,
# counted by callgrind (wall times on a shared machine move; instruction counts do not).
#   scripts/callgrind_draws.sh [build dir] [filter]     (or: scripts/qz callgrind [filter])
# build dir: build/default unless given (built beforehand); filter: only the pairs whose
# measured benchmark's name contains it.
# Each benchmark runs twice under callgrind, for QZ_CALLGRIND_SHORT and QZ_CALLGRIND_LONG
# iterations (3 and 13): the difference of the two totals over the difference of the lengths is
# the cost of one frame, without the set-up both runs share. LP_NUM_THREADS=0 makes llvmpipe
# rasterise on the calling thread, so the GPU's work is counted on both sides.
# QZ_CALLGRIND_JOBS runs that many at once (4).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build/default}
filter=${2:-}
short=${QZ_CALLGRIND_SHORT:-3}
long=${QZ_CALLGRIND_LONG:-13}
jobs=${QZ_CALLGRIND_JOBS:-4}
command -v valgrind >/dev/null || { echo "valgrind is not installed" >&2; exit 1; }

# label | benchmark binary | measured | baseline | draws per frame | goal
all_pairs=(
  "device scene (1,000 textured lit quads)|d3d/bench_d3d|BM_SceneDevice|BM_SceneRawGL|1000|1.10"
  "DrawPrimitiveUP scene|d3d/bench_d3d|BM_SceneDeviceUP|BM_SceneRawGLStream|1000|1.15"
  "render API scene (1,000 textured lit primitives)|render/bench_render|BM_RenderScene|BM_RenderSceneRawGL|1000|1.10"
  "render API batch (1,000 primitives)|render/bench_render|BM_Primitives_Batch|BM_Primitives_RawGLOneCall|1000|1.05"
)
pairs=()
for p in "${all_pairs[@]}"; do
  IFS='|' read -r _ _ measured _ _ _ <<<"$p"
  [[ -z $filter || $measured == *"$filter"* ]] && pairs+=("$p")
done

out=$(mktemp -d /tmp/qz_callgrind.XXXXXX)
trap 'rm -rf "$out"' EXIT

run_one() {  # run_one <binary> <benchmark> <iterations>: the Ir total into $out/<benchmark>.<iterations>
  local bin=$1 name=$2 n=$3 log
  log="$out/$name.$n.log"
  QZ_BENCH_ITERATIONS=$n LP_NUM_THREADS=0 valgrind --tool=callgrind --callgrind-out-file=/dev/null \
    --log-file="$log" "$bin" --benchmark_filter="^$name/iterations:$n\$" >/dev/null 2>&1 || true
  grep -oE 'Collected : [0-9]+' "$log" | grep -oE '[0-9]+$' >"$out/$name.$n" || echo "" >"$out/$name.$n"
}
export -f run_one
export out

tasks=()
for p in "${pairs[@]}"; do
  IFS='|' read -r _ bin measured baseline _ _ <<<"$p"
  [[ -x $build/bench/$bin ]] || { echo "missing $build/bench/$bin (build the default preset first)" >&2; exit 1; }
  for name in "$measured" "$baseline"; do
    for n in "$short" "$long"; do tasks+=("$build/bench/$bin $name $n"); done
  done
done
printf '%s\n' "${tasks[@]}" | sort -u | xargs -P "$jobs" -L 1 bash -c 'run_one "$@"' _

per_frame() {  # per_frame <benchmark>: instructions of one frame, or empty
  local a b
  a=$(cat "$out/$1.$short" 2>/dev/null || true)
  b=$(cat "$out/$1.$long" 2>/dev/null || true)
  [[ -n $a && -n $b ]] || return 0
  echo $(( (b - a) / (long - short) ))
}

printf '%-50s %14s %14s %10s %10s %7s %6s\n' "measure (callgrind, LP_NUM_THREADS=0)" "Ir/frame" "baseline" "Ir/draw" "baseline" "ratio" "goal"
for p in "${pairs[@]}"; do
  IFS='|' read -r label _ measured baseline draws goal <<<"$p"
  m=$(per_frame "$measured"); b=$(per_frame "$baseline")
  if [[ -z $m || -z $b || $b -le 0 ]]; then
    printf '%-50s %14s\n' "$label" "not measured"
    continue
  fi
  ratio=$(awk -v m="$m" -v b="$b" 'BEGIN { printf "%.3f", m / b }')
  printf '%-50s %14d %14d %10d %10d %6.2fx %5.2fx\n' "$label" "$m" "$b" $(( m / draws )) $(( b / draws )) "$ratio" "$goal"
done
