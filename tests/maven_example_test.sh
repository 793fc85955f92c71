#!/usr/bin/env bash
# The Maven example as a user copies it: `mvn package` with the plugin that scripts/build.sh
# installed builds an installer, which runs the application with its library under Wine.
# Arguments: the build directory, the source directory.
set -euo pipefail
build=$1
source=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() {
  echo "FAIL: $*" >&2
  exit 1
}
cp -r "$source/examples/maven" "$work/greeter"
rm -rf "$work/greeter/target"
mvn -B -q -f "$work/greeter/pom.xml" package "-Dwindows.jre=$build/jre" >"$work/maven.log" 2>&1 ||
  fail "mvn package failed (is the plugin installed? scripts/build.sh installs it):
$(cat "$work/maven.log")"
installer="$work/greeter/target/greeter-1.0.0-setup.exe"
[ -f "$installer" ] || fail "no installer at $installer"
output=$(env -u JAVA_HOME "$build/wine-run.sh" "$installer" -q ada lovelace 2>&1) ||
  fail "the installer ended with exit code $?: $output"
grep -qx 'Hello, Ada Lovelace!' <<<"${output//$'\r'/}" || fail "no greeting from the application: $output"
echo "ok: $installer greets"
