#!/usr/bin/env bash
# The main job: installs what is missing, builds the release configuration, starts the
# firewall daemon (as root, through sudo when needed) unless one already runs, and runs the
# desktop program until it ends. Without a display the desktop program runs offscreen.
# Ctrl-C ends both: the desktop program switches filtering off and saves its rules, and the
# daemon started here removes its packet hook.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/build-release.sh
build=build/release
socket=/run/pylo_slot

# The program folder (the built program's, unless KEST_HOME names another) starts with the
# shipped rule files when it has none yet; a rule file already there is never replaced.
folder="${KEST_HOME:-$build/app}"
mkdir -p "$folder"
if [ ! -e "$folder/rulea.dat" ] && [ ! -e "$folder/rulep.dat" ]; then
  cp -n "$build/packaging/defaults/rulea.dat" "$build/packaging/defaults/rulep.dat" "$folder/"
fi
# The IP location table made by the build lies beside the program; another folder links it.
if [ ! -e "$folder/IPC.DAT" ] && [ -e "$build/app/IPC.DAT" ]; then
  ln -s "$PWD/$build/app/IPC.DAT" "$folder/IPC.DAT"
fi

sudo=()
[ "$(id -u)" -eq 0 ] || sudo=(sudo)

daemon_pid=
stop_daemon() {
  if [ -n "$daemon_pid" ]; then
    "${sudo[@]}" kill -TERM "$daemon_pid" 2>/dev/null || true
    wait "$daemon_pid" 2>/dev/null || true
  fi
}
trap stop_daemon EXIT

listening() {
  "${sudo[@]}" python3 -c 'import socket, sys
s = socket.socket(socket.AF_UNIX, socket.SOCK_SEQPACKET)
s.connect(sys.argv[1])' "$socket" 2>/dev/null
}

if listening; then
  echo "A firewall daemon already listens at $socket."
elif [ -x "$build/driver/linux/pylo" ]; then
  # The socket is opened to the user's own group, so the desktop program may use it.
  "${sudo[@]}" "$build/driver/linux/pylo" --socket "$socket" --group "$(id -gn)" &
  daemon_pid=$!
  for _ in $(seq 50); do
    [ -S "$socket" ] && break
    sleep 0.1
  done
fi

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "No display: the desktop program runs offscreen (nothing to see; Ctrl-C ends it)."
  export QT_QPA_PLATFORM=offscreen
fi
status=0
# "/option": the window shows at once, whatever "程序启动后窗口最小化" says.
"$build/app/kest" /option || status=$?
exit $status
