#!/usr/bin/env bash
# The main job on the bundled example: build the installer with qdrpack, inspect it, run it under
# Wine on the pinned Windows Java runtime that the installer bundles, and show what the example
# application printed and the launcher's log, and that its work directory is gone once it has ended;
# then start it windowed, as a double-click does, and save a screenshot of its progress window, and
# of the Java runtime prompt that a machine without Java shows, with and without a download address.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/build.sh >/dev/null
mkdir -p out
build/host/qdrpack build examples/hello/project.toml -o out/hello-setup.exe
build/host/qdrpack inspect out/hello-setup.exe
export WINEPREFIX="$PWD/build/wineprefix"
temp_dir="$WINEPREFIX/drive_c/users/$(id -un)/Temp"
mkdir -p "$temp_dir"
marker=$(mktemp)
echo "running out/hello-setup.exe -q under Wine (no Java installed there: the bundled runtime is used)"
set +e
env -u JAVA_HOME QUILDER_LOG=yes build/wine-run.sh out/hello-setup.exe -q
status=$?
set -e
echo "exit code: $status"
# The deletion mode that the run starts at its end keeps a log of its own; the run's log is the one
# with the start-up in it.
log=$(find "$temp_dir" -maxdepth 1 -name 'qdr_nlog_*.log' -newer "$marker" -exec grep -la 'Init done' {} + | head -n 1)
rm -f "$marker"
if [ -n "$log" ]; then
  echo "log: $log"
  cat "$log"
else
  echo "no log found in $temp_dir" >&2
  exit 1
fi
# The Java side has the launcher delete the work directory once the process has gone.
work_dir=$(grep -a 'Temp dir3: ' "$log" | head -n 1 | sed 's/.*Temp dir3: //; s/\r$//' | tr -d '\r')
unix_work_dir="$WINEPREFIX/drive_c/$(echo "${work_dir#C:\\}" | tr '\\' /)"
for _ in $(seq 60); do
  [ -e "$unix_work_dir" ] || break
  sleep 0.5
done
if [ -e "$unix_work_dir" ]; then
  echo "the work directory $work_dir is still there after the run" >&2
  exit 1
fi
echo "the work directory $work_dir is gone after the run"
if [ $status -eq 0 ]; then
  echo "running out/hello-setup.exe as a double-click does (windowed, under Xvfb)"
  bash scripts/screenshot.sh out/hello-setup.exe build/screenshots/progress-window.png "Hello Setup"
  for variant in download locate-only; do
    project=build/screenshots/prompt-$variant.toml
    {
      echo '[application]'
      echo 'name = "Hello"'
      echo 'main_class = "com.example.hello.Main"'
      echo 'launcher_type = 1'
      echo '[java]'
      echo 'min_version = "1.8"'
      echo 'search = ["EQDR_NO_JAVA_HERE"]'
      if [ $variant = download ]; then echo 'download_url = "https://example.invalid/jre.tar.gz"'; fi
      echo '[[files]]'
      echo 'source = "../examples/hello.jar"'
    } > "$project"
    build/host/qdrpack build "$project" -o "out/prompt-$variant.exe" >/dev/null
    bash scripts/screenshot.sh "out/prompt-$variant.exe" "build/screenshots/jre-prompt-$variant.png" "quilder Wizard" prompt
  done
fi
exit $status
