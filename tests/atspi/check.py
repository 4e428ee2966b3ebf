"""The workspace over AT-SPI: a queue of three videos read as a list, a
track chosen for a named video through its picker, an extraction started
from the start button, and the focus landing on the results, read with
their summary."""
import os
import subprocess
import sys
import time

import pyatspi

app_binary = os.environ["TOVO_ATSPI_APP"]
scratch = os.environ["TOVO_ATSPI_SCRATCH"]


def make_videos():
    black = ["-f", "lavfi", "-i", "color=black:s=64x64:d=0.5"]
    tone = lambda hz: ["-f", "lavfi", "-i", f"sine=f={hz}:d=0.5"]
    recipes = {
        "plain.mp4": black + tone(440) + ["-map", "0", "-map", "1"],
        "clip.mov": black + tone(440) + tone(660) + ["-map", "0", "-map", "1", "-map", "2"],
        "silent.mp4": black,
    }
    paths = []
    for name, args in recipes.items():
        path = os.path.join(scratch, name)
        subprocess.run(["ffmpeg", "-loglevel", "error", *args, "-c:v", "mpeg4", "-c:a", "aac", path], check=True)
        paths.append(path)
    return paths


def start_display():
    read, write = os.pipe()
    server = subprocess.Popen(["Xvfb", "-displayfd", str(write), "-screen", "0", "1400x900x24"],
                              pass_fds=[write], stderr=open(os.path.join(scratch, "x.log"), "w"))
    os.close(write)
    # The server writes its number and the newline apart: closing the pipe
    # before the newline has come kills it.
    number = b""
    while not number.endswith(b"\n"):
        chunk = os.read(read, 16)
        if not chunk:
            break
        number += chunk
    os.close(read)
    number = number.decode().strip()
    return server, ":" + number


def wait_for(what, timeout=30):
    end = time.time() + timeout
    while time.time() < end:
        found = what()
        if found:
            return found
        time.sleep(0.1)
    return None


def bus_answers():
    return subprocess.run(["dbus-send", "--session", "--print-reply", "--dest=org.a11y.Bus", "/org/a11y/bus",
                           "org.a11y.Bus.GetAddress"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL).returncode == 0


def walk(node):
    yield node
    for i in range(node.childCount):
        child = node.getChildAtIndex(i)
        if child is not None:
            yield from walk(child)


def showing(node):
    return node.getState().contains(pyatspi.STATE_SHOWING)


def find(root, role, name=None, prefix=None):
    for node in walk(root):
        if node.getRoleName() != role or not showing(node):
            continue
        if (name is None or node.name == name) and (prefix is None or node.name.startswith(prefix)):
            return node
    return None


def press(node):
    actions = node.queryAction()
    names = [actions.getName(i) for i in range(actions.nActions)]
    actions.doAction(names.index("Press"))


failures = []


def check(condition, what):
    print(("ok   " if condition else "FAIL ") + what)
    if not condition:
        failures.append(what)


def main():
    videos = make_videos()
    server, display = start_display()
    env = dict(os.environ, DISPLAY=display, QT_QPA_PLATFORM="xcb", QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1",
               XDG_CONFIG_HOME=os.path.join(scratch, "config"), XDG_RUNTIME_DIR=os.path.join(scratch, "runtime"))
    os.makedirs(env["XDG_RUNTIME_DIR"], mode=0o700)
    bus = subprocess.Popen([os.environ["TOVO_ATSPI_LAUNCHER"], "--launch-immediately"], env=env,
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    app = None
    try:
        # Qt looks for the accessibility bus once, as the application starts:
        # started before the launcher answers, it would never join the bus.
        check(wait_for(bus_answers, 20), "the accessibility bus is up")
        app = subprocess.Popen([app_binary, *videos], env=env, stdout=subprocess.DEVNULL, stderr=open(os.path.join(scratch, 'app.log'), 'w'))
        desktop = pyatspi.Registry.getDesktop(0)
        root = wait_for(lambda: next((desktop.getChildAtIndex(i) for i in range(desktop.childCount)
                                      if desktop.getChildAtIndex(i).name == "TovoExtract"), None))
        check(root is not None, "the application is on the accessibility bus")
        if root is None:
            print("     on the bus: " + ", ".join(repr(desktop.getChildAtIndex(i).name) for i in range(desktop.childCount))
                  + "; application " + ("running" if app.poll() is None else f"exited {app.returncode}")
                  + f"; X server {display} " + ("running" if server.poll() is None else f"exited {server.returncode}"))
            with open(os.path.join(scratch, "x.log")) as log:
                print("".join("     X: " + line for line in log.readlines()[-10:]))
            with open(os.path.join(scratch, "app.log")) as log:
                print("".join("     " + line for line in log.readlines()[-20:]))
            return
        queue = wait_for(lambda: (lambda q: q if q and q.childCount == 3 else None)(find(root, "list", "Video queue")))
        check(queue is not None, "the queue reads as a list of three")
        if queue is None:
            return
        frame = find(root, "frame", "TovoExtract")
        check(frame is not None, "the workspace is a frame named TovoExtract")
        rows = [queue.getChildAtIndex(i) for i in range(queue.childCount)]
        check([row.getRoleName() for row in rows] == ["list item"] * 3, "each queued video is a list item")
        check([row.name.split(",")[0] for row in rows] == ["plain.mp4", "clip.mov", "silent.mp4"],
              "the rows are named after their videos, in queue order")

        picker = find(root, "combo box", "Audio track for clip.mov")
        check(picker is not None and picker.parent.name.startswith("clip.mov"),
              "the track picker is named for its video and sits in its row")
        if picker is not None:
            press(picker.getChildAtIndex(1))
            chosen = wait_for(lambda: picker.getChildAtIndex(1).getState().contains(pyatspi.STATE_SELECTED), 15)
            check(bool(chosen), "an entry pressed through AT-SPI becomes the chosen one")
            check("Track 2" in picker.parent.name, "the row's name follows the chosen track")

        unnamed = [node.getRoleName() for node in walk(frame or root)
                   if showing(node) and node.getState().contains(pyatspi.STATE_FOCUSABLE) and not node.name
                   and not node.getRelationSet()]
        check(not unnamed, "every focusable control shown has a name: " + ", ".join(unnamed))

        press(find(root, "push button", "Start Extraction"))
        results = wait_for(lambda: find(root, "list", prefix="Results: "), 60)
        check(results is not None and results.name == "Results: 2 saved · 1 failed", "the results read with their summary")
        if results is not None:
            focused = wait_for(lambda: results.getState().contains(pyatspi.STATE_FOCUSED), 15)
            check(bool(focused), "the results have the focus when the extraction ends")
            lines = [results.getChildAtIndex(i).name for i in range(results.childCount)]
            check(lines == ["plain.m4a — saved", "clip.m4a — saved", "silent.mp4 — failed: This video has no audio"],
                  "each result says its outcome: " + " | ".join(lines))
    finally:
        for process in (app, bus, server):
            if process is not None:
                process.terminate()
                try:
                    process.wait(5)
                except subprocess.TimeoutExpired:
                    process.kill()


main()
sys.exit(1 if failures else 0)
