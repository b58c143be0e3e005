#!/usr/bin/env bash
# Start-up of the panel on the simulated board beside a bare Qt window's: the
# time from process start to the window shown, and the resident memory once
# it is up, of each, so that what the panel adds to Qt's own shows.
#
#   bench/startup.sh [BUILD_DIR] [RUNS]      (defaults: build/release, 5)
#
# Runs the executable in a private Xvfb server (Debian's xvfb and xdotool) with
# the command line /X, so that no status box waits for a click, and the bare
# window (bench/bare_window.cpp, a QWidget of the panel's size) the same way,
# the two in turn. KVN_BARE_WINDOW names another build's bare window (for a
# build that has none).
set -euo pipefail
case ${1:-} in -h | --help) sed -n '2,/^[^#]/s/^# \{0,1\}//p' "$0"; exit 0 ;; esac
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=$(cd "${1:-$root/build/release}" && pwd)
runs=${2:-5}
exe=$build/bin/kvnvb_DazEvo
bare=${KVN_BARE_WINDOW:-$build/bin/bare_window}
[ -x "$exe" ] || { echo "no executable at $exe (build the release preset first)" >&2; exit 2; }
[ -x "$bare" ] || { echo "no bare window at $bare (build the target bare_window)" >&2; exit 2; }
for tool in Xvfb xdotool; do
  command -v $tool >/dev/null || { echo "needs $tool (apt-get install xvfb xdotool)" >&2; exit 2; }
done

d=95
while [ -e /tmp/.X$d-lock ] || [ -e /tmp/.X11-unix/X$d ]; do d=$((d + 1)); done
# -noreset: the server would otherwise reset whenever its last client leaves,
# between two runs, and refuse the next one that connects meanwhile.
Xvfb :$d -screen 0 1280x900x24 -nolisten tcp -noreset >/dev/null 2>&1 &
xvfb=$!
trap 'kill $xvfb 2>/dev/null' EXIT
export DISPLAY=:$d
unset QT_QPA_PLATFORM
for _ in $(seq 100); do xdotool getmouselocation >/dev/null 2>&1 && break; sleep 0.1; done
work=$(mktemp -d)
cd "$work"

# measure NAME TITLE COMMAND...: one run; appends to NAME_times and NAME_rss.
measure() {
  local -n times_of=$1_times rss_of=$1_rss
  local name=$1 title=$2 t0 t1 pid shown=0
  shift 2
  t0=$(date +%s%N)
  "$@" 2>>"$work/stderr.txt" &
  pid=$!
  # Poll in short steps (xdotool's own --sync waits half a second between looks).
  for _ in $(seq 6000); do
    if xdotool search --onlyvisible --name "$title" >/dev/null 2>&1; then shown=1; break; fi
    sleep 0.005
  done
  [ $shown = 1 ] || {
    echo "the window of the $name did not appear:" >&2
    cat "$work/stderr.txt" >&2
    kill $pid 2>/dev/null
    exit 1
  }
  t1=$(date +%s%N)
  sleep 1
  rss_of+=("$(awk '/VmRSS/ {print $2}' /proc/$pid/status)")
  kill -TERM $pid
  wait $pid || true
  times_of+=($(((t1 - t0) / 1000000)))
}

panel_times=() panel_rss=() bare_times=() bare_rss=()
for _ in $(seq "$runs"); do
  measure panel "korvan PC/104" "$exe" /X
  measure bare "bare Qt window" "$bare"
done
rm -rf "$work"

median() { printf '%s\n' "$@" | sort -n | awk '{a[NR]=$1} END {print a[int((NR + 1) / 2)]}'; }
row() { printf '%-30s %-46s %s\n' "$@"; }
echo "runs: $runs"
row "" "panel" "bare Qt window"
row "start to window shown (ms)" "median $(median "${panel_times[@]}")  (${panel_times[*]})" \
  "median $(median "${bare_times[@]}")  (${bare_times[*]})"
row "resident after start (KiB)" "median $(median "${panel_rss[@]}")  (${panel_rss[*]})" \
  "median $(median "${bare_rss[@]}")  (${bare_rss[*]})"
awk -v p="$(median "${panel_rss[@]}")" -v b="$(median "${bare_rss[@]}")" 'BEGIN {
  printf "resident medians (MiB):        panel %.1f, bare Qt %.1f, the panel %+.1f over it\n",
    p / 1024, b / 1024, (p - b) / 1024 }'
