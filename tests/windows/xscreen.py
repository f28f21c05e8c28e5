"""What the demo, the end-to-end tests and the screen tests share: an Xvfb of its own with a
window manager on it, the windows on a display (found, waited for, clicked, keyed,
captured), the pixels of a screenshot, a wine prefix made on first use, and the end of a
child process with a time-out.

A window manager runs because wine needs one to take a hidden window off the screen: wine
10 leaves a window that was shown and then hidden on the screen of a bare X server (wine 8
hides it). With one, both wines map and unmap as Windows shows and hides. Windows with a
caption get the manager's frame around an X window that is their client area; tool windows
(the transfer and packing windows) and message boxes are framed by wine itself.
"""

import os
import re
import shutil
import signal
import subprocess
import time

WINDOW_MANAGER = "openbox"


def pixels(png):
    """The image's pixels as a dict (x, y) -> (r, g, b)."""
    out = subprocess.run(["convert", png, "-depth", "8", "txt:-"], capture_output=True,
                         text=True, check=True).stdout
    result = {}
    for line in out.splitlines()[1:]:
        m = re.match(r"(\d+),(\d+): \((\d+),(\d+),(\d+)", line)
        if m:
            x, y, r, g, b = map(int, m.groups())
            result[(x, y)] = (r, g, b)
    return result


def near(a, b, tolerance):
    return all(abs(p - q) <= tolerance for p, q in zip(a, b))


def text_pixels(img, rect, colour, tolerance=40):
    """How many pixels of the rectangle (x, y, w, h) carry the colour: text drawn in it
    gives a few, antialiased edges aside."""
    x, y, w, h = rect
    return sum(1 for yy in range(y, y + h) for xx in range(x, x + w)
               if near(img.get((xx, yy), (-999,) * 3), colour, tolerance))


# The fewest pixels of a colour that count as text of it, not as a stray pixel.
TEXT_LEAST = 4


def text_in(img, rect, colour):
    """Whether text of the colour shows in the rectangle."""
    return text_pixels(img, rect, colour) >= TEXT_LEAST


def poll(test, timeout, interval=0.15, check=None):
    """Calls test() until it gives a true value, and returns that value; None when timeout
    seconds pass first. check(), called between the tries, may raise to end the wait early
    (the program or the X server gone)."""
    deadline = time.time() + timeout
    while True:
        got = test()
        if got:
            return got
        if time.time() >= deadline:
            return None
        if check:
            check()
        time.sleep(interval)


def stop_process(proc, grace=10):
    """Ends a child process: SIGTERM, then SIGKILL after `grace` seconds."""
    if proc is None or proc.poll() is not None:
        return
    os.kill(proc.pid, signal.SIGTERM)
    try:
        proc.wait(timeout=grace)
    except subprocess.TimeoutExpired:
        os.kill(proc.pid, signal.SIGKILL)
        proc.wait()


def make_wine_prefix(prefix, env, say=None):
    """Makes the wine prefix once (a prefix with its registry is left as it is). It is made
    without an X display, and without Mono and Gecko, which no korekta window needs; say(text)
    tells of the wait."""
    if os.path.exists(os.path.join(prefix, "system.reg")):
        return
    if say:
        say(f"Creating the wine prefix {prefix} (once)")
    env = {k: v for k, v in env.items() if k != "DISPLAY"}
    env["WINEPREFIX"] = os.path.abspath(prefix)
    env["WINEDLLOVERRIDES"] = "mscoree,mshtml="
    subprocess.run(["wineboot", "-i"], env=env, stdin=subprocess.DEVNULL,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    subprocess.run(["wineserver", "-w"], env=env)


class XClient:
    """The windows of one X display (env carries its DISPLAY), through xdotool, xprop and
    ImageMagick's import. Windows are X window ids as xdotool prints them."""

    def __init__(self, env):
        self.env = env

    def x(self, *args):
        """Runs xdotool; its output."""
        return subprocess.run(["xdotool", *args], env=self.env, capture_output=True,
                              text=True).stdout

    def windows(self, caption):
        """Visible windows whose caption is exactly the text given."""
        out = self.x("search", "--onlyvisible", "--name", "^" + re.escape(caption) + "$")
        return [w for w in out.split() if w]

    def shown(self, wid):
        """Whether the window is visible."""
        return wid in self.x("search", "--onlyvisible", "--name", ".").split()

    def visible_captions(self):
        out = self.x("search", "--onlyvisible", "--name", ".")
        return {w: self.x("getwindowname", w).strip() for w in out.split() if w}

    def stacking(self):
        """The managed windows from the bottom to the top."""
        out = subprocess.run(["xprop", "-root", "_NET_CLIENT_LIST_STACKING"], env=self.env,
                             capture_output=True, text=True).stdout
        return [int(w, 16) for w in re.findall(r"0x[0-9a-fA-F]+", out)]

    def geometry(self, wid):
        """(x, y, width, height) of the window on the screen; None when it is gone."""
        out = self.x("getwindowgeometry", wid)
        pos = re.search(r"Position: (-?\d+),(-?\d+)", out)
        size = re.search(r"Geometry: (\d+)x(\d+)", out)
        if not (pos and size):
            return None
        return tuple(map(int, pos.groups() + size.groups()))

    def click(self, wid, point, activate=False):
        """A left click at a point of the window's client area. activate: the window manager
        makes the window active first and the pointer rests a moment before the click."""
        if not activate:
            self.x("mousemove", "--window", wid, str(point[0]), str(point[1]), "click", "1")
            return
        self.x("windowactivate", "--sync", wid)
        self.x("mousemove", "--window", wid, str(point[0]), str(point[1]))
        time.sleep(0.3)
        self.x("click", "1")

    # Keys go through the X server's input to the active window, which the window manager
    # makes of wid first: a key sent to a window that is not active (xdotool key --window)
    # is now and then lost.
    def keys_to(self, wid, *keys):
        self.x("windowactivate", "--sync", wid)
        time.sleep(0.2)
        self.x("key", "--delay", "80", *keys)

    def type_to(self, wid, text):
        self.x("windowactivate", "--sync", wid)
        time.sleep(0.2)
        self.x("type", "--delay", "25", text)

    def capture(self, window, path, check=True):
        """A screenshot of the window ("root": the whole screen) into path."""
        subprocess.run(["import", "-window", window, path], env=self.env, check=check)
        return path


class TestDisplay:
    """An Xvfb of its own (the first free display number) with the window manager on it.

    env is the caller's environment with DISPLAY set to it."""

    def __init__(self, size, log=None, env=None):
        self.env = dict(env if env is not None else os.environ)
        self.xvfb = self.wm = None
        out = open(log, "ab") if log else subprocess.DEVNULL
        read_fd, write_fd = os.pipe()
        try:
            # -noreset: each xdotool call is a client of its own, and a server reset between
            # two of them, while wine connects, can lose wine's connection.
            self.xvfb = subprocess.Popen(
                ["Xvfb", "-displayfd", str(write_fd), "-screen", "0", f"{size[0]}x{size[1]}x24",
                 "-nolisten", "tcp", "-noreset"], pass_fds=(write_fd,),
                stdout=subprocess.DEVNULL, stderr=out)
            os.close(write_fd)
            write_fd = None
            number = b""
            while not number.endswith(b"\n"):
                chunk = os.read(read_fd, 16)
                if not chunk:
                    raise RuntimeError("Xvfb did not start")
                number += chunk
            self.env["DISPLAY"] = ":" + number.decode().strip()
            if not shutil.which(WINDOW_MANAGER):
                raise RuntimeError(f"the window manager {WINDOW_MANAGER} is not installed")
            self.wm = subprocess.Popen([WINDOW_MANAGER], env=self.env, stdin=subprocess.DEVNULL,
                                       stdout=out, stderr=out)
            deadline = time.time() + 20
            while not self.wm_running():
                if self.wm.poll() is not None or time.time() > deadline:
                    raise RuntimeError(f"the window manager {WINDOW_MANAGER} did not start")
                time.sleep(0.1)
        except BaseException:
            self.close(wait_for_users=False)
            raise
        finally:
            os.close(read_fd)
            if write_fd is not None:
                os.close(write_fd)
            if log:
                out.close()

    @property
    def display(self):
        return self.env["DISPLAY"]

    def wm_running(self):
        r = subprocess.run(["xprop", "-root", "_NET_SUPPORTING_WM_CHECK"], env=self.env,
                           capture_output=True, text=True)
        return "window id" in r.stdout

    def alive(self):
        return self.xvfb is not None and self.xvfb.poll() is None

    def users(self):
        """Processes other than the window manager (wine's desktop process among them) that
        run on this display."""
        tag = b"DISPLAY=" + self.env["DISPLAY"].encode() + b"\0"
        found = []
        for pid in filter(str.isdigit, os.listdir("/proc")):
            if self.wm and int(pid) == self.wm.pid:
                continue
            try:
                with open(f"/proc/{pid}/environ", "rb") as f:
                    if tag in f.read() + b"\0":
                        found.append(int(pid))
            except OSError:
                pass
        return found

    def close(self, wait_for_users=True):
        # Wine's desktop process outlives the program by a few seconds; losing its X server
        # meanwhile leaves it hung, and every later window of the prefix with it.
        if wait_for_users and self.alive():
            deadline = time.time() + 20
            while self.users() and time.time() < deadline:
                time.sleep(0.2)
        stop_process(self.wm)
        stop_process(self.xvfb)
        self.wm = self.xvfb = None
