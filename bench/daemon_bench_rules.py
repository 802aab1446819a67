#!/usr/bin/env python3
"""Uploads benchmark rules to a running pylo: `packet N` (N packet rules that match nothing the
benchmark sends, then filter mode 1), `app N` (N application rules for other programs), or
`none` (filter mode 1, no rules)."""
import socket
import struct
import sys

SET_MODE, SET_PACKET_RULES, SET_APP_RULES = 0x12223C, 0x122240, 0x122248


def call(path, code, data=b""):
    s = socket.socket(socket.AF_UNIX, socket.SOCK_SEQPACKET)
    s.connect(path)
    s.send(struct.pack("<II", code, 0) + data)
    s.recv(16)
    s.close()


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


def app_rules(count):
    pool, records = b"", b""
    for i in range(count):
        records += struct.pack("<6I", i + 1, len(pool), 0, 0, 0, 0)
        records += struct.pack("<I", 0) + struct.pack("<BII", 0, 0, 0) * 2
        records += (struct.pack("<I", 0) + struct.pack("<BII", 0, 0, 0) * 4) * 2 + b"\0" * 32
        pool += b"/opt/elsewhere/program%d\0" % i
    header = struct.pack("<6I", 24 + len(records) + len(pool), 1, count, 0, len(pool), len(records))
    return header + records + pool


if __name__ == "__main__":
    path, kind = sys.argv[1], sys.argv[2]
    count = int(sys.argv[3]) if len(sys.argv) > 3 else 0
    if kind == "packet":
        call(path, SET_PACKET_RULES, packet_rules(count))
    elif kind == "app":
        call(path, SET_APP_RULES, app_rules(count))
    call(path, SET_MODE, struct.pack("<I", 1))
