#!/usr/bin/env bash
# Takes the README's pictures of the desktop program as a person sees it: under Xvfb with a
# CJK font, talking to the real daemon in a network namespace of its own, with some traffic
# to a second namespace. Needs root (namespaces, the daemon); writes docs/*.png.
set -euo pipefail
cd "$(dirname "$0")/.."
[ "$(id -u)" -eq 0 ] || { echo "screenshots.sh needs root" >&2; exit 1; }

need=()
for package in xvfb imagemagick xdotool fonts-wqy-microhei; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed' ||
    need+=("$package")
done
if [ ${#need[@]} -gt 0 ]; then
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${need[@]}"
fi
bash scripts/build-release.sh
build=$PWD/build/release

work=$(mktemp -d)
ns=kshot$$
peer=kpeer$$
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  ip netns del "$ns" 2>/dev/null || true
  ip netns del "$peer" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

ip netns add "$ns"
ip netns add "$peer"
ip link add kshot0 netns "$ns" type veth peer name kpeer0 netns "$peer"
ip -n "$ns" addr add 10.77.0.1/24 dev kshot0
ip -n "$peer" addr add 10.77.0.2/24 dev kpeer0
for n in "$ns" "$peer"; do
  ip -n "$n" link set lo up
done
ip -n "$ns" link set kshot0 up
ip -n "$peer" link set kpeer0 up

ip netns exec "$ns" "$build/driver/linux/pylo" --socket "$work/pylo.sock" &
pids+=($!)
for _ in $(seq 50); do [ -S "$work/pylo.sock" ] && break; sleep 0.1; done

# Traffic for a minute at most: a sink and an echo in the peer, clients and a listener here.
ip netns exec "$peer" python3 scripts/screenshot_traffic.py serve 10.77.0.2 &
pids+=($!)
sleep 0.5
ip netns exec "$ns" python3 scripts/screenshot_traffic.py client 10.77.0.2 &
pids+=($!)

home="$work/home"
mkdir -p "$home" "$work/run"
chmod 700 "$work/run"
cp -r "$build/app/skins" "$home/"
printf 'form=0\nControlSocket="%s"\n' "$work/pylo.sock" > "$home/kest.ini"

Xvfb :77 -screen 0 800x600x24 -nolisten tcp &
pids+=($!)
sleep 1
export DISPLAY=:77
ip netns exec "$ns" env DISPLAY=:77 KEST_HOME="$home" XDG_RUNTIME_DIR="$work/run" \
  "$build/app/kest" /option &
pids+=($!)
sleep 6

window=$(xdotool search --name '^澄岚防火墙$' | head -1)
shot() {
  sleep 2.5
  import -window "$window" "docs/$1.png"
  echo "docs/$1.png"
}
# The toolbar buttons, left to right, as they stand in the window.
click_toolbar() {
  xdotool mousemove --window "$window" "$1" 39 click 1
}
click_toolbar 178; shot programs-page
click_toolbar 211; shot ports-page
click_toolbar 244; shot connections-page
click_toolbar 284; shot settings-page
xdotool key --window "$window" alt+h
sleep 0.5
xdotool key --window "$window" Up Return
shot about-page
# Back to the status page once the chart has some traffic to show.
sleep 15
click_toolbar 20; shot status-page

# A rule that asks about connects, and a program that connects: the question comes up.
python3 scripts/screenshot_traffic.py ask "$work/pylo.sock"
ip netns exec "$ns" python3 scripts/screenshot_traffic.py connect 10.77.0.2 &
pids+=($!)
sleep 3
window=$(xdotool search --name '^应用程序访问网络$' | head -1)
shot prompt
