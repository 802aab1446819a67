#!/usr/bin/env bash
# What the daemon costs on a busy desktop, side by side in one run on a veth pair between two
# network namespaces made here (and removed afterwards): TCP bulk throughput, small-UDP packet
# rate, (median) ping round trip and TCP connections a second, with no hook, through a bare accept-all
# queue (the yardstick), and through pylo with no rules, with 100 packet rules plus 100
# application rules, and with owners found by scanning (--owners scan). Connections are
# measured idle and while other processes hold 300 x 50 and 1,000 x 100 descriptors. Also
# pylo's CPU time per gigabyte of TCP, the packets its queue let by unseen while small UDP
# saturated it, and how the owners of the connections were found.
# BENCH_RUNS rounds (default 3), BENCH_SECONDS a figure (default 3); medians of per-round
# ratios. PYLO_BEFORE=/path/to/pylo adds a row for another build of the daemon; BENCH_ROWS (of
# none bare pylo rules nospin scan before; nospin: the rules row with a reader that always
# sleeps, as the bare queue's does) and BENCH_LOADS (of idle 300x50 1000x100) pick fewer, e.g.
# BENCH_ROWS="none bare rules" BENCH_LOADS=idle for the per-packet figures alone. Needs root.
set -euo pipefail
cd "$(dirname "$0")/.."
[ "$(id -u)" -eq 0 ] || { echo "needs root" >&2; exit 1; }

source bench/namespace_pair.sh
install_bench_tools
bash scripts/install-deps.sh
release=build/release
[ -f "$release/build.ninja" ] ||
  cmake -S . -B "$release" -G Ninja -DCMAKE_BUILD_TYPE=Release -DPYLO_BUILD_TESTS=OFF >/dev/null
cmake --build "$release" --target pylo bare_queue connection_rate >/dev/null
rate="$release/bench/connection_rate"
seconds=${BENCH_SECONDS:-3}
runs=${BENCH_RUNS:-3}
queue=$((4600 + $$ % 300))
a=pylo-conn-a-$$ b=pylo-conn-b-$$ peer=10.203.0.2
folder=$(mktemp -d)
results="$folder/results"
holder=

cleanup() {
  [ -n "$holder" ] && kill "$holder" 2>/dev/null && wait "$holder" 2>/dev/null
  # One file at a time: iperf3 ends its pid file without a newline.
  for file in "$folder"/*.pid; do [ -f "$file" ] && kill "$(cat "$file")" 2>/dev/null || true; done
  ip netns del "$a" 2>/dev/null || true
  ip netns del "$b" 2>/dev/null || true
  rm -rf "$folder"
}
trap cleanup EXIT

make_namespace_pair "$a" "$b" 10.203.0.1 "$peer" "$folder"
ip netns exec "$b" "$rate" serve "$peer" 7000 &
echo $! >"$folder/server.pid"
sleep 0.5

json() { python3 -c "import json,sys; d=json.load(sys.stdin); print($1)"; }
record() { echo "$*" >>"$results"; }  # round row load figure value

socket="$folder/control"
control() { python3 bench/daemon_bench_rules.py "$socket" "$@"; }
cpu_ticks() { awk '{print $14 + $15}' "/proc/$1/stat"; }
queued() { ip netns exec "$a" iptables -w -nvx -L "$1" | awk '/NFQUEUE/ {print $1}'; }

hook() { bare_queue_hook "$1" "$a" "$queue"; }  # the same rules the daemon installs

daemon=
start_row() {  # $1: the row; sets $daemon to the daemon's pid (empty for no hook)
  daemon=
  rm -f "$folder/pylo.log"
  local binary="$release/driver/linux/pylo" options=()
  case "$1" in
    none) return ;;
    bare)
      hook -A
      ip netns exec "$a" "$release/bench/bare_queue" "$queue" &
      daemon=$!
      sleep 0.3
      return ;;
    scan) options=(--owners scan) ;;
    nospin) options=(--queue-spin 0) ;;
    before) binary=$PYLO_BEFORE ;;
  esac
  ip netns exec "$a" "$binary" --socket "$socket" --queue "$queue" --group "" "${options[@]}" \
    2>"$folder/pylo.log" &
  daemon=$!
  for _ in $(seq 100); do [ -S "$socket" ] && break; sleep 0.05; done
  if [ "$1" = rules ] || [ "$1" = nospin ]; then
    control packet 100
    control app 100
  else
    control none
  fi
}
stop_row() {  # $1: the row, $2: the round, $3: the load
  [ -z "$daemon" ] && return
  kill "$daemon"
  wait "$daemon" || true
  [ "$1" = bare ] && hook -D
  local owners
  owners=$(sed -n 's/.*socket owners: \([0-9]*\) recorded by the hook, \([0-9]*\) by their listener.s, \([0-9]*\) found by scanning, \([0-9]*\) not found.*/\1 \2 \3 \4/p' "$folder/pylo.log" 2>/dev/null || true)
  [ -n "$owners" ] && record "$2 $1 $3 owners $owners"
  return 0
}

measure_idle() {  # $1 row, $2 round: bulk TCP, CPU per GB, small UDP with unseen count, ping
  local tcp before after udp rtt offered0 offered1 unseen
  before=$([ -n "$daemon" ] && cpu_ticks "$daemon" || echo 0)
  tcp=$(ip netns exec "$a" iperf3 -c "$peer" -t "$seconds" -J |
        json 'd["end"]["sum_received"]["bits_per_second"]')
  after=$([ -n "$daemon" ] && cpu_ticks "$daemon" || echo 0)
  record "$2 $1 idle tcp $tcp"
  record "$2 $1 idle cpu_per_gb $(python3 -c "print(($after - $before) / $(getconf CLK_TCK) / ($tcp * $seconds / 8e9))")"
  local chain=PYLO
  [ "$1" = bare ] && chain=BENCHQ
  offered0=$([ "$1" != none ] && queued "$chain" || echo 0)
  udp=$(ip netns exec "$a" iperf3 -c "$peer" -u -l 64 -b 0 -t "$seconds" -J |
        json '(d["end"]["sum"]["packets"] - d["end"]["sum"]["lost_packets"]) / d["end"]["sum"]["seconds"]')
  offered1=$([ "$1" != none ] && queued "$chain" || echo 0)
  record "$2 $1 idle udp $udp"
  if [ -n "$daemon" ]; then
    # The queue's CPU time per packet at a rate it keeps up with: what a packet costs, less
    # disturbed by other work on the machine than a saturated rate is.
    offered0=$(queued "$chain")
    before=$(cpu_ticks "$daemon")
    ip netns exec "$a" iperf3 -c "$peer" -u -l 64 -b 20M -t "$seconds" >/dev/null
    after=$(cpu_ticks "$daemon")
    offered1=$(queued "$chain")
    record "$2 $1 idle udp_cpu_us $(python3 -c "print(($after - $before) / $(getconf CLK_TCK) * 1e6 / max($offered1 - $offered0, 1))")"
  fi
  if [ "$1" != none ] && [ "$1" != bare ] && [ "$1" != before ]; then
    # Saturation comes from outside: a local sender waits while its datagrams are queued (they
    # stay charged to its socket), one on the other end does not.
    offered0=$(queued "$chain")
    ip netns exec "$a" iperf3 -c "$peer" -u -l 64 -b 0 -t "$seconds" -R >/dev/null
    offered1=$(queued "$chain")
    sleep 2.5  # the daemon reports what it let by every two seconds
    unseen=$(control unjudged)
    record "$2 $1 idle unseen $unseen $((offered1 - offered0))"
  fi
  # The median, in ms: on a shared machine a few round trips wait for the scheduler, and an
  # average would show little else.
  rtt=$(ip netns exec "$a" ping -c 100 -i 0.01 "$peer" | python3 -c '
import re, statistics, sys
print(statistics.median(float(m.group(1)) for m in re.finditer(r"time=([0-9.]+)", sys.stdin.read())))')
  record "$2 $1 idle ping $rtt"
}

read -ra rows <<<"${BENCH_ROWS:-none bare pylo rules nospin scan}"
[ -n "${PYLO_BEFORE:-}" ] && [ -z "${BENCH_ROWS:-}" ] && rows+=(before)
read -ra loads <<<"${BENCH_LOADS:-idle 300x50 1000x100}"
for round in $(seq "$runs"); do
  for load in "${loads[@]}"; do
    if [ "$load" != idle ]; then
      "$rate" hold "${load%x*}" "${load#*x}" >"$folder/holder.out" &
      holder=$!
      for _ in $(seq 200); do grep -q ready "$folder/holder.out" && break; sleep 0.1; done
    fi
    for row in "${rows[@]}"; do
      start_row "$row"
      record "$round $row $load conn $(ip netns exec "$a" "$rate" connect "$peer" 7000 "$seconds" | cut -d' ' -f1)"
      [ "$load" = idle ] && measure_idle "$row" "$round"
      stop_row "$row" "$round" "$load"
    done
    if [ -n "$holder" ]; then
      kill "$holder"
      wait "$holder" || true
      holder=
    fi
  done
done

[ -n "${BENCH_RAW:-}" ] && cp "$results" "$BENCH_RAW"
python3 - "$results" <<'PY'
import collections, statistics, sys
figures = collections.defaultdict(list)   # (row, load, figure) -> per-round values
rounds = collections.defaultdict(dict)    # round -> {(row, load, figure): value}
owners = collections.defaultdict(lambda: [0, 0, 0, 0])
unseen = collections.defaultdict(lambda: [0, 0])
for line in open(sys.argv[1]):
    round_, row, load, figure, *values = line.split()
    if not values:
        print(f"no figure: {line.strip()}", file=sys.stderr)
        continue
    if figure == "owners":
        owners[row] = [a + int(b) for a, b in zip(owners[row], values)]
    elif figure == "unseen":
        unseen[row] = [unseen[row][0] + int(values[0]), unseen[row][1] + int(values[1])]
    else:
        rounds[round_][(row, load, figure)] = float(values[0])
names = {"none": "no hook", "bare": "bare accept-all queue", "pylo": "pylo, no rules",
         "rules": "pylo, 100 + 100 rules", "nospin": "rules, --queue-spin 0",
         "scan": "pylo --owners scan",
         "before": "pylo, before (PYLO_BEFORE)"}
rows = [r for r in names if any((r, "idle", "conn") in v for v in rounds.values())]
def ratio(row, load, figure):  # median over rounds of the ratio to no hook, same round
    values = [v[(row, load, figure)] / v[("none", load, figure)] for v in rounds.values()
              if (row, load, figure) in v and v.get(("none", load, figure))]
    return statistics.median(values) if values else float("nan")
def median(row, load, figure):
    values = [v[(row, load, figure)] for v in rounds.values() if (row, load, figure) in v]
    return statistics.median(values) if values else float("nan")
print("Ratios to no hook (medians of per-round ratios); absolute medians in brackets.\n")
print(f"| | TCP | small UDP | ping round trip | connections/s idle | 300 x 50 | 1,000 x 100 |"
      f" CPU s/GB |")
print("|---|---|---|---|---|---|---|---|")
for row in rows:
    cells = [f"{ratio(row, 'idle', f):.2f}×" for f in ("tcp", "udp", "ping")]
    cells += [f"{ratio(row, load, 'conn'):.2f}× ({median(row, load, 'conn'):,.0f})"
              for load in ("idle", "300x50", "1000x100")]
    cpu = median(row, "idle", "cpu_per_gb")
    cells.append("–" if row in ("none",) else f"{cpu:.3f}")
    print(f"| {names[row]} | " + " | ".join(cells) + " |")
def against_bare(row, load, figure):  # median over rounds of the ratio to the bare queue
    values = [v[(row, load, figure)] / v[("bare", load, figure)] for v in rounds.values()
              if (row, load, figure) in v and v.get(("bare", load, figure))]
    return statistics.median(values) if values else float("nan")
def added_us(row, figure):  # median over rounds of the difference to the bare queue, in µs
    values = [1000 * (v[(row, "idle", figure)] - v[("bare", "idle", figure)])
              for v in rounds.values() if (row, "idle", figure) in v and ("bare", "idle", figure) in v]
    return statistics.median(values) if values else float("nan")
print("\nAgainst the bare queue (medians of per-round ratios; ping: added round trip):")
for row in rows:
    if row in ("none", "bare"):
        continue
    cpu = median(row, "idle", "udp_cpu_us")
    bare_cpu = median("bare", "idle", "udp_cpu_us")
    print(f"  {names[row]:28} TCP {against_bare(row, 'idle', 'tcp'):.2f}×  small UDP"
          f" {against_bare(row, 'idle', 'udp'):.2f}× (CPU per packet {cpu:.2f} µs, bare {bare_cpu:.2f})"
          f"  ping {added_us(row, 'ping'):+.1f} µs  "
          + "  ".join(f"connections {load}: {against_bare(row, load, 'conn'):.2f}×"
                      for load in ("idle", "300x50", "1000x100")))
print("\nSmall UDP at saturation, all rounds: packets the queue let by unseen / packets offered")
for row, (count, offered) in unseen.items():
    print(f"  {names[row]:28} {count:,} / {offered:,} ({100 * count / max(offered, 1):.2f} %)")
print("\nOwners of the sockets the daemon saw, all rounds and loads (hook, listener, scan, not found)")
for row, (hook, listener, scan, lost) in owners.items():
    total = hook + listener + scan + lost
    print(f"  {names[row]:28} {hook:,} / {listener:,} / {scan:,} / {lost:,}:"
          f" {100 * (total - lost) / max(total, 1):.3f} % named")
PY
