#!/usr/bin/env bash
# Runs the benchmarks under Wine and prints their figures beside the baselines of the same run.
# Each benchmark runs whatever the others did: one that fails is named in the summary at the end,
# and the script then exits with 1. Without a display it starts its own X server (Xvfb).
#
#   scripts/benchmark.sh [--skip-large]    (--skip-large: not the 5 GiB builder benchmark)
set -uo pipefail
cd "$(dirname "$0")/.."
if [ -z "${DISPLAY:-}" ]; then
  exec xvfb-run -a -s "-screen 0 1024x768x24" bash "$0" "$@"
fi
skip_large=false
[ "${1:-}" = --skip-large ] && skip_large=true
bash scripts/build.sh >/dev/null || { echo "the build failed" >&2; exit 1; }

windows_path() { echo "Z:$(echo "$1" | tr / '\\')"; }
failed=()
# Runs one benchmark under its title; its failure is noted, not fatal.
benchmark() {
  local title=$1
  shift
  echo
  echo "== $title ($(date -u '+%Y-%m-%d %H:%M'), load average $(cut -d' ' -f1-3 /proc/loadavg))"
  if ! "$@"; then
    failed+=("$title")
    echo "!! $title failed"
  fi
}

natives_against_plain() {
  local natives plain
  natives=$(build/wine-run.sh "$PWD/build/jre/bin/java.exe" "@$PWD/build/testing/native-bench.args" \
    qdrnatives.NativeBench) || return 1
  plain=$(build/wine-run.sh build/natives_baseline.exe) || return 1
  echo "natives from Java beside plain C++ loops of the same calls (target: at least 0.5)"
  echo "$natives" | sed 's/^/  natives: /'
  echo "$plain" | sed 's/^/  plain:   /'
  figure() { echo "$1" | awk -v what="$2" '$1 == what && $2 ~ /^[0-9.]+$/ { print $2 }'; }
  for what in registry pipe; do
    awk -v n="$(figure "$natives" $what)" -v p="$(figure "$plain" $what)" -v what=$what \
      'BEGIN { if (p > 0) printf "  %s: natives / plain = %.2f\n", what, n / p }'
  done
}

benchmark "checking and extracting included files" build/wine-run.sh build/extract_benchmark.exe
benchmark "unpacking the bundled runtime" bash scripts/untar-benchmark.sh
benchmark "start-up: launcher overhead and bundled runtime" \
  build/wine-run.sh build/launch_benchmark.exe "$(windows_path "$PWD/build/qdrsetup.exe")" \
  "$(windows_path "$PWD/build/jre")" "$(windows_path "$PWD/build/qdrruntime.jar")" \
  "$(windows_path "$PWD/build/benchmarks/qdrbench.jar")" "$(windows_path "$PWD/build/launch_minimal.exe")" \
  "$(windows_path "$PWD/build/qdrinst.dll")" "$(windows_path "$PWD/build/testing/bundled-jre-setup.exe")"
benchmark "the progress window's cost" \
  build/wine-run.sh build/window_benchmark.exe "$(windows_path "$PWD/build/qdrsetup.exe")" \
  "$(windows_path "$PWD/build/jre")" "$(windows_path "$PWD/build/qdrruntime.jar")" \
  "$(windows_path "$PWD/build/benchmarks/qdrbench.jar")"
benchmark "first window of Swing and JavaFX" \
  build/wine-run.sh build/toolkit_window_benchmark.exe \
  "Swing=$(windows_path "$PWD/build/benchmarks/swing-full-jre-setup.exe")" \
  "JavaFX as a module=$(windows_path "$PWD/build/testing/planner-modular-setup.exe")" \
  "JavaFX from the class path=$(windows_path "$PWD/build/testing/planner-classpath-setup.exe")"
benchmark "runtime search" build/wine-run.sh build/search_benchmark.exe "Z:$(pwd)/build/testing"
benchmark "natives" natives_against_plain
if $skip_large; then
  echo
  echo "== the builder on a 5 GiB payload: skipped (--skip-large)"
else
  benchmark "the builder on a 5 GiB payload" bash benchmarks/qdrpack_large_payload.sh build
fi

echo
if [ ${#failed[@]} -eq 0 ]; then
  echo "all benchmarks ran"
  exit 0
fi
printf 'failed: %s\n' "${failed[@]}"
exit 1
