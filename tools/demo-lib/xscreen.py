"""The test display that the demo, the end-to-end tests and the screen tests share: an Xvfb
of its own with a window manager on it, and the pixels of a screenshot.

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
