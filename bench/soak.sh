#!/usr/bin/env bash
# A long run, as a logger service and a panel with its chart live for months,
# with every figure that would grow if something leaked sampled each minute:
#   - the headless logger on the simulated board at logging period 0 (a
#     record every tick) with /M and /Q, its broker (Mosquitto, on loopback)
#     stopped for a minute every few minutes, its /metrics scraped every 15 s;
#   - beside it, the strip chart at its fastest speed (1 ms) with eight traces
#     on the analog sources, in a real X server (Xvfb).
# Each minute: the resident memory, open files and threads of both, and the
# logger's MQTT queue. At the end the logger quits, and every record of its
# log must have reached the broker's subscriber (each sequence number once).
#
#   bench/soak.sh [BUILD_DIR] [SECONDS] [DOWN_EVERY_S]
#   (defaults: build/release, 3600, 240: the broker is away 60 s of each 240)
set -euo pipefail
case ${1:-} in -h | --help) sed -n '2,/^[^#]/s/^# \{0,1\}//p' "$0"; exit 0 ;; esac
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=$(cd "${1:-$root/build/release}" && pwd)
seconds=${2:-3600}
cycle=${3:-240}
exe=$build/bin/kvnvb_DazEvo
chart=$build/bin/chart_rate
for tool in "$exe" "$chart"; do
  [ -x "$tool" ] || { echo "no $tool (build the program and chart_rate first)" >&2; exit 2; }
done
for tool in mosquitto mosquitto_sub curl; do
  command -v $tool >/dev/null || [ -x /usr/sbin/$tool ] ||
    { echo "$tool is not installed (Debian: mosquitto, mosquitto-clients, curl)" >&2; exit 2; }
done
PATH=$PATH:/usr/sbin
source "$root/bench/xvfb.sh"
kvn_start_xvfb

work=$(mktemp -d)
free_port() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'; }
broker_port=$(free_port)
metrics_port=$(free_port)
pids=()
cleanup() {
  for p in "${pids[@]}" ${broker_pid:-}; do kill "$p" 2>/dev/null || true; done
  for p in "${pids[@]}" ${broker_pid:-}; do wait "$p" 2>/dev/null || true; done
  rm -rf "$work"
}
trap 'cleanup; kill $kvn_xvfb_pid 2>/dev/null; rm -rf "$kvn_xvfb_runtime"' EXIT

# The broker keeps its subscriber's session and queued messages across a
# restart, so that what it acknowledged reaches the subscriber.
mkdir -p "$work/broker"
cat >"$work/broker/mosquitto.conf" <<EOF
listener $broker_port 127.0.0.1
allow_anonymous true
persistence true
persistence_location $work/broker/
max_queued_messages 0
EOF
start_broker() {
  mosquitto -c "$work/broker/mosquitto.conf" >>"$work/broker/log" 2>&1 &
  broker_pid=$!
  for _ in $(seq 50); do
    (exec 3<>/dev/tcp/127.0.0.1/$broker_port) 2>/dev/null && return 0
    sleep 0.1
  done
  echo "the broker did not start" >&2
  exit 1
}
stop_broker() {
  kill "$broker_pid"
  wait "$broker_pid" 2>/dev/null || true
  broker_pid=
}
start_broker
mosquitto_sub -p "$broker_port" -h 127.0.0.1 -i kvn-soak-sub -c -q 1 -t soak/record \
  >"$work/received" 2>/dev/null &
pids+=($!)
sleep 1

# The logger, in a folder of its own, logging at period 0.
mkdir -p "$work/logger"
printf '0\r\n0\r\n' >"$work/logger/kvnvb_DazEvo.set"
(cd "$work/logger" && QT_QPA_PLATFORM=offscreen exec "$exe" /L "/M=127.0.0.1:$metrics_port" \
  "/Q=mqtt://127.0.0.1:$broker_port?prefix=soak&discovery=off") 2>"$work/logger.err" &
logger=$!
pids+=($logger)
"$chart" 1 "$((seconds > 3600 ? 3600 : seconds))" eight >"$work/chart.out" 2>&1 &
chart_pid=$!
pids+=($chart_pid)

sample_of() {  # PID: resident MiB, open files, threads
  local rss threads files
  rss=$(awk '/^VmRSS/{printf "%.1f", $2/1024}' /proc/$1/status 2>/dev/null || echo -)
  threads=$(awk '/^Threads/{print $2}' /proc/$1/status 2>/dev/null || echo -)
  files=$({ ls /proc/$1/fd 2>/dev/null || true; } | wc -l)
  echo "$rss $files $threads"
}
metric() {
  { curl -s --max-time 5 "http://127.0.0.1:$metrics_port/metrics" || true; } |
    awk -v n="$1" '$1==n{print $2}'
}

printf '%6s %9s %6s %8s %7s %9s %6s %8s %6s\n' minute logger_MiB files threads queued \
  chart_MiB files threads broker
start=$(date +%s)
next_sample=$start
next_scrape=$start
minute=0
while :; do
  now=$(date +%s)
  elapsed=$((now - start))
  [ $elapsed -ge "$seconds" ] && break
  kill -0 $logger 2>/dev/null || { echo "the logger ended early" >&2; cat "$work/logger.err" >&2; exit 1; }
  # The broker is away for the last minute of each cycle.
  if [ $((elapsed % cycle)) -ge $((cycle - 60)) ]; then
    [ -n "${broker_pid:-}" ] && stop_broker
  else
    [ -z "${broker_pid:-}" ] && start_broker
  fi
  if [ "$now" -ge $next_scrape ]; then
    queued=$(metric kvnvb_mqtt_queued_records)
    next_scrape=$((next_scrape + 15))
  fi
  if [ "$now" -ge $next_sample ]; then
    printf '%6d %9s %6s %8s %7s %9s %6s %8s %6s\n' $minute $(sample_of $logger) "${queued:--}" \
      $(sample_of $chart_pid) "$([ -n "${broker_pid:-}" ] && echo up || echo away)"
    minute=$((minute + 1))
    next_sample=$((next_sample + 60))
  fi
  sleep 1
done

# The broker back for the rest; the logger quits once its queue is empty.
[ -z "${broker_pid:-}" ] && start_broker
for _ in $(seq 120); do
  [ "$(metric kvnvb_mqtt_queued_records)" = 0 ] && break
  sleep 1
done
kill -TERM $logger
wait $logger 2>/dev/null || true
sleep 3
logged=$(grep -ac ' > ' "$work/logger/kvnvb_DazEvo.Log" || true)
received=$(grep -ao '"seq":[0-9]*' "$work/received" | sort -u | wc -l)
highest=$(grep -ao '"seq":[0-9]*' "$work/received" | cut -d: -f2 | sort -n | tail -1)
echo "records logged: $logged; reached the broker: $received distinct (highest sequence ${highest:-0})"
grep -a 'records were dropped\|had not reached' "$work/logger.err" || true
wait $chart_pid 2>/dev/null || true
tail -1 "$work/chart.out"
[ "$logged" = "$received" ]
