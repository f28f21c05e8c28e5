#!/usr/bin/python3
"""An FTP over TLS server that misbehaves as an attacker would, for the tests: Python's ssl
(TLS 1.2, as wine's Schannel speaks it) on 127.0.0.1, one thread per connection.

    tls_attack_server.py CONFIG.json

The configuration is the one ftp_server.py takes ({"dir", "root", "user", "password", "tls":
{"cert", "key"}}) plus "attack": {"name": ..., and what the attack takes}. Like the other test
servers it writes its port to <dir>/port once it listens, every command line it receives to
<dir>/transcript and the number of open control connections to <dir>/sessions.

Without an attack (or with one that does not touch a step) it is a plain-dealing server of
FTP over TLS: AUTH TLS, PBSZ, PROT P, USER and PASS, FEAT (SIZE), TYPE, SYST, CWD, SIZE,
PASV, RETR and LIST (the root's files as "ls -l" lines), QUIT; every data connection
protected and ended with the closing alert. The attacks:

  "cut"               the data connection of "verb" (RETR or LIST) carries the first
                      "bytes" bytes as whole TLS records, then ends with a plain TCP close,
                      without the closing alert, as someone on the path could cut it; the
                      control connection still says 226.
  "trickle_control"   the control connection's handshake: every byte the server sends in it
                      goes out alone, "ms" milliseconds after the one before.
  "trickle_data"      the same on each data connection's handshake.
  "client_certificate" the server asks for a client certificate in each handshake and goes
                      on without one; otherwise plain-dealing.
  "pasv_elsewhere"    the PASV reply names "address" (in 127.0.0.0/8) while the server waits
                      for the data connection on 127.0.0.1, its control address.
  "plain_after_auth"  after 234 the server answers the client's first handshake message with
                      the bytes of "text" in the clear (a text whose characters are bytes 0
                      to 255), and keeps the connection open without another word.
  "renegotiate"       each data connection: the first "bytes" bytes of the data, then a
                      renegotiation the server starts (its HelloRequest; pyOpenSSL, since
                      Python's ssl starts none), then silence.
"""

import json
import os
import socket
import ssl
import stat
import sys
import threading
import time

from forked_server import write_file


class State:
    def __init__(self, config):
        self.config = config
        self.dir = config["dir"]
        self.root = config["root"]
        self.attack = config.get("attack") or {}
        self.name = self.attack.get("name", "")
        self.lock = threading.Lock()
        self.sessions = 0
        self.transcript = open(os.path.join(self.dir, "transcript"), "ab", buffering=0)
        self.context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        self.context.maximum_version = ssl.TLSVersion.TLSv1_2
        self.context.load_cert_chain(config["tls"]["cert"], config["tls"]["key"])
        if self.name == "client_certificate":
            # Asked for, never demanded: a client without one goes on.
            self.context.verify_mode = ssl.CERT_OPTIONAL
            self.context.load_verify_locations(config["tls"]["cert"])
        self.count(0)

    def count(self, change):
        with self.lock:
            self.sessions += change
            write_file(os.path.join(self.dir, "sessions"), str(self.sessions))

    def record(self, raw):
        with self.lock:
            self.transcript.write(raw + b"\n")


STATE = None


class Tls:
    """A server-side TLS connection over a socket through memory buffers, so that every byte
    on the wire is the server's choice: how the handshake goes out, where the data stops."""

    def __init__(self, sock, trickle_ms=0):
        self.sock = sock
        self.incoming = ssl.MemoryBIO()
        self.outgoing = ssl.MemoryBIO()
        self.tls = STATE.context.wrap_bio(self.incoming, self.outgoing, server_side=True)
        self.trickle_ms = trickle_ms

    def flush(self, trickle=False):
        data = self.outgoing.read()
        if trickle and self.trickle_ms:
            for b in data:
                self.sock.sendall(bytes([b]))
                time.sleep(self.trickle_ms / 1000.0)
        elif data:
            self.sock.sendall(data)

    def fill(self):
        data = self.sock.recv(65536)
        if not data:
            raise EOFError("the client closed the connection")
        self.incoming.write(data)

    def handshake(self):
        while True:
            try:
                self.tls.do_handshake()
                self.flush(trickle=True)
                return
            except ssl.SSLWantReadError:
                self.flush(trickle=True)
                self.fill()

    def recv(self):
        """Plain bytes; b"" once the client has sent its closing alert or closed."""
        while True:
            try:
                return self.tls.read(65536)
            except ssl.SSLWantReadError:
                self.flush()
                try:
                    self.fill()
                except EOFError:
                    return b""
            except (ssl.SSLZeroReturnError, ssl.SSLEOFError):
                return b""

    def send(self, data):
        # Written in pieces of at most one record, so that each is one whole record.
        for at in range(0, len(data), 16384):
            self.tls.write(data[at:at + 16384])
        self.flush()

    def close_notify(self):
        try:
            self.tls.unwrap()
        except (ssl.SSLWantReadError, ssl.SSLError):
            pass
        try:
            self.flush()
        except OSError:
            pass


class Renegotiating:
    """A data connection whose server starts a renegotiation after some data (pyOpenSSL)."""

    def __init__(self, sock):
        from OpenSSL import SSL
        self.SSL = SSL
        self.sock = sock
        context = SSL.Context(SSL.TLS_SERVER_METHOD)
        context.set_max_proto_version(SSL.TLS1_2_VERSION)
        context.use_certificate_file(STATE.config["tls"]["cert"])
        context.use_privatekey_file(STATE.config["tls"]["key"])
        self.tls = SSL.Connection(context, None)
        self.tls.set_accept_state()

    def flush(self):
        while True:
            try:
                data = self.tls.bio_read(65536)
            except self.SSL.WantReadError:
                return
            self.sock.sendall(data)

    def handshake(self):
        while True:
            try:
                self.tls.do_handshake()
                self.flush()
                return
            except self.SSL.WantReadError:
                self.flush()
                data = self.sock.recv(65536)
                if not data:
                    raise EOFError("the client closed the connection")
                self.tls.bio_write(data)

    def send(self, data):
        self.tls.sendall(data)
        self.flush()
        self.tls.renegotiate()
        try:
            self.tls.do_handshake()
        except self.SSL.WantReadError:
            pass
        self.flush()

    def close_notify(self):
        pass


def listing():
    """The root's files as "ls -l" lines, in name order."""
    lines = []
    for name in sorted(os.listdir(STATE.root)):
        st = os.stat(os.path.join(STATE.root, name))
        kind = "d" if stat.S_ISDIR(st.st_mode) else "-"
        lines.append("%srw-r--r--   1 owner    group %10d Jan 01 12:00 %s\r\n" %
                     (kind, st.st_size, name))
    return "".join(lines).encode("utf-8")


class Session:
    def __init__(self, sock):
        self.sock = sock
        self.tls = None
        self.buffer = b""
        self.passive = None
        self.logged_in = False

    # ---- the control connection ----

    def reply(self, line):
        data = (line + "\r\n").encode("utf-8")
        if self.tls:
            self.tls.send(data)
        else:
            self.sock.sendall(data)

    def read_line(self):
        while b"\n" not in self.buffer:
            data = self.tls.recv() if self.tls else self.sock.recv(65536)
            if not data:
                return None
            self.buffer += data
        line, _, self.buffer = self.buffer.partition(b"\n")
        return line.rstrip(b"\r")

    def run(self):
        self.reply("220 korekta TLS attack server ready.")
        while True:
            raw = self.read_line()
            if raw is None:
                return
            STATE.record(raw)
            verb, _, arg = raw.decode("utf-8", "replace").partition(" ")
            handler = getattr(self, "cmd_" + verb.upper(), None)
            if handler is None:
                self.reply("502 Command not implemented.")
            elif handler(arg) is False:
                return

    # ---- commands ----

    def cmd_HOST(self, arg):
        self.reply("220 Host accepted.")

    def cmd_AUTH(self, arg):
        if arg.upper() != "TLS":
            self.reply("504 AUTH TLS only.")
            return
        self.reply("234 AUTH TLS successful.")
        if STATE.name == "plain_after_auth":
            self.sock.recv(65536)  # the client's first handshake message
            self.sock.sendall(STATE.attack.get("text", "").encode("latin-1"))
            # Silence until the client gives up.
            while self.sock.recv(65536):
                pass
            return False
        self.tls = Tls(self.sock, STATE.attack.get("ms", 0)
                       if STATE.name == "trickle_control" else 0)
        self.tls.handshake()

    def cmd_PBSZ(self, arg):
        self.reply("200 PBSZ=0")

    def cmd_PROT(self, arg):
        self.reply("200 Protection set to Private." if arg.upper() == "P" else "536 P only.")

    def cmd_USER(self, arg):
        self.user = arg
        self.reply("331 Password required.")

    def cmd_PASS(self, arg):
        self.logged_in = self.tls is not None and self.user == STATE.config["user"] and \
            arg == STATE.config["password"]
        self.reply("230 Logged in." if self.logged_in else "530 Login incorrect.")

    def cmd_FEAT(self, arg):
        self.reply("211-Features:\r\n SIZE\r\n211 End")

    def cmd_TYPE(self, arg):
        self.reply("200 Type set.")

    def cmd_SYST(self, arg):
        self.reply("215 UNIX Type: L8")

    def cmd_CWD(self, arg):
        self.reply("250 Directory changed.")

    def cmd_SIZE(self, arg):
        path = self.path(arg)
        if path and os.path.isfile(path):
            self.reply("213 %d" % os.path.getsize(path))
        else:
            self.reply("550 No such file.")

    def cmd_PASV(self, arg):
        if self.passive:
            self.passive.close()
        self.passive = socket.socket()
        self.passive.bind(("127.0.0.1", 0))
        self.passive.listen(1)
        port = self.passive.getsockname()[1]
        address = "127.0.0.1"
        if STATE.name == "pasv_elsewhere":
            address = STATE.attack["address"]
            if not address.startswith("127."):
                raise SystemExit("the attack server names only addresses in 127.0.0.0/8")
        self.reply("227 Entering Passive Mode (%s,%d,%d)." %
                   (address.replace(".", ","), port >> 8, port & 0xFF))

    def cmd_RETR(self, arg):
        path = self.path(arg)
        if not path or not os.path.isfile(path):
            self.reply("550 No such file.")
            return
        with open(path, "rb") as f:
            self.transfer("RETR", f.read())

    def cmd_LIST(self, arg):
        self.transfer("LIST", listing())

    def cmd_QUIT(self, arg):
        self.reply("221 Goodbye.")
        if self.tls:
            self.tls.close_notify()
        return False

    # ---- the data connection ----

    def path(self, arg):
        name = arg.lstrip("/")
        if not name or "/" in name or name in (".", ".."):
            return None
        return os.path.join(STATE.root, name)

    def transfer(self, verb, data):
        if not self.passive:
            self.reply("425 Use PASV first.")
            return
        self.reply("150 Opening data connection.")
        listener, self.passive = self.passive, None
        listener.settimeout(10)
        try:
            conn, _ = listener.accept()
        except OSError:
            self.reply("425 No data connection.")
            return
        finally:
            listener.close()
        try:
            if STATE.name == "renegotiate":
                channel = Renegotiating(conn)
            else:
                channel = Tls(conn, STATE.attack.get("ms", 0)
                              if STATE.name == "trickle_data" else 0)
            channel.handshake()
            cut = STATE.name == "cut" and STATE.attack.get("verb") == verb
            if cut or STATE.name == "renegotiate":
                channel.send(data[:int(STATE.attack["bytes"])])
            else:
                channel.send(data)
                channel.close_notify()
            if not cut:
                # The client answers the closing alert with its own and closes, or gives up
                # on a renegotiation and closes.
                conn.settimeout(30)
                try:
                    while conn.recv(65536):
                        pass
                except OSError:
                    pass
        except Exception:
            conn.close()
            self.reply("426 Data connection failed.")
            return
        # A cut ends here with a plain close, without the closing alert.
        conn.close()
        self.reply("226 Transfer complete.")


def serve_one(sock):
    STATE.count(+1)
    try:
        Session(sock).run()
    except (OSError, EOFError, ssl.SSLError):
        pass
    finally:
        try:
            sock.close()
        finally:
            STATE.count(-1)


def main():
    global STATE
    with open(sys.argv[1]) as f:
        STATE = State(json.load(f))
    server = socket.socket()
    server.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    server.bind(("127.0.0.1", 0))
    server.listen(16)
    write_file(os.path.join(STATE.dir, "port"), str(server.getsockname()[1]))
    while True:
        sock, _ = server.accept()
        threading.Thread(target=serve_one, args=(sock,), daemon=True).start()


if __name__ == "__main__":
    main()
