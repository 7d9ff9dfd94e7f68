#!/usr/bin/env python3
"""The desktop program as a user drives it, on a real X server.

    desktop_end_to_end.py QUELVO_BINARY OUTPUT_DIR

Starts Xvfb, a window manager (openbox), a session bus and the real quelvo
binary on a temporary tree with one pair of twins, under a temporary HOME.
It finds the controls through the accessibility bus (AT-SPI) and works them
with xdotool: real pointer clicks and key presses through the window
manager. It adds the tree through the folder dialog, picks the category
"alle", searches, checks the status text and the rows, removes the duplicate
with "Delete files and create shortcuts (Trashcan)" and checks the trash, the
link and the Result page. A screenshot of every page goes to OUTPUT_DIR.

Exits 77 (skipped) when a tool it needs is missing.
"""

import importlib.util
import os
import pathlib
import re
import shutil
import subprocess
import sys
import tempfile
import time

SKIPPED = 77
TOOLS = ("Xvfb", "openbox", "xdotool", "dbus-daemon", "import")


def skip(why):
    print(f"SKIPPED: {why}")
    sys.exit(SKIPPED)


class Failure(Exception):
    pass


def check(condition, what):
    if not condition:
        raise Failure(what)
    print(f"ok: {what}")


class Session:
    """Xvfb, the window manager and a session bus, torn down on exit."""

    def __init__(self):
        self.procs = []
        self.env = dict(os.environ)
        try:
            self._start()
        except BaseException:
            self.close()
            raise

    def _start(self):
        read_fd, write_fd = os.pipe()
        xvfb = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_fd), "-screen", "0", "1280x800x24",
             "-nolisten", "tcp"],
            pass_fds=(write_fd,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.procs.append(xvfb)
        os.close(write_fd)
        with os.fdopen(read_fd) as pipe:
            display = pipe.readline().strip()
        if not display:
            raise Failure("Xvfb started")
        self.env["DISPLAY"] = f":{display}"
        bus = subprocess.Popen(["dbus-daemon", "--session", "--nofork", "--print-address=1"],
                               stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True,
                               env=self.env)
        self.procs.append(bus)
        self.env["DBUS_SESSION_BUS_ADDRESS"] = bus.stdout.readline().strip()
        self.procs.append(subprocess.Popen(["openbox", "--sm-disable"], env=self.env,
                                           stdout=subprocess.DEVNULL,
                                           stderr=subprocess.DEVNULL))
        # The window manager is up once it has claimed the screen.
        wait_for(lambda: "_NET_SUPPORTING_WM_CHECK" in subprocess.run(
            ["xprop", "-root"], env=self.env, capture_output=True, text=True).stdout,
            "the window manager runs", timeout=10)
        os.environ.update({k: self.env[k] for k in ("DISPLAY", "DBUS_SESSION_BUS_ADDRESS")})

    def start(self, argv, env):
        proc = subprocess.Popen(argv, env=env)
        self.procs.append(proc)
        return proc

    def close(self):
        for proc in reversed(self.procs):
            if proc.poll() is None:
                proc.terminate()
                try:
                    proc.wait(timeout=5)
                except subprocess.TimeoutExpired:
                    proc.kill()


def wait_for(probe, what, timeout=15.0):
    deadline = time.monotonic() + timeout
    while True:
        try:
            value = probe()
        except Exception:  # the accessible tree changes under our feet
            value = None
        if value:
            return value
        if time.monotonic() > deadline:
            raise Failure(f"timed out waiting until {what}")
        time.sleep(0.1)


def main():
    if len(sys.argv) != 3:
        print(__doc__)
        return 2
    quelvo, out = pathlib.Path(sys.argv[1]), pathlib.Path(sys.argv[2])
    missing = [tool for tool in TOOLS + ("xprop",) if not shutil.which(tool)]
    if missing:
        skip("missing " + ", ".join(missing) + " (see scripts/packages.txt)")
    if importlib.util.find_spec("pyatspi") is None:
        skip("missing the Python AT-SPI bindings (python3-pyatspi)")
    out.mkdir(parents=True, exist_ok=True)

    with tempfile.TemporaryDirectory(prefix="quelvo-e2e-") as tmp:
        session = Session()
        try:
            return run(session, pathlib.Path(tmp), quelvo, out)
        finally:
            session.close()


def run(session, tmp, quelvo, out):
    try:
        return drive(session, tmp, quelvo, out)
    except Failure:
        if os.environ.get("QUELVO_E2E_DEBUG"):
            import pyatspi
            desktop = pyatspi.Registry.getDesktop(0)
            for i in range(desktop.childCount):
                a = desktop.getChildAtIndex(i)
                print("app", a.name, [(c.getRoleName(), c.name) for c in a])
        # What the screen showed when it went wrong.
        subprocess.run(["import", "-window", "root", str(out / "e2e-failure.png")],
                       env=session.env)
        raise


def drive(session, tmp, quelvo, out):
    import pyatspi  # after the session bus is known

    home = tmp / "home"
    tree = home / "tree"
    (tree / "a").mkdir(parents=True)
    (tree / "b b").mkdir(parents=True)
    twin = b"the same bytes in two places\n" * 300
    original = tree / "a" / "song.txt"
    copy = tree / "b b" / "song copy.txt"
    original.write_bytes(twin)
    copy.write_bytes(twin)
    (tree / "a" / "other.txt").write_bytes(b"a file of its own\n" * 300)
    (tree / "b b" / "same size.txt").write_bytes(b"x" * len(twin))  # a size twin only
    data = home / ".local" / "share"
    runtime = tmp / "run"
    runtime.mkdir(mode=0o700)
    env = dict(session.env)
    env.update({
        "HOME": str(home), "XDG_DATA_HOME": str(data),
        "XDG_CONFIG_HOME": str(home / ".config"), "XDG_STATE_HOME": str(home / ".local/state"),
        "XDG_CACHE_HOME": str(home / ".cache"), "XDG_RUNTIME_DIR": str(runtime),
        "QT_QPA_PLATFORM": "xcb", "QT_LINUX_ACCESSIBILITY_ALWAYS_ON": "1",
        "QT_ACCESSIBILITY": "1", "LC_ALL": "C.UTF-8",
    })
    program = session.start([str(quelvo)], env)

    def shot(name):
        subprocess.run(["import", "-window", "root", str(out / f"e2e-{name}.png")],
                       env=session.env, check=True)

    def walk(node):
        if node is None:
            return
        yield node
        for i in range(node.childCount):
            yield from walk(node.getChildAtIndex(i))

    def app():
        desktop = pyatspi.Registry.getDesktop(0)
        for i in range(desktop.childCount):
            candidate = desktop.getChildAtIndex(i)
            if candidate is not None and candidate.name.lower() == "quelvo":
                return candidate
        return None

    def showing(node):
        return node.getState().contains(pyatspi.STATE_SHOWING)

    def find(role, name=None, within=None, pattern=None):
        """The first showing control of role whose name is name (or matches pattern)."""
        def probe():
            for node in walk(within or app()):
                roles = role if isinstance(role, tuple) else (role,)
                if node.getRole() not in roles or not showing(node):
                    continue
                if name is not None and node.name != name:
                    continue
                if pattern is not None and not re.fullmatch(pattern, node.name):
                    continue
                return node
            return None
        return wait_for(probe, f"a {role} named {name or pattern!r} shows")

    def gone(roles, name):
        def probe():
            return not any(n.getRole() in roles and n.name == name and showing(n)
                           for n in walk(app()))
        wait_for(probe, f"{name!r} is closed")

    def click(node):
        box = node.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
        subprocess.run(["xdotool", "mousemove", "--sync", str(box.x + box.width // 2),
                        str(box.y + box.height // 2), "click", "1"], env=session.env, check=True)

    def keys(*names):
        subprocess.run(["xdotool", "key", "--delay", "40", *names], env=session.env, check=True)

    def type_text(text):
        subprocess.run(["xdotool", "type", "--delay", "15", text], env=session.env, check=True)

    # A plain top-level widget (the category window) shows as a filler.
    WINDOWS = (pyatspi.ROLE_FRAME, pyatspi.ROLE_WINDOW, pyatspi.ROLE_DIALOG, pyatspi.ROLE_FILLER)
    wizard = find(WINDOWS, "Quelvo")
    check(True, "the wizard opens")

    # Location page: the folder through the folder dialog.
    shot("1-location")
    click(find(pyatspi.ROLE_PUSH_BUTTON, "Add", wizard))
    find(WINDOWS, "Select a folder")
    keys("ctrl+a")
    type_text(str(tree))
    keys("Return")
    try:
        gone(WINDOWS, "Select a folder")
    except Failure:
        keys("Return")  # the first Return took the completion
        gone(WINDOWS, "Select a folder")
    find(pyatspi.ROLE_LIST_ITEM, str(tree), wizard)
    check(True, "the folder is listed")

    # Filetypes page: "alle" from the category window.
    click(find(pyatspi.ROLE_PUSH_BUTTON, "Next >", wizard))
    click(find(pyatspi.ROLE_PUSH_BUTTON, "Add", wizard))
    categories = find(WINDOWS, "Extentie selectie")
    click(find(pyatspi.ROLE_LIST_ITEM, "alle", categories))
    keys("space")
    shot("2-categories")
    click(find(pyatspi.ROLE_PUSH_BUTTON, "Close", categories))
    find(pyatspi.ROLE_LIST_ITEM, "alle", wizard)
    check(True, "the category is listed")
    shot("3-filetypes")

    # Search page.
    click(find(pyatspi.ROLE_PUSH_BUTTON, "Next >", wizard))
    click(find(pyatspi.ROLE_PUSH_BUTTON, "Search", wizard))
    status = find(pyatspi.ROLE_LABEL, within=wizard, pattern=r"\d+ found items")
    check(status.name == "2 found items", f"the status reads 2 found items ({status.name!r})")
    cells = {n.name for n in walk(wizard) if n.getRole() in
             (pyatspi.ROLE_TABLE_CELL, pyatspi.ROLE_TREE_ITEM, pyatspi.ROLE_LIST_ITEM)}
    check({str(original), str(copy)} <= cells, "both twins are rows of the list")
    check(str(tree / "b b" / "same size.txt") not in cells, "a size twin alone is no row")
    shot("4-search")

    # Delete Options page, then the removal.
    click(find(pyatspi.ROLE_PUSH_BUTTON, "Next >", wizard))
    click(find(pyatspi.ROLE_RADIO_BUTTON, "Delete files and create shortcuts (Trashcan)", wizard))
    shot("5-delete-options")
    click(find(pyatspi.ROLE_PUSH_BUTTON, "Delete >", wizard))
    find(pyatspi.ROLE_LABEL, "Congratulations!! Your double files are deleted!", wizard)
    check(True, "the Result page shows")
    shot("6-result")

    kept = [p for p in (original, copy) if p.is_file() and not p.is_symlink()]
    check(len(kept) == 1, "one copy of the twins is left")
    removed = copy if kept[0] == original else original
    check(not removed.exists(), f"the duplicate {removed} is gone from its folder")
    trashed = data / "Trash" / "files" / removed.name
    check(trashed.is_file() and trashed.read_bytes() == twin, "the trash holds the duplicate")
    info = (data / "Trash" / "info" / (removed.name + ".trashinfo")).read_text()
    check(re.search(r"^Path=.*" + re.escape(removed.name.replace(" ", "%20")), info, re.M),
          "the trash knows where it came from")
    links = list(removed.parent.glob("*.lnk"))
    check(len(links) == 1 and links[0].is_symlink() and os.readlink(links[0]) == str(kept[0]),
          "a link to the kept copy stands in the duplicate's folder")
    memo = [n for n in walk(wizard) if n.getRole() == pyatspi.ROLE_TEXT and showing(n)]
    listing = "".join(n.queryText().getText(0, -1) for n in memo)
    check(f"File: {removed}" in listing, "the Result page lists the removed file")

    # Closing the wizard ends the program.
    click(find(pyatspi.ROLE_PUSH_BUTTON, "Close", wizard))
    try:
        code = program.wait(timeout=10)
    except subprocess.TimeoutExpired:
        raise Failure("the program ends when the wizard closes")
    check(code == 0, f"the program ends cleanly (exit {code})")
    return 0


if __name__ == "__main__":
    try:
        sys.exit(main())
    except Failure as failure:
        print(f"FAILED: {failure}")
        sys.exit(1)
