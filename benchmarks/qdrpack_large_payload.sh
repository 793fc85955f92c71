#!/usr/bin/env bash
# The builder on a large payload: builds an installer of five 1 GiB files of random bytes with
# qdrpack and copies the same files with cp, then prints the time and peak memory of both side by
# side and checks the installer's checksum. Needs about 16 GiB free in TMPDIR (default /tmp); the
# files are deleted at the end.
#
#   benchmarks/qdrpack_large_payload.sh [BUILD_DIR]    (default: build)
set -euo pipefail
build=$(realpath "${1:-build}")
qdrpack="$build/host/qdrpack"
[ -x "$qdrpack" ] || { echo "no qdrpack at $qdrpack: build first (bash scripts/build.sh)" >&2; exit 2; }
files=5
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

# "SECONDS PEAK_KIB" of a command, its own output discarded.
measure() { /usr/bin/time -f "%e %M" -o "$work/time" "$@" >/dev/null && cat "$work/time"; }
sync
read -r cp_seconds cp_kib < <(measure cp "$work"/data/*.bin "$work/copy/")
sync
read -r build_seconds build_kib < <(measure "$qdrpack" build "$work/project.toml" -o "$work/setup.exe")
sync

payload_bytes=$(du -cb "$work"/data/*.bin | tail -1 | cut -f1)
awk -v files="$files" -v bytes="$payload_bytes" -v installer="$(stat -c %s "$work/setup.exe")" \
    -v cps="$cp_seconds" -v cpk="$cp_kib" -v bs="$build_seconds" -v bk="$build_kib" 'BEGIN {
    printf "payload: %d files, %.0f bytes (%.2f GiB); installer: %.0f bytes\n", files, bytes, bytes / 2^30, installer
    printf "%-16s %10s %18s\n", "", "time (s)", "peak memory (MiB)"
    printf "%-16s %10.2f %18.1f\n", "cp", cps, cpk / 1024
    printf "%-16s %10.2f %18.1f\n", "qdrpack build", bs, bk / 1024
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
