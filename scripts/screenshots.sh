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
# The IP location table, when the build could make it, for the trace's locations.
cp "$build/app/IPC.DAT" "$home/" 2>/dev/null || true
# Logs for the log viewer; a news list and an update for the information centre and the
# online update, served inside the namespace (the update over https, by a certificate
# authority made here and trusted through kest.ini).
day=$(date +%F)
mkdir -p "$home/report" "$home/reporta" "$home/runlog" "$work/site/news" "$work/site/update/fw"
for n in 1 2 3 4 5 6; do
  printf '%s 10:0%s:11 拦截 TCP 10.77.0.2:80 -> 10.77.0.1:4%s012 规则 "禁止连接远程端口8080"\r\n' \
    "$day" "$n" "$n"
done > "$home/report/$day.txt"
cp "$home/report/$day.txt" "$home/report/$(date -d yesterday +%F).txt"
printf '%s 10:05:12 许可 /usr/bin/curl 连接 10.77.0.2:80\r\n' "$day" > "$home/reporta/$day.txt"
printf '%s 星期%s 10:00:00.000 kshot root start %s\r\n' "$day" "一" "$build/app/kest" \
  > "$home/runlog/$(date +%Y-%m).txt"
printf '%s' '<A HREF=a1.htm>防火墙规则更新: 新的包过滤规则</A><br>安全公告<br> <A HREF=a2.htm>警惕伪装成更新的木马程序</A><br>  2007-05-09<br>' \
  > "$work/site/news/ls.asp"
printf 'new rules\n' > "$work/site/update/fw/rules.txt"
printf '[rules.txt]\r\nchecksum=%s\r\n[end]\r\n' "$(md5sum < "$work/site/update/fw/rules.txt" | cut -c1-32)" \
  > "$work/site/update/fw/update.htm"
printf 'old rules\n' > "$home/rules.txt"
openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -keyout "$work/ca.key" \
  -out "$work/ca.pem" -days 2 -subj "/CN=screenshot authority" 2>/dev/null
openssl req -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -keyout "$work/site.key" \
  -out "$work/site.csr" -subj /CN=127.0.0.1 2>/dev/null
printf 'subjectAltName=IP:127.0.0.1\nextendedKeyUsage=serverAuth\n' > "$work/site.ext"
openssl x509 -req -in "$work/site.csr" -CA "$work/ca.pem" -CAkey "$work/ca.key" -CAcreateserial \
  -out "$work/site.pem" -days 2 -extfile "$work/site.ext" 2>/dev/null
ip netns exec "$ns" timeout 300 python3 -m http.server -b 127.0.0.1 -d "$work/site" 8081 \
  >/dev/null 2>&1 &
pids+=($!)
ip netns exec "$ns" timeout 300 python3 -c '
import functools, http.server, ssl, sys
handler = functools.partial(http.server.SimpleHTTPRequestHandler, directory=sys.argv[1])
server = http.server.HTTPServer(("127.0.0.1", 8443), handler)
context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
context.load_cert_chain(sys.argv[2], sys.argv[3])
server.socket = context.wrap_socket(server.socket, server_side=True)
server.serve_forever()' "$work/site" "$work/site.pem" "$work/site.key" >/dev/null 2>&1 &
pids+=($!)

# Samba for pages 8 and 11: a server with a workgroup of its own in the peer namespace, whose
# nmbd becomes the workgroup's master browser, and this machine's own Samba configuration with
# a usershare. Every file they keep stays in $work; the machine's /etc/samba is never read.
smb=$work/smb
mkdir -p "$smb/server" "$smb/client" "$smb/local" "$smb/usershares" "$smb/docs" "$smb/music" \
  "$smb/admin" "$smb/photos" "$smb/spool"
chmod 755 "$work"
keep() {  # the folders a Samba program writes to, all inside $1
  printf '  %s = %s\n' "lock directory" "$1" "state directory" "$1" "cache directory" "$1" \
    "private dir" "$1" "pid directory" "$1" "ncalrpc dir" "$1"
}
{
  printf '[global]\n  workgroup = KESTNET\n  netbios name = FILESRV\n  server string = Files\n'
  printf '  interfaces = 10.77.0.2/24\n  bind interfaces only = yes\n  map to guest = bad user\n'
  printf '  server min protocol = NT1\n  local master = yes\n  preferred master = yes\n'
  printf '  domain master = yes\n  os level = 65\n  load printers = no\n  disable spoolss = yes\n'
  printf '  log file = %s/server/log.%%m\n' "$smb"
  keep "$smb/server"
  printf '[docs]\n  path = %s/docs\n  guest ok = yes\n  comment = Documents\n' "$smb"
  printf '[music]\n  path = %s/music\n  guest ok = yes\n' "$smb"
  printf '[admin$]\n  path = %s/admin\n' "$smb"
} > "$smb/server/smb.conf"
{
  printf '[global]\n  workgroup = KESTNET\n  netbios name = KSHOT\n'
  printf '  interfaces = 10.77.0.1/24\n  bind interfaces only = yes\n  name resolve order = bcast host\n'
  keep "$smb/client"
} > "$smb/client/smb.conf"
{
  printf '[global]\n  usershare path = %s/usershares\n  usershare max shares = 10\n' "$smb"
  printf '  usershare owner only = no\n'
  keep "$smb/local"
  printf '[docs]\n  path = %s/docs\n  comment = 文档\n  max connections = 10\n' "$smb"
  printf '[music]\n  path = %s/music\n  comment = 音乐\n' "$smb"
  printf '[admin$]\n  path = %s/admin\n' "$smb"
  printf '[printers]\n  path = %s/spool\n  printable = yes\n' "$smb"
} > "$smb/local/smb.conf"
net -s "$smb/local/smb.conf" -- usershare add photos "$smb/photos" "假日照片" S-1-1-0:R guest_ok=n
# Sessions of their own: smbd and nmbd signal their whole process group when they end.
setsid ip netns exec "$peer" smbd --foreground --no-process-group -s "$smb/server/smb.conf" \
  >/dev/null 2>&1 &
pids+=($!)
setsid ip netns exec "$peer" nmbd --foreground --no-process-group -s "$smb/server/smb.conf" \
  >/dev/null 2>&1 &
pids+=($!)

printf 'form=0\nControlSocket="%s"\nNewsServer="http://127.0.0.1:8081"\nUpdateServer="https://127.0.0.1:8443"\nServerCertificates="%s"\n' \
  "$work/pylo.sock" "$work/ca.pem" > "$home/kest.ini"
printf 'SmbClientConf="%s"\nSambaConf="%s"\n' "$smb/client/smb.conf" "$smb/local/smb.conf" \
  >> "$home/kest.ini"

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
# Page 9: a trace to the peer, its hop with the location "IPC.DAT" gives it.
click_toolbar 324
sleep 1
xdotool type --delay 60 10.77.0.2
xdotool key Return
shot trace-page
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

# Click at x y inside the window named by $window.
click() {
  xdotool mousemove --window "$window" "$1" "$2" click 1
  sleep 0.5
}
# The question allowed once: its dialog holds the main window while it is up.
click 113 131
sleep 1
window=$(xdotool search --name '^澄岚防火墙$' | head -1)

# Page 2's "新建...": a TCP rule that blocks connects to remote port 8080, in the rule editor.
click_toolbar 104
sleep 1
click 466 128
sleep 1.5
window=$(xdotool search --name '^规则编辑$' | head -1)
click 95 79     # the protocol list
click 40 146    # TCP
click 48 200    # 对方端口
click 196 114   # 指定
click 332 88
xdotool type 8080
click 48 140    # 处理方式
click 196 114   # 拦截
click 48 155    # 网络条件
click 196 114   # 发送数据
click 196 141   # 连接时
click 350 30
xdotool key ctrl+a
xdotool type --delay 60 '禁止连接远程端口8080'
click 350 400
xdotool type --delay 60 '不让本机连接其他计算机的8080端口。'
click 48 200    # 对方端口 again, for the picture
shot rule-editor-packet
click 608 557   # 取消: the traffic keeps flowing

# Page 1's "新建...": a program, then "允许访问网络" about it, then its "详细设置".
window=$(xdotool search --name '^澄岚防火墙$' | head -1)
click_toolbar 72
sleep 1
click 466 128
sleep 2
xdotool type curl
xdotool key Return
sleep 1.5
window=$(xdotool search --name '^允许访问网络$' | head -1)
shot app-access
click 250 79    # 详细设置
sleep 1.5
window=$(xdotool search --name '^规则编辑$' | head -1)
shot rule-editor-app
click 608 557   # 取消: the new rule goes again

# Page 3 with today's reports; the information centre; an update that replaces a file.
# kest's own connections to its servers are questions like any other's: allowed once here.
allow_questions() {
  for _ in $(seq 16); do
    question=$(xdotool search --name '^应用程序访问网络$' 2>/dev/null | head -1 || true)
    [ -n "$question" ] && xdotool mousemove --window "$question" 113 131 click 1
    sleep 0.5
  done
}
window=$(xdotool search --name '^澄岚防火墙$' | head -1)
click_toolbar 145; shot log-page
# The help menu opened by the mouse, the keys to the open menu, where no item is active yet.
xdotool mousemove --window "$window" 155 8 click 1
sleep 1
xdotool key --delay 300 Down Down Down Down Down Return
allow_questions
shot news-page
xdotool mousemove --window "$window" 155 8 click 1
sleep 1
xdotool key --delay 300 Down Down Down Down Return
allow_questions
shot update-page

# Page 8 walked again with "刷新" (the peer's nmbd has long become its workgroup's master
# browser by now); kest's own connections to the server are questions too, allowed once.
window=$(xdotool search --name '^澄岚防火墙$' | head -1)
click_toolbar 350
sleep 1
click 453 411
allow_questions
window=$(xdotool search --name '^澄岚防火墙$' | head -1)
shot neighbourhood-page
click_toolbar 383; shot shares-page

# The daemon goes away: the status page, the status bar and "最近事件" say so.
window=$(xdotool search --name '^澄岚防火墙$' | head -1)
click_toolbar 20
kill "${pids[0]}"
sleep 4
shot link-lost
