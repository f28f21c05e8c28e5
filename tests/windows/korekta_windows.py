"""korekta's windows driven as a user drives them: one X display with korekta on it (an Xvfb
of its own with a window manager unless a display is given), the places of the main
window's controls, and the steps every scenario is made of: the start with its firm-list
transfer, the program chosen in the open-file dialog, a firm picked, the box a correction
ends with, the start after a failed firm list, "Zamknij".

A window with a caption is framed by the window manager, so its X window is its client
area, and the coordinates below are client coordinates. A step that does not do what it
must raises StepFailed with what was seen.
"""

import os
import subprocess
import time

from demo_setup import StepFailed, windows_path
from xscreen import TestDisplay, XClient, pixels, poll, stop_process, text_in

MAIN_CAPTION = "***"
TRANSFER_CAPTION = "  PRZERZUT NA/Z FTP*"
ERROR_CAPTION = "korekta"  # the application's title: the executable's name
INFO_CAPTION = "Informacja"
MODULE_CAPTIONS = {"  KOMPRESJA DANYCH*", "  UPGRADE MANAGER*", "UPGRADE QVX*", "UpgFFtpL*"}

# Client coordinates in the main window (568 x 240).
PATH_BUTTON = (520, 128)  # " ..." inside the right end of Ed_PathExe (256, 118, 277 wide)
FIRM_COMBO = (282, 72)  # CBx_Firm (216, 62, 133 wide)
FIRM_TEXT = (221, 65, 105, 15)  # the combo's text area, left of its arrow
STATUS = (408, 145, 125, 16)  # L_Prog
START = (399, 217)  # SBt_Start: footer at 196, button at 362, 6, 75 x 31
CLOSE = (485, 219)  # SBt_Zam: 451, 12, 69 x 23 on the footer

SCREEN = (800, 600)
BLUE = (0, 128, 255)
GREEN = (0, 128, 0)
GREY = (128, 128, 128)


class Screen(XClient):
    """One X display (an Xvfb of our own unless one is given), the korekta started on it,
    and the numbered screenshots of the steps in the folder shots."""

    def __init__(self, shots, display=None):
        env = dict(os.environ)
        env.setdefault("WINEDEBUG", "-all")
        super().__init__(env)
        self.shots = shots
        self.display = None
        self.program = None
        self.others = []  # korekta started after the first
        self.step = 0
        os.makedirs(shots, exist_ok=True)
        if display:
            self.env["DISPLAY"] = display
            return
        try:
            self.display = TestDisplay(SCREEN, log=os.path.join(shots, "xvfb.log"), env=self.env)
        except RuntimeError as e:
            raise StepFailed(str(e))
        self.env = self.display.env

    def close(self):
        self.stop_program()
        if self.display:
            self.display.close()
            self.display = None

    def start_program(self, exe, cwd):
        """Starts korekta; the first one started is the program whose end a wait watches."""
        started = subprocess.Popen(["wine", exe], cwd=cwd, env=self.env,
                                   stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                   stderr=subprocess.DEVNULL)
        if self.program is None:
            self.program = started
        else:
            self.others.append(started)
        return started

    def stop_program(self):
        for program in [self.program] + self.others:
            stop_process(program)

    def wait_for(self, what, test, timeout):
        """test()'s first true value; fails when timeout seconds pass first, or at once when
        the X server or the first korekta ends meanwhile."""
        def running():
            if self.display and not self.display.alive():
                raise StepFailed(f"the X server ended while waiting for {what}")
            if self.program and self.program.poll() is not None:
                raise StepFailed(f"korekta ended (exit code {self.program.returncode}) "
                                 f"while waiting for {what}")
        got = poll(test, timeout, check=running)
        if not got:
            raise StepFailed(f"{what} did not come within {timeout} s")
        return got

    def wait_window(self, caption, timeout):
        return self.wait_for(f"the window {caption.strip()!r}",
                             lambda: (self.windows(caption) or [None])[0], timeout)

    def wait_gone(self, wid, what, timeout):
        self.wait_for(f"{what} to close", lambda: not self.shown(wid), timeout)

    def shot(self, name, say):
        """A screenshot of the whole screen as the next step, with the step's line."""
        self.step += 1
        path = self.capture("root", os.path.join(self.shots, "%02d-%s.png" % (self.step, name)))
        print(f"  [{self.step:2}] {say}  ({path})", flush=True)
        return path

    def window_image(self, wid):
        path = self.capture(wid, os.path.join(self.shots, ".window.png"))
        img = pixels(path)
        os.remove(path)
        return img

    def answer_box(self, wid, what):
        """Presses Enter (the OK button) in a message box and waits until it is gone. The
        box is clicked first: one that came up while another program had the focus (a
        second korekta) has not got it."""
        for _ in range(3):
            self.click(wid, (10, 10))
            time.sleep(0.2)
            self.keys_to(wid, "Return")
            try:
                self.wait_gone(wid, what, 8)
                return
            except StepFailed:
                continue
        raise StepFailed(f"{what} does not close on Enter")


def foreground_pixels(img, rect):
    """Pixels of the rectangle that stand out from its commonest colour (its text)."""
    x, y, w, h = rect
    values = [img.get((xx, yy)) for yy in range(y, y + h) for xx in range(x, x + w)]
    values = [v for v in values if v is not None]
    if not values:
        return 0
    background = max(set(values), key=values.count)
    return sum(1 for v in values if sum(abs(a - b) for a, b in zip(v, background)) > 150)


def status_is(screen, wid, colour):
    return text_in(screen.window_image(wid), STATUS, colour)


def window_appeared(screen, known, timeout):
    """A visible window that was not there before, within timeout seconds; None if none."""
    return poll(lambda: next(iter(set(screen.visible_captions()) - known), None), timeout,
                interval=0.2)


# ---------------------------------------------------------------- the steps


def expect_no_box(screen, when):
    for caption in (ERROR_CAPTION, INFO_CAPTION):
        boxes = screen.windows(caption)
        if boxes:
            path = screen.shot("unexpected-box", f"an unexpected message box {when}")
            raise StepFailed(f"a message box {caption!r} appeared {when}; see {path}")


def start_main_window(screen, exe, p):
    """Starts korekta and waits for the transfer window fetching the firm list, then for the
    main window with its status monitor running."""
    screen.start_program(exe, p["install"])
    wid = screen.wait_window(TRANSFER_CAPTION, 90)
    if screen.windows(MAIN_CAPTION):
        raise StepFailed("the main window is on the screen while the firm list is fetched")
    time.sleep(0.6)  # the progress bar's paint
    screen.shot("firm-list-transfer", "at start only the FTP transfer window: it fetches "
                "//Upgrade/Tavrin/firmy.txt")
    screen.wait_gone(wid, "the transfer window", 60)
    expect_no_box(screen, "while the firm list was fetched")
    main = screen.wait_window(MAIN_CAPTION, 30)
    time.sleep(1.2)  # the first paint and the first status tick
    expect_no_box(screen, "at start")
    for wid, caption in screen.visible_captions().items():
        if caption in MODULE_CAPTIONS or caption == TRANSFER_CAPTION:
            raise StepFailed(f"the window {caption!r} is visible beside the main window")
    return main


def choose_program(screen, main, program):
    known = set(screen.visible_captions())
    screen.click(main, PATH_BUTTON)
    dialog = screen.wait_for("the open-file dialog",
                             lambda: next(iter(set(screen.visible_captions()) - known - {main}),
                                          None), 20)
    time.sleep(0.8)
    screen.type_to(dialog, windows_path(program))
    time.sleep(0.3)
    screen.shot("open-file-dialog", f"\" ...\" opens the open-file dialog; typed "
                f"{windows_path(program)}")
    screen.keys_to(dialog, "Return")
    screen.wait_gone(dialog, "the open-file dialog", 20)
    screen.wait_for("the status \"DO AKTUALIZACJI\" (blue)",
                    lambda: status_is(screen, main, BLUE), 6)
    screen.shot("program-chosen", "the path is in the edit; the next tick shows "
                "\"DO AKTUALIZACJI\" (dated 2020-01-10, before 2021-05-16)")


def open_firm_list(screen, main):
    """Opens the firm list; returns the drop-down's geometry on the screen."""
    before = set(screen.x("search", "--onlyvisible", "--name", "^$").split())
    screen.click(main, FIRM_COMBO)

    def dropped():
        for w in set(screen.x("search", "--onlyvisible", "--name", "^$").split()) - before:
            g = screen.geometry(w)
            if g and g[2] < 400:
                return g
        return None
    geometry = screen.wait_for("the firm list's drop-down", dropped, 10)
    time.sleep(0.4)
    return geometry


def pick_firm(screen, main, firms, firm):
    if firm not in firms:
        raise StepFailed(f"the firm {firm!r} is not in the demo's firm list")
    open_firm_list(screen, main)
    screen.shot("firm-list", f"the firm list from the server: {', '.join(firms)}")
    screen.keys_to(main, *(["Down"] * (firms.index(firm) + 1)), "Return")
    time.sleep(0.8)
    if foreground_pixels(screen.window_image(main), FIRM_TEXT) < 10:
        raise StepFailed("no firm shows in the firm list after picking one")
    screen.shot("firm-chosen", f"the firm {firm} picked")


def expect_completion(screen, main, shot=None):
    """The box the correction ends with must be the completion box: an error box in its
    place fails the step, with a screenshot of it. shot (name, text): a screenshot of the
    completion box. The box is answered; then main's status monitor runs again and shows
    "OK !" (green)."""
    def box():
        for caption in (INFO_CAPTION, ERROR_CAPTION):
            found = screen.windows(caption)
            if found:
                return (caption, found[0])
        return None
    caption, wid = screen.wait_for("the completion box", box, 30)
    time.sleep(0.6)
    if caption != INFO_CAPTION:
        path = screen.shot("error-box", "an error box in place of the completion box")
        raise StepFailed(f"an error box came in place of the completion box; see {path}")
    if shot:
        screen.shot(*shot)
    screen.answer_box(wid, "the completion box")
    screen.wait_for("the status \"OK !\" (green)", lambda: status_is(screen, main, GREEN), 6)


def expect_empty_start(screen, box, shot_main, shot_list):
    """After a start whose firm list failed: the error box answered, the main window opens
    with the status monitor running ("----", grey) and an empty firm list, and "Zamknij"
    ends korekta. shot_main (name, text) or None, shot_list (name, text): the screenshots
    of the main window and of its open firm list."""
    screen.answer_box(box, "the error box")
    main = screen.wait_window(MAIN_CAPTION, 30)
    time.sleep(1.5)
    expect_no_box(screen, "after the error box")
    if not status_is(screen, main, GREY):
        raise StepFailed("the status monitor does not show \"----\" after the failed start")
    if shot_main:
        screen.shot(*shot_main)
    x, y, w, h = open_firm_list(screen, main)
    img = pixels(screen.shot(*shot_list))
    if foreground_pixels(img, (x + 2, y + 2, w - 4, min(h - 4, 40))) > 0:
        raise StepFailed("the firm list's drop-down shows entries")
    screen.keys_to(main, "Escape")
    time.sleep(0.5)
    close_main(screen, main)


def close_main(screen, main, program=None):
    """"Zamknij" in main must end its korekta (by default the first one started)."""
    program = program or screen.program
    screen.click(main, CLOSE)
    try:
        program.wait(timeout=30)
    except subprocess.TimeoutExpired:
        raise StepFailed("korekta did not end after \"Zamknij\"")
    print("  \"Zamknij\" ends korekta", flush=True)


def run_scenario(name, body, shots, display):
    """body(screen) on a screen of its own; 0 when it passes, 1 (with a screenshot of the
    failure) when a step fails. The screen and every korekta on it end either way."""
    screen = None
    try:
        screen = Screen(shots, display)
        body(screen)
        print(f"{name}: passed", flush=True)
        return 0
    except StepFailed as err:
        print(f"{name}: FAILED: {err}", flush=True)
        if screen:
            try:
                screen.shot("failure", "the screen when the step failed")
            except Exception:
                pass
        return 1
    finally:
        if screen:
            screen.close()
