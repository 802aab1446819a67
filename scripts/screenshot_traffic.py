#!/usr/bin/env python3
"""Some traffic for the README's pictures, for at most a minute.

serve ADDRESS: a TCP echo on port 8080 and a UDP echo on port 5353.
client ADDRESS: a listener on port 2222, one TCP connection exchanging a few kilobytes each
tenth of a second, and a UDP exchange each second.
ask SOCKET: uploads to the daemon at SOCKET a rule that asks about every program's connects.
connect ADDRESS: one connect to the sink, which waits for the answer to its question.
"""
import os
import socket
import sys
import threading
import time

LIFETIME = 60


def serve(address):
    def sink(connection):
        with connection:
            while True:
                data = connection.recv(65536)
                if not data:
                    break
                connection.sendall(data)

    def tcp():
        listener = socket.create_server((address, 8080))
        listener.settimeout(1)
        end = time.time() + LIFETIME
        while time.time() < end:
            try:
                connection, _ = listener.accept()
            except socket.timeout:
                continue
            threading.Thread(target=sink, args=(connection,), daemon=True).start()

    def udp():
        echo = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        echo.bind((address, 5353))
        echo.settimeout(1)
        end = time.time() + LIFETIME
        while time.time() < end:
            try:
                data, peer = echo.recvfrom(2048)
                echo.sendto(data, peer)
            except socket.timeout:
                pass

    threads = [threading.Thread(target=f, daemon=True) for f in (tcp, udp)]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()


def client(address):
    listener = socket.create_server(("0.0.0.0", 2222))
    udp = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    udp.settimeout(0.5)
    connection = socket.create_connection((address, 8080), timeout=5)
    end = time.time() + LIFETIME
    tick = 0
    while time.time() < end:
        size = 2000 + 1500 * (tick % 7)
        connection.sendall(b"x" * size)
        received = 0
        while received < size:
            received += len(connection.recv(65536))
        if tick % 10 == 0:
            try:
                udp.sendto(b"ping" * 50, (address, 5353))
                udp.recvfrom(2048)
            except OSError:
                pass
        tick += 1
        time.sleep(0.1)
    listener.close()


def ask(socket_path):
    sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "tests", "driver", "linux"))
    import daemon_e2e_test as daemon

    # Not logging: kest does not know this rule, and its answer's line says all there is.
    rule = daemon.packet_rule(3, 2, 77, direction=daemon.REQUEST_CONNECT,
                              flags=daemon.PROGRAM_LEVEL)
    control = daemon.Control(socket_path)
    control.call(daemon.SET_PACKET_RULES, daemon.rule_block(tcp=[rule]))
    control.close()


def connect(address):
    try:
        socket.create_connection((address, 8080), timeout=40).close()
    except OSError:
        pass


if __name__ == "__main__":
    modes = {"serve": serve, "client": client, "ask": ask, "connect": connect}
    modes[sys.argv[1]](sys.argv[2])
