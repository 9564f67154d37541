#!/usr/bin/python3
"""The simulated device's file side (pyftpdlib), started by tests/support/SimFileSide.cpp.

Usage: sim_ftp_server.py ROOT FD KEEP|REMOVE

Serves ROOT read-only to one account on the listening socket FD, which the
parent bound (so that only the parent needs the right to use port 21). The
first two lines on stdin are the account's user and password; "READY" on
stdout says it serves. Ends when stdin closes, that is when the parent ends
however it ends, and then removes ROOT when told REMOVE.
"""
import logging
import os
import shutil
import socket
import sys
import threading

from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import FTPHandler
from pyftpdlib.servers import ThreadedFTPServer


def main():
    root, fd, remove = sys.argv[1], int(sys.argv[2]), sys.argv[3] == "REMOVE"
    user = sys.stdin.readline().rstrip("\n")
    password = sys.stdin.readline().rstrip("\n")
    logging.basicConfig(level=logging.CRITICAL)
    authorizer = DummyAuthorizer()
    authorizer.add_user(user, password, root, perm="elr")
    handler = type("Handler", (FTPHandler,), {})
    handler.authorizer = authorizer
    handler.banner = "Simulated recording device ready."
    handler.permit_privileged_ports = False
    sock = socket.socket(fileno=fd)
    server = ThreadedFTPServer(sock, handler)
    server.max_cons = 64

    def watch_parent():
        # The parent ends or closes the pipe: so does the server.
        for _ in sys.stdin:
            pass
        if remove:
            shutil.rmtree(root, ignore_errors=True)
        os._exit(0)

    threading.Thread(target=watch_parent, daemon=True).start()
    sys.stdout.write("READY\n")
    sys.stdout.flush()
    server.serve_forever(handle_exit=False)


if __name__ == "__main__":
    main()
