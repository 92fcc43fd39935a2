#!/usr/bin/python3
"""free_port.py: prints a TCP port on the loopback interface that nothing listens on now."""
import socket

with socket.socket() as s:
    s.bind(("127.0.0.1", 0))
    print(s.getsockname()[1])
