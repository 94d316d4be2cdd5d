"""Runs zelvane.exe under Wine against a time server on loopback, as
scripts/run.sh does: on the user's display for the user to click, or, with no
display, under an Xvfb of its own, where it clicks "Get & Set" once, prints
the outcome, checks that every text fits its control and saves a screenshot
of the window."""

import argparse
import os
import shutil
import subprocess
import sys
import time

import harness
import timeserver_process

FINAL_CAPTIONS = {harness.DONE, harness.FAILED, harness.NO_NETWORK}
X11_DRIVER_KEY = r"HKCU\Software\Wine\X11 Driver"


def wait_for_outcome(program, timeout_s=40):
    """The caption once the exchange has ended, and the error box text if one
    came."""
    deadline = time.monotonic() + timeout_s
    while True:
        r = program.drive("get", "form", "no-msgbox", check=False)
        if r.returncode == 1 and "form" in r.values:
            box = program.drive("msgbox")
            return r["form"], box["msgbox.text"]
        caption = r.values.get("form")
        if caption in FINAL_CAPTIONS or time.monotonic() > deadline:
            return caption, None
        time.sleep(0.3)


def window_manager_runs(display):
    """Whether a window manager that announces itself (as the common ones do,
    through _NET_SUPPORTING_WM_CHECK on the root window) runs there."""
    result = subprocess.run(["xprop", "-display", display, "-root", "-notype",
                             "_NET_SUPPORTING_WM_CHECK"], stdin=subprocess.DEVNULL,
                            stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, timeout=30)
    return result.returncode == 0 and b"window id" in result.stdout


class WindowManager:
    """openbox on a display that has no window manager: without one the
    window has no title bar, and its caption is the program's status line."""

    def __init__(self, display, log_path):
        self._log = open(log_path, "wb")
        self.process = subprocess.Popen(["openbox"], env=dict(os.environ, DISPLAY=display),
                                        stdin=subprocess.DEVNULL, stdout=self._log,
                                        stderr=self._log)
        deadline = time.monotonic() + 10
        while not window_manager_runs(display):
            # openbox ends at once when another window manager (one that does
            # not announce itself) has the display.
            if self.process.poll() is not None or time.monotonic() > deadline:
                break
            time.sleep(0.1)

    def close(self):
        harness.end_process(self.process, 5)
        self._log.close()


def screenshot(display, rect, path):
    left, top, right, bottom = map(int, rect.split())
    xwd = subprocess.run(["xwd", "-root", "-silent", "-display", display],
                         stdout=subprocess.PIPE, check=True, timeout=30)
    # /usr/bin/convert by name: another convert may come first on the PATH.
    subprocess.run(["/usr/bin/convert", "xwd:-", "-crop",
                    "%dx%d+%d+%d" % (right - left, bottom - top, left, top), "+repage",
                    "png:" + path], input=xwd.stdout, check=True, timeout=30)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--exe", required=True)
    parser.add_argument("--driver", required=True)
    parser.add_argument("--work", required=True, help="folder of the run's prefix and logs")
    parser.add_argument("--timeserver", required=True, help="the native time server")
    parser.add_argument("--screenshot", help="where the Xvfb run saves its PNG")
    args = parser.parse_args()
    harness.VERBOSE = False
    os.makedirs(args.work, exist_ok=True)

    stack = []  # what to end, last started first
    try:
        server = timeserver_process.TimeServer(args.timeserver,
                                               os.path.join(args.work, "timeserver.log"))
        print("time server %s on 127.0.0.1:%d" % (args.timeserver, server.port))
        stack.append(server.close)

        display = os.environ.get("DISPLAY")
        xvfb = None
        if not display:
            xvfb = harness.Xvfb()
            stack.append(xvfb.close)
            display = xvfb.display

        if not xvfb and not window_manager_runs(display):
            if shutil.which("openbox"):
                print("no window manager on display %s: starting openbox, so that the window "
                      "has a title bar with the program's caption" % display)
                wm = WindowManager(display, os.path.join(args.work, "openbox.log"))
                stack.append(wm.close)
            else:
                print("no window manager on display %s: the window has no title bar, so its "
                      "caption (the status line) can't be seen; start one (scripts/setup.sh "
                      "installs openbox) or unset DISPLAY to get the caption printed"
                      % display)

        session = harness.WineSession(os.path.join(args.work, "wineprefix"), args.work,
                                      display=display)
        stack.append(session.close)
        # On our own X server there is no window manager: Wine draws the title
        # bar itself (so that the caption shows in the screenshot) and keeps its
        # windows unmanaged, as the tests' prefixes do. On the user's display
        # the window manager frames and manages the window.
        session.reg_add({"Decorated": "N" if xvfb else "Y", "Managed": "N" if xvfb else "Y"},
                        key=X11_DRIVER_KEY)
        # The host's offset now, its summer hour included: the summer box
        # stays unticked.
        zone = harness.zone_index_of_host()
        session.reg_add({"UseProxy": "1", "Proxy": "127.0.0.1", "Port": str(server.port),
                         "GMT+": str(zone), "SummerTime": "0"})

        program = harness.Program(session, args.exe, args.driver)
        stack.append(program.end)
        if not xvfb:
            print("Zelvane is open on display %s: press \"Get & Set\"; close the window to end."
                  % display)
            program.process.wait()
            return 0

        program.drive("click", "Button2")
        caption, box = wait_for_outcome(program)
        result = program.drive("get", "Edit1", "rect", "form")
        print("caption: %s" % caption)
        print("result line: %s" % result["Edit1"])
        if box:
            print("error box: %s" % box)
        # Every text whole in its control, measured with the control's font.
        fit = program.drive("fit", check=False)
        if fit.returncode != 0:
            print("texts do not fit: %s" % fit.stderr.strip())
        if args.screenshot:
            time.sleep(0.5)  # let the last texts paint
            screenshot(display, result["form.rect"], args.screenshot)
            print("screenshot: %s" % args.screenshot)
        program.close()
        return 0 if caption == harness.DONE and fit.returncode == 0 else 1
    finally:
        for end in reversed(stack):
            end()


if __name__ == "__main__":
    sys.exit(main())
