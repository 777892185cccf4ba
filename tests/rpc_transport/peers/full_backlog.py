#!/usr/bin/env python3
"""A loopback port whose accept queue is full: new connection attempts hang unanswered.
Prints "PORT <n>" and waits until it is ended."""

import socket
import sys
import time

listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
listener.bind(("127.0.0.1", 0))
listener.listen(0)
port = listener.getsockname()[1]
filler = socket.create_connection(("127.0.0.1", port))  # takes the only place in the queue
print("PORT %d" % port, flush=True)
for _ in range(600):
    time.sleep(1)
sys.exit(0)
