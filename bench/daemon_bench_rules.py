#!/usr/bin/env python3
"""Talks to a running pylo for the benchmark. Uploads: `packet N` (N packet rules that match
nothing the benchmark sends), `app N` (N application rules for other programs), `ask PATH` (an
application rule asking about every TCP request of the program at PATH) or `none`; each then
sets filter mode 1. Queries: `frames` (IPv4 frames judged), `counts` (listed, TCP and UDP
entries), `answer-all`."""
import socket
import struct
import sys

SET_MODE, SET_PACKET_RULES, SET_APP_RULES = 0x12223C, 0x122240, 0x122248
GET_STATISTICS, GET_COUNTS, ANSWER_ALL = 0x122220, 0x12222C, 0x122254


def call(path, code, data=b"", out=0):
    s = socket.socket(socket.AF_UNIX, socket.SOCK_SEQPACKET)
    s.connect(path)
    s.send(struct.pack("<II", code, out) + data)
    reply = s.recv(out + 4)
    s.close()
    return reply[4:]


def packet_rules(count):
    # TCP and UDP rules on a remote port nobody uses: every packet walks them all.
    per_table = count // 2
    def rule(protocol, rule_id):
        body = struct.pack("<7I", protocol, 1, 3, 0, rule_id, 0, 0)
        body += struct.pack("<BII", 0, 0, 0) * 3 + struct.pack("<BII", 0, 0x3930, 0)  # port 12345
        return body + b"\0" * 32 + struct.pack("<I", 0)
    tables = {"ip": [], "icmp": [], "igmp": [],
              "tcp": [rule(3, i) for i in range(per_table)],
              "udp": [rule(4, 10000 + i) for i in range(count - per_table)]}
    body, offsets = b"", {}
    for name in ("ip", "icmp", "igmp", "tcp", "udp"):
        offsets[name] = len(body)
        body += struct.pack("<I", len(tables[name])) + b"".join(tables[name])
    header = struct.pack("<9I", 36 + len(body), 1, offsets["tcp"], offsets["udp"], offsets["ip"],
                         offsets["icmp"], offsets["igmp"], 0, len(body))
    return header + body


def app_rules(count, path=None, access=0):
    pool, records = b"", b""
    for i in range(count):
        records += struct.pack("<6I", i + 1, len(pool), 0, 0, 0, access)
        records += struct.pack("<I", 0) + struct.pack("<BII", 0, 0, 0) * 2
        records += (struct.pack("<I", 0) + struct.pack("<BII", 0, 0, 0) * 4) * 2 + b"\0" * 32
        pool += (path.encode() if path else b"/opt/elsewhere/program%d" % i) + b"\0"
    header = struct.pack("<6I", 24 + len(records) + len(pool), 1, count, 0, len(pool), len(records))
    return header + records + pool


if __name__ == "__main__":
    path, kind = sys.argv[1], sys.argv[2]
    if kind == "frames":
        print(struct.unpack_from("<I", call(path, GET_STATISTICS, out=60), 24)[0])
    elif kind == "unjudged":  # packets the overloaded queue let by unseen
        print(struct.unpack_from("<I", call(path, GET_STATISTICS, out=60), 20)[0])
    elif kind == "counts":
        print(*struct.unpack("<3I", call(path, GET_COUNTS, out=12)))
    elif kind == "answer-all":
        call(path, ANSWER_ALL)
    else:
        if kind == "packet":
            call(path, SET_PACKET_RULES, packet_rules(int(sys.argv[3])))
        elif kind == "app":
            call(path, SET_APP_RULES, app_rules(int(sys.argv[3])))
        elif kind == "ask":
            call(path, SET_APP_RULES, app_rules(1, sys.argv[3], access=0x22))  # TCP, ask
        call(path, SET_MODE, struct.pack("<I", 1))
