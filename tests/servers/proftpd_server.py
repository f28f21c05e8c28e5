#!/usr/bin/python3
"""One ProFTPD server for the tests: a server independent of the tests' own (pyftpdlib), so
the client is not tuned to one server.

    proftpd_server.py CONFIG.json        run until SIGTERM or SIGINT
    proftpd_server.py --available [--tls]  exit 0 when ProFTPD can run here (over TLS), else
                                         say why

The configuration is the one ftp_server.py takes ({"dir", "root", "user", "password"}), plus
an optional "port" (default: a free one), "read_only" and "tls" ({"cert", "key"}: FTP over
TLS through ProFTPD's mod_tls, Debian's proftpd-mod-crypto, demanded before the login and on
every data connection; a data connection need not resume the control connection's TLS
session, which wine's Schannel never does). Everything ProFTPD needs is
written under <dir>: its configuration, a user file of its own (no system account is used
or changed), its log. Like ftp_server.py it writes its port to <dir>/port once it listens,
every command line it receives to <dir>/transcript (the password as "(hidden)": ProFTPD
never writes it) and the number of open control connections to <dir>/sessions, a count
taken at intervals and numbered (forked_server.py).

ProFTPD listens on 127.0.0.1 only, its passive ports are the system's free ones, and each
session is changed into the served root (chroot), which needs root. Sessions run as root
too, so the tests' own files in the root can be overwritten and deleted as with the tests'
other server.
"""

import os
import shutil
import sys

from forked_server import password_hash, run_script, watch, write_file


MOD_TLS = "/usr/lib/proftpd/mod_tls.so"


def unavailable(tls=False):
    if not shutil.which("proftpd"):
        return "proftpd is not installed (Debian package proftpd-core)"
    if tls and not os.path.exists(MOD_TLS):
        return "ProFTPD's TLS module is not installed (Debian package proftpd-mod-crypto)"
    if os.geteuid() != 0:
        return "proftpd changes each session into the served folder (chroot), which needs root"
    return None


def configure(config, port):
    d = config["dir"]
    f = {name: os.path.join(d, name) for name in
         ("proftpd.conf", "passwd", "group", "proftpd.pid", "scoreboard", "log", "commands",
          "tls.log")}
    write_file(f["passwd"], "%s:%s:0:0::%s:/bin/false\n" %
               (config["user"], password_hash(config["password"]), os.path.abspath(config["root"])))
    write_file(f["group"], "root:x:0:\n")
    for name in ("passwd", "group"):
        os.chmod(f[name], 0o600)  # ProFTPD refuses user files that others can read
    write_only = "<Limit WRITE>\n  DenyAll\n</Limit>\n" if config.get("read_only") else ""
    tls = ""
    if config.get("tls"):
        tls = f"""ModulePath {os.path.dirname(MOD_TLS)}
LoadModule mod_tls.c
TLSEngine on
TLSRequired on
TLSProtocol TLSv1.2 TLSv1.3
TLSRSACertificateFile {config["tls"]["cert"]}
TLSRSACertificateKeyFile {config["tls"]["key"]}
TLSVerifyClient off
TLSOptions NoSessionReuseRequired
TLSLog {f["tls.log"]}
"""
    write_file(f["proftpd.conf"], f"""ServerName "korekta test proftpd"
ServerType standalone
Port {port}
DefaultAddress 127.0.0.1
SocketBindTight on
UseIPv6 off
User root
Group root
RootLogin on
MaxInstances 64
PidFile {f["proftpd.pid"]}
ScoreboardFile {f["scoreboard"]}
DelayTable none
DelayEngine off
WtmpLog off
UseReverseDNS off
AuthOrder mod_auth_file.c
AuthUserFile {f["passwd"]}
AuthGroupFile {f["group"]}
RequireValidShell off
DefaultRoot ~
AllowOverwrite on
AllowStoreRestart on
AllowRetrieveRestart on
Umask 022
SystemLog {f["log"]}
LogFormat commands "%m %J"
ExtendedLog {f["commands"]} ALL commands
{write_only}{tls}""")
    return f


def transcript_lines(raw):
    """ProFTPD's command log as the tests' transcript: "VERB arg" or "VERB"; the internal
    "OPTS_<name>" entry it logs beside each OPTS is left out."""
    lines = []
    for line in raw.split(b"\n"):
        if not line:
            continue
        verb, _, arg = line.partition(b" ")
        if verb.startswith(b"OPTS_"):
            continue
        lines.append(verb + (b" " + arg if arg else b""))
    return lines


def serve(config, port):
    files = configure(config, port)
    watch("proftpd", ["proftpd", "-n", "-q", "-c", files["proftpd.conf"]], config["dir"], port,
          files["commands"], transcript_lines, files["log"])


if __name__ == "__main__":
    sys.exit(run_script(__doc__, unavailable, serve))
