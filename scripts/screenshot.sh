#!/usr/bin/env bash
# Starts an installer the way a user double-clicks it (no switch), inside Wine's virtual desktop on
# a private Xvfb display, and saves what the screen shows as OUT_PNG once a window titled TITLE is
# shown and the picture has settled (two frames in a row the same). Gives up after 90 s, a generous
# limit for a busy machine, and then fails. With "prompt" the window is a dialog that waits for the
# user, owned by another window (as the runtime prompt is owned by the progress window of the same
# title): the installer is ended once it is pictured. Otherwise the run is left up to 30 s to end by
# itself, so that it cleans up after itself, and ended then.
# Usage: screenshot.sh INSTALLER OUT_PNG TITLE [prompt]
#
# Wine's virtual desktop can keep an owned window (a dialog centred on its owner) below its owner in
# the X stacking order, so the root window shows the owner where Windows shows the dialog. Every
# frame therefore draws each owned window (WM_TRANSIENT_FOR) again on top, from its own contents.
set -euo pipefail
installer=$1
out_png=$2
title=$3
kind=${4:-}
limit_seconds=90
end_seconds=30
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
# "ID +X+Y" of every named window shown on the display.
shown_windows() {
  local id position
  xwininfo -root -tree -display "$display" 2>/dev/null |
    awk '$2 ~ /^"/ && $NF ~ /^\+[0-9]+\+[0-9]+$/ { print $1, $NF }' |
    while read -r id position; do
      [[ $(xwininfo -id "$id" -display "$display" 2>/dev/null) == *"Map State: IsViewable"* ]] &&
        echo "$id $position"
    done || true
}
is_owned() {
  [[ $(xprop -display "$display" -id "$1" WM_TRANSIENT_FOR 2>/dev/null) == *"window id"* ]]
}
owned_windows() {
  local id position
  while read -r id position; do
    if is_owned "$id"; then echo "$id $position"; fi
  done < <(shown_windows)
}
wanted_window_shown() {
  local id
  while read -r id _; do
    [[ $(xprop -display "$display" -id "$id" WM_NAME 2>/dev/null) == *"= \"$title\"" ]] || continue
    if [ "$kind" != prompt ] || is_owned "$id"; then return 0; fi
  done < <(shown_windows)
  return 1
}
take_frame() {
  local frame=$1
  xwd -root -display "$display" 2>/dev/null | convert xwd:- "$frame" 2>/dev/null || return 1
  local id position
  while read -r id position; do
    xwd -id "$id" -display "$display" 2>/dev/null | convert xwd:- "$frames/owned.png" 2>/dev/null &&
      composite -geometry "$position" "$frames/owned.png" "$frame" "$frame" 2>/dev/null || true
  done < <(owned_windows)
}
pixels_of() {
  convert "$1" rgb:- 2>/dev/null | md5sum
}
previous=""
settled=""
count=0
deadline=$((SECONDS + limit_seconds))
while [ $SECONDS -lt $deadline ]; do
  sleep 0.25
  wanted_window_shown || { previous=""; continue; }
  count=$((count + 1))
  frame="$frames/frame-$count.png"
  take_frame "$frame" || { previous=""; continue; }
  # The window must still be there once the frame is taken.
  wanted_window_shown || { previous=""; continue; }
  pixels=$(pixels_of "$frame")
  if [ -n "$previous" ] && [ "$pixels" = "$previous" ]; then
    settled=$frame
    break
  fi
  previous=$pixels
done
if [ -n "$settled" ] && [ "$kind" != prompt ]; then
  for _ in $(seq $((end_seconds * 4))); do
    kill -0 $run 2>/dev/null || break
    sleep 0.25
  done
fi
DISPLAY=$display wineserver -k 2>/dev/null || true
wait $run || true
if [ -z "$settled" ]; then
  echo "no settled picture of a window titled \"$title\"${kind:+ ($kind)} on $display within $limit_seconds s" >&2
  exit 1
fi
cp "$settled" "$out_png"
echo "screenshot: $out_png"
