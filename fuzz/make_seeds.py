#!/usr/bin/env python3
"""Writes valid inputs of each byte format into fuzz/corpus/<target>/, for the targets
whose input is the format itself (or the format behind a few choice bytes). The rule files
and settings come from the program's own writers instead: see seed_maker.cpp.

    python3 fuzz/make_seeds.py [build/test/fuzz/seed_maker]
"""
import hashlib
import pathlib
import struct
import subprocess
import sys
import tempfile
import zlib

ROOT = pathlib.Path(__file__).resolve().parent / "corpus"


def put(target, name, data):
    """Named by content, as libFuzzer names what it finds, so that minimising may drop a seed
    whose coverage others already give; `name` only documents the call."""
    del name
    folder = ROOT / target
    folder.mkdir(parents=True, exist_ok=True)
    (folder / hashlib.sha1(data).hexdigest()).write_bytes(data)


# --- Language files: every encoding, both windows, several languages. ---
# FuzzedDataProvider takes its choices from the end: window, language, free header.
LANGUAGE_TEXT = (
    "中文|English|Deutsch\n; line 2\n; line 3\n"
    "[{form}]\n"
    "Caption=防火墙|Firewall|Firewall\n"
    "A.Caption=标签|Label|Etikett\n"
    "A.Hint=提示|Hint|Hinweis\n"
    "B.Caption=确定|OK|OK\n"
    "C.Caption=选择|Check|Wahl\n"
    "E.Hint=按钮|Button|Knopf\n"
    "F.Items=一'二|one'two|eins'zwei\n"
    "G.Items=a'b'c|d'e'f|g'h'i\n"
    "H.Lines=x'y|x'y|x'y\n"
    "I.Columns=列1'列2|c1'c2|s1's2\n"
    "J.Items=n1'n2|n1'n2|n1'n2\n"
    "K.Columns=k1'k2|k1'k2|k1'k2\n"
    "L.Caption=b|b|b\n"
    "M.Caption=菜单|Menu|Menü\n"
    "N.Caption=m|m|m\n"
    "O.Text=t|t|t\n"
    "P.Caption=组|Group|Gruppe\n"
    "T.Hint=托盘|Tray|Leiste\n"
    "[Other]\n"
    "OK=OK|OK\n"
    "允许=Allow|Erlauben\n"
)


def language_seeds():
    for form, window in (("D", 0), ("F", 1)):
        text = LANGUAGE_TEXT.format(form=form)
        encodings = {
            "utf8": b"\xef\xbb\xbf" + text.encode("utf-8"),
            "utf8-crlf": b"\xef\xbb\xbf" + text.replace("\n", "\r\n").encode("utf-8"),
            "utf16le": b"\xff\xfe" + text.encode("utf-16-le"),
            "utf16be": b"\xfe\xff" + text.encode("utf-16-be"),
            "plain": text.encode("utf-8"),
        }
        for name, body in encodings.items():
            for language in (0, 1, 2):
                # header flag off, the language byte, the window byte
                put("language_file_fuzz", f"{form}-{name}-{language}",
                    body + bytes([0, language + 2, window]))


# --- Control requests: every code, with inputs of the right shape. ---
CODES = {
    "statistics": 0x122220, "traffic": 0x122224, "version": 0x122228, "counts": 0x12222C,
    "connections": 0x122230, "image-path": 0x122234, "get-mode": 0x122238,
    "set-mode": 0x12223C, "packet-rules": 0x122240, "insert-packet-rule": 0x122244,
    "app-rules": 0x122248, "events": 0x12224C, "answer": 0x122250, "answer-all": 0x122254,
    "abort": 0x122258, "list-all": 0x122644,
}


def control_seeds():
    inputs = {
        "image-path": struct.pack("<I", 4),
        "set-mode": struct.pack("<I", 2),
        "answer": struct.pack("<QI", 0, 1),
        "answer-all": struct.pack("<I", 1),
        "abort": struct.pack("<I", 1),
        "packet-rules": struct.pack("<9I", 36, 0, 36, 0, 0, 0, 0, 0, 0),
        "app-rules": struct.pack("<6I", 24, 0, 0, 0, 0, 0),
    }
    for name, code in CODES.items():
        body = inputs.get(name, b"")
        for length in (0, 64, 4096):
            put("control_message_fuzz", f"{name}-{length}", struct.pack("<II", code, length) + body)


# --- Netfilter queue messages: packets of each protocol, with and without interfaces. ---
def attribute(kind, payload):
    data = struct.pack("<HH", 4 + len(payload), kind) + payload
    return data + b"\0" * (-len(data) % 4)


def netlink(kind, body, flags=0, seq=0):
    return struct.pack("<IHHII", 16 + len(body), kind, flags, seq, 0) + body + b"\0" * (-len(body) % 4)


def ipv4(protocol, transport):
    header = struct.pack(">BBHHHBBH4s4s", 0x45, 0, 20 + len(transport), 1, 0, 64, protocol, 0,
                         bytes([10, 0, 0, 1]), bytes([127, 0, 0, 1]))
    return header + transport


def queue_seeds():
    tcp = struct.pack(">HHIIBBHHH", 40000, 80, 1, 0, 0x50, 0x02, 65535, 0, 0)
    udp = struct.pack(">HHHH", 5353, 53, 8, 0)
    icmp = struct.pack(">BBHHH", 8, 0, 0, 1, 1)
    ipv6 = struct.pack(">IHBB16s16s", 0x60000000, 8, 17, 64, b"\0" * 15 + b"\1", b"\0" * 15 + b"\1") + udp
    packets = {"tcp": (0x0800, ipv4(6, tcp)), "udp": (0x0800, ipv4(17, udp)),
               "icmp": (0x0800, ipv4(1, icmp)), "ipv6": (0x86DD, ipv6)}
    family = struct.pack("<BBH", 2, 0, 0)
    messages = []
    for number, (name, (protocol, payload)) in enumerate(packets.items(), 1):
        header = struct.pack(">IHB", number, protocol, 1)  # packet id, EtherType, hook
        body = family + attribute(1, header) + attribute(3, struct.pack(">I", 1)) + \
            attribute(11, struct.pack(">I", len(payload) + 1000)) + attribute(10, payload)
        message = netlink((3 << 8) | 0, body)
        messages.append(message)
        put("queued_packet_fuzz", name, message)
    put("queued_packet_fuzz", "batch", b"".join(messages))
    put("queued_packet_fuzz", "error", netlink(2, struct.pack("<i", -1) + b"\0" * 16))


# --- sock_diag answers: dumps of TCP and UDP sockets of both families, lookups, an
# acknowledgement. An AF_INET6 socket carries IPv4 when its ends are v4-mapped or unspecified. ---
LOOPBACK4 = bytes([127, 0, 0, 1])
MAPPED4 = b"\0" * 10 + b"\xff\xff" + LOOPBACK4
ANY6 = b"\0" * 16
LOOPBACK6 = b"\0" * 15 + b"\1"


def diag(inode, state, cookie, sport, dport, family=2, src=LOOPBACK4 + b"\0" * 12,
         dst=LOOPBACK4 + b"\0" * 12, attributes=b""):
    socket_id = struct.pack(">HH", sport, dport) + src + dst + struct.pack("<III", 0, cookie, 0)
    return struct.pack("<BBBB", family, state, 0, 0) + socket_id + \
        struct.pack("<IIIII", 0, 0, 0, 1000, inode) + attributes


def v6_only(flag):
    """INET_DIAG_SHUTDOWN, then INET_DIAG_SKV6ONLY, as the kernel sends them."""
    return attribute(8, b"\0") + attribute(11, bytes([flag]))


def sock_diag_seeds():
    sockets = [netlink(20, diag(100 + i, state, 7 + i, 40000 + i, 80)) for i, state in
               enumerate((1, 2, 10, 7))]
    dual = {
        "mapped": diag(200, 1, 20, 40100, 80, 10, MAPPED4, MAPPED4),
        "listener": diag(201, 10, 21, 8080, 0, 10, ANY6, ANY6, v6_only(0)),
        "v6only": diag(202, 7, 22, 5353, 0, 10, ANY6, ANY6, v6_only(1)),
        "ipv6": diag(203, 1, 23, 40200, 443, 10, LOOPBACK6, LOOPBACK6),
        "bound": diag(204, 7, 24, 5300, 0, 10, MAPPED4, ANY6, v6_only(0)),
    }
    put("sock_diag_fuzz", "dump", b"".join(sockets) + netlink(3, struct.pack("<i", 0)))
    put("sock_diag_fuzz", "dump6",
        b"".join(netlink(20, body) for body in dual.values()) + netlink(3, struct.pack("<i", 0)))
    put("sock_diag_fuzz", "lookup", sockets[0])
    for name, body in dual.items():
        put("sock_diag_fuzz", "lookup-" + name, netlink(20, body))
    put("sock_diag_fuzz", "ack", netlink(2, struct.pack("<i", 0) + b"\0" * 16))
    put("sock_diag_fuzz", "refused", netlink(2, struct.pack("<i", -2) + b"\0" * 16))


# --- The socket hooks' ring: records as the hooks write them, each behind the target's length
# byte (below 0xF0: a whole record). ---
def socket_event(kind, cookie, inode=0, uid=0, local=0, remote=0, lport=0, rport=0, tgid=0,
                 comm=b""):
    owner = struct.pack("<QQI16sI", 5000, 4000, tgid, comm, 0)
    return struct.pack("<QIIIIIHH", cookie, kind, inode, uid, local, remote, lport, rport) + owner


def socket_event_seeds():
    created = socket_event(1, 7, tgid=1234, comm=b"firefox-esr")
    connect = socket_event(2, 7, inode=99, uid=1000, local=0x0100007F, remote=0x0200000A,
                           lport=0x3930, rport=0x5000)
    released = socket_event(3, 7)
    put("socket_event_fuzz", "lifecycle", b"\0" + created + b"\1" + connect + b"\0" + released)
    put("socket_event_fuzz", "unmet", b"\0" + created + b"\0" + connect + b"\0" + released)
    put("socket_event_fuzz", "odd-length", b"\xf7" + created[:-1] + b"\xf9" + connect + b"\0")
    # Released, then data within the linger, then long after it; 0xE0-0xEF let time pass.
    later = socket_event(1, 8, tgid=1235, comm=b"curl")
    put("socket_event_fuzz", "linger", b"\0" + created + b"\0" + connect + b"\0" + released +
        b"\xe5" + b"\0" + later + b"\xea")


# --- IPC.DAT: the inflated content and the zlib file, in each of the target's three modes. ---
def location_seeds():
    entries = [(0x01000000, 0x01FFFFFF, "亚太地区".encode("gbk")),
               (0x7F000000, 0x7FFFFFFF, "本机地址".encode("gbk")),
               (0x7F000001, 0x7F000001, b"localhost"),
               (0xC0A80000, 0xC0A8FFFF, "局域网".encode("gbk"))]
    area = b"".join(struct.pack("<IIB", low, high, len(text)) + text for low, high, text in entries)
    content = struct.pack("<II", len(entries), len(area)) + area
    put("ip_location_fuzz", "content", bytes([0]) + content)
    put("ip_location_fuzz", "packed", bytes([1]) + content)
    put("ip_location_fuzz", "file", bytes([2]) + zlib.compress(content))


# --- Echo answers: an ICMP socket's messages, in each of the reader's three modes. ---
def icmp(kind, ident, seq, data=b""):
    return struct.pack(">BBHHH", kind, 0, 0, ident, seq) + data


def ip_packet(source, destination, payload):
    return struct.pack(">BBHHHBBH4s4s", 0x45, 0, 20 + len(payload), 0, 0, 64, 1, 0,
                       source, destination) + payload


def trace_reply_seeds():
    target, router, us = bytes([10, 0, 2, 2]), bytes([10, 0, 1, 1]), bytes([10, 0, 1, 2])
    key = target + struct.pack(">HH", 0x1234, 7)
    echo = bytes([0xAA]) * 56
    # A datagram socket's echo reply from the target (mode 0, source = target).
    put("trace_reply_fuzz", "datagram reply", bytes([0x40]) + key + icmp(0, 0x1234, 7, echo))
    # An error-queue message: our request as payload, then a cmsghdr (size_t length, level
    # SOL_IP, type IP_RECVERR), sock_extended_err (EHOSTUNREACH, origin ICMP, time exceeded)
    # and the router as a sockaddr_in.
    request = icmp(8, 0x1234, 7, echo)
    err = struct.pack("<IBBBBII", 113, 2, 11, 0, 0, 0, 0) + struct.pack("<H", 2) + b"\0\0" + \
        router + bytes(8)
    cmsg = struct.pack("<Qii", 16 + len(err), 0, 11) + err
    put("trace_reply_fuzz", "error queue", bytes([0x81]) + key + bytes([len(request)]) + request +
        cmsg)
    # A raw socket's echo reply and a router's time exceeded quoting our request.
    put("trace_reply_fuzz", "raw reply",
        bytes([0x82]) + key + ip_packet(target, us, icmp(0, 0x1234, 7, echo)))
    quoted = ip_packet(us, target, icmp(8, 0x1234, 7))[:28]
    put("trace_reply_fuzz", "raw time exceeded",
        bytes([0x82]) + key + ip_packet(router, us, icmp(11, 0, 0) + quoted))


# --- What the program's writers make: files named <target>.<what> by seed_maker. ---
def writer_seeds(seed_maker):
    with tempfile.TemporaryDirectory() as folder:
        subprocess.run([seed_maker, folder], check=True)
        for made in pathlib.Path(folder).iterdir():
            target, what = made.name.split(".", 1)
            put(target, what, made.read_bytes())


if __name__ == "__main__":
    if len(sys.argv) > 1:
        writer_seeds(sys.argv[1])
    language_seeds()
    control_seeds()
    queue_seeds()
    sock_diag_seeds()
    socket_event_seeds()
    location_seeds()
    trace_reply_seeds()
