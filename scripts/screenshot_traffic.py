#!/usr/bin/env python3
"""Some traffic for the README's pictures, for at most a minute.

serve ADDRESS: a TCP sink on port 8080 and a UDP echo on port 5353.
client ADDRESS: a listener on port 2222, one TCP connection sending a little each tenth of a
second, and a UDP exchange each second.
"""
import socket
import sys
import threading
import time

LIFETIME = 60


def serve(address):
    def sink(connection):
        with connection:
            while connection.recv(65536):
                pass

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
        connection.sendall(b"x" * (4000 + 3000 * (tick % 7)))
        if tick % 10 == 0:
            try:
                udp.sendto(b"ping" * 50, (address, 5353))
                udp.recvfrom(2048)
            except OSError:
                pass
        tick += 1
        time.sleep(0.1)
    listener.close()


if __name__ == "__main__":
    {"serve": serve, "client": client}[sys.argv[1]](sys.argv[2])
