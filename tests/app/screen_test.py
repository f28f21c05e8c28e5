#!/usr/bin/python3
"""Starts a korekta program under Xvfb and wine, waits for a window of the given caption,
takes a screenshot of it and checks colours at given places; optionally closes the window by
a click and waits for the process to end.

    screen_test.py EXE CAPTION OUT.png [--arg ARG] [--size WxH]
                   [--pixel X,Y,R,G,B] [--text X,Y,W,H,R,G,B] [--hidden CAPTION]
                   [--close-click X,Y]

Coordinates are in the window's client area (a window with a caption is framed by the
window manager, so its X window is the client area; wine frames tool windows itself). --pixel: the colour at one point; --text: some pixels of the rectangle
carry the colour (text); --hidden: no visible window of that caption may exist.
"""
import argparse
import os
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "windows"))
from xscreen import (TEXT_LEAST, TestDisplay, XClient, make_wine_prefix, near,  # noqa: E402
                     pixels, poll, stop_process, text_pixels)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("exe")
    ap.add_argument("caption")
    ap.add_argument("out")
    ap.add_argument("--arg", action="append", default=[])
    ap.add_argument("--size")
    ap.add_argument("--pixel", action="append", default=[])
    ap.add_argument("--text", action="append", default=[])
    ap.add_argument("--hidden", action="append", default=[])
    ap.add_argument("--close-click")
    ap.add_argument("--close-key", help="keys that close the window, e.g. alt+F4")
    ap.add_argument("--type", help="text typed into the window before the close keys")
    ap.add_argument("--box-click", help="X,Y: each of two clicks there must bring up an error "
                    "box captioned with the program's title, which is then answered")
    ap.add_argument("--exit-code", type=int, help="the exit code the program must end with")
    ap.add_argument("--prefix", help="a wine prefix of these tests alone")
    ap.add_argument("--dpi", type=int, default=96,
                    help="the screen's DPI; sizes and places are given at 96 DPI")
    a = ap.parse_args()

    env = dict(os.environ)
    env.setdefault("WINEDEBUG", "-all")
    if a.prefix:
        # Wine's desktop process stays on the display it first met, so every run gets a
        # wine server of its own in a prefix that only these tests use (one at a time).
        env["WINEPREFIX"] = a.prefix
        make_wine_prefix(a.prefix, env)
    if a.dpi != 96 and not a.prefix:
        ap.error("--dpi needs --prefix")

    def scaled(v):
        return (v * a.dpi + 48) // 96

    def set_dpi(dpi):
        subprocess.run(["wine", "reg", "add", r"HKCU\Control Panel\Desktop", "/v", "LogPixels",
                        "/t", "REG_DWORD", "/d", str(dpi), "/f"], env=env, capture_output=True)
        subprocess.run(["wineserver", "-w"], env=env, capture_output=True)

    if a.prefix:
        set_dpi(a.dpi)
    screen = TestDisplay((1024, 768), env=env)
    env = screen.env
    client = XClient(env)
    # A failure box of the program is captioned with the program's title.
    title = os.path.splitext(os.path.basename(a.exe))[0]

    def screenshot_after(suffix):
        after = client.capture("root", os.path.splitext(a.out)[0] + suffix, check=False)
        print("the screen then:", after)

    program = None
    failures = []
    try:
        program = subprocess.Popen(["wine", os.path.abspath(a.exe)] + a.arg, env=env,
                                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

        def window_or_answer():
            """The window, once it shows; a failure box of the program meanwhile is
            answered."""
            found = client.windows(a.caption)
            if found:
                return found[0]
            for box in client.windows(title):
                client.keys_to(box, "Return")
            return None
        wid = poll(window_or_answer, 60, interval=0.5)
        if wid is None:
            print(f"no visible window with the caption {a.caption!r} appeared; windows:")
            r = subprocess.run(["xwininfo", "-root", "-tree"], env=env, capture_output=True,
                               text=True)
            print(env["DISPLAY"], r.stdout, r.stderr)
            return 1
        time.sleep(1.5)  # the first paint
        client.capture(wid, a.out)
        size = client.geometry(wid)[2:]
        print(f"window {a.caption!r}: {size[0]}x{size[1]}, screenshot {a.out}")
        # Without a window manager wine frames tool windows itself: the X window is then the
        # client area plus that frame, and client coordinates move by the frame.
        ox = oy = 0
        if a.size:
            want = tuple(scaled(int(v)) for v in a.size.split("x"))
            dw, dh = size[0] - want[0], size[1] - want[1]
            if (dw, dh) != (0, 0):
                if 0 < dw <= 12 and dw % 2 == 0 and 12 <= dh - dw // 2 <= 40:
                    ox, oy = dw // 2, dh - dw // 2
                    print(f"client area {want[0]}x{want[1]} inside a frame drawn by wine")
                else:
                    failures.append(f"client area {size}, expected {want}")
        img = pixels(a.out)
        img = {(x - ox, y - oy): v for (x, y), v in img.items()}
        for point in a.pixel:
            x, y, r, g, b = map(int, point.split(","))
            x, y = scaled(x), scaled(y)
            got = img.get((x, y))
            if got is None or not near(got, (r, g, b), 12):
                failures.append(f"pixel {x},{y} is {got}, expected {(r, g, b)}")
        for frame in a.text:
            x, y, w, h, r, g, b = map(int, frame.split(","))
            x, y, w, h = scaled(x), scaled(y), scaled(w), scaled(h)
            hits = text_pixels(img, (x, y, w, h), (r, g, b))
            if hits < TEXT_LEAST:
                failures.append(f"no text of colour {(r, g, b)} in {x},{y} {w}x{h} ({hits} pixels)")
        for caption in a.hidden:
            if client.windows(caption):
                failures.append(f"the window {caption!r} is visible")

        def click(at):
            px, py = (scaled(int(v)) for v in at.split(","))
            client.click(wid, (px + ox, py + oy), activate=True)

        if a.box_click:
            for attempt in (1, 2):
                click(a.box_click)
                boxes = poll(lambda: client.windows(title), 20, interval=0.3)
                if not boxes:
                    failures.append(f"click {attempt}: no error box captioned {title!r}")
                    screenshot_after(f"-click{attempt}.png")
                    break
                if attempt == 1:
                    client.capture("root", os.path.splitext(a.out)[0] + "-box.png", check=False)
                client.keys_to(boxes[0], "Return")
                poll(lambda: not client.windows(title), 10, interval=0.3)
            if program.poll() is not None:
                failures.append("the program ended after a failing handler")
        if a.close_click or a.close_key:
            if a.close_click:
                click(a.close_click)
            else:
                client.x("windowactivate", "--sync", wid)
                if a.type:
                    client.x("type", "--delay", "50", a.type)
                client.x("key", a.close_key)
            try:
                program.wait(timeout=30)
                print(f"the program ended with {program.returncode} after the window closed")
                if a.exit_code is not None and program.returncode != a.exit_code:
                    failures.append(f"exit code {program.returncode}, expected {a.exit_code}")
            except subprocess.TimeoutExpired:
                failures.append("the program did not end after the window was closed")
                screenshot_after("-after.png")
                print(subprocess.run(["xwininfo", "-root", "-tree"], env=env,
                                     capture_output=True, text=True).stdout)
        for f in failures:
            print("FAIL:", f)
        return 1 if failures else 0
    finally:
        stop_process(program)
        if a.prefix:
            subprocess.run(["wineserver", "-k"], env=env, stdout=subprocess.DEVNULL,
                           stderr=subprocess.DEVNULL)
        screen.close(wait_for_users=False)


if __name__ == "__main__":
    sys.exit(main())
