#!/usr/bin/env bash
# Instructions per frame and per draw for the draw measures, each against its raw GL baseline,
# counted by callgrind (wall times on a shared machine move; instruction counts do not).
#   scripts/callgrind_draws.sh [build dir] [filter]     (or: scripts/qz callgrind [filter])
# build dir: build/default unless given (built beforehand); filter: only the pairs whose
# measured benchmark's name contains it.
# Each benchmark runs twice under callgrind, for QZ_CALLGRIND_SHORT and QZ_CALLGRIND_LONG
# iterations (3 and 13): the difference of the two totals over the difference of the lengths is
# the cost of one frame, without the set-up both runs share. Two counts: all threads (llvmpipe's
# rasteriser thread too, so the GPU's work is counted on both sides) and the calling thread
# alone (the API, our layers, vertex work and binning: what the frame's wall time follows
# when the rasteriser runs on other cores).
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

run_one() {  # run_one <binary> <benchmark> <iterations>: Ir totals into $out/<benchmark>.<iterations>.{all,main}
  local bin=$1 name=$2 n=$3 cg
  cg="$out/$name.$n.cg"
  # One rasteriser thread, counted apart from the calling thread (the first of the files).
  QZ_BENCH_ITERATIONS=$n LP_NUM_THREADS=1 valgrind --tool=callgrind --separate-threads=yes \
    --callgrind-out-file="$cg" --log-file="$out/$name.$n.log" "$bin" \
    --benchmark_filter="^$name/iterations:$n\$" >/dev/null 2>&1 || true
  cat "$cg"-* 2>/dev/null | awk '/^summary:/ { s += $2 } END { if (s) print s }' >"$out/$name.$n.all"
  awk '/^summary:/ { print $2 }' "$cg"-01 2>/dev/null >"$out/$name.$n.main" || true
  rm -f "$cg"-*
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

per_frame() {  # per_frame <benchmark> <all|main>: instructions of one frame, or empty
  local a b
  a=$(cat "$out/$1.$short.$2" 2>/dev/null || true)
  b=$(cat "$out/$1.$long.$2" 2>/dev/null || true)
  [[ -n $a && -n $b ]] || return 0
  echo $(( (b - a) / (long - short) ))
}

printf '%-48s %6s | %9s %9s %6s | %9s %9s %6s\n' "instructions per draw (callgrind)" "goal" \
  "all thr." "baseline" "ratio" "calling" "baseline" "ratio"
for p in "${pairs[@]}"; do
  IFS='|' read -r label _ measured baseline draws goal <<<"$p"
  line=$(printf '%-48s %5.2fx' "$label" "$goal")
  for kind in all main; do
    m=$(per_frame "$measured" $kind); b=$(per_frame "$baseline" $kind)
    if [[ -z $m || -z $b || $b -le 0 ]]; then
      line+=$(printf ' | %9s %9s %6s' "-" "-" "-")
    else
      line+=$(printf ' | %9d %9d %5.2fx' $(( m / draws )) $(( b / draws )) "$(awk -v m="$m" -v b="$b" 'BEGIN { printf "%.3f", m / b }')")
    fi
  done
  echo "$line"
done
