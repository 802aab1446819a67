# Sourced by the daemon benchmarks: the tools they measure with, two network namespaces on a
# veth pair with iperf3 serving in the second, and the bare queue's hook. Needs root.

# Installs iperf3 and ping when they are missing.
install_bench_tools() {
  local missing=() package
  for package in iperf3 iputils-ping; do
    dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed' ||
      missing+=("$package")
  done
  if [ ${#missing[@]} -gt 0 ]; then
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
  fi
}

# make_namespace_pair A B A_ADDRESS B_ADDRESS FOLDER: namespaces A and B (a /24 between them),
# iperf3 serving in B with its pid file in FOLDER. The caller removes the namespaces.
make_namespace_pair() {
  local a=$1 b=$2 tag=$$
  ip netns add "$a"
  ip netns add "$b"
  ip link add "pa$tag" type veth peer name "pb$tag"
  ip link set "pa$tag" netns "$a"
  ip link set "pb$tag" netns "$b"
  ip -n "$a" addr add "$3/24" dev "pa$tag"
  ip -n "$b" addr add "$4/24" dev "pb$tag"
  for ns in "$a" "$b"; do ip -n "$ns" link set lo up; done
  ip -n "$a" link set "pa$tag" up
  ip -n "$b" link set "pb$tag" up
  ip netns exec "$b" iperf3 -s -D --pidfile "$5/iperf3.pid" >/dev/null
}

# bare_queue_hook -A|-D NAMESPACE QUEUE: the rules the daemon installs, for the bare queue.
bare_queue_hook() {
  local ns=$2
  if [ "$1" = -A ]; then
    ip netns exec "$ns" iptables -w -N BENCHQ
    ip netns exec "$ns" iptables -w -A BENCHQ -j NFQUEUE --queue-num "$3" --queue-bypass
    ip netns exec "$ns" iptables -w -I INPUT 1 -j BENCHQ
    ip netns exec "$ns" iptables -w -I OUTPUT 1 -j BENCHQ
  else
    ip netns exec "$ns" iptables -w -D INPUT -j BENCHQ
    ip netns exec "$ns" iptables -w -D OUTPUT -j BENCHQ
    ip netns exec "$ns" iptables -w -F BENCHQ
    ip netns exec "$ns" iptables -w -X BENCHQ
  fi
}
