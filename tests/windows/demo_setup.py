"""The demo's world on disk and on the loopback: the update server's tree, a demo
installation whose program is due for update, the FTP servers that serve the tree (the
tests' own pyftpdlib server and ProFTPD) as child processes stopped by their process ids,
and what the run left: the installation's files against their record, the server's
transcript, and the report of what changed.

    WORK/server/Upgrade/Tavrin/firmy.txt    the firm list, one firm folder a line (CR LF)
    WORK/server/Upgrade/Tavrin/FIRM/Tavrin.exe    each firm's build of the demo program
    WORK/install/Tavrin/Tavrin.exe, UpdateQV.exe  the installation, dated 2020-01-10
    WORK/before.json                        the installation's and the builds' facts
    WORK/ftp/transcript                     every command the server received, a line each
"""

import datetime
import hashlib
import json
import os
import re
import shutil
import socket
import subprocess
import time

from xscreen import stop_process

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.normpath(os.path.join(HERE, "..", ".."))
PYTHON = "/usr/bin/python3"

USER = "korekta"
PASSWORD = "Tavrin-Demo7"
PROGRAM = "Tavrin.exe"
UPDATER = "UpdateQV.exe"
BACKUP = "Tavrin.esa"
OLD_DATE = "2020-01-10 10:00:00"
# Firm folder names on the server and the update server each firm's build asks.
FIRMS = [
    ("KOWALSKI", "aktualizacje.kowalski.example"),
    ("NOWAK", "serwis.nowak.example"),
    ("WISNIEWSKI", "update.wisniewski.example"),
]
DEMO_FIRM = "NOWAK"
# With signed builds, a firm whose build on the server was changed after it was signed.
CHANGED_FIRM = ("PODMIENIONA", "obcy.serwer.example")
SIGNING = os.path.join(ROOT, "tests", "signing", "signing.py")
SIGNING_KEY = "vendor"  # the key's name in the signing folder: vendor-key.pem, vendor-cert.pem
FIRM_LIST = "//Upgrade/Tavrin/firmy.txt"


class StepFailed(Exception):
    """A step of the demo or of a driven scenario did not do what it must; the text says
    what was seen."""


# ---------------------------------------------------------------- the files


def compiler():
    for cc in ("x86_64-w64-mingw32-gcc-posix", "x86_64-w64-mingw32-gcc"):
        if shutil.which(cc):
            return cc
    raise SystemExit("no MinGW-w64 C compiler (x86_64-w64-mingw32-gcc) found")


def build_program(source, out, defines=()):
    cmd = [compiler(), "-O2", "-s", "-Wall", "-Wextra", "-Werror", "-o", out, source]
    cmd += ["-D%s=\"%s\"" % kv for kv in defines]
    subprocess.run(cmd, check=True)


def set_date(path, text):
    stamp = datetime.datetime.strptime(text, "%Y-%m-%d %H:%M:%S").timestamp()
    os.utime(path, (stamp, stamp))


def file_facts(path):
    with open(path, "rb") as f:
        data = f.read()
    return {"sha256": hashlib.sha256(data).hexdigest(), "size": len(data),
            "mtime": os.stat(path).st_mtime, "marker": marker(data)}


def marker(data):
    m = re.search(rb"TAVRIN-DEMO [ -~]*", data)
    return m.group(0).decode("ascii") if m else None


def tree_facts(folder):
    """Every file below folder: relative path -> its bytes' hash and its date."""
    facts = {}
    for base, _, names in os.walk(folder):
        for name in names:
            path = os.path.join(base, name)
            f = file_facts(path)
            facts[os.path.relpath(path, folder)] = (f["sha256"], f["mtime"])
    return facts


def paths(work):
    return {
        "server": os.path.join(work, "server"),
        "product": os.path.join(work, "server", "Upgrade", "Tavrin"),
        "install": os.path.join(work, "install", "Tavrin"),
        "program": os.path.join(work, "install", "Tavrin", PROGRAM),
        "backup": os.path.join(work, "install", "Tavrin", BACKUP),
        "updater": os.path.join(work, "install", "Tavrin", UPDATER),
        "before": os.path.join(work, "before.json"),
        "ftp": os.path.join(work, "ftp"),
        "transcript": os.path.join(work, "ftp", "transcript"),
    }


def windows_path(path):
    return "Z:" + os.path.abspath(path).replace("/", "\\")


def signing_key(folder):
    """The vendor's signing key in folder (made when missing); returns its pin."""
    done = subprocess.run([PYTHON, SIGNING, "key", folder, SIGNING_KEY], check=True,
                          capture_output=True, text=True)
    return done.stdout.strip()


def sign_program(folder, path):
    """Signs path in place with the vendor's key in folder."""
    subprocess.run([PYTHON, SIGNING, "sign", folder, SIGNING_KEY, path, path + ".signed"],
                   check=True)
    os.replace(path + ".signed", path)


def change_one_byte(path):
    """One byte of the DOS stub's text changed: still a program, no longer what was signed."""
    with open(path, "rb") as f:
        data = bytearray(f.read())
    at = data.find(b"This program cannot")
    data[at] ^= 0x20
    with open(path, "wb") as f:
        f.write(data)


def prepare(work, firms, signing=None):
    """The server's tree and the installation. With signing (the folder of the vendor's key)
    every firm's build is signed, and CHANGED_FIRM is added to the firms with its build
    changed after signing."""
    p = paths(work)
    if signing:
        firms = list(firms) + [CHANGED_FIRM]
    for key in ("server", "ftp"):
        shutil.rmtree(p[key], ignore_errors=True)
    shutil.rmtree(os.path.join(work, "install"), ignore_errors=True)
    for key in ("product", "install", "ftp"):
        os.makedirs(p[key])
    source = os.path.join(ROOT, "demo", "Tavrin.c")
    # The firm list: one firm folder per line, CR LF, as the vendor's server keeps it.
    with open(os.path.join(p["product"], "firmy.txt"), "wb") as f:
        f.write(b"".join(name.encode("cp1250") + b"\r\n" for name, _ in firms))
    for name, server in firms:
        folder = os.path.join(p["product"], name)
        os.makedirs(folder)
        build = os.path.join(folder, PROGRAM)
        build_program(source, build, [("TAVRIN_FIRM", name), ("TAVRIN_SERVER", server)])
        if signing:
            sign_program(signing, build)
            if (name, server) == CHANGED_FIRM:
                change_one_byte(build)
    build_program(source, p["program"])
    build_program(os.path.join(ROOT, "demo", "UpdateQV.c"), p["updater"])
    set_date(p["program"], OLD_DATE)
    set_date(p["updater"], OLD_DATE)
    with open(p["before"], "w") as f:
        json.dump({"program": file_facts(p["program"]),
                   "firms": {name: file_facts(os.path.join(p["product"], name, PROGRAM))
                             for name, _ in firms}}, f, indent=1)
    return p


def firm_names(p):
    """The firms of the server's firm list, in its order."""
    with open(os.path.join(p["product"], "firmy.txt"), "rb") as f:
        return f.read().decode("cp1250").split("\r\n")[:-1]


def program_size(p, firm):
    """The size of the firm's build on the server."""
    return os.path.getsize(os.path.join(p["product"], firm, PROGRAM))


# ---------------------------------------------------------------- the servers


def port_in_use(port):
    with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as s:
        s.settimeout(1)
        return s.connect_ex(("127.0.0.1", port)) == 0


class Server:
    """The demo server as a child process, stopped by its process id. It writes "PORT" to
    DIR/ftp/port once it listens and every command it receives to DIR/ftp/transcript.
    A server of another kind overrides available() and command() and keeps those files."""

    name = "the demo FTP server"
    output = "log"  # in DIR/ftp: what the server process prints

    def __init__(self, work, port, silent_data=None, rate=0):
        self.p = paths(work)
        self.port = port
        self.silent_data = silent_data
        self.rate = rate  # bytes a second of a data connection (0: as fast as it goes)
        self.proc = None

    @staticmethod
    def available():
        """None when the server can run here; otherwise why not."""
        return None

    def command(self):
        cmd = [PYTHON, os.path.join(HERE, "demo_ftp_server.py"), "--root", self.p["server"],
               "--port", str(self.port), "--user", USER, "--password", PASSWORD,
               "--dir", self.p["ftp"]]
        if self.silent_data:
            cmd += ["--silent-data", self.silent_data]
        if self.rate:
            cmd += ["--rate", str(self.rate)]
        return cmd

    def start(self):
        if port_in_use(self.port):
            raise StepFailed(f"port {self.port} on 127.0.0.1 is already in use: the "
                             "korekta.exe driven is built for it, so nothing else may listen "
                             "there")
        ftp = self.p["ftp"]
        os.makedirs(ftp, exist_ok=True)
        for name in ("port", "transcript", "sessions"):
            if os.path.exists(os.path.join(ftp, name)):
                os.remove(os.path.join(ftp, name))
        out = open(os.path.join(ftp, self.output), "wb")
        self.proc = subprocess.Popen(self.command(), stdin=subprocess.DEVNULL, stdout=out,
                                     stderr=out)
        out.close()
        deadline = time.time() + 15
        while not os.path.exists(os.path.join(ftp, "port")):
            if self.proc.poll() is not None or time.time() > deadline:
                self.stop()
                with open(os.path.join(ftp, self.output), errors="replace") as f:
                    raise StepFailed(f"{self.name} did not start: " + f.read()[-300:])
            time.sleep(0.05)
        return self

    def stop(self):
        stop_process(self.proc, grace=5)
        self.proc = None

    def __enter__(self):
        return self.start()

    def __exit__(self, *exc):
        self.stop()


class ProftpdServer(Server):
    """ProFTPD, a server independent of the tests' own, serving the same tree read-only to
    the same user on the fixed port (tests/servers/proftpd_server.py: a configuration and a
    user file of its own under DIR/ftp, 127.0.0.1 only, the same port and transcript files)."""

    SCRIPT = os.path.join(ROOT, "tests", "servers", "proftpd_server.py")
    name = "proftpd"
    output = "out"  # ProFTPD's own log is DIR/ftp/log

    @classmethod
    def available(cls):
        done = subprocess.run([PYTHON, cls.SCRIPT, "--available"], stdin=subprocess.DEVNULL,
                              capture_output=True, text=True)
        return None if done.returncode == 0 else (done.stdout.strip() or "proftpd cannot run")

    def config(self):
        return {"dir": os.path.abspath(self.p["ftp"]), "root": os.path.abspath(self.p["server"]),
                "user": USER, "password": PASSWORD, "port": self.port, "read_only": True}

    def command(self):
        config = os.path.join(self.p["ftp"], "config.json")
        with open(config, "w") as f:
            json.dump(self.config(), f)
        return [PYTHON, self.SCRIPT, config]


class VsftpdServer(ProftpdServer):
    """vsftpd over TLS (tests/servers/vsftpd_server.py), TLS demanded for the login and the
    data, serving the same tree read-only with the certificate and key in tls_dir (cert.pem,
    key.pem), whose pin the korekta.exe driven has built in."""

    SCRIPT = os.path.join(ROOT, "tests", "servers", "vsftpd_server.py")
    name = "vsftpd"

    def __init__(self, work, port, tls_dir=None):
        super().__init__(work, port)
        if not tls_dir:
            raise StepFailed("vsftpd needs --tls-dir: the certificate korekta.exe is pinned to")
        self.tls_dir = os.path.abspath(tls_dir)

    def config(self):
        c = super().config()
        c["tls"] = {name: os.path.join(self.tls_dir, name + ".pem") for name in ("cert", "key")}
        return c


SERVERS = {"pyftpdlib": Server, "proftpd": ProftpdServer, "vsftpd": VsftpdServer}


# ---------------------------------------------------------------- what the run left


def transcript_lines(p):
    """The commands the server received, a line each."""
    with open(p["transcript"], "rb") as f:
        return f.read().decode("utf-8", "replace").splitlines()


def check_files(p, firm):
    """The correction's result on disk; returns the list of faults."""
    with open(p["before"]) as f:
        before = json.load(f)
    old, new = before["program"], before["firms"][firm]
    faults = []
    if not os.path.exists(p["program"]):
        return [f"{p['program']} is gone"]
    now = file_facts(p["program"])
    if now["sha256"] != new["sha256"]:
        faults.append(f"{PROGRAM} is not the build for {firm} (it holds {now['marker']!r})")
    if not os.path.exists(p["backup"]):
        faults.append(f"no backup {BACKUP}")
    else:
        backup = file_facts(p["backup"])
        if backup["sha256"] != old["sha256"]:
            faults.append(f"{BACKUP} does not hold the old program's bytes")
        if abs(backup["mtime"] - old["mtime"]) > 2:
            faults.append(f"{BACKUP} lost the old program's date")
    if os.path.exists(p["updater"]):
        faults.append(f"{UPDATER} is still there")
    left = [n for n in os.listdir(p["install"]) if n not in (PROGRAM, BACKUP)]
    if left:
        faults.append(f"unexpected files in the installation: {left}")
    return faults


def fetch_sequence(lines, remote):
    """The commands of one fetch of remote: SIZE, SIZE, PASV, RETR, then QUIT."""
    try:
        i = lines.index("SIZE " + remote)
    except ValueError:
        return None
    seq = [l.split(" ")[0] for l in lines[i:]]
    end = seq.index("QUIT") + 1 if "QUIT" in seq else len(seq)
    return seq[:end]


def check_transcript(p, firm, tls=False):
    lines = transcript_lines(p)
    faults = []
    # Over TLS no user name goes out before the session and its data connections are
    # protected.
    for i, line in enumerate(lines):
        if tls and line.startswith("USER ") and lines[max(i - 3, 0):i] != ["AUTH TLS", "PBSZ 0",
                                                                         "PROT P"]:
            faults.append(f"USER without AUTH TLS, PBSZ 0, PROT P just before it: {lines[:i + 1]}")
    for remote in (FIRM_LIST, f"//Upgrade/Tavrin/{firm}/{PROGRAM}"):
        seq = fetch_sequence(lines, remote)
        if seq != ["SIZE", "SIZE", "PASV", "RETR", "QUIT"]:
            faults.append(f"the fetch of {remote}: {seq}, expected SIZE, SIZE, PASV, RETR, QUIT")
    if sum(1 for l in lines if l.startswith("USER ")) != 2:
        faults.append("expected two sessions (firm list, program)")
    if any(l.split(" ")[0] in ("STOR", "DELE", "MKD", "RNFR") for l in lines):
        faults.append("the correction changed something on the server")
    return faults


def temp_copies(name):
    """The files of that name in the TEMP folders of the wine prefix in use."""
    prefix = os.environ.get("WINEPREFIX") or os.path.expanduser("~/.wine")
    users = os.path.join(prefix, "drive_c", "users")
    found = []
    for user in (os.listdir(users) if os.path.isdir(users) else []):
        for temp in (("AppData", "Local", "Temp"), ("Temp",)):
            path = os.path.join(users, user, *temp, name)
            if os.path.exists(path):
                found.append(path)
    return found


def when(mtime):
    return datetime.datetime.fromtimestamp(mtime).strftime("%Y-%m-%d %H:%M:%S")


def report(work):
    p = paths(work)
    with open(p["before"]) as f:
        before = json.load(f)
    old = before["program"]
    firm_of = {v["sha256"]: k for k, v in before["firms"].items()}
    print(f"What changed in {p['install']}:")
    if os.path.exists(p["backup"]):
        b = file_facts(p["backup"])
        same = "the old program's bytes" if b["sha256"] == old["sha256"] else "OTHER bytes"
        print(f"  {BACKUP:13} new: the backup, {b['size']} bytes dated {when(b['mtime'])}, "
              f"{same}")
    else:
        print(f"  {BACKUP:13} (no backup)")
    if os.path.exists(p["program"]):
        n = file_facts(p["program"])
        if n["sha256"] == old["sha256"]:
            print(f"  {PROGRAM:13} unchanged, dated {when(n['mtime'])}")
        else:
            firm = firm_of.get(n["sha256"], "an unknown build")
            print(f"  {PROGRAM:13} replaced: {old['size']} -> {n['size']} bytes, dated "
                  f"{when(old['mtime'])} -> {when(n['mtime'])}, now the build for {firm}")
            print(f"  {'':13} its marker: {old['marker']}")
            print(f"  {'':13}        ->  {n['marker']}")
    else:
        print(f"  {PROGRAM:13} GONE")
    print(f"  {UPDATER:13} " + ("still there" if os.path.exists(p["updater"]) else "deleted"))
    if os.path.exists(p["transcript"]):
        lines = transcript_lines(p)
        print("The server's transcript (" + p["transcript"] + "):")
        print("  " + " | ".join("PASS ***" if l.startswith("PASS ") else l for l in lines))
    return 0
