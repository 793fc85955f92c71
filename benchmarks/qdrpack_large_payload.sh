#!/usr/bin/env bash
# The builder on a large payload: builds an installer of five 1 GiB files of random bytes with
# qdrpack and copies the same files with cp, in alternating rounds so that a busy machine slows
# both alike; prints the median and the spread of the times of both side by side, the ratio of the
# medians against the target, the peak memory of both, and checks the installer's checksum. Needs
# about 16 GiB free in TMPDIR (default /tmp); the files are deleted at the end.
#
#   benchmarks/qdrpack_large_payload.sh [BUILD_DIR]    (default: build; ROUNDS=3 or more)
set -euo pipefail
build=$(realpath "${1:-build}")
qdrpack="$build/host/qdrpack"
[ -x "$qdrpack" ] || { echo "no qdrpack at $qdrpack: build first (bash scripts/build.sh)" >&2; exit 2; }
rounds=${ROUNDS:-3}
[ "$rounds" -ge 3 ] || { echo "ROUNDS must be at least 3 for a median and a spread" >&2; exit 2; }
files=5
target_ratio=1.2
work=$(mktemp -d "${TMPDIR:-/tmp}/qdrpack-large.XXXXXX")
trap 'rm -rf "$work"' EXIT

mkdir "$work/data" "$work/copy"
for i in $(seq "$files"); do head -c 1G /dev/urandom >"$work/data/part$i.bin"; done
python3 - "$work/app.jar" <<'PY'
import sys, zipfile
with zipfile.ZipFile(sys.argv[1], "w") as jar:
    jar.writestr("bench/App.class", b"\xca\xfe\xba\xbe")
PY
cat >"$work/project.toml" <<'TOML'
[application]
name = "Large payload"
main_class = "bench.App"

[[files]]
source = "app.jar"

[[files]]
source = "data"
name = "data"
TOML

# Appends "SECONDS PEAK_KIB" of a command to the file of its kind, its own output discarded. The
# previous round's output is removed and everything written before is flushed first, so that every
# round starts alike and neither pays for the other's write-back.
measure() {
    local kind=$1
    shift
    rm -f "$work"/copy/*.bin "$work/setup.exe"
    sync
    /usr/bin/time -f "%e %M" -o "$work/time" "$@" >/dev/null
    cat "$work/time" >>"$work/$kind.times"
}
for round in $(seq "$rounds"); do
    measure cp cp "$work"/data/*.bin "$work/copy/"
    measure build "$qdrpack" build "$work/project.toml" -o "$work/setup.exe"
    echo "round $round of $rounds: cp $(tail -1 "$work/cp.times" | cut -d' ' -f1) s," \
        "qdrpack build $(tail -1 "$work/build.times" | cut -d' ' -f1) s" >&2
done
sync

# "MEDIAN MIN MAX PEAK_KIB" over the rounds of one kind.
summary() {
    sort -n "$1" | awk '{ seconds[NR] = $1; if ($2 > peak) peak = $2 }
        END { median = NR % 2 ? seconds[(NR + 1) / 2] : (seconds[NR / 2] + seconds[NR / 2 + 1]) / 2
              print median, seconds[1], seconds[NR], peak }'
}
read -r cp_median cp_min cp_max cp_kib < <(summary "$work/cp.times")
read -r build_median build_min build_max build_kib < <(summary "$work/build.times")

payload_bytes=$(du -cb "$work"/data/*.bin | tail -1 | cut -f1)
awk -v files="$files" -v bytes="$payload_bytes" -v installer="$(stat -c %s "$work/setup.exe")" -v rounds="$rounds" \
    -v cpm="$cp_median" -v cpl="$cp_min" -v cph="$cp_max" -v cpk="$cp_kib" \
    -v bm="$build_median" -v bl="$build_min" -v bh="$build_max" -v bk="$build_kib" -v target="$target_ratio" 'BEGIN {
    printf "payload: %d files, %.0f bytes (%.2f GiB); installer: %.0f bytes; %d alternating rounds each\n",
        files, bytes, bytes / 2^30, installer, rounds
    printf "%-16s %12s %18s %18s\n", "", "median (s)", "spread (s)", "peak memory (MiB)"
    printf "%-16s %12.2f %8.2f - %7.2f %18.1f\n", "cp", cpm, cpl, cph, cpk / 1024
    printf "%-16s %12.2f %8.2f - %7.2f %18.1f\n", "qdrpack build", bm, bl, bh, bk / 1024
    ratio = bm / cpm
    printf "qdrpack build / cp (medians): %.2f, target %.1f: %s\n", ratio, target, ratio <= target ? "met" : "not met"
}'

# The stored checksum against one computed here over the covered range, read in pieces.
python3 - "$work/setup.exe" <<'PY'
import struct, sys, zlib
with open(sys.argv[1], "rb") as f:
    def at(offset, fmt):
        f.seek(offset)
        return struct.unpack(fmt, f.read(struct.calcsize(fmt)))[0]
    pe = at(0x3C, "<I")
    sections, optional = at(pe + 6, "<H"), at(pe + 20, "<H")
    last = pe + 24 + optional + 40 * (sections - 1)
    start = at(last + 16, "<I") + at(last + 20, "<I")
    f.seek(start)
    _, _, stored, covered = struct.unpack("<IiIq", f.read(20))
    crc, left = 0, covered
    while left:
        piece = f.read(min(left, 1 << 24))
        if not piece:
            sys.exit("the covered range runs past the end of the file")
        crc, left = zlib.crc32(piece, crc), left - len(piece)
verdict = "holds" if crc == stored else "does not hold"
print(f"checksum {verdict}: stored 0x{stored:08X}, computed 0x{crc:08X} over {covered} bytes")
sys.exit(0 if crc == stored else 1)
PY
