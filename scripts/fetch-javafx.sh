#!/usr/bin/env bash
# Puts the Windows JavaFX jars of the JavaFX example (base, graphics, controls; classifier "win",
# which carry their DLLs) into the given directory, fetched by Maven from Maven Central (through the
# machine's Maven settings and mirrors) and checked against pinned digests.
set -euo pipefail
dest="$1"
version=21.0.11
declare -A sha256=(
  [base]=ecd5a4c1d49f77df3518ccf697702176c99a0dbbcf2bec78793073da90789157
  [graphics]=5b385a10d1a92feecad731c633ce2a4941aa347544474f0d667a37157fcb8d55
  [controls]=9ecd53bc4faff6895812373952dc0fda2dd54f77046cd04fccd10d49fe3b3799
)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
for module in base graphics controls; do
  jar="javafx-$module-$version-win.jar"
  [ -f "$dest/$jar" ] && continue
  if ! (cd "$work" && mvn -q -B dependency:copy "-Dartifact=org.openjfx:javafx-$module:$version:jar:win" \
                          "-DoutputDirectory=$work" >"$work/maven.log" 2>&1); then
    cat "$work/maven.log" >&2
    exit 1
  fi
  actual=$(sha256sum "$work/$jar" | cut -d' ' -f1)
  if [ "$actual" != "${sha256[$module]}" ]; then
    echo "fetch-javafx: digest mismatch for $jar: $actual" >&2
    exit 1
  fi
  mkdir -p "$dest"
  mv "$work/$jar" "$dest/$jar"
done
