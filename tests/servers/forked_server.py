"""What the tests' runs of independent FTP servers (ProFTPD, vsftpd) share: a server in the
foreground on 127.0.0.1 that forks one process per session and logs each command it
receives. watch() keeps, in the server's folder, the files every test server writes: its port
once it listens, the transcript (one command line each) and the number of open sessions.

The session count is taken every TICK seconds and numbered, "N T": a reader that wants the
sessions of now waits for a count two numbers later than the one it first read (the one after
that may have begun before it looked)."""

import json
import os
import signal
import socket
import subprocess
import sys
import time
import warnings

TICK = 0.02


def write_file(path, text):
    tmp = path + ".tmp"
    with open(tmp, "w") as f:
        f.write(text)
    os.replace(tmp, path)


def password_hash(password):
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", DeprecationWarning)
        import crypt
    return crypt.crypt(password, crypt.mksalt(crypt.METHOD_SHA512))


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def listening(port):
    with socket.socket() as s:
        s.settimeout(1)
        return s.connect_ex(("127.0.0.1", port)) == 0


def children(pid):
    """The process ids whose parent is pid: the master's session processes."""
    found = []
    for name in os.listdir("/proc"):
        if not name.isdigit():
            continue
        try:
            with open(f"/proc/{name}/stat") as st:
                fields = st.read().rsplit(")", 1)[1].split()
        except OSError:
            continue
        if int(fields[1]) == pid:
            found.append(int(name))
    return found


def watch(name, command, folder, port, log, transcript_lines, failure_log):
    """Runs command (the master process of the server called name) until SIGTERM or SIGINT, keeping <folder>'s
    port, transcript and sessions files. log: the command log the server writes;
    transcript_lines(raw bytes) -> the command lines. On an unasked end, exits with the last
    lines of failure_log."""
    open(log, "wb").close()  # a log left by an earlier run in the folder is not this one's
    master = subprocess.Popen(command, stdin=subprocess.DEVNULL)
    stopping = []
    signal.signal(signal.SIGTERM, lambda *_: stopping.append(1))
    signal.signal(signal.SIGINT, lambda *_: stopping.append(1))
    transcript = os.path.join(folder, "transcript")
    sessions = os.path.join(folder, "sessions")
    announced = False
    last = None
    tick = 0
    try:
        while not stopping and master.poll() is None:
            # Sessions are counted before the log is read: when none is open, every command
            # of the ended ones is already in the log, so a reader that waits for zero
            # sessions sees them all.
            open_now = len(children(master.pid))
            with open(log, "rb") as f:
                raw = f.read()
            if raw != last:
                tmp = transcript + ".tmp"
                with open(tmp, "wb") as f:
                    f.write(b"".join(l + b"\n" for l in transcript_lines(raw)))
                os.replace(tmp, transcript)
                last = raw
            tick += 1
            write_file(sessions, "%d %d" % (open_now, tick))
            if not announced and listening(port):
                write_file(os.path.join(folder, "port"), str(port))
                announced = True
            time.sleep(TICK)
    finally:
        left = children(master.pid)
        if master.poll() is None:
            master.terminate()
            try:
                master.wait(timeout=5)
            except subprocess.TimeoutExpired:
                master.kill()
                master.wait()
        # A session still there after its master is ended by its id.
        for pid in left:
            try:
                os.kill(pid, signal.SIGKILL)
            except OSError:
                pass
    if master.returncode and not stopping:
        try:
            with open(failure_log, errors="replace") as f:
                lines = f.read().strip().splitlines()[-3:]
        except OSError:
            lines = ["exit status %d" % master.returncode]
        sys.exit("%s ended: %s" % (name, " | ".join(lines)))


def run_script(doc, unavailable, serve):
    """The command line of a server script: "--available [--tls]" (exit 0 when the server can
    run here, over TLS with --tls, else print why and exit 1) or CONFIG.json: serve(config,
    port), on the configuration's "port" or a free one. unavailable(tls) gives the reason,
    or None."""
    if sys.argv[1:2] == ["--available"] and sys.argv[2:] in ([], ["--tls"]):
        why = unavailable(sys.argv[2:] == ["--tls"])
        if why:
            print(why)
            return 1
        return 0
    if len(sys.argv) != 2:
        print(doc, file=sys.stderr)
        return 2
    with open(sys.argv[1]) as f:
        config = json.load(f)
    why = unavailable(bool(config.get("tls")))
    if why:
        sys.exit(why)
    serve(config, int(config.get("port") or free_port()))
    return 0
