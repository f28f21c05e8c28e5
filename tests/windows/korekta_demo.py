#!/usr/bin/python3
"""korekta's demo and end-to-end driver: a demo update server's tree, a demo installation,
and korekta.exe driven through its real windows under X (Xvfb) with xdotool.

    korekta_demo.py prepare --work DIR [--firm F ...]
        The server's tree DIR/server (Upgrade/Tavrin/firmy.txt, one build of the demo
        program per firm) and the installation DIR/install/Tavrin (Tavrin.exe dated
        2020-01-10, UpdateQV.exe beside it); DIR/before.json records the installation.
    korekta_demo.py drive --exe EXE --work DIR --shots DIR [--firm F] [--display :N]
        The correction, as a user does it; exits 1 when a step fails.
    korekta_demo.py drive-server-down --exe EXE --work DIR --port PORT --shots DIR
        The start with no server: the error box, then the main window with no firms.
    korekta_demo.py drive-silent-data --exe EXE --work DIR --port PORT --shots DIR
        The start against a server that accepts the data connection of firmy.txt and then
        sends nothing (demo_ftp_server.py --silent-data //Upgrade/Tavrin/firmy.txt on PORT):
        the error box after the client's 60 s limit, then the main window with no firms.
    korekta_demo.py drive-refused --exe EXE --work DIR --shots DIR --firm F
        A correction refused: the firm's build is not one korekta may install (with signed
        builds, CHANGED_FIRM's was changed after signing). The error box, then the
        installation as it was and no copy of the build left in TEMP.
    korekta_demo.py report --work DIR
        What changed in the installation since prepare.
    korekta_demo.py e2e --exe EXE --work DIR --port PORT --shots DIR [--server S]
        prepare, serve, drive, check the transcript, stop the server, drive-server-down,
        drive-silent-data; then the slow transfer: the same correction from a server that
        sends the program slowly, during which " ..." and "Zamknij" are clicked and must do
        nothing, with a second installation beside the first that must stay as it was; then
        two korekta on one installation, "START" in the second during the first one's run.
        --server proftpd serves the same tree with ProFTPD instead of the tests' server
        (pyftpdlib) and drives the correction alone; it exits 77 when proftpd cannot run.
        --server vsftpd --tls-dir DIR does the same over FTP over TLS, vsftpd serving with
        DIR/cert.pem and DIR/key.pem (the korekta.exe driven requires TLS and has that
        certificate's pin built in); the transcript must show AUTH TLS, PBSZ 0 and PROT P
        before each USER. It exits 77 when vsftpd cannot run.
    korekta_demo.py docs --shots DIR --out docs
        The README's pictures from an e2e run's screenshots.

--wineprefix runs wine in that prefix (created on first use). Without --display each
drive starts an Xvfb of its own with a window manager (xscreen.py).

This module holds the scenarios and the command line; demo_setup.py the server's tree, the
installation and the servers; korekta_windows.py the steps in korekta's windows.
"""

import argparse
import json
import os
import shutil
import subprocess
import sys
import time

from demo_setup import (BACKUP, CHANGED_FIRM, DEMO_FIRM, FIRM_LIST, FIRMS, OLD_DATE, PROGRAM, SERVERS,
                        UPDATER, Server, StepFailed, VsftpdServer, check_files, check_transcript,
                        fetch_sequence, file_facts, firm_names, paths, port_in_use, prepare,
                        program_size, report, temp_copies, transcript_lines, tree_facts,
                        windows_path)
from korekta_windows import (BLUE, CLOSE, ERROR_CAPTION, GREEN, INFO_CAPTION, MAIN_CAPTION,
                             PATH_BUTTON, START, TRANSFER_CAPTION, choose_program, close_main,
                             expect_completion, expect_empty_start, expect_no_box, pick_firm,
                             run_scenario, start_main_window, status_is, window_appeared)
from xscreen import make_wine_prefix

# The transfer window's time-out on the data connection: each receive waits at most this long.
DATA_LIMIT = 60


# ---------------------------------------------------------------- the scenarios


def expect_no_faults(faults, on_disk):
    """Fails the scenario with every fault found; without any, says what is on disk."""
    if faults:
        raise StepFailed("; ".join(faults))
    print(on_disk, flush=True)


def drive(exe, work, shots, firm, display=None, transcript=True, tls=False):
    p = paths(work)
    firms = firm_names(p)

    def body(screen):
        main = start_main_window(screen, exe, p)
        screen.shot("main-window", "the main window: no path chosen, \"----\"")
        choose_program(screen, main, p["program"])
        pick_firm(screen, main, firms, firm)
        screen.click(main, START)
        transfer = screen.wait_window(TRANSFER_CAPTION, 30)
        time.sleep(0.6)
        screen.shot("program-transfer", f"\"START\": the transfer window fetches "
                    f"//Upgrade/Tavrin/{firm}/{PROGRAM}")
        screen.wait_gone(transfer, "the transfer window", 120)
        expect_completion(screen, main, ("completion-box", "\"Wykonano korektę adresu "
                                         "Serwera Aktualizacji !\""))
        screen.shot("corrected", "the status monitor runs again: \"OK !\"")
        close_main(screen, main)
        faults = check_files(p, firm)
        if transcript:
            faults += check_transcript(p, firm, tls)
        expect_no_faults(faults, "  on disk: backup with the old bytes and date, the firm's "
                         "build in place, the updater gone; the server saw the two fetches")

    return run_scenario("correction", body, shots, display)


def drive_refused(exe, work, shots, firm, display=None):
    p = paths(work)
    firms = firm_names(p)
    with open(p["before"]) as f:
        old = json.load(f)["program"]

    def body(screen):
        main = start_main_window(screen, exe, p)
        choose_program(screen, main, p["program"])
        pick_firm(screen, main, firms, firm)
        screen.click(main, START)
        transfer = screen.wait_window(TRANSFER_CAPTION, 30)
        screen.wait_gone(transfer, "the transfer window", 120)
        box = screen.wait_for("the refusal", lambda: (screen.windows(ERROR_CAPTION) or
                                                      screen.windows(INFO_CAPTION) or
                                                      [None])[0], 30)
        time.sleep(0.6)
        path = screen.shot("refused", f"the build of {firm} was changed after it was signed: "
                           "refused, nothing changed")
        if box not in screen.windows(ERROR_CAPTION):
            raise StepFailed(f"the correction ended with another box than the error box; see "
                             f"{path}")
        screen.answer_box(box, "the refusal")
        screen.wait_for("the status \"DO AKTUALIZACJI\" (blue)",
                        lambda: status_is(screen, main, BLUE), 6)
        screen.shot("refused-status", "the status monitor runs again: still \"DO "
                    "AKTUALIZACJI\"")
        close_main(screen, main)
        faults = []
        if file_facts(p["program"])["sha256"] != old["sha256"]:
            faults.append(f"{PROGRAM} changed")
        if os.path.exists(p["backup"]):
            faults.append(f"a backup {BACKUP} was made")
        if not os.path.exists(p["updater"]):
            faults.append(f"{UPDATER} was deleted")
        left = temp_copies(PROGRAM)
        if left:
            faults.append(f"the refused build was left in TEMP: {left}")
        expect_no_faults(faults, "  on disk: the program, its date and the updater as they "
                         "were, no backup, no copy of the refused build in TEMP")

    return run_scenario("refused build", body, shots, display)


def drive_server_down(exe, work, port, shots, display=None):
    p = paths(work)

    def body(screen):
        if port_in_use(port):
            raise StepFailed(f"something listens on 127.0.0.1:{port}; the scenario needs "
                             "the server stopped")
        before = file_facts(p["program"]) if os.path.exists(p["program"]) else None
        screen.start_program(exe, p["install"])
        box = screen.wait_window(ERROR_CAPTION, 90)
        if screen.windows(MAIN_CAPTION):
            raise StepFailed("the main window came before the error box")
        time.sleep(0.6)
        screen.shot("no-server-error", "no server: the failure's text in the error box, "
                    "before the main window")
        expect_empty_start(screen, box,
                           ("no-server-main-window", "the main window opens anyway; the "
                            "status monitor runs (\"----\")"),
                           ("no-server-firm-list", "the firm list is empty"))
        if before and file_facts(p["program"]) != before:
            raise StepFailed(f"{PROGRAM} changed although nothing was corrected")

    return run_scenario("no server", body, shots, display)


def drive_silent_data(exe, work, port, shots, display=None):
    """A server that accepts the data connection of firmy.txt and then sends nothing (it
    must run): the transfer window waits the client's limit, then the error box, the main
    window with no firms, no partial firmy.txt in TEMP, and the server saw the client close
    without a QUIT."""
    p = paths(work)

    def body(screen):
        if not port_in_use(port):
            raise StepFailed(f"no server listens on 127.0.0.1:{port}")
        screen.start_program(exe, p["install"])
        transfer = screen.wait_window(TRANSFER_CAPTION, 90)
        shown = time.time()
        time.sleep(1.5)
        screen.shot("silent-transfer", "the transfer window fetches firmy.txt; the server "
                    "accepted the data connection and sends nothing")
        box = screen.wait_window(ERROR_CAPTION, DATA_LIMIT + 60)
        waited = time.time() - shown
        print(f"  the error box came {waited:.1f} s after the transfer window", flush=True)
        if waited < DATA_LIMIT - 2:
            raise StepFailed(f"the error box came after {waited:.1f} s, before the "
                             f"{DATA_LIMIT} s limit could end the wait")
        if waited > DATA_LIMIT + 20:
            raise StepFailed(f"the error box came after {waited:.1f} s, long past the "
                             f"{DATA_LIMIT} s limit")
        if screen.shown(transfer):
            raise StepFailed("the transfer window is still on the screen beside the error box")
        if screen.windows(MAIN_CAPTION):
            raise StepFailed("the main window came before the error box")
        time.sleep(0.6)
        screen.shot("silent-error", f"after the {DATA_LIMIT} s limit: the time-out in the "
                    "error box, the transfer window gone")
        seq = fetch_sequence(transcript_lines(p), FIRM_LIST)
        if seq != ["SIZE", "SIZE", "PASV", "RETR"]:
            raise StepFailed(f"the fetch of {FIRM_LIST}: {seq}, expected SIZE, SIZE, PASV, "
                             "RETR and the client's close without a QUIT")
        sessions = os.path.join(p["ftp"], "sessions")
        deadline = time.time() + 5
        while time.time() < deadline:
            with open(sessions) as f:
                if f.read().strip() == "0":
                    break
            time.sleep(0.1)
        else:
            raise StepFailed("the client left its connection to the server open")
        left = temp_copies("firmy.txt")
        if left:
            raise StepFailed(f"the partial firm list was left behind: {left}")
        expect_empty_start(screen, box, None,
                           ("silent-firm-list", "the main window opens; the firm list is "
                            "empty"))

    return run_scenario("silent data connection", body, shots, display)


def drive_busy(exe, work, shots, firm, display=None):
    """The correction while the server sends the program slowly. The main window stands
    apart from the transfer window, so that its controls can be clicked during the
    transfer: a click on " ..." opens no dialog (had one opened, a second installation's
    program would be chosen in it), a click on "Zamknij" and Alt+F4 on either window leave
    korekta and its transfer window on the screen. Then the completion; on disk the first
    program corrected and nothing else changed."""
    p = paths(work)
    other = os.path.join(work, "install", "Inny", "Inny.exe")
    os.makedirs(os.path.dirname(other))
    shutil.copy2(p["program"], other)
    shutil.copy2(p["updater"], os.path.join(os.path.dirname(other), UPDATER))
    firms = firm_names(p)
    before = tree_facts(os.path.join(work, "install"))

    def body(screen):
        main = start_main_window(screen, exe, p)
        # Clear of the transfer window, which comes up in the middle of the screen.
        screen.x("windowmove", main, "20", "20")
        time.sleep(0.5)
        choose_program(screen, main, p["program"])
        pick_firm(screen, main, firms, firm)
        screen.click(main, START)
        transfer = screen.wait_window(TRANSFER_CAPTION, 30)
        time.sleep(0.5)
        faults = []
        # Input waits for the next burst of the transfer, which pumps the messages: each
        # action gets a few seconds to show its effect.
        settle = 4
        known = set(screen.visible_captions())
        screen.click(main, PATH_BUTTON)
        dialog = window_appeared(screen, known, settle)
        if dialog:
            faults.append("\" ...\" opened a dialog during the transfer")
            screen.shot("busy-dialog", "a dialog opened during the transfer")
            # As the user would: the other installation's program is chosen in it.
            screen.type_to(dialog, windows_path(other))
            screen.keys_to(dialog, "Return")
            screen.wait_gone(dialog, "the dialog", 20)
        screen.click(main, CLOSE)
        time.sleep(settle)

        if not screen.shown(transfer):
            raise StepFailed("the transfer ended before the clicks were done: the server "
                             "must send more slowly")
        if screen.program.poll() is not None or not screen.windows(MAIN_CAPTION):
            faults.append("\"Zamknij\" closed korekta during the transfer")
        # Nor does the keyboard close either window.
        for wid, what in ((main, "the main window"), (transfer, "the transfer window")):
            screen.x("windowfocus", "--sync", wid)
            screen.x("key", "alt+F4")
            time.sleep(settle)
            if screen.program.poll() is not None or not screen.windows(MAIN_CAPTION):
                faults.append(f"Alt+F4 on {what} closed korekta during the transfer")
            elif not screen.shown(transfer):
                faults.append(f"Alt+F4 on {what} closed the transfer window")
        screen.shot("busy-transfer", "the slow transfer after the clicks on \" ...\" and "
                    "\"Zamknij\" and Alt+F4 on both windows")
        if faults:
            raise StepFailed("; ".join(faults))
        screen.wait_gone(transfer, "the transfer window", 180)
        expect_completion(screen, main)
        close_main(screen, main)
        faults = check_files(p, firm)
        after = tree_facts(os.path.join(work, "install"))
        expected = {os.path.join("Tavrin", n) for n in (PROGRAM, BACKUP, UPDATER)}
        changed = sorted(k for k in set(before) | set(after)
                         if k not in expected and before.get(k) != after.get(k))
        if changed:
            faults.append(f"other files changed: {changed}")
        expect_no_faults(faults, "  on disk: the first program corrected, its backup made and "
                         "its updater gone; the second installation as it was")

    return run_scenario("slow transfer", body, shots, display)


def drive_two(exe, work, shots, firm, display=None):
    """Two korekta on one installation, as a technician who started it twice: the same
    program and firm chosen in both. "START" in the first while the server sends slowly,
    then "START" in the second during the first run: the second is refused at once (an
    information box while the first one's transfer window is still up, and no transfer of
    its own); the first completes. On disk the backup holds the old program's bytes and
    date; the second korekta, whose status monitor runs again, shows "OK !"."""
    p = paths(work)
    firms = firm_names(p)

    def body(screen):
        first = start_main_window(screen, exe, p)
        screen.x("windowmove", first, "0", "0")
        choose_program(screen, first, p["program"])
        pick_firm(screen, first, firms, firm)

        second_program = screen.start_program(exe, p["install"])
        second = screen.wait_for(
            "the second korekta's main window",
            lambda: next(iter(set(screen.windows(MAIN_CAPTION)) - {first}), None), 90)
        time.sleep(1.2)
        expect_no_box(screen, "when the second korekta started")
        # Below the first, clear of the transfer window in the middle of the screen.
        screen.x("windowmove", second, "0", "340")
        time.sleep(0.5)
        screen.shot("two-main-windows", "two korekta on one installation")
        choose_program(screen, second, p["program"])
        pick_firm(screen, second, firms, firm)

        screen.click(first, START)
        transfer = screen.wait_window(TRANSFER_CAPTION, 30)
        time.sleep(1.0)
        screen.click(second, START)
        box = screen.wait_for("the second korekta's refusal",
                              lambda: (screen.windows(INFO_CAPTION) or
                                       screen.windows(ERROR_CAPTION) or [None])[0], 8)
        time.sleep(0.6)
        path = screen.shot("second-start-refused", "\"START\" in the second korekta during "
                           "the first one's run: refused at once")
        if box not in screen.windows(INFO_CAPTION):
            raise StepFailed(f"the second \"START\" gave an error box, not the refusal; see "
                             f"{path}")
        if not screen.shown(transfer):
            raise StepFailed("the first one's transfer had ended before the second \"START\" "
                             "was refused: the server must send more slowly")
        if len(screen.windows(TRANSFER_CAPTION)) != 1:
            raise StepFailed("the second korekta started a transfer of its own")
        # The first one's transfer window stays on top of other windows; the box that
        # answers the click must be above it to be read.
        stacking = screen.stacking()
        if stacking.index(int(box)) < stacking.index(int(transfer)):
            raise StepFailed(f"the refusal box is below the first one's transfer window; see "
                             f"{path}")
        screen.answer_box(box, "the refusal box")

        screen.wait_gone(transfer, "the transfer window", 180)
        expect_completion(screen, first, ("first-completed", "the first korekta completes"))
        screen.wait_for("the second korekta's status \"OK !\" (green)",
                        lambda: status_is(screen, second, GREEN), 6)
        screen.shot("both-corrected", "both status monitors show \"OK !\"")
        close_main(screen, second, second_program)
        close_main(screen, first)

        faults = check_files(p, firm)
        fetches = sum(1 for l in transcript_lines(p)
                      if l == f"RETR //Upgrade/Tavrin/{firm}/{PROGRAM}")
        if fetches != 1:
            faults.append(f"the program was fetched {fetches} times, expected once")
        expect_no_faults(faults, "  on disk: the backup holds the old program's bytes and "
                         "date, the firm's build in place, the updater gone; the program "
                         "fetched once")

    return run_scenario("two korekta", body, shots, display)


# ---------------------------------------------------------------- the README's pictures

# Screenshot of a run -> picture in docs/, cut to the windows' area of the 800 x 600 screen.
DOCS = [("correction/01-firm-list-transfer.png", "demo-start.png"),
        ("correction/05-firm-list.png", "demo-firm-list.png"),
        ("correction/07-program-transfer.png", "demo-transfer.png"),
        ("correction/08-completion-box.png", "demo-completed.png"),
        ("correction/09-corrected.png", "demo-corrected.png"),
        ("no-server/01-no-server-error.png", "demo-no-server.png")]


def docs(shots, out):
    os.makedirs(out, exist_ok=True)
    for source, name in DOCS:
        subprocess.run(["convert", os.path.join(shots, source), "-crop", "584x252+108+184",
                        "+repage", "-strip", os.path.join(out, name)], check=True)
        print(os.path.join(out, name))
    return 0


# ---------------------------------------------------------------- the end-to-end run


# Exit status of an e2e run whose server cannot run on this machine (CTest's skip).
SKIPPED = 77


def e2e(exe, work, port, shots, kind="pyftpdlib", tls_dir=None, signing=None):
    """The correction against the chosen server; with the tests' own server also the start
    with no server, which is the same whatever server is missing. With signing (the folder
    of the vendor's key), signed builds: one installs, the one changed after signing is
    refused."""
    why = SERVERS[kind].available()
    if why:
        print(f"e2e against {kind}: skipped: {why}", flush=True)
        return SKIPPED
    if signing:
        return e2e_signed(exe, work, port, shots, signing)
    prepare(work, FIRMS)
    server = VsftpdServer(work, port, tls_dir) if kind == "vsftpd" else SERVERS[kind](work, port)
    with server:
        status = drive(exe, work, os.path.join(shots, "correction"), DEMO_FIRM,
                       tls=kind == "vsftpd")
    report(work)
    if kind == "pyftpdlib":
        status |= drive_server_down(exe, work, port, os.path.join(shots, "no-server"))
        with Server(work, port, silent_data=FIRM_LIST):
            status |= drive_silent_data(exe, work, port, os.path.join(shots, "silent-data"))
        status |= e2e_slow(drive_busy, exe, os.path.join(work, "slow"), port,
                           os.path.join(shots, "slow"))
        status |= e2e_slow(drive_two, exe, os.path.join(work, "two"), port,
                           os.path.join(shots, "two"))
    return status


def e2e_signed(exe, work, port, shots, signing):
    prepare(work, FIRMS, signing)
    with Server(work, port):
        status = drive(exe, work, os.path.join(shots, "correction"), DEMO_FIRM)
    report(work)
    refused = os.path.join(work, "refused")
    prepare(refused, FIRMS, signing)
    with Server(refused, port):
        status |= drive_refused(exe, refused, os.path.join(shots, "refused"), CHANGED_FIRM[0])
    report(refused)
    return status


def e2e_slow(scenario, exe, work, port, shots):
    """scenario (drive_busy, drive_two) against the tests' server sending the firm's build
    in about 40 s (bursts of the rate's size, about two seconds apart)."""
    p = prepare(work, FIRMS)
    with Server(work, port, rate=max(512, program_size(p, DEMO_FIRM) // 25)):
        return scenario(exe, work, shots, DEMO_FIRM)


def use_wine_prefix(prefix):
    """Runs wine in a prefix of the run's own, created on first use. A prefix whose wine
    desktop process was started without an X display (a persistent wineserver started for
    the unit tests) shows no window on any display, so the driven runs keep apart."""
    os.environ["WINEPREFIX"] = os.path.abspath(prefix)
    os.environ.setdefault("WINEDEBUG", "-all")
    make_wine_prefix(prefix, os.environ, say=lambda text: print(text, flush=True))


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    sub = ap.add_subparsers(dest="op", required=True)
    a = sub.add_parser("prepare")
    a.add_argument("--work", required=True)
    a.add_argument("--firm", action="append")
    a.add_argument("--signing-dir", help="sign every firm's build with the key in this folder")
    for op in ("drive", "drive-refused", "drive-server-down", "drive-silent-data", "e2e"):
        a = sub.add_parser(op)
        a.add_argument("--exe", required=True)
        a.add_argument("--work", required=True)
        a.add_argument("--shots", required=True)
        a.add_argument("--port", type=int, default=50021)
        a.add_argument("--firm", default=DEMO_FIRM)
        a.add_argument("--display")
        a.add_argument("--wineprefix", help="the wine prefix to run korekta in")
        a.add_argument("--server", choices=sorted(SERVERS), default="pyftpdlib",
                       help="the FTP server of an e2e run")
        a.add_argument("--tls-dir", help="vsftpd's certificate and key (cert.pem, key.pem)")
        a.add_argument("--signing-dir", help="the folder of the vendor's signing key")
    a = sub.add_parser("report")
    a.add_argument("--work", required=True)
    a = sub.add_parser("docs")
    a.add_argument("--shots", required=True)
    a.add_argument("--out", required=True)
    args = ap.parse_args()
    if getattr(args, "wineprefix", None):
        use_wine_prefix(args.wineprefix)
    try:
        if args.op == "prepare":
            firms = [(f, f.lower() + ".example") for f in args.firm] if args.firm else FIRMS
            p = prepare(args.work, firms, args.signing_dir)
            print(f"server tree {p['server']}: Upgrade/Tavrin/firmy.txt with "
                  f"{', '.join(firm_names(p))}, each firm's build of {PROGRAM}")
            if args.signing_dir:
                print(f"every build signed with {args.signing_dir}/vendor-key.pem; the build of "
                      f"{CHANGED_FIRM[0]} changed after it was signed")
            print(f"installation {p['install']}: {PROGRAM} dated {OLD_DATE}, {UPDATER}")
            return 0
        if args.op == "drive":
            return drive(args.exe, args.work, args.shots, args.firm, args.display)
        if args.op == "drive-refused":
            return drive_refused(args.exe, args.work, args.shots, args.firm, args.display)
        if args.op == "drive-server-down":
            return drive_server_down(args.exe, args.work, args.port, args.shots, args.display)
        if args.op == "drive-silent-data":
            return drive_silent_data(args.exe, args.work, args.port, args.shots, args.display)
        if args.op == "report":
            return report(args.work)
        if args.op == "docs":
            return docs(args.shots, args.out)
        return e2e(args.exe, args.work, args.port, args.shots, args.server, args.tls_dir,
                   args.signing_dir)
    except StepFailed as err:
        print("FAILED:", err, file=sys.stderr)
        return 1


if __name__ == "__main__":
    sys.exit(main())
