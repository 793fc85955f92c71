#!/usr/bin/env bash
# Runs the benchmarks under Wine and prints their figures beside the baselines of the same run.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/build.sh >/dev/null
build/wine-run.sh build/extract_benchmark.exe
build/wine-run.sh build/search_benchmark.exe "Z:$(pwd)/build/testing"
windows_path() { echo "Z:$(echo "$1" | tr / '\\')"; }
build/wine-run.sh build/launch_benchmark.exe "$(windows_path "$PWD/build/qdrsetup.exe")" \
  "$(windows_path "$PWD/build/jre")" "$(windows_path "$PWD/build/qdrruntime.jar")" \
  "$(windows_path "$PWD/build/benchmarks/qdrbench.jar")" "$(windows_path "$PWD/build/launch_minimal.exe")"
build/wine-run.sh build/window_benchmark.exe "$(windows_path "$PWD/build/qdrsetup.exe")" \
  "$(windows_path "$PWD/build/jre")" "$(windows_path "$PWD/build/qdrruntime.jar")" \
  "$(windows_path "$PWD/build/benchmarks/qdrbench.jar")"
build/wine-run.sh build/toolkit_window_benchmark.exe \
  "Swing=$(windows_path "$PWD/build/benchmarks/swing-full-jre-setup.exe")" \
  "JavaFX as a module=$(windows_path "$PWD/build/testing/planner-modular-setup.exe")" \
  "JavaFX from the class path=$(windows_path "$PWD/build/testing/planner-classpath-setup.exe")"
echo "natives from Java beside plain C++ loops of the same calls (target: at least 0.5)"
natives=$(build/wine-run.sh "$PWD/build/jre/bin/java.exe" "@$PWD/build/testing/native-bench.args" qdrnatives.NativeBench)
plain=$(build/wine-run.sh build/natives_baseline.exe)
echo "$natives" | sed 's/^/  natives: /'
echo "$plain" | sed 's/^/  plain:   /'
figure() { echo "$1" | awk -v what="$2" '$1 == what && $2 ~ /^[0-9.]+$/ { print $2 }'; }
for what in registry pipe; do
  awk -v n="$(figure "$natives" $what)" -v p="$(figure "$plain" $what)" -v what=$what \
    'BEGIN { if (p > 0) printf "  %s: natives / plain = %.2f\n", what, n / p }'
done
bash scripts/untar-benchmark.sh
