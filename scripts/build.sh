#!/usr/bin/env bash
# Configures and builds everything (host builder, Windows binaries, tests) into build/, then the
# Maven plugin, which carries the builder's parts, into the user's local Maven repository.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
cmake --preset default >/dev/null
cmake --build --preset default
# Its tests run in scripts/test.sh.
mvn -B -q -f maven-plugin/pom.xml install "-Dqdrpack.build=$PWD/build" -DskipTests -Dinvoker.skip=true
