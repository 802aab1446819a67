#!/usr/bin/env bash
# The machine's traffic through the daemon, measured side by side in one run on a veth pair
# between two network namespaces made here (and removed afterwards): TCP bulk throughput,
# small-UDP packet rate and ping round trip, with no hook, through a bare accept-all queue
# (the yardstick: same queue settings, no logic), and through pylo with no rules, 100 packet
# rules and 100 application rules; then the bare queue with each of its settings turned off.
# Prints the median of each figure over BENCH_RUNS runs (default 3) and its ratios. Needs root.
set -euo pipefail
cd "$(dirname "$0")/.."
[ "$(id -u)" -eq 0 ] || { echo "needs root" >&2; exit 1; }

source bench/namespace_pair.sh
install_bench_tools
bash scripts/build-release.sh >/dev/null
release=build/release
seconds=${BENCH_SECONDS:-3}
queue=$((4100 + $$ % 500))
a=pylo-bench-a-$$ b=pylo-bench-b-$$ peer=10.202.0.2
folder=$(mktemp -d)

cleanup() {
  pkill -f "$folder" 2>/dev/null || true
  ip netns del "$a" 2>/dev/null || true
  ip netns del "$b" 2>/dev/null || true
  rm -rf "$folder"
}
trap cleanup EXIT

make_namespace_pair "$a" "$b" 10.202.0.1 "$peer" "$folder"
sleep 0.5

json() { python3 -c "import json,sys; d=json.load(sys.stdin); print($1)"; }
measure_once() {  # prints: TCP bits/s, UDP packets/s received, ping average ms
  local tcp udp rtt
  tcp=$(ip netns exec "$a" iperf3 -c "$peer" -t "$seconds" -J |
        json 'd["end"]["sum_received"]["bits_per_second"]')
  udp=$(ip netns exec "$a" iperf3 -c "$peer" -u -l 64 -b 0 -t "$seconds" -J |
        json '(d["end"]["sum"]["packets"] - d["end"]["sum"]["lost_packets"]) / d["end"]["sum"]["seconds"]')
  rtt=$(ip netns exec "$a" ping -q -c 40 -i 0.02 "$peer" | awk -F/ '/^rtt/ {print $5}')
  echo "$tcp $udp $rtt"
}
measure() {  # the median of each figure over a few runs: one run on a small machine is noisy
  local runs=()
  for _ in $(seq "${BENCH_RUNS:-3}"); do runs+=("$(measure_once)"); done
  python3 -c '
import statistics, sys
rows = [list(map(float, run.split())) for run in sys.argv[1:]]
print(*(statistics.median(column) for column in zip(*rows)))' "${runs[@]}"
}

hook() { bare_queue_hook "$1" "$a" "$queue"; }  # the same rules the daemon installs

socket="$folder/control"
control() { python3 bench/daemon_bench_rules.py "$socket" "$@"; }
start_pylo() {
  ip netns exec "$a" "$release/driver/linux/pylo" --socket "$socket" --queue "$queue" \
    --group "" 2>"$folder/pylo.log" &
  pylo=$!
  for _ in $(seq 100); do [ -S "$socket" ] && break; sleep 0.05; done
}
stop_pylo() {
  kill "$pylo"
  wait "$pylo" || true
}
run_pylo() {  # rules to upload: none | packet N | app N
  start_pylo
  control "$@"
  measure
  stop_pylo
}
run_bare() {  # $1: a setting to turn off, or nothing
  hook -A
  ip netns exec "$a" "$release/bench/bare_queue" "$queue" "$@" &
  local bare=$!
  sleep 0.3
  measure
  kill "$bare"
  wait "$bare" || true
  hook -D
}

declare -A results
results[none]=$(measure)
results[yardstick]=$(run_bare)
results[pylo_none]=$(run_pylo none)
results[pylo_100_packet_rules]=$(run_pylo packet 100)
results[pylo_100_app_rules]=$(run_pylo app 100)
tunings=(no-gso no-batch small-buffer whole-packets)
for tuning in "${tunings[@]}"; do results[$tuning]=$(run_bare "$tuning"); done

# Every packet offered is judged: the queue rule's count against the daemon's, at 50,000
# small packets a second.
start_pylo
control none
ip netns exec "$a" iperf3 -c "$peer" -u -l 64 -b 29M -t "$seconds" >/dev/null
offered=$(ip netns exec "$a" iptables -w -nvx -L PYLO | awk '/NFQUEUE/ {print $1}')
judged=$(control frames)
# A question in flight slows nobody else: TCP throughput while a program waits for its answer.
control ask "$(readlink -f "$(command -v python3)")"
ip netns exec "$a" python3 -c "import socket; socket.create_connection(('$peer', 5201), 30)" &
asked=$!
sleep 0.5
held=$(ip netns exec "$a" iperf3 -c "$peer" -t "$seconds" -J | json 'd["end"]["sum_received"]["bits_per_second"]')
control answer-all
wait "$asked" || true
# Memory with 10,000 tracked sockets.
ip netns exec "$a" python3 - "$peer" <<'PY' &
import resource, socket, sys, time
resource.setrlimit(resource.RLIMIT_NOFILE, (20000, 20000))
sockets = []
for _ in range(10000):
    s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    s.sendto(b"x", (sys.argv[1], 9))
    sockets.append(s)
time.sleep(6)
PY
many=$!
sleep 5
rss=$(ps -o rss= -p "$pylo" | tr -d ' ')
counts=$(control counts)
wait "$many" || true
stop_pylo

python3 - "${results[none]}" "${results[yardstick]}" "${results[pylo_none]}" \
  "${results[pylo_100_packet_rules]}" "${results[pylo_100_app_rules]}" \
  "${results[no-gso]}" "${results[no-batch]}" "${results[small-buffer]}" \
  "${results[whole-packets]}" <<'PY'
import sys
names = ["no hook", "bare queue", "pylo, no rules", "pylo, 100 packet rules",
         "pylo, 100 application rules", "bare queue without GSO", "bare queue, no batching",
         "bare queue, small buffer", "bare queue, whole packets"]
rows = [list(map(float, arg.split())) for arg in sys.argv[1:]]
base, yard = rows[0], rows[1]
print(f"{'':30} {'TCP Gbit/s':>11} {'/none':>6} {'/bare':>6}   {'UDP kpkt/s':>10} {'/none':>6}"
      f" {'/bare':>6}   {'ping ms':>8} {'/none':>6}")
for name, (tcp, udp, rtt) in zip(names, rows):
    print(f"{name:30} {tcp / 1e9:11.2f} {tcp / base[0]:6.2f} {tcp / yard[0]:6.2f}   "
          f"{udp / 1e3:10.1f} {udp / base[1]:6.2f} {udp / yard[1]:6.2f}   "
          f"{rtt:8.3f} {rtt / base[2]:6.2f}")
PY
echo
echo "offered to the queue: $offered packets; judged by pylo: $judged IPv4 frames"
python3 -c "print(f'TCP while a question waits: {$held / 1e9:.2f} Gbit/s')"
echo "pylo's resident memory with 10,000 UDP sockets tracked: $((rss / 1024)) MiB (entries listed, TCP, UDP: $counts)"
