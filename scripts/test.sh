#!/usr/bin/env bash
# Builds from the tree and runs the whole test suite under Wine and Xvfb: the Maven plugin's unit
# and integration tests, then CTest. A failure of either fails the run; both always run.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/build.sh
export WINEPREFIX="$PWD/build/wineprefix"
# A wineserver started without a display would keep windows from showing; start afresh.
restart_wineserver() {
  wineserver -k 2>/dev/null || true
  wineserver -w 2>/dev/null || true
}
restart_wineserver
maven_status=0
xvfb-run -a -s "-screen 0 1024x768x24" mvn -B -f maven-plugin/pom.xml verify "-Dqdrpack.build=$PWD/build" || maven_status=$?
restart_wineserver
# Wine now and then fails to start a process at all (no output, about 20 ms); such a test is run
# once more, and a test that fails twice fails the run.
ctest_status=0
xvfb-run -a -s "-screen 0 1024x768x24" ctest --preset default --repeat until-pass:2 "$@" || ctest_status=$?
if [ "$maven_status" -ne 0 ]; then
  echo "the Maven plugin's tests failed (exit code $maven_status)" >&2
  exit "$maven_status"
fi
exit "$ctest_status"
