#!/usr/bin/python3
"""FTP server on a free loopback port for the tests, serving one directory.

Prints the port on stdout, then serves until stdin is closed or it is terminated.
It understands glob patterns in LIST and NLST (as common Unix servers do), announces the file
size in the 150 reply of RETR ("(N bytes)"), and misbehaves on request:

  --no-rest            refuse REST (502)
  --account user|pass  answer USER or PASS with 332 (account required)
  --drop-after N       drop the control connection when command N+1 arrives
  --drop-data BYTES    RETR: break the data connection after BYTES bytes (426)
  --stall CMD          never answer command CMD (GREETING: send no greeting)
  --slow-greeting      greet with 120 before the 220
  --garbage-greeting   greet with text that is no FTP reply
  --nlst-extra A,B     NLST: append these lines to every name listing
  --drip BYTES,MS      send the data of every transfer BYTES bytes at a time, MS milliseconds apart
  --stall-data BYTES   RETR: after BYTES bytes the data connection stays open and silent
  --announce TEXT      RETR: announce "(TEXT bytes)" in the 150 reply instead of the size
  --size-reply TEXT    SIZE: answer "213 TEXT" ("refuse": 502) instead of the size
  --log FILE           append every command received (PASS masked) to FILE
"""

import argparse
import fnmatch
import logging
import os
import sys
import threading

from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import DTPHandler, FTPHandler, FileProducer
from pyftpdlib.servers import FTPServer


class BreakingProducer(FileProducer):
    """Sends the first `limit` bytes, then fails, which makes the server abort with 426."""

    def __init__(self, file, type, limit):
        FileProducer.__init__(self, file, type)
        self.left = limit

    def more(self):
        if self.left <= 0:
            raise OSError("data connection broken on purpose")
        data = FileProducer.more(self)
        data = data[: self.left]
        self.left -= len(data)
        return data


class StallingDTPHandler(DTPHandler):
    """Sends the first `limit` bytes, then keeps the connection open without sending more."""

    limit = 0

    def __init__(self, sock, cmd_channel):
        DTPHandler.__init__(self, sock, cmd_channel)
        self.sent_total = 0

    def send(self, data):
        data = data[: max(0, self.limit - self.sent_total)]
        sent = DTPHandler.send(self, data) if data else 0
        self.sent_total += sent
        if self.sent_total >= self.limit:
            self.del_channel()  # no more writes, and the connection stays open
        return sent


class DrippingDTPHandler(DTPHandler):
    """Sends `chunk` bytes, then pauses `interval` seconds before the next ones."""

    chunk = 1
    interval = 1.0

    def __init__(self, sock, cmd_channel):
        DTPHandler.__init__(self, sock, cmd_channel)
        self.pause = None

    def send(self, data):
        sent = DTPHandler.send(self, data[: self.chunk])
        if sent:
            self.del_channel()
            self.pause = self.ioloop.call_later(self.interval, self.resume, _errback=self.handle_error)
        return sent

    def resume(self):
        self.pause = None
        self.add_channel(events=self.ioloop.WRITE)

    def close(self):
        if self.pause is not None and not self.pause.cancelled:
            self.pause.cancel()
        DTPHandler.close(self)


def make_handler(opts):
    class Handler(FTPHandler):
        use_sendfile = False
        auth_failed_timeout = 0  # answer a wrong password at once
        commands_seen = 0
        announce = None

        def handle(self):
            if opts.stall == "GREETING":
                self.on_connect()
                return
            if opts.garbage_greeting:
                self.push("HELLO THERE, THIS IS NO FTP SERVER\r\n")
                return
            if opts.slow_greeting:
                self.push("120 Service ready in a moment.\r\n")
            # A multi-line greeting whose inner lines look like replies of other codes.
            self.push("220-korvu test server\r\n331 this line does not end the greeting\r\n220-nor this one\r\n")
            self.respond("220 Ready.")

        def respond(self, resp, logfun=logging.debug):
            if self.announce is not None and (resp.startswith("150 ") or resp.startswith("125 ")):
                shown = self.announce if opts.announce is None else opts.announce
                resp = "%s (%s bytes)." % (resp.rstrip("."), shown)
            FTPHandler.respond(self, resp, logfun)

        def pre_process_command(self, line, cmd, arg):
            if opts.log:
                shown = "PASS ****" if cmd == "PASS" else line
                with open(opts.log, "a") as f:
                    f.write(shown + "\n")
            self.commands_seen += 1
            if opts.drop_after is not None and self.commands_seen > opts.drop_after:
                self.close()
                return
            if opts.stall and cmd == opts.stall:
                return
            FTPHandler.pre_process_command(self, line, cmd, arg)

        def ftp_USER(self, line):
            if opts.account == "user":
                self.respond("332 Need account for login.")
                return
            FTPHandler.ftp_USER(self, line)

        def ftp_PASS(self, line):
            if opts.account == "pass":
                self.respond("332 Need account for login.")
                return
            FTPHandler.ftp_PASS(self, line)

        def ftp_SIZE(self, path):
            if opts.size_reply is None:
                return FTPHandler.ftp_SIZE(self, path)
            if opts.size_reply == "refuse":
                self.respond("502 Command not implemented.")
            else:
                self.respond("213 %s" % opts.size_reply)

        def ftp_REST(self, line):
            if opts.no_rest:
                self.respond("502 Command not implemented.")
                return
            FTPHandler.ftp_REST(self, line)

        def ftp_RETR(self, file):
            try:
                self.announce = os.path.getsize(file)
            except OSError:
                self.announce = None
            try:
                if opts.drop_data is None:
                    return FTPHandler.ftp_RETR(self, file)
                rest = self._restart_position
                self._restart_position = 0
                fd = open(file, "rb")
                fd.seek(rest)
                producer = BreakingProducer(fd, self._current_type, opts.drop_data)
                self.push_dtp_data(producer, isproducer=True, file=fd, cmd="RETR")
                return file
            finally:
                self.announce = None

        def _matches(self, path):
            folder, pattern = os.path.split(path)
            names = sorted(n for n in os.listdir(folder) if fnmatch.fnmatchcase(n, pattern))
            return folder, names

        def ftp_LIST(self, path):
            if not any(c in os.path.basename(path) for c in "*?["):
                return FTPHandler.ftp_LIST(self, path)
            try:
                folder, names = self._matches(path)
            except OSError as err:
                self.respond("550 %s." % err.strerror)
                return
            lines = b"".join(self.fs.format_list(folder, names))
            self.push_dtp_data(lines, cmd="LIST")
            return path

        def ftp_NLST(self, path):
            names = []
            if any(c in os.path.basename(path) for c in "*?["):
                try:
                    names = self._matches(path)[1]
                except OSError as err:
                    self.respond("550 %s." % err.strerror)
                    return
            elif os.path.isdir(path):
                names = sorted(os.listdir(path))
            elif os.path.exists(path):
                names = [os.path.basename(path)]
            else:
                self.respond("550 No such file or directory.")
                return
            names += opts.nlst_extra
            data = "".join(n + "\r\n" for n in names).encode("utf8")
            self.push_dtp_data(data, cmd="NLST")
            return path

    return Handler


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--root", required=True)
    p.add_argument("--user", default="trace")
    p.add_argument("--password", default="secret")
    p.add_argument("--no-rest", action="store_true")
    p.add_argument("--account", choices=["user", "pass"])
    p.add_argument("--drop-after", type=int)
    p.add_argument("--drop-data", type=int)
    p.add_argument("--stall")
    p.add_argument("--slow-greeting", action="store_true")
    p.add_argument("--garbage-greeting", action="store_true")
    p.add_argument("--nlst-extra", default="")
    p.add_argument("--drip")
    p.add_argument("--stall-data", type=int)
    p.add_argument("--announce")
    p.add_argument("--size-reply")
    p.add_argument("--log")
    opts = p.parse_args()
    opts.nlst_extra = [x for x in opts.nlst_extra.split(",") if x]

    logging.basicConfig(level=logging.CRITICAL)
    authorizer = DummyAuthorizer()
    authorizer.add_user(opts.user, opts.password, opts.root, perm="elr")
    handler = make_handler(opts)
    handler.authorizer = authorizer
    if opts.drip:
        chunk, ms = (int(x) for x in opts.drip.split(","))
        handler.dtp_handler = type("Dripping", (DrippingDTPHandler,), {"chunk": chunk, "interval": ms / 1000.0})
    elif opts.stall_data is not None:
        handler.dtp_handler = type("StallingDTP", (StallingDTPHandler,), {"limit": opts.stall_data})
    handler.permit_foreign_addresses = False
    server = FTPServer(("127.0.0.1", 0), handler)
    print(server.socket.getsockname()[1], flush=True)

    # The test that started us is gone when stdin closes.
    def watch_stdin():
        sys.stdin.buffer.read()
        os._exit(0)

    threading.Thread(target=watch_stdin, daemon=True).start()
    server.serve_forever(handle_exit=True)


if __name__ == "__main__":
    main()
