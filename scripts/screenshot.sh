#!/usr/bin/env bash
# Starts an installer the way a user double-clicks it (no switch), inside Wine's virtual desktop on
# a private Xvfb display, takes screenshots for about ten seconds and keeps the frame with the most
# content (its windows) as OUT_PNG; the installer is ended then. Usage: screenshot.sh INSTALLER OUT_PNG
#
# Wine's virtual desktop can keep an owned window (a dialog centred on its owner) below its owner in
# the X stacking order, so the root window shows the owner where Windows shows the dialog. Every
# frame therefore draws each owned window (WM_TRANSIENT_FOR) again on top, from its own contents.
set -euo pipefail
installer=$1
out_png=$2
mkdir -p "$(dirname "$out_png")"
frames=$(mktemp -d)
display=:$((90 + RANDOM % 100))
Xvfb "$display" -screen 0 1024x768x24 >/dev/null 2>&1 &
xvfb=$!
trap 'kill $xvfb 2>/dev/null; rm -rf "$frames"' EXIT
for _ in $(seq 50); do
  xwd -root -display "$display" >/dev/null 2>&1 && break
  sleep 0.1
done
# A wineserver started for another display would draw the windows there.
wineserver -k 2>/dev/null || true
wineserver -w 2>/dev/null || true
DISPLAY=$display WINEDEBUG=-all env -u JAVA_HOME wine explorer /desktop=shot,1024x768 "$installer" >/dev/null 2>&1 &
run=$!
owned_windows() {
  xwininfo -root -tree -display "$display" 2>/dev/null |
    awk '$2 ~ /^"/ && $NF ~ /^\+[0-9]+\+[0-9]+$/ { print $1, $NF }' |
    while read -r id position; do
      if xprop -display "$display" -id "$id" WM_TRANSIENT_FOR 2>/dev/null | grep -q 'window id'; then
        echo "$id $position"
      fi
    done
}
take_frame() {
  local frame=$1
  xwd -root -display "$display" 2>/dev/null | convert xwd:- "$frame" 2>/dev/null || return 0
  owned_windows | while read -r id position; do
    xwd -id "$id" -display "$display" 2>/dev/null | convert xwd:- "$frames/owned.png" 2>/dev/null &&
      composite -geometry "$position" "$frames/owned.png" "$frame" "$frame" 2>/dev/null || true
  done
}
for i in $(seq -w 1 60); do
  sleep 0.15
  take_frame "$frames/frame-$i.png"
done
DISPLAY=$display wineserver -k 2>/dev/null || true
wait $run || true
best=$(ls -S "$frames"/frame-*.png 2>/dev/null | head -n 1)
if [ -z "$best" ]; then
  echo "no screenshot could be taken on $display" >&2
  exit 1
fi
cp "$best" "$out_png"
echo "screenshot: $out_png"
