#!/usr/bin/env bash
# The bundled runtime's unpacking, on the pinned runtime and on a synthetic one of thousands of
# small files with long names (both packed by qdrpack): the launcher's reader (untarGz) under Wine,
# beside the floor (untar_floor: the same directories and files written with nothing else to do,
# also under Wine) and the host's tar -xzf of the same archive. Rounds alternate the three; the
# figures are medians with their spread (min-max), and a speed ratio is the other's time over the
# launcher's; inflating alone is measured too, as the profile's other part. A failed measurement
# is retried once and reported; it never hides the others. (The start of an installer with its
# runtime bundled against one with it installed is measured by launch_benchmark.)
# Usage: scripts/untar-benchmark.sh [ROUNDS] (default 3)
set -uo pipefail
cd "$(dirname "$0")/.."
rounds=${1:-3}
windows_path() { echo "Z:$(echo "$1" | tr / '\\')"; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0

python3 - "$work/synthetic" <<'PY'
import os, random, sys
root = sys.argv[1]
random.seed(7)
# What the builder checks a runtime for: the executables, a JVM library and the release file.
for name in ("bin/java.exe", "bin/javaw.exe", "bin/server/jvm.dll"):
    os.makedirs(os.path.join(root, os.path.dirname(name)), exist_ok=True)
    open(os.path.join(root, name), "wb").write(b"MZ")
open(os.path.join(root, "release"), "w").write('JAVA_VERSION="17.0.17"\nOS_NAME="Windows"\nOS_ARCH="amd64"\n'
                                              'MODULES="java.base java.desktop"\n')
total, index = 0, 0
text = b"".join(b"class member %d of a library, repeated to compress like code\n" % i for i in range(2000))
while total < 150 * 1000 * 1000:
    folder = os.path.join(root, "lib", "module%02d" % (index % 40), "a-rather-long-package-directory-name-%03d" % (index % 97))
    os.makedirs(folder, exist_ok=True)
    size = random.choice([2000, 20000, 60000, 150000])
    # Half incompressible, half text-like, as in a runtime's libraries and resources.
    data = os.urandom(size // 2) + (text * (size // len(text) + 1))[: size - size // 2]
    name = "entry-%05d-with-a-long-descriptive-file-name-for-the-benchmark.bin" % index
    open(os.path.join(folder, name), "wb").write(data)
    total += size
    index += 1
print("synthetic runtime: %d files, %.0f MB" % (index + 4, total / 1e6))
PY
# The builder checks that the main class is in a jar it carries: the tests' application serves.
cat > "$work/synthetic.toml" <<TOML
[application]
name = "Synthetic"
main_class = "qdrtest.Report"
[java]
jre_archive = "$work/synthetic"
[[files]]
source = "$PWD/build/testing/qdrtestapps.jar"
TOML
installers=("$PWD/build/testing/bundled-jre-setup.exe" "$work/synthetic-setup.exe")
names=("pinned runtime" "synthetic")
build/host/qdrpack build "$work/synthetic.toml" -o "$work/synthetic-setup.exe" >/dev/null ||
  echo "qdrpack could not build the synthetic installer" >&2

# Each archive as the installer carries it, and inflated for the floor.
sizes=()
for i in 0 1; do
  sizes[i]=0
  line=$(build/wine-run.sh build/untar_benchmark.exe archive "$(windows_path "${installers[i]}")" \
    "$(windows_path "$work/$i.tar.gz")" | tr -d '\r')
  read -r status size <<<"$line"
  if [ "$status" = ok ] && gzip -dc "$work/$i.tar.gz" >"$work/$i.tar"; then
    sizes[i]=$size
  else
    echo "no archive from ${installers[i]}: $line" >&2
  fi
done

now() { date +%s.%N; }
# One measurement: prints seconds, or nothing when it failed.
launcher_once() {
  local out
  out=$(build/wine-run.sh build/untar_benchmark.exe unpack "$(windows_path "$work/$1.tar.gz")" \
    "$(windows_path "$work/launcher$1")" "${sizes[$1]}" | tr -d '\r')
  [[ $out == ok* ]] && echo "${out#ok }"
}
# The profile's part: inflating alone, what the writing thread has to overlap.
inflate_once() {
  local out
  out=$(build/wine-run.sh build/untar_benchmark.exe inflate "$(windows_path "$work/$1.tar.gz")" | tr -d '\r')
  [[ $out == ok* ]] && echo "${out#ok }"
}
floor_once() {
  local out
  out=$(build/wine-run.sh build/untar_floor.exe "$(windows_path "$work/$1.tar")" "$(windows_path "$work/floor$1")" |
    tr -d '\r')
  [[ $out == ok* ]] && echo "${out##* }"
}
host_once() {
  local start end
  mkdir -p "$work/host$1"
  start=$(now)
  tar -xzf "$work/$1.tar.gz" -C "$work/host$1" || return 1
  end=$(now)
  echo "$end - $start" | bc -l
}
# Runs a measurement in a fresh target, once more when it fails; the figure goes to the named list.
measure() {
  local kind=$1 i=$2 round=$3 seconds attempt
  for attempt in 1 2; do
    rm -rf "${work:?}/$kind$i"
    seconds=$("${kind}_once" "$i")
    if [ -n "$seconds" ]; then
      echo "$seconds" >>"$work/$kind$i.times"
      return 0
    fi
    echo "${names[i]}, round $round: $kind failed (attempt $attempt)" >&2
    failures=$((failures + 1))
  done
  return 1
}

for round in $(seq "$rounds"); do
  for i in 0 1; do
    [ "${sizes[i]}" != 0 ] || continue
    measure launcher "$i" "$round"
    measure floor "$i" "$round"
    measure host "$i" "$round"
    measure inflate "$i" "$round"
  done
  rm -rf "${work:?}"/launcher? "${work:?}"/floor? "${work:?}"/host?
done

python3 - "$work" "$rounds" "${sizes[@]}" <<'PY'
import os, statistics, sys
work, rounds, sizes = sys.argv[1], sys.argv[2], sys.argv[3:]
names = ["pinned runtime", "synthetic"]
def times(kind, i):
    path = os.path.join(work, "%s%d.times" % (kind, i))
    return [float(x) for x in open(path).read().split()] if os.path.exists(path) else []
def shown(values):
    if not values:
        return "%24s" % "failed"
    return "%7.3f s (%5.3f-%5.3f)" % (statistics.median(values), min(values), max(values))
def ratio(other, launcher):
    return "%6.2f" % (statistics.median(other) / statistics.median(launcher)) if other and launcher else "   n/a"
print("medians of %s alternating rounds, spread min-max; ratio = time of the other / launcher's time" % rounds)
print("%-15s %11s %24s %24s %24s %10s %9s" % ("archive", "tar bytes", "launcher", "floor", "host tar -xzf",
                                             "vs floor", "vs tar"))
for i, name in enumerate(names):
    launcher, floor, host = times("launcher", i), times("floor", i), times("host", i)
    print("%-15s %11s %s %s %s %10s %9s" % (name, sizes[i], shown(launcher), shown(floor), shown(host),
                                           ratio(floor, launcher), ratio(host, launcher)))
print("profile: inflating alone (zlib under Wine, nothing written), to set beside the floor")
for i, name in enumerate(names):
    print("%-15s %s" % (name, shown(times("inflate", i))))
PY

[ $failures = 0 ] || echo "$failures measurement(s) failed, see above" >&2
exit $((failures > 0))
