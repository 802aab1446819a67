#!/usr/bin/env bash
# The machine's traffic through the daemon, measured side by side in one run on a veth pair
# between two network namespaces made here (and removed afterwards): TCP bulk throughput,
# small-UDP packet rate and ping round trip, with no hook, through a bare accept-all queue
# (the yardstick: same queue settings, no logic), and through pylo with no rules, 100 packet
# rules and 100 application rules. Prints each figure and its ratios. Needs root.
set -euo pipefail
cd "$(dirname "$0")/.."
[ "$(id -u)" -eq 0 ] || { echo "needs root" >&2; exit 1; }

missing=()
for package in iperf3 iputils-ping; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed' ||
    missing+=("$package")
done
if [ ${#missing[@]} -gt 0 ]; then
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
bash scripts/build-release.sh >/dev/null
release=build/release
seconds=${BENCH_SECONDS:-4}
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

ip netns add "$a"
ip netns add "$b"
ip link add "bva$$" type veth peer name "bvb$$"
ip link set "bva$$" netns "$a"
ip link set "bvb$$" netns "$b"
ip -n "$a" addr add 10.202.0.1/24 dev "bva$$"
ip -n "$b" addr add "$peer/24" dev "bvb$$"
for ns in "$a" "$b"; do ip -n "$ns" link set lo up; done
ip -n "$a" link set "bva$$" up
ip -n "$b" link set "bvb$$" up
ip netns exec "$b" iperf3 -s -D --pidfile "$folder/iperf3.pid" >/dev/null
sleep 0.5

json() { python3 -c "import json,sys; d=json.load(sys.stdin); print($1)"; }
measure() {  # prints: TCP bits/s, UDP packets/s received, ping average ms
  local tcp udp rtt
  tcp=$(ip netns exec "$a" iperf3 -c "$peer" -t "$seconds" -J |
        json 'd["end"]["sum_received"]["bits_per_second"]')
  udp=$(ip netns exec "$a" iperf3 -c "$peer" -u -l 64 -b 0 -t "$seconds" -J |
        json '(d["end"]["sum"]["packets"] - d["end"]["sum"]["lost_packets"]) / d["end"]["sum"]["seconds"]')
  rtt=$(ip netns exec "$a" ping -q -c 40 -i 0.02 "$peer" | awk -F/ '/^rtt/ {print $5}')
  echo "$tcp $udp $rtt"
}

hook() {  # $1: -A or -D; the same rules the daemon installs, for the bare queue
  if [ "$1" = -A ]; then
    ip netns exec "$a" iptables -w -N BENCHQ
    ip netns exec "$a" iptables -w -A BENCHQ -j NFQUEUE --queue-num "$queue" --queue-bypass
    ip netns exec "$a" iptables -w -I INPUT 1 -j BENCHQ
    ip netns exec "$a" iptables -w -I OUTPUT 1 -j BENCHQ
  else
    ip netns exec "$a" iptables -w -D INPUT -j BENCHQ
    ip netns exec "$a" iptables -w -D OUTPUT -j BENCHQ
    ip netns exec "$a" iptables -w -F BENCHQ
    ip netns exec "$a" iptables -w -X BENCHQ
  fi
}

run_pylo() {  # $1 $2: rules to upload (none | packet N | app N)
  local socket="$folder/control"
  ip netns exec "$a" "$release/driver/linux/pylo" --socket "$socket" --queue "$queue" \
    --group "" 2>"$folder/pylo.log" &
  local pid=$!
  for _ in $(seq 100); do [ -S "$socket" ] && break; sleep 0.05; done
  python3 bench/daemon_bench_rules.py "$socket" "$@"
  measure
  kill "$pid"
  wait "$pid" || true
}

declare -A results
results[none]=$(measure)
hook -A
ip netns exec "$a" "$release/bench/bare_queue" "$queue" &
bare=$!
sleep 0.3
results[yardstick]=$(measure)
kill "$bare"
wait "$bare" || true
hook -D
results[pylo_none]=$(run_pylo none)
results[pylo_100_packet_rules]=$(run_pylo packet 100)
results[pylo_100_app_rules]=$(run_pylo app 100)

python3 - "${results[none]}" "${results[yardstick]}" "${results[pylo_none]}" \
  "${results[pylo_100_packet_rules]}" "${results[pylo_100_app_rules]}" <<'PY'
import sys
names = ["no hook", "bare queue", "pylo, no rules", "pylo, 100 packet rules",
         "pylo, 100 application rules"]
rows = [list(map(float, arg.split())) for arg in sys.argv[1:]]
base, yard = rows[0], rows[1]
print(f"{'':30} {'TCP Gbit/s':>11} {'/none':>6} {'/bare':>6}   {'UDP kpkt/s':>10} {'/none':>6}"
      f" {'/bare':>6}   {'ping ms':>8} {'/none':>6}")
for name, (tcp, udp, rtt) in zip(names, rows):
    print(f"{name:30} {tcp / 1e9:11.2f} {tcp / base[0]:6.2f} {tcp / yard[0]:6.2f}   "
          f"{udp / 1e3:10.1f} {udp / base[1]:6.2f} {udp / yard[1]:6.2f}   "
          f"{rtt:8.3f} {rtt / base[2]:6.2f}")
PY
