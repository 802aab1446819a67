#!/usr/bin/env python3
"""End-to-end tests of the pylo daemon on real packets.

The daemon runs in a network namespace joined by a veth pair to a second namespace, both made
here and removed afterwards; traffic goes only between them. Needs root.
"""
import ctypes
import errno
import os
import pwd
import re
import shutil
import signal
import socket
import struct
import subprocess
import sys
import tempfile
import threading
import time
import unittest

PYLO = None  # the daemon, then two probe programs, from the command line
CONNECT_PROBE = None
OTHER_PROBE = None
LIBC = ctypes.CDLL(None, use_errno=True)
CLONE_NEWNET = 0x40000000
SUFFIX = str(os.getpid())
NS_A, NS_B = "pylo-e2e-a-" + SUFFIX, "pylo-e2e-b-" + SUFFIX
ADDR_A, ADDR_B = "10.201.0.1", "10.201.0.2"
QUEUE = str(4000 + os.getpid() % 1000)
HOLDING_PORT = 7070

GET_TRAFFIC, GET_MODE, SET_MODE = 0x122224, 0x122238, 0x12223C
SET_PACKET_RULES, GET_EVENTS, GET_VERSION, GET_STATISTICS = 0x122240, 0x12224C, 0x122228, 0x122220
SET_APP_RULES, ANSWER, ANSWER_ALL, GET_IMAGE_PATH = 0x122248, 0x122250, 0x122254, 0x122234
GET_COUNTS, LIST_ALL, ABORT = 0x12222C, 0x122644, 0x122258
REQUEST_SEND, REQUEST_CONNECT, REQUEST_ACCEPT, REQUEST_OPEN = 2, 4, 8, 16
MAPPED_B = "::ffff:" + ADDR_B  # B as a dual-stack IPv6 socket addresses it
PROGRAM_LEVEL, LOG = 4, 1
SO_SNDBUFFORCE = 32  # not in Python's socket module


def sh(*args, check=True):
    return subprocess.run(args, check=check, capture_output=True, text=True)


def in_ns(ns, *args, check=True):
    return sh("ip", "netns", "exec", ns, *args, check=check)


class Namespace:
    """Runs a function inside a namespace, on a thread of its own."""

    @staticmethod
    def call(ns, function):
        result = {}

        def body():
            try:
                fd = os.open("/run/netns/" + ns, os.O_RDONLY)
                if LIBC.setns(fd, CLONE_NEWNET) != 0:
                    raise OSError(ctypes.get_errno(), "setns " + ns)
                os.close(fd)
                result["value"] = function()
            except Exception as error:  # handed back to the caller
                result["error"] = error

        thread = threading.Thread(target=body)
        thread.start()
        thread.join()
        if "error" in result:
            raise result["error"]
        return result["value"]


def ip_bytes(dotted):
    return socket.inet_aton(dotted)


def port_slot(number):
    """A port as rules store it: the two packet bytes read little-endian, zero-extended."""
    return struct.unpack("<H", struct.pack(">H", number))[0]


def match_condition(mode=0, first=0, second=0):
    return struct.pack("<BII", mode, first, second)


# An ICMP rule's bytes 46-53 are its type and code masks: every type, every code.
ICMP_ANY = struct.pack("<IIB", 0xFFFFFFFF, 0xFFFFFFFF, 0)


def packet_rule(protocol, action, rule_id, direction=3, flags=0, local=None, second=None,
                third=None, fourth=None):
    body = struct.pack("<7I", protocol, action, direction, flags, rule_id, 0, 0)
    for condition in (local, second, third, fourth):
        body += condition if condition is not None else match_condition()
    body += b"\0" * 32 + struct.pack("<I", 0)
    assert len(body) == 100
    return body


def rule_block(ip=(), icmp=(), igmp=(), tcp=(), udp=()):
    """Tables laid out IP, ICMP, IGMP, TCP, UDP, then an empty pool."""
    body, offsets = b"", {}
    for name, rules in (("ip", ip), ("icmp", icmp), ("igmp", igmp), ("tcp", tcp), ("udp", udp)):
        offsets[name] = len(body)
        body += struct.pack("<I", len(rules)) + b"".join(rules)
    header = struct.pack("<9I", 36 + len(body), 1, offsets["tcp"], offsets["udp"], offsets["ip"],
                         offsets["icmp"], offsets["igmp"], 0, len(body))
    return header + body


def ask_about(control, connect_rule, open_rule=None):
    """Filter mode 1 with program-level rules asking about every connect (rule id connect_rule)
    and, given open_rule, every UDP open."""
    control.call(SET_MODE, struct.pack("<I", 1))
    udp = [packet_rule(4, 2, open_rule, direction=REQUEST_OPEN, flags=PROGRAM_LEVEL)] if open_rule else []
    control.call(SET_PACKET_RULES, rule_block(
        tcp=[packet_rule(3, 2, connect_rule, direction=REQUEST_CONNECT, flags=PROGRAM_LEVEL)],
        udp=udp))


def app_rule_block(rules):
    """rules: (rule id, program path, access); simple rules, the pool holding the paths."""
    pool, records = b"", b""
    for rule_id, path, access in rules:
        records += struct.pack("<6I", rule_id, len(pool), 0, 0, 0, access)
        records += struct.pack("<I", 0) + match_condition() * 2          # raw IP section
        records += (struct.pack("<I", 0) + match_condition() * 4) * 2    # TCP and UDP sections
        records += b"\0" * 32
        pool += path.encode() + b"\0"
    assert len(records) == 158 * len(rules)
    header = struct.pack("<6I", 24 + len(records) + len(pool), 1, len(rules), 0, len(pool),
                         len(records))
    return header + records + pool


def records_of(fetched):
    count = struct.unpack_from("<I", fetched)[0] // 220
    return [fetched[4 + 220 * i: 4 + 220 * (i + 1)] for i in range(count)]


def run_probe(binary, kind, port, address=ADDR_B):
    return subprocess.Popen(["ip", "netns", "exec", NS_A, binary, kind, address, str(port)],
                            stdout=subprocess.PIPE, text=True)


def probe_result(process, timeout=10):
    out, _ = process.communicate(timeout=timeout)
    return out.strip()


class Control:
    def __init__(self, path):
        self.sock = socket.socket(socket.AF_UNIX, socket.SOCK_SEQPACKET)
        self.sock.settimeout(5)
        try:
            self.sock.connect(path)
        except OSError:
            self.sock.close()
            raise

    def call(self, code, data=b"", out=0):
        self.sock.send(struct.pack("<II", code, out) + data)
        reply = self.sock.recv(out + 4 + 65536)
        count = struct.unpack_from("<I", reply)[0]
        assert count == len(reply) - 4
        return reply[4:]

    def close(self):
        self.sock.close()


def tcp_connect(port, timeout=1.0):
    def attempt():
        s = socket.socket()
        s.settimeout(timeout)
        try:
            s.connect((ADDR_B, port))
            return s.recv(16)
        except OSError:
            return None
        finally:
            s.close()
    return Namespace.call(NS_A, attempt)


def ping(timeout=1.0):
    """One ICMP echo from A to B; True when the reply came."""
    def attempt():
        s = socket.socket(socket.AF_INET, socket.SOCK_RAW, socket.IPPROTO_ICMP)
        s.settimeout(timeout)
        payload = b"pylo"
        header = struct.pack("!BBHHH", 8, 0, 0, 0x1234, 1)
        checksum = 0
        data = header + payload
        for i in range(0, len(data), 2):
            checksum += (data[i] << 8) + data[i + 1]
        checksum = (checksum >> 16) + (checksum & 0xFFFF)
        checksum = ~(checksum + (checksum >> 16)) & 0xFFFF
        s.sendto(struct.pack("!BBHHH", 8, 0, checksum, 0x1234, 1) + payload, (ADDR_B, 0))
        try:
            while True:
                reply, _ = s.recvfrom(1024)
                if reply[20] == 0:  # echo reply
                    return True
        except OSError:
            return False
        finally:
            s.close()
    return Namespace.call(NS_A, attempt)


def made_by_child(name, kind=socket.SOCK_DGRAM, address=None):
    """A socket made by a child process called `name` (bound to `address` if given), handed
    over to this process; the child has exited and been reaped. Returns it with the child's
    id. Call in the namespace the socket is for."""
    ours, theirs = socket.socketpair(socket.AF_UNIX, socket.SOCK_DGRAM)
    child = os.fork()
    if child == 0:
        code = 1
        try:
            LIBC.prctl(15, name.encode(), 0, 0, 0)  # PR_SET_NAME
            made = socket.socket(socket.AF_INET, kind)
            if address:
                made.bind(address)
            socket.send_fds(theirs, [b"s"], [made.fileno()])
            code = 0
        finally:
            os._exit(code)
    os.waitpid(child, 0)
    _, fds, _, _ = socket.recv_fds(ours, 16, 1)
    ours.close()
    theirs.close()
    return socket.socket(fileno=fds[0]), child


def dual_stack_socket(kind=socket.SOCK_STREAM):
    """An IPv6 socket that carries IPv4 as well, whatever the system's default."""
    made = socket.socket(socket.AF_INET6, kind)
    made.setsockopt(socket.IPPROTO_IPV6, socket.IPV6_V6ONLY, 0)
    return made


def take_process_id(pid, attempts=50):
    """A new process that got `pid`, a gone process's id (the kernel hands out the id after the
    last one given; other processes starting meanwhile may take it first, so a few tries)."""
    for _ in range(attempts):
        with open("/proc/sys/kernel/ns_last_pid", "w") as last:
            last.write(str(pid - 1))
        process = subprocess.Popen(["sleep", "30"])
        if process.pid == pid:
            return process
        process.kill()
        process.wait()
    return None


def socket_hook_programs():
    """Ids of the BPF programs loaded on this machine that record socket makers."""
    syscall = LIBC.syscall
    syscall.restype = ctypes.c_long
    bpf, next_id, fd_by_id, info_by_fd = 321, 11, 13, 15  # SYS_bpf and its commands
    found, current = set(), 0
    for _ in range(100000):
        attr = ctypes.create_string_buffer(struct.pack("<III", current, 0, 0), 128)
        if syscall(bpf, next_id, attr, 128) != 0:
            break
        current = struct.unpack_from("<I", attr, 4)[0]
        attr = ctypes.create_string_buffer(struct.pack("<III", current, 0, 0), 128)
        fd = syscall(bpf, fd_by_id, attr, 128)
        if fd < 0:
            continue  # gone meanwhile
        info = ctypes.create_string_buffer(256)
        attr = ctypes.create_string_buffer(
            struct.pack("<IIQ", fd, 256, ctypes.addressof(info)), 128)
        if syscall(bpf, info_by_fd, attr, 128) == 0 and info.raw[64:80].startswith(b"record_socket"):
            found.add(current)
        os.close(fd)
    return found


def programs_held_by(pid):
    """Ids of the BPF programs a process holds descriptors of (its links' included)."""
    held = set()
    folder = "/proc/%d/fdinfo" % pid
    for name in os.listdir(folder):
        try:
            with open(os.path.join(folder, name)) as info:
                held.update(int(n) for n in re.findall(r"^prog_id:\s*(\d+)", info.read(), re.M))
        except OSError:
            pass  # closed meanwhile
    return held


class Servers:
    """TCP servers in namespace B that greet every client."""

    def __init__(self, ports):
        self.stop = False
        self.held = []
        self.threads = [threading.Thread(target=self.serve, args=(p,), daemon=True) for p in ports]
        self.ready = threading.Barrier(len(ports) + 1, timeout=10)
        for thread in self.threads:
            thread.start()
        self.ready.wait()

    def serve(self, port):
        def run():
            s = socket.socket()
            s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
            s.bind((ADDR_B, port))
            s.listen(16)
            s.settimeout(0.2)
            self.ready.wait()
            while not self.stop:
                try:
                    client, _ = s.accept()
                except OSError:
                    continue
                try:
                    client.sendall(b"hello")
                except OSError:  # a client that reset at once
                    client.close()
                    continue
                if port == HOLDING_PORT:
                    self.held.append(client)  # stays open until the test ends
                else:
                    client.close()
            s.close()
        Namespace.call(NS_B, run)


class DaemonTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        sh("ip", "netns", "add", NS_A)
        sh("ip", "netns", "add", NS_B)
        sh("ip", "link", "add", "pyloa" + SUFFIX[-6:], "type", "veth", "peer", "name", "pylob" + SUFFIX[-6:])
        sh("ip", "link", "set", "pyloa" + SUFFIX[-6:], "netns", NS_A)
        sh("ip", "link", "set", "pylob" + SUFFIX[-6:], "netns", NS_B)
        for ns, dev, addr in ((NS_A, "pyloa", ADDR_A), (NS_B, "pylob", ADDR_B)):
            in_ns(ns, "ip", "addr", "add", addr + "/24", "dev", dev + SUFFIX[-6:])
            in_ns(ns, "ip", "link", "set", dev + SUFFIX[-6:], "up")
            in_ns(ns, "ip", "link", "set", "lo", "up")
        cls.servers = Servers([8080, 22, HOLDING_PORT])
        cls.folder = tempfile.mkdtemp(prefix="pylo-e2e-")
        cls.socket_path = os.path.join(cls.folder, "control")

    @classmethod
    def tearDownClass(cls):
        cls.servers.stop = True
        sh("ip", "netns", "del", NS_A, check=False)
        sh("ip", "netns", "del", NS_B, check=False)
        shutil.rmtree(cls.folder, ignore_errors=True)

    def start_daemon(self, *options):
        self.log_path = os.path.join(self.folder, "pylo.log")
        self.log_start = os.path.getsize(self.log_path) if os.path.exists(self.log_path) else 0
        self.log = open(self.log_path, "a")
        self.daemon = subprocess.Popen(
            ["ip", "netns", "exec", NS_A, PYLO, "--socket", self.socket_path, "--queue", QUEUE,
             "--group", ""] + list(options), stdout=self.log, stderr=self.log)
        for _ in range(100):
            if os.path.exists(self.socket_path):
                try:
                    return Control(self.socket_path)
                except OSError:
                    pass
            time.sleep(0.05)
        self.fail("the daemon did not open its control socket")

    def stop_daemon(self, sig=signal.SIGTERM):
        self.daemon.send_signal(sig)
        self.assertIsNotNone(self.daemon.wait(timeout=10))
        self.log.close()

    def daemon_log(self):
        """What the last daemon started has logged."""
        with open(self.log_path) as log:
            log.seek(self.log_start)
            return log.read()

    def chain_rules(self):
        return [line for line in in_ns(NS_A, "iptables", "-S").stdout.splitlines() if "PYLO" in line]

    def test_packet_rules_filter_real_traffic(self):
        control = self.start_daemon()
        try:
            self.assertEqual(control.call(GET_VERSION, out=4), b"\x01\x00\x01\x00")
            self.assertEqual(tcp_connect(22), b"hello", "no rules: everything passes")
            traffic = control.call(GET_TRAFFIC, out=64)
            self.assertGreater(struct.unpack_from("<Q", traffic, 16)[0], 0, "TCP bytes sent")

            block = rule_block(
                icmp=[packet_rule(1, 1, 10, flags=1, third=ICMP_ANY)],
                tcp=[packet_rule(3, 1, 11, direction=2, flags=1, fourth=match_condition(0, port_slot(22)))])
            control.call(SET_PACKET_RULES, block)
            control.call(SET_MODE, struct.pack("<I", 1))
            self.assertIsNone(tcp_connect(22), "port 22 blocked")
            self.assertEqual(tcp_connect(8080), b"hello", "other ports pass")
            self.assertFalse(ping(), "ICMP blocked")

            events = control.call(GET_EVENTS, out=8192)
            count = struct.unpack_from("<I", events)[0] // 220
            records = [events[4 + 220 * i: 4 + 220 * (i + 1)] for i in range(count)]
            kinds = {struct.unpack_from("<I", r, 8)[0] for r in records}
            rule_ids = {struct.unpack_from("<I", r, 36)[0] for r in records}
            self.assertEqual(kinds, {1})
            self.assertEqual(rule_ids, {10, 11})
            ssh = next(r for r in records if struct.unpack_from("<I", r, 36)[0] == 11)
            self.assertEqual(struct.unpack_from("<I", ssh, 28)[0], 4, "outbound bare SYN")
            self.assertEqual(ssh[48:52], ip_bytes(ADDR_A), "local address")
            self.assertEqual(ssh[54:58], ip_bytes(ADDR_B), "remote address")
            self.assertEqual(struct.unpack_from(">H", ssh, 58)[0], 22, "remote port")
            blocked = struct.unpack_from("<I", control.call(GET_TRAFFIC, out=64), 48)[0]
            self.assertGreaterEqual(blocked, 2)

            control.call(SET_MODE, struct.pack("<I", 2))
            self.assertEqual(struct.unpack("<I", control.call(GET_MODE, out=4))[0], 1)
            self.assertIsNone(tcp_connect(8080), "block all")
            control.call(SET_MODE, struct.pack("<I", 0))
            self.assertEqual(tcp_connect(22), b"hello", "mode 0 passes everything")
            stats = control.call(GET_STATISTICS, out=60)
            self.assertGreater(struct.unpack_from("<I", stats, 24)[0], 0, "IPv4 frames")
        finally:
            control.close()
            self.stop_daemon()
        self.assertEqual(self.chain_rules(), [], "its rules are gone after SIGTERM")
        self.assertFalse(os.path.exists(self.socket_path), "its socket file is gone")

    def wait_for_question(self, control, timeout=5):
        deadline = time.time() + timeout
        while time.time() < deadline:
            for record in records_of(control.call(GET_EVENTS, out=8192)):
                if struct.unpack_from("<I", record, 8)[0] == 2:
                    return record
            time.sleep(0.05)
        self.fail("no question came")

    def test_application_rules_block_a_program_and_pass_another(self):
        control = self.start_daemon()
        try:
            control.call(SET_MODE, struct.pack("<I", 1))
            # A simple rule without any transport bit: the program may not use the network.
            control.call(SET_APP_RULES, app_rule_block([(1, os.path.realpath(CONNECT_PROBE), 0)]))
            started = time.time()
            self.assertTrue(probe_result(run_probe(CONNECT_PROBE, "tcp", 8080)).startswith("failed"))
            self.assertLess(time.time() - started, 3, "the program sees the refusal at once")
            self.assertEqual(probe_result(run_probe(OTHER_PROBE, "tcp", 8080)), "connected")
            self.assertTrue(probe_result(run_probe(CONNECT_PROBE, "udp", 9999)).startswith("failed"))
            self.assertEqual(probe_result(run_probe(OTHER_PROBE, "udp", 9999)), "sent")
            blocked = struct.unpack_from("<I", control.call(GET_TRAFFIC, out=64), 48)[0]
            self.assertGreaterEqual(blocked, 2)
        finally:
            control.close()
            self.stop_daemon()

    def test_an_asked_connect_waits_for_the_answer(self):
        control = self.start_daemon()
        try:
            control.call(SET_MODE, struct.pack("<I", 1))
            ask = packet_rule(3, 2, 77, direction=REQUEST_CONNECT, flags=PROGRAM_LEVEL | LOG)
            control.call(SET_PACKET_RULES, rule_block(tcp=[ask]))

            for answer, expected in ((0, "connected"), (1, "failed")):
                probe = run_probe(CONNECT_PROBE, "tcp", 8080)
                question = self.wait_for_question(control)
                self.assertEqual(struct.unpack_from("<I", question, 20)[0], 77, "rule id")
                self.assertEqual(struct.unpack_from("<I", question, 24)[0], REQUEST_CONNECT)
                self.assertEqual(question[36:36 + 13], b"connect_probe", "the program's name")
                self.assertEqual(struct.unpack_from("<I", question, 36 + 36)[0], probe.pid, "its id")
                key = struct.unpack_from("<I", question, 36 + 72)[0]
                path = control.call(GET_IMAGE_PATH, struct.pack("<I", key), out=4096)
                self.assertEqual(path.rstrip(b"\0").decode(), os.path.realpath(CONNECT_PROBE))
                time.sleep(0.3)
                self.assertIsNone(probe.poll(), "the connect is held while nobody answers")
                reply = bytearray(question)
                struct.pack_into("<I", reply, 12, answer)
                control.call(ANSWER, bytes(reply))
                self.assertTrue(probe_result(probe).startswith(expected), expected)

            probes = [run_probe(CONNECT_PROBE, "tcp", 8080) for _ in range(2)]
            deadline = time.time() + 5
            questions = 0
            while questions < 2 and time.time() < deadline:
                questions += sum(struct.unpack_from("<I", r, 8)[0] == 2
                                 for r in records_of(control.call(GET_EVENTS, out=8192)))
                time.sleep(0.05)
            self.assertEqual(questions, 2)
            control.call(ANSWER_ALL)
            self.assertEqual([probe_result(p) for p in probes], ["connected", "connected"])
        finally:
            control.close()
            self.stop_daemon()

    def answer(self, control, question, answer):
        reply = bytearray(question)
        struct.pack_into("<I", reply, 12, answer)
        control.call(ANSWER, bytes(reply))

    def reuse(self, control, kind, local_port, first, second, close="rst", pause=0.0):
        """One program asks from a fixed local port and gets `first`; then (at once: the
        same process turns into the other program right after its socket's close, or after
        `pause`) the other program asks from the same port and gets `second`."""
        outcome = {"tcp": ("connected", "failed"), "udp": ("sent", "failed")}[kind]
        one = [CONNECT_PROBE, kind, ADDR_B, "8080", str(local_port)] + ([close] if kind == "tcp" else [])
        two = [OTHER_PROBE] + one[1:]
        probe = subprocess.Popen(["ip", "netns", "exec", NS_A] + one + ([] if pause else ["--"] + two),
                                 stdout=subprocess.PIPE, text=True)
        asked = self.wait_for_question(control)
        self.assertEqual(asked[36:36 + 13], b"connect_probe")
        self.answer(control, asked, first)
        if pause:
            lines = [probe_result(probe)]
            time.sleep(pause)
            probe = subprocess.Popen(["ip", "netns", "exec", NS_A] + two, stdout=subprocess.PIPE, text=True)
        else:
            lines = []
        again = self.wait_for_question(control)
        self.assertEqual(again[36:36 + 11], b"other_probe", "the new socket's own program")
        self.assertNotEqual(again[36 + 72:36 + 76], asked[36 + 72:36 + 76], "its own key")
        self.answer(control, again, second)
        lines += probe_result(probe).splitlines()
        self.assertEqual([line.split()[0] for line in lines], [outcome[first], outcome[second]], lines)
        late = [r for r in records_of(control.call(GET_EVENTS, out=8192))
                if struct.unpack_from("<I", r, 8)[0] == 2]
        self.assertEqual(late, [], "each socket was asked once")

    def test_a_socket_on_a_closed_sockets_addresses_is_asked_about_as_itself(self):
        control = self.start_daemon()
        try:
            ask_about(control, 81, 82)
            allow, deny = 0, 1
            port = 47000
            for kind, close in (("tcp", "rst"), ("tcp", "fin"), ("udp", None)):
                for first, second in ((deny, allow), (deny, deny), (allow, allow), (allow, deny)):
                    port += 1
                    with self.subTest(kind=kind, close=close, first=first, second=second):
                        self.reuse(control, kind, port, first, second, close)
                port += 1
                with self.subTest(kind=kind, close=close, pause=3):
                    self.reuse(control, kind, port, deny, deny, close, pause=3.0)
        finally:
            control.close()
            self.stop_daemon()

    def test_listings_show_connections_and_abort_cuts_one(self):
        control = self.start_daemon()
        try:
            def open_connection():
                s = socket.socket()
                s.settimeout(3)
                s.connect((ADDR_B, HOLDING_PORT))
                s.recv(5)
                return s
            connection = Namespace.call(NS_A, open_connection)
            local_port = connection.getsockname()[1]
            time.sleep(0.2)
            counts = control.call(GET_COUNTS, out=12)
            self.assertGreaterEqual(struct.unpack_from("<I", counts, 4)[0], 1, "TCP entries")
            listing = control.call(LIST_ALL, out=4 + 172 * 256)
            entries = [listing[4 + 172 * i: 4 + 172 * (i + 1)] for i in range((len(listing) - 4) // 172)]
            ours = [e for e in entries if struct.unpack_from(">H", e, 48)[0] == local_port]
            self.assertEqual(len(ours), 1)
            entry = ours[0]
            self.assertTrue(entry[:6] == b"python", entry[:26])
            self.assertEqual(struct.unpack_from("<I", entry, 32)[0], 4, "established")
            self.assertEqual(struct.unpack_from("<I", entry, 36)[0], os.getpid(), "its process")
            self.assertEqual(entry[44:48], ip_bytes(ADDR_B), "remote address")
            self.assertEqual(struct.unpack_from("<I", entry, 60)[0], 1, "TCP")
            self.assertEqual(struct.unpack_from("<I", entry, 64)[0], 0, "a connection")
            self.assertGreaterEqual(struct.unpack_from("<I", entry, 56)[0], 5, "bytes received")

            control.call(ABORT, entry[72:76])
            with self.assertRaises(ConnectionAbortedError):
                connection.recv(1)
            connection.close()

            # A listener nobody has called yet is listed too, once the watcher has seen it.
            def listen():
                s = socket.socket()
                s.bind((ADDR_A, 6060))
                s.listen(1)
                return s
            listener = Namespace.call(NS_A, listen)
            deadline, found = time.time() + 5, []
            while not found and time.time() < deadline:
                time.sleep(0.25)
                listing = control.call(LIST_ALL, out=4 + 172 * 256)
                found = [listing[4 + 172 * i: 4 + 172 * (i + 1)]
                         for i in range((len(listing) - 4) // 172)
                         if struct.unpack_from(">H", listing, 4 + 172 * i + 48)[0] == 6060]
            listener.close()
            self.assertEqual(len(found), 1)
            self.assertEqual(struct.unpack_from("<I", found[0], 64)[0], 1, "an address object")
            self.assertEqual(struct.unpack_from("<I", found[0], 32)[0], 1, "listening")
            self.assertTrue(found[0][:6] == b"python", found[0][:26])
        finally:
            control.close()
            self.stop_daemon()

    def entry_on_port(self, control, port, timeout=5):
        """The listed entry whose local port is `port`, waited for."""
        deadline = time.time() + timeout
        while time.time() < deadline:
            listing = control.call(LIST_ALL, out=4 + 172 * 1024)
            for i in range((len(listing) - 4) // 172):
                entry = listing[4 + 172 * i: 4 + 172 * (i + 1)]
                if struct.unpack_from(">H", entry, 48)[0] == port:
                    return entry
            time.sleep(0.1)
        self.fail("no entry for port %d" % port)

    @staticmethod
    def entry_name(entry):
        return entry[:26].split(b"\0")[0].decode()

    def test_owners_are_the_processes_that_made_the_sockets(self):
        """Each socket is named after the process that made it, found by the socket creation
        hook: also once that process has exited, or its id belongs to another process by then;
        an accepted connection after the process that made its listener."""
        control = self.start_daemon()
        holders = []
        try:
            self.assertIn("recorded by the socket creation hook", self.daemon_log())
            # The probe's connect and the question about it name the probe and its id.
            ask_about(control, 78)
            probe = run_probe(CONNECT_PROBE, "tcp", 8080)
            question = self.wait_for_question(control)
            self.assertEqual(question[36:36 + 13], b"connect_probe")
            self.assertEqual(struct.unpack_from("<I", question, 36 + 36)[0], probe.pid)
            key = struct.unpack_from("<I", question, 36 + 72)[0]
            path = control.call(GET_IMAGE_PATH, struct.pack("<I", key), out=4096)
            self.assertEqual(path.rstrip(b"\0").decode(), os.path.realpath(CONNECT_PROBE))
            self.answer(control, question, 0)
            self.assertEqual(probe_result(probe), "connected")
            control.call(SET_MODE, struct.pack("<I", 0))

            for case in ("exited", "id taken"):
                with self.subTest(case=case):
                    sock, maker = Namespace.call(NS_A, lambda: made_by_child("pylo-maker"))
                    holders.append(sock)
                    taker = take_process_id(maker) if case == "id taken" else None
                    if case == "id taken":
                        self.assertIsNotNone(taker, "no process got the maker's id back")
                        holders.append(taker)
                    sock.sendto(b"first", (ADDR_B, 9999))
                    entry = self.entry_on_port(control, sock.getsockname()[1])
                    self.assertEqual(self.entry_name(entry), "pylo-maker", "the maker's name then")
                    self.assertEqual(struct.unpack_from("<I", entry, 36)[0], maker, "the maker's id")
                    path = control.call(GET_IMAGE_PATH, entry[72:76], out=4096)
                    self.assertEqual(path, b"", "no path: the executable at that id is another's")

            # The listener's maker hands it over and exits; the connection accepted on it is
            # still named after the listener's maker, not after the process that accepted it.
            listener, maker = Namespace.call(NS_A, lambda: made_by_child(
                "pylo-listener", socket.SOCK_STREAM, (ADDR_A, 6061)))
            holders.append(listener)
            listener.listen(4)
            caller = Namespace.call(NS_B, lambda: socket.create_connection((ADDR_A, 6061), 3))
            holders.append(caller)
            accepted, peer = listener.accept()
            holders.append(accepted)
            accepted.sendall(b"greeting")
            entry = self.entry_on_port(control, 6061)
            if struct.unpack_from("<I", entry, 64)[0] == 1:  # the listener, listed first
                deadline = time.time() + 5
                while time.time() < deadline and struct.unpack_from("<I", entry, 64)[0] == 1:
                    listing = control.call(LIST_ALL, out=4 + 172 * 1024)
                    entries = [listing[4 + 172 * i: 4 + 172 * (i + 1)]
                               for i in range((len(listing) - 4) // 172)]
                    entry = next((e for e in entries if struct.unpack_from(">H", e, 48)[0] == 6061
                                  and struct.unpack_from(">H", e, 50)[0] == peer[1]), entry)
                    time.sleep(0.1)
            self.assertEqual(struct.unpack_from("<I", entry, 64)[0], 0, "the accepted connection")
            self.assertEqual(self.entry_name(entry), "pylo-listener")
            self.assertEqual(struct.unpack_from("<I", entry, 36)[0], maker)
        finally:
            for holder in holders:
                if isinstance(holder, subprocess.Popen):
                    holder.kill()
                    holder.wait()
                else:
                    holder.close()
            control.close()
            self.stop_daemon()

    def test_owners_without_the_hook_are_found_by_scanning(self):
        control = self.start_daemon("--owners", "scan")
        sock = None
        try:
            self.assertIn("found by scanning the processes' descriptors, as asked", self.daemon_log())
            self.assertNotIn("recorded by the socket creation hook", self.daemon_log())
            ask_about(control, 79)
            # A dual-stack socket is found by its inode as any other.
            for kind, address in (("tcp", ADDR_B), ("tcp6", MAPPED_B)):
                with self.subTest(kind=kind):
                    probe = run_probe(CONNECT_PROBE, kind, 8080, address)
                    question = self.wait_for_question(control)
                    self.assertEqual(question[36:36 + 13], b"connect_probe")
                    self.assertEqual(struct.unpack_from("<I", question, 36 + 36)[0], probe.pid)
                    self.answer(control, question, 0)
                    self.assertEqual(probe_result(probe), "connected")
            # A scan finds who holds a socket: here not its maker, who has gone.
            sock, _ = Namespace.call(NS_A, lambda: made_by_child("pylo-maker"))
            sock.sendto(b"first", (ADDR_B, 9999))
            entry = self.entry_on_port(control, sock.getsockname()[1])
            self.assertTrue(self.entry_name(entry).startswith("python"), entry[:26])
            self.assertEqual(struct.unpack_from("<I", entry, 36)[0], os.getpid())
        finally:
            if sock:
                sock.close()
            control.close()
            self.stop_daemon()

    def question_entry(self, question):
        """The endpoint a question is about: addresses as dotted text, ports as numbers."""
        entry = question[36:36 + 172]
        return {"local": socket.inet_ntoa(entry[40:44]), "remote": socket.inet_ntoa(entry[44:48]),
                "local port": struct.unpack_from(">H", entry, 48)[0],
                "remote port": struct.unpack_from(">H", entry, 50)[0]}

    def test_dual_stack_connects_and_opens_are_asked_as_ipv4(self):
        """A program's IPv6 socket talking IPv4 to a v4-mapped address is asked about under its
        own name with IPv4 addresses, and the answer holds: a refusal fails its socket."""
        control = self.start_daemon()
        try:
            ask_about(control, 84, 85)
            allow, deny = 0, 1
            cases = (("tcp6", 8080, REQUEST_CONNECT, 84, deny, "failed ECONNABORTED"),
                     ("tcp6", 8080, REQUEST_CONNECT, 84, allow, "connected"),
                     ("udp6", 9999, REQUEST_OPEN, 85, deny, "failed"),
                     ("udp6", 9999, REQUEST_OPEN, 85, allow, "sent"))
            for kind, port, request, rule, answer, expected in cases:
                with self.subTest(kind=kind, answer=answer):
                    started = time.time()
                    probe = run_probe(CONNECT_PROBE, kind, port, MAPPED_B)
                    question = self.wait_for_question(control)
                    self.assertEqual(struct.unpack_from("<I", question, 24)[0], request)
                    self.assertEqual(struct.unpack_from("<I", question, 20)[0], rule, "rule id")
                    self.assertEqual(question[36:36 + 13], b"connect_probe", "the program's name")
                    self.assertEqual(struct.unpack_from("<I", question, 36 + 36)[0], probe.pid)
                    asked = self.question_entry(question)
                    if kind == "tcp6":
                        self.assertEqual((asked["local"], asked["remote"], asked["remote port"]),
                                         (ADDR_A, ADDR_B, port), "IPv4 addresses")
                    else:  # unbound: the socket's end is any address
                        self.assertEqual(asked["local"], "0.0.0.0")
                        self.assertNotEqual(asked["local port"], 0)
                    self.answer(control, question, answer)
                    result = probe_result(probe)
                    self.assertTrue(result.startswith(expected), result)
                    self.assertLess(time.time() - started, 5)
        finally:
            control.close()
            self.stop_daemon()
        # Their makers were recorded by the socket creation hook, not found by a scan.
        tally = re.search(r"socket owners: (\d+) recorded by the hook, \d+ by their listener's, "
                          r"(\d+) found by scanning", self.daemon_log())
        self.assertIsNotNone(tally, self.daemon_log()[-600:])
        self.assertGreaterEqual(int(tally.group(1)), 4)
        self.assertEqual(int(tally.group(2)), 0)

    def test_a_dual_stack_listener_is_asked_about_incoming_ipv4_connections(self):
        control = self.start_daemon()
        listener = None
        try:
            def listen():
                made = dual_stack_socket()
                made.bind(("::", 6071))
                made.listen(4)
                return made
            listener = Namespace.call(NS_A, listen)
            control.call(SET_MODE, struct.pack("<I", 1))
            control.call(SET_PACKET_RULES, rule_block(
                tcp=[packet_rule(3, 2, 86, direction=REQUEST_ACCEPT, flags=PROGRAM_LEVEL)]))
            for answer, expected in ((1, "failed"), (0, "connected")):
                with self.subTest(answer=answer):
                    outcome = {}

                    def call():
                        s = socket.socket()
                        s.settimeout(1.5)  # past the first retransmitted SYN
                        try:
                            s.connect((ADDR_A, 6071))
                            outcome["result"] = "connected"
                        except OSError:
                            outcome["result"] = "failed"
                        finally:
                            s.close()
                    caller = threading.Thread(target=Namespace.call, args=(NS_B, call))
                    caller.start()
                    question = self.wait_for_question(control)
                    self.assertEqual(struct.unpack_from("<I", question, 24)[0], REQUEST_ACCEPT)
                    self.assertTrue(question[36:42] == b"python", question[36:62])
                    self.assertEqual(struct.unpack_from("<I", question, 36 + 36)[0], os.getpid())
                    asked = self.question_entry(question)
                    self.assertEqual((asked["local"], asked["local port"], asked["remote"]),
                                     ("0.0.0.0", 6071, ADDR_B))
                    self.answer(control, question, answer)
                    caller.join(5)
                    self.assertEqual(outcome.get("result"), expected)
                    # A retransmitted SYN of the refused caller may have been asked again.
                    for record in records_of(control.call(GET_EVENTS, out=8192)):
                        if struct.unpack_from("<I", record, 8)[0] == 2:
                            self.answer(control, record, 1)
            accepted, _ = listener.accept()
            accepted.close()
        finally:
            if listener:
                listener.close()
            control.close()
            self.stop_daemon()

    def test_a_refused_dual_stack_socket_is_failed_and_no_other(self):
        """Two sockets of one program, refused and allowed in turn: the refusal fails exactly
        its own socket, named in its own family."""
        control = self.start_daemon()
        sockets = []
        try:
            ask_about(control, 87, 88)

            def start(made, kind):
                if kind == socket.SOCK_DGRAM:
                    made.sendto(b"first", (MAPPED_B, 9999))
                else:
                    made.setblocking(False)
                    self.assertEqual(made.connect_ex((MAPPED_B, HOLDING_PORT)), errno.EINPROGRESS)

            def settled(made):
                """The socket's pending error, waited for."""
                deadline, error = time.time() + 3, 0
                while not error and time.time() < deadline:
                    error = made.getsockopt(socket.SOL_SOCKET, socket.SO_ERROR)
                    time.sleep(0.05)
                return error

            for kind in (socket.SOCK_DGRAM, socket.SOCK_STREAM):
                with self.subTest(kind=kind.name):
                    pair = []
                    for answer in (1, 0):
                        made = Namespace.call(NS_A, lambda: dual_stack_socket(kind))
                        sockets.append(made)
                        pair.append(made)
                        start(made, kind)
                        question = self.wait_for_question(control)
                        self.assertEqual(self.question_entry(question)["local port"],
                                         made.getsockname()[1], "asked about this socket")
                        self.answer(control, question, answer)
                    refused, allowed = pair
                    self.assertEqual(settled(refused), errno.ECONNABORTED, "the refused one fails")
                    self.assertEqual(allowed.getsockopt(socket.SOL_SOCKET, socket.SO_ERROR), 0,
                                     "the allowed one goes on")
                    if kind == socket.SOCK_DGRAM:
                        allowed.sendto(b"again", (MAPPED_B, 9999))
                    else:
                        allowed.setblocking(True)
                        allowed.settimeout(3)
                        self.assertEqual(allowed.recv(5), b"hello")
        finally:
            for made in sockets:
                made.close()
            control.close()
            self.stop_daemon()

    def test_dual_stack_connections_are_listed_as_ipv4_and_can_be_cut(self):
        control = self.start_daemon()
        connection = None
        try:
            def connect():
                made = dual_stack_socket()
                made.settimeout(3)
                made.connect((MAPPED_B, HOLDING_PORT))
                made.recv(5)
                return made
            connection = Namespace.call(NS_A, connect)
            local_port = connection.getsockname()[1]
            entry = self.entry_on_port(control, local_port)
            self.assertEqual(entry[40:44], ip_bytes(ADDR_A), "local address")
            self.assertEqual(entry[44:48], ip_bytes(ADDR_B), "remote address")
            self.assertEqual(struct.unpack_from(">H", entry, 50)[0], HOLDING_PORT)
            self.assertEqual(struct.unpack_from("<I", entry, 60)[0], 1, "TCP")
            self.assertTrue(entry[:6] == b"python", entry[:26])
            time.sleep(2.5)  # sweeps in between forget what the system no longer lists
            entry = self.entry_on_port(control, local_port, timeout=0.5)
            self.assertEqual(struct.unpack_from("<I", entry, 32)[0], 4, "still listed, established")

            control.call(ABORT, entry[72:76])
            with self.assertRaises(ConnectionAbortedError):
                connection.recv(1)
            connection.close()
            connection = None
            deadline, listed = time.time() + 5, True
            while listed and time.time() < deadline:
                time.sleep(0.2)
                listing = control.call(LIST_ALL, out=4 + 172 * 1024)
                listed = any(struct.unpack_from(">H", listing, 4 + 172 * i + 48)[0] == local_port
                             for i in range((len(listing) - 4) // 172))
            self.assertFalse(listed, "gone from the listing once closed")

            # A listener on [::] takes IPv4 and is listed as one on 0.0.0.0; with IPV6_V6ONLY
            # it takes no IPv4 and is not listed at all.
            def listen(port, v6_only):
                made = socket.socket(socket.AF_INET6, socket.SOCK_STREAM)
                made.setsockopt(socket.IPPROTO_IPV6, socket.IPV6_V6ONLY, int(v6_only))
                made.bind(("::", port))
                made.listen(1)
                return made
            listeners = [Namespace.call(NS_A, lambda: listen(6072, False)),
                         Namespace.call(NS_A, lambda: listen(6073, True))]
            try:
                entry = self.entry_on_port(control, 6072)
                self.assertEqual(entry[40:44], bytes(4), "any address")
                self.assertEqual(struct.unpack_from("<I", entry, 32)[0], 1, "listening")
                listing = control.call(LIST_ALL, out=4 + 172 * 1024)
                self.assertFalse(any(struct.unpack_from(">H", listing, 4 + 172 * i + 48)[0] == 6073
                                     for i in range((len(listing) - 4) // 172)), "IPv6 only")
            finally:
                for listener in listeners:
                    listener.close()
        finally:
            if connection:
                connection.close()
            control.close()
            self.stop_daemon()

    def test_an_overloaded_queue_counts_what_it_let_by(self):
        """A stopped daemon reads nothing, so its queue overflows: what it let by (or dropped,
        with --queue-full drop) and what it judged add up to what was sent."""
        count, port = 80000, 9300
        sink = Namespace.call(NS_B, lambda: socket.socket(socket.AF_INET, socket.SOCK_DGRAM))
        sink.bind((ADDR_B, port))  # a socket there, so that no unreachable replies come back

        def flood():
            """Sends `count` datagrams without waiting; returns how many left."""
            s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
            # Queued datagrams stay charged to their socket until their verdict: room for all.
            s.setsockopt(socket.SOL_SOCKET, 32, 256 << 20)  # SO_SNDBUFFORCE
            sent = 0
            for _ in range(count):
                try:
                    s.sendto(b"x" * 32, socket.MSG_DONTWAIT, (ADDR_B, port))
                    sent += 1
                except OSError:  # no room, or dropped at once
                    pass
            s.close()
            return sent

        try:
            for option, verb in (("pass", "passed"), ("drop", "dropped")):
                with self.subTest(queue_full=option):
                    control = self.start_daemon("--queue-full", option)
                    try:
                        frames = lambda: struct.unpack_from(
                            "<I", control.call(GET_STATISTICS, out=60), 24)[0]
                        unjudged = lambda: struct.unpack_from(
                            "<I", control.call(GET_STATISTICS, out=60), 20)[0]
                        before = frames()
                        self.daemon.send_signal(signal.SIGSTOP)
                        try:
                            sent = Namespace.call(NS_A, flood)
                            queue_state = in_ns(NS_A, "cat", "/proc/net/netfilter/nfnetlink_queue").stdout
                        finally:
                            self.daemon.send_signal(signal.SIGCONT)
                        deadline, unseen = time.time() + 10, 0
                        while time.time() < deadline:
                            time.sleep(0.25)
                            counted = re.findall(r"(\d+) packets %s without being judged" % verb,
                                                 self.daemon_log())
                            unseen = sum(int(n) for n in counted)
                            if unseen and frames() - before + unseen >= sent:
                                break
                        self.assertEqual(sent, count, "every datagram found room to wait")
                        self.assertGreater(unseen, 0, "the queue overflowed: " + self.daemon_log()[-600:] + queue_state)
                        # Give or take a stray packet of the namespace's own.
                        self.assertAlmostEqual(frames() - before + unseen, sent, delta=5,
                                               msg="every packet judged or counted as unseen")
                        shown = unjudged()
                        self.assertEqual(shown, unseen if option == "pass" else 0,
                                         "the statistics show what passed unjudged")
                    finally:
                        control.close()
                        self.stop_daemon()
        finally:
            sink.close()

    def test_a_stop_lets_every_held_packet_through(self):
        """Datagrams asked about and never answered, some parked while the daemon stops: each
        one leaves, none is dropped with the queue."""
        count, port = 150, 9100  # below the question queue's 200, so each one is parked
        ready, received = threading.Event(), set()

        def receive():
            s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
            s.bind((ADDR_B, port))
            s.settimeout(3)
            ready.set()
            try:
                while len(received) < count:
                    received.add(s.recv(64))
            except OSError:
                pass
            finally:
                s.close()

        def send():
            for i in range(count):
                s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
                s.sendto(b"datagram %d" % i, (ADDR_B, port))
                s.close()
                time.sleep(0.001)

        receiver = threading.Thread(target=Namespace.call, args=(NS_B, receive))
        receiver.start()
        ready.wait(5)
        control = self.start_daemon()
        control.call(SET_MODE, struct.pack("<I", 1))
        control.call(SET_PACKET_RULES, rule_block(
            udp=[packet_rule(4, 2, 83, direction=REQUEST_OPEN, flags=PROGRAM_LEVEL)]))
        control.close()
        sender = threading.Thread(target=Namespace.call, args=(NS_A, send))
        sender.start()
        time.sleep(0.05)
        self.stop_daemon()
        sender.join()
        receiver.join()
        self.assertEqual(len(received), count, "every datagram arrived")

    def test_data_written_just_before_a_close_is_judged_as_the_sockets(self):
        """The tail of what a program wrote leaves after it closed the socket; refused sends
        stay refused for it."""
        payload, window = 1_000_000, 65536
        listening, reading, got = threading.Event(), threading.Event(), {}

        def serve():
            s = socket.socket()
            s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
            s.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, window)  # most stays with the sender
            s.bind((ADDR_B, 7201))
            s.listen(1)
            s.settimeout(5)
            listening.set()
            client, _ = s.accept()
            reading.wait(5)
            # Within the tail's linger: on a veth pair the whole megabyte takes milliseconds.
            client.settimeout(0.1)
            deadline, total = time.time() + 0.5, 0
            while time.time() < deadline:
                try:
                    data = client.recv(65536)
                except socket.timeout:
                    continue
                if not data:
                    break
                total += len(data)
            got["bytes"] = total
            client.close()
            s.close()

        server = threading.Thread(target=Namespace.call, args=(NS_B, serve))
        server.start()
        self.assertTrue(listening.wait(5))
        control = self.start_daemon()
        try:
            control.call(SET_MODE, struct.pack("<I", 1))

            def write_and_close():
                c = socket.socket()
                c.setsockopt(socket.SOL_SOCKET, SO_SNDBUFFORCE, 4 * payload)  # all of it buffered
                c.connect((ADDR_B, 7201))
                c.sendall(b"x" * payload)
                time.sleep(0.3)  # until the receiver's window is full and the rest waits
                c.close()

            Namespace.call(NS_A, write_and_close)
            refuse_sends = packet_rule(3, 1, 91, direction=REQUEST_SEND, flags=PROGRAM_LEVEL)
            control.call(SET_PACKET_RULES, rule_block(tcp=[refuse_sends]))
            reading.set()
            server.join(10)
            self.assertGreater(got.get("bytes", 0), 0, "what was through before the close arrived")
            self.assertLess(got["bytes"], payload // 2, "the tail was refused")
        finally:
            reading.set()
            control.close()
            self.stop_daemon()

    def test_a_client_that_never_reads_is_dropped_and_others_are_served(self):
        control = self.start_daemon()
        try:
            stalled = socket.socket(socket.AF_UNIX, socket.SOCK_SEQPACKET)
            stalled.settimeout(2)
            stalled.connect(self.socket_path)
            try:
                for _ in range(30000):
                    stalled.send(struct.pack("<II", GET_STATISTICS, 60))
            except OSError:
                pass  # dropped, or its requests wait unread
            self.assertEqual(control.call(GET_VERSION, out=4), b"\x01\x00\x01\x00",
                             "another client is still served")
            stalled.close()
        finally:
            control.close()
            self.stop_daemon()
        with open(os.path.join(self.folder, "pylo.log")) as log:
            self.assertIn("does not read its replies", log.read())

    def test_killed_daemon_fails_open_and_a_restart_cleans_up(self):
        control = self.start_daemon()
        control.call(SET_PACKET_RULES, rule_block(tcp=[packet_rule(3, 1, 1, direction=2)]))
        control.call(SET_MODE, struct.pack("<I", 1))
        self.assertIsNone(tcp_connect(8080))
        control.close()
        # Only this daemon's: other daemons on the machine may have theirs loaded meanwhile.
        hooks = socket_hook_programs() & programs_held_by(self.daemon.pid)
        self.assertTrue(hooks, "the socket creation hook is loaded")
        self.stop_daemon(signal.SIGKILL)
        self.assertTrue(self.chain_rules(), "a killed daemon leaves its chain")
        self.assertEqual(tcp_connect(8080), b"hello", "traffic flows without the daemon")
        deadline = time.time() + 5  # the kernel frees a program after its last user, soon
        while hooks & socket_hook_programs() and time.time() < deadline:
            time.sleep(0.1)
        self.assertEqual(hooks & socket_hook_programs(), set(), "nothing of its hook stays")

        control = self.start_daemon()
        try:
            rules = self.chain_rules()
            self.assertEqual(sum("-A INPUT -j PYLO" in r for r in rules), 1)
            self.assertEqual(sum("-A OUTPUT -j PYLO" in r for r in rules), 1)
            self.assertEqual(sum("NFQUEUE" in r for r in rules), 1)
            self.assertEqual(tcp_connect(8080), b"hello")
        finally:
            control.close()
            self.stop_daemon()

    def test_clients_outside_the_group_are_refused(self):
        control = self.start_daemon()
        try:
            nobody = pwd.getpwnam("nobody")
            # Open the file to all, so that the daemon's own check is what keeps nobody out.
            os.chmod(self.folder, 0o755)
            os.chmod(self.socket_path, 0o666)
            child = os.fork()
            if child == 0:
                code = 1
                try:
                    os.setgid(nobody.pw_gid)
                    os.setuid(nobody.pw_uid)
                    s = socket.socket(socket.AF_UNIX, socket.SOCK_SEQPACKET)
                    s.settimeout(2)
                    try:
                        s.connect(self.socket_path)
                        s.send(struct.pack("<II", GET_VERSION, 4))
                        code = 0 if s.recv(16) == b"" else 1
                    except (ConnectionResetError, BrokenPipeError):
                        code = 0
                finally:
                    os._exit(code)
            _, status = os.waitpid(child, 0)
            self.assertEqual(os.waitstatus_to_exitcode(status), 0, "nobody got an answer")
            self.assertEqual(control.call(GET_VERSION, out=4), b"\x01\x00\x01\x00", "root still served")
        finally:
            control.close()
            self.stop_daemon()


if __name__ == "__main__":
    if os.geteuid() != 0:
        print("needs root: skipped")
        sys.exit(0)
    PYLO = sys.argv.pop(1)
    CONNECT_PROBE = sys.argv.pop(1)
    OTHER_PROBE = sys.argv.pop(1)
    unittest.main(verbosity=2)
