#!/usr/bin/python3
"""One vsftpd server for the tests, speaking FTP over TLS: a server independent of the tests'
own, that offers no MLSD (its listings are LIST's "ls -l" lines) and demands TLS before the
login and on every data connection.

    vsftpd_server.py CONFIG.json        run until SIGTERM or SIGINT
    vsftpd_server.py --available        exit 0 when vsftpd can run here, else say why

The configuration is the one ftp_server.py takes ({"dir", "root", "user", "password",
"tls": {"cert", "key"}}), plus an optional "port" (default: a free one), "read_only" and
"allow_plain" (default false: plain sessions are refused; the FTP benchmark compares both on
one server) and "require_ssl_reuse" (default false: wine's Schannel makes a full handshake on each data
connection, which vsftpd refuses when it demands that the control connection's session be
resumed). It writes the same port, transcript ("PASS (hidden)") and sessions files as
proftpd_server.py.

vsftpd is Debian's package file unpacked into the cache folder, not installed (the package
conflicts with proftpd-core): tools/lib.sh korekta_fetch_vsftpd. It logs in local users
through PAM and the system's user files. So that no system file is read or changed, it runs
in a mount namespace of its own in which /etc/passwd (the system's entries and the test
user), /etc/shadow (the test user's password hash alone) and /etc/pam.d (one service:
pam_unix for the password) are files of the server's folder. The test user is uid 0, as
with ProFTPD, so the tests' own files in the root can be overwritten; each session is
changed into the root (chroot). vsftpd listens on 127.0.0.1 only and its passive ports are
the system's free ones.
"""

import os
import shutil
import sys

from forked_server import password_hash, run_script, watch, write_file

PAM_SERVICE = "korekta-vsftpd"


def binary():
    cache = os.environ.get("KOREKTA_CACHE_DIR") or os.path.join(
        os.environ.get("XDG_CACHE_HOME") or os.path.expanduser("~/.cache"), "korekta")
    return os.path.join(cache, "vsftpd", "root", "usr", "sbin", "vsftpd")


def maps_uid(uid):
    """Whether this user namespace gives uid an identity (vsftpd turns its sessions' untrusted
    side into nobody)."""
    try:
        with open("/proc/self/uid_map") as f:
            for line in f:
                inside, _, count = (int(x) for x in line.split())
                if inside <= uid < inside + count:
                    return True
    except OSError:
        return True
    return False


def unavailable(tls=True):
    """Why vsftpd cannot run here (it always speaks TLS), or None."""
    if not os.access(binary(), os.X_OK):
        return ("vsftpd is not unpacked at %s (tools/lib.sh korekta_fetch_vsftpd, which "
                "tools/test runs)" % binary())
    if os.geteuid() != 0:
        return ("vsftpd changes each session into the served folder (chroot) and runs in a "
                "mount namespace of its own, which needs root")
    if not shutil.which("unshare"):
        return "unshare is not installed (Debian package util-linux)"
    if not maps_uid(65534):
        return "this user namespace maps no uid 65534 (nobody), which vsftpd's sessions take"
    return None


def configure(config, port):
    d = config["dir"]
    f = {name: os.path.join(d, name) for name in
         ("vsftpd.conf", "passwd", "shadow", "pam.d", "empty", "log")}
    with open("/etc/passwd") as system:
        users = [l for l in system.read().splitlines() if not l.startswith(config["user"] + ":")]
    users.append("%s:x:0:0::%s:/bin/false" % (config["user"], os.path.abspath(config["root"])))
    write_file(f["passwd"], "\n".join(users) + "\n")
    write_file(f["shadow"], "%s:%s:19000:0:99999:7:::\n" %
               (config["user"], password_hash(config["password"])))
    os.chmod(f["shadow"], 0o600)
    os.mkdir(f["pam.d"])
    write_file(os.path.join(f["pam.d"], PAM_SERVICE),
               "auth required pam_unix.so\naccount required pam_unix.so\n"
               "session required pam_permit.so\n")
    # The empty folder vsftpd changes its untrusted processes into: root's and not writable.
    os.mkdir(f["empty"], 0o755)
    tls = config["tls"]
    yes = lambda flag: "YES" if flag else "NO"
    write_file(f["vsftpd.conf"], f"""listen=YES
listen_ipv6=NO
listen_address=127.0.0.1
listen_port={port}
background=NO
anonymous_enable=NO
local_enable=YES
write_enable={yes(not config.get("read_only"))}
local_umask=022
chroot_local_user=YES
allow_writeable_chroot=YES
pam_service_name={PAM_SERVICE}
secure_chroot_dir={f["empty"]}
seccomp_sandbox=NO
ssl_enable=YES
rsa_cert_file={tls["cert"]}
rsa_private_key_file={tls["key"]}
ssl_ciphers=HIGH
force_local_logins_ssl={yes(not config.get("allow_plain"))}
force_local_data_ssl={yes(not config.get("allow_plain"))}
require_ssl_reuse={yes(config.get("require_ssl_reuse"))}
log_ftp_protocol=YES
xferlog_enable=YES
xferlog_std_format=NO
vsftpd_log_file={f["log"]}
""")
    return f


def transcript_lines(raw):
    """vsftpd's protocol log as the tests' transcript: each received command line, the
    password as "(hidden)" (vsftpd logs it as "<password>")."""
    lines = []
    marker = b'FTP command: Client "'
    for line in raw.split(b"\n"):
        at = line.find(marker)
        if at < 0:
            continue
        command = line[line.index(b'", "', at) + 4:]
        if command.endswith(b'"'):
            command = command[:-1]
        if command.upper().startswith(b"PASS "):
            command = b"PASS (hidden)"
        lines.append(command)
    return lines


def serve(config, port):
    files = configure(config, port)
    binds = " && ".join("mount --bind %s %s" % pair for pair in (
        (files["passwd"], "/etc/passwd"), (files["shadow"], "/etc/shadow"),
        (files["pam.d"], "/etc/pam.d")))
    # unshare and sh each replace themselves, so the master's id is vsftpd's own.
    command = ["unshare", "--mount", "--propagation", "private", "sh", "-c",
               binds + ' && exec "$0" "$1"', binary(), files["vsftpd.conf"]]
    watch("vsftpd", command, config["dir"], port, files["log"], transcript_lines, files["log"])


if __name__ == "__main__":
    sys.exit(run_script(__doc__, unavailable, serve))
