#!/usr/bin/python3
"""FTP server of the tests (pyftpdlib), driven by tests/support/FtpServer.cpp.

Usage: ftp_server.py USER PASSWORD ROOT LOGFILE THROTTLE

Prints "PORT <n>" once it listens on 127.0.0.1. Reads control lines (JSON
objects) on stdin and answers each with "OK" on stdout once applied. Ends when
stdin closes. Every command received is appended to LOGFILE, one per line, the
argument of PASS masked; "#CONNECT" and "#LOGIN <user>" mark accepted control
connections and successful logins, "#HELD <name>" a transfer held at its gate.
"""
import json
import logging
import os
import sys
import threading

from pyftpdlib.authorizers import AuthenticationFailed, DummyAuthorizer
from pyftpdlib.filesystems import AbstractedFS
from pyftpdlib.handlers import DTPHandler, FTPHandler, ThrottledDTPHandler
from pyftpdlib.servers import ThreadedFTPServer

USER, PASSWORD, ROOT, LOGFILE, THROTTLE = sys.argv[1:6]

lock = threading.Lock()
state = {
    "fail": {},        # name -> remaining scripted 550 answers
    "always": set(),   # names that always fail
    "truncate": {},    # name -> [bytes, remaining]
    "hold": {},        # name -> (after_bytes, gate), once
    "gates": {},       # name -> gate of a transfer that took its hold
    "refuse": False,
    "throttle": int(THROTTLE),
}
log_file = open(LOGFILE, "a", buffering=1, encoding="utf-8", errors="replace")


def log(line):
    with lock:
        log_file.write(line + "\n")
        log_file.flush()


class ScriptedFile:
    """Wraps a file opened for RETR: truncates it or holds it at a gate as scripted."""

    def __init__(self, fd, limit=None, hold=None):
        self.fd = fd
        self.name = fd.name
        self.limit = limit
        self.hold = hold
        self.pos = 0

    def read(self, n=-1):
        if self.hold is not None and self.pos >= self.hold[0]:
            log("#HELD " + os.path.basename(self.fd.name))
            # Until the test opens the gate; a test that never does cannot hang the server.
            self.hold[1].wait(120)
            self.hold = None
        if n is None or n < 0:
            n = 1 << 30
        if self.hold is not None:
            n = min(n, max(1, self.hold[0] - self.pos))
        if self.limit is not None:
            n = min(n, self.limit - self.pos)
            if n <= 0:
                return b""
        data = self.fd.read(n)
        self.pos += len(data)
        return data

    def close(self):
        self.fd.close()

    @property
    def closed(self):
        return self.fd.closed


class ScriptedFS(AbstractedFS):
    def open(self, filename, mode):
        fd = super().open(filename, mode)
        wrap = getattr(self.cmd_channel, "pending_wrap", None)
        if wrap is not None and "r" in mode:
            self.cmd_channel.pending_wrap = None
            return ScriptedFile(fd, limit=wrap[0], hold=wrap[1])
        return fd


class Authorizer(DummyAuthorizer):
    def validate_authentication(self, username, password, handler):
        with lock:
            refuse = state["refuse"]
        if refuse:
            raise AuthenticationFailed("Login incorrect.")
        return super().validate_authentication(username, password, handler)


def dtp_class(limit):
    if limit <= 0:
        return DTPHandler
    return type("Throttled", (ThrottledDTPHandler,), {"read_limit": limit, "write_limit": limit})


class Handler(FTPHandler):
    abstracted_fs = ScriptedFS
    pending_wrap = None
    banner = "Test FTP server ready."

    def on_connect(self):
        log("#CONNECT")

    def on_login(self, username):
        log("#LOGIN " + username)

    def pre_process_command(self, line, cmd, arg):
        log("PASS ****" if cmd == "PASS" else line)
        if cmd in ("PORT", "EPRT", "PASV", "EPSV"):
            with lock:
                limit = state["throttle"]
            self.dtp_handler = dtp_class(limit)
            self.use_sendfile = limit <= 0
        return super().pre_process_command(line, cmd, arg)

    def ftp_RETR(self, file):
        name = os.path.basename(file)
        with lock:
            fail = name in state["always"]
            if not fail and state["fail"].get(name, 0) > 0:
                state["fail"][name] -= 1
                fail = True
            limit = None
            t = state["truncate"].get(name)
            if not fail and t and t[1] > 0:
                t[1] -= 1
                limit = t[0]
            hold = None if fail else state["hold"].pop(name, None)
            if hold is not None:
                state["gates"][name] = hold[1]
        if fail:
            self.respond("550 Scripted failure.")
            return None
        if limit is not None or hold is not None:
            self.pending_wrap = (limit, hold)
            self.use_sendfile = False
        return super().ftp_RETR(file)


def control_loop():
    for raw in sys.stdin:
        raw = raw.strip()
        if not raw:
            continue
        msg = json.loads(raw)
        op = msg["op"]
        with lock:
            if op == "fail":
                state["fail"][msg["name"]] = state["fail"].get(msg["name"], 0) + msg["times"]
            elif op == "always":
                state["always"].add(msg["name"])
            elif op == "truncate":
                state["truncate"][msg["name"]] = [msg["bytes"], msg["times"]]
            elif op == "hold":
                state["hold"][msg["name"]] = (msg["after"], threading.Event())
            elif op == "release":
                gate = state["gates"].pop(msg["name"], None)
                if gate is None and msg["name"] in state["hold"]:
                    gate = state["hold"].pop(msg["name"])[1]
                if gate is not None:
                    gate.set()
            elif op == "refuse":
                state["refuse"] = bool(msg["on"])
            elif op == "throttle":
                state["throttle"] = int(msg["bytes"])
            elif op == "clear":
                state["fail"].clear()
                state["always"].clear()
                state["truncate"].clear()
                for _, gate in state["hold"].values():
                    gate.set()
                for gate in state["gates"].values():
                    gate.set()
                state["hold"].clear()
                state["gates"].clear()
                state["refuse"] = False
        sys.stdout.write("OK\n")
        sys.stdout.flush()
    os._exit(0)


def main():
    logging.basicConfig(level=logging.CRITICAL)
    authorizer = Authorizer()
    authorizer.add_user(USER, PASSWORD, ROOT, perm="elradfmwMT")
    Handler.authorizer = authorizer
    Handler.dtp_handler = dtp_class(state["throttle"])
    Handler.use_sendfile = state["throttle"] <= 0
    Handler.permit_privileged_ports = False
    Handler.auth_failed_timeout = 0.1
    server = ThreadedFTPServer(("127.0.0.1", 0), Handler)
    server.max_cons = 256
    port = server.socket.getsockname()[1]
    threading.Thread(target=control_loop, daemon=True).start()
    sys.stdout.write("PORT %d\n" % port)
    sys.stdout.flush()
    server.serve_forever(handle_exit=False)


if __name__ == "__main__":
    main()
