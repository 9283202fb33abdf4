#!/usr/bin/python3
"""End-to-end tests of the till as a person uses it: the built `ims` program in a shop folder
made by `ims-setup --demo`, on a private X display (Xvfb) and a private session bus, driven
from outside through the accessibility bus (pyatspi) and real mouse clicks and keys (xdotool).
The scenarios marked on_server use a shop made by `ims-setup --server` on a private PostgreSQL
server of the run's own (a socket in a temporary folder, no TCP port), which ends with the run.

    e2e.py --ims PATH --setup PATH --out DIR [--only NAME ...] [--list]

Run it with the system's own python3 (/usr/bin/python3): it is the one that sees the system's
python3-gi and python3-pyatspi. It starts itself again inside `dbus-run-session`, so that the
program and the test meet on a bus of their own. Every wait is bounded; the program and the X
server are stopped by their own process ids whatever happens. On a failure the screen is saved
as DIR/e2e-failure-{scenario}.png.
"""

import argparse
import ctypes
import ctypes.util
import datetime
import glob
import os
import re
import shutil
import signal
import sqlite3
import subprocess
import sys
import tempfile
import time
import traceback

# The whole run stays well below the ctest timeout, so that it always cleans up itself.
RUN_BUDGET_S = 170
POLL_S = 0.05
RULE = "=" * 38
TITLE_LOGIN = "Login System"
TITLE_BILLING = "Brelvane Invoicing System"
TITLE_DASHBOARD = "Inventory Management System"
TITLE_NEW_SHOP = "New Shop"

_prctl = None


def die_with_parent():
    """In a child before exec: receive SIGTERM when the process that started it ends, so that
    nothing outlives a test run that was killed from outside."""
    global _prctl
    if _prctl is None:
        _prctl = ctypes.CDLL(ctypes.util.find_library("c"), use_errno=True).prctl
    _prctl(1, signal.SIGTERM)  # PR_SET_PDEATHSIG


class Failure(Exception):
    pass


class Deadline:
    def __init__(self, seconds):
        self.end = time.monotonic() + seconds

    def left(self):
        return self.end - time.monotonic()


RUN = Deadline(RUN_BUDGET_S)
WATCHED = []  # the programs under test: a wait ends at once when one dies unexpectedly


def wait_for(what, probe, timeout=10.0):
    """Polls probe() until it gives something true, which it returns; fails after timeout
    seconds (and never beyond the run's budget)."""
    end = time.monotonic() + min(timeout, max(RUN.left(), 0.5))
    last_error = None
    while True:
        for program in WATCHED:
            if not program.alive() and not program.may_end:
                raise Failure(f"ims ended with status {program.proc.returncode} while waiting "
                              f"for {what}")
        try:
            value = probe()
            if value:
                return value
        except Failure:
            raise
        except Exception as e:  # an object that went away while we looked at it
            last_error = e
        if time.monotonic() > end:
            extra = f" (last error: {last_error})" if last_error else ""
            raise Failure(f"timed out waiting for {what}{extra}")
        time.sleep(POLL_S)


def run(cmd, **kw):
    return subprocess.run(cmd, check=True, capture_output=True, text=True, timeout=20, **kw)


# ---- the X display ------------------------------------------------------------------------

class Display:
    """Xvfb on a display number it picks itself among the free ones (-displayfd)."""

    def __init__(self):
        r, w = os.pipe()
        self.proc = subprocess.Popen(
            ["Xvfb", "-displayfd", str(w), "-screen", "0", "1400x800x24", "-nolisten", "tcp"],
            pass_fds=(w,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
            preexec_fn=die_with_parent)
        os.close(w)
        number = b""
        end = time.monotonic() + 10
        while not number.endswith(b"\n"):
            if time.monotonic() > end or self.proc.poll() is not None:
                self.stop()
                raise Failure("Xvfb did not start")
            chunk = os.read(r, 16)
            if not chunk:
                break
            number += chunk
        os.close(r)
        self.name = ":" + number.decode().strip()

    def screenshot(self, path):
        try:
            subprocess.run(["import", "-display", self.name, "-window", "root", path],
                           timeout=20, capture_output=True, check=True)
            return True
        except Exception as e:
            print(f"    (no screenshot: {e})")
            return False

    def stop(self):
        stop_process(self.proc)


def stop_process(proc, grace=3.0):
    if proc is None or proc.poll() is not None:
        return
    proc.terminate()
    try:
        proc.wait(timeout=grace)
    except subprocess.TimeoutExpired:
        proc.kill()
        proc.wait(timeout=5)


class _ClientMessage(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("window", ctypes.c_ulong),
                ("message_type", ctypes.c_ulong), ("format", ctypes.c_int),
                ("data", ctypes.c_long * 5)]


class _Event(ctypes.Union):
    _fields_ = [("xclient", _ClientMessage), ("pad", ctypes.c_long * 24)]


class X11:
    """What xdotool cannot do in this version: close a window the way its frame's close control
    does, by sending it WM_DELETE_WINDOW."""

    @staticmethod
    def close_window(window_id):
        x = ctypes.CDLL(ctypes.util.find_library("X11"))
        x.XOpenDisplay.restype = ctypes.c_void_p
        x.XOpenDisplay.argtypes = [ctypes.c_char_p]
        x.XInternAtom.restype = ctypes.c_ulong
        x.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
        x.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long,
                                 ctypes.c_void_p]
        x.XFlush.argtypes = [ctypes.c_void_p]
        x.XCloseDisplay.argtypes = [ctypes.c_void_p]
        dpy = x.XOpenDisplay(None)
        if not dpy:
            raise Failure("cannot open the X display")
        ev = _Event()
        ev.xclient.type = 33  # ClientMessage
        ev.xclient.window = window_id
        ev.xclient.message_type = x.XInternAtom(dpy, b"WM_PROTOCOLS", 0)
        ev.xclient.format = 32
        ev.xclient.data[0] = x.XInternAtom(dpy, b"WM_DELETE_WINDOW", 0)
        ev.xclient.data[1] = 0  # CurrentTime
        x.XSendEvent(dpy, window_id, 0, 0, ctypes.byref(ev))
        x.XFlush(dpy)
        x.XCloseDisplay(dpy)


def x_windows(title):
    """The X windows whose title is exactly title, in the order xdotool finds them."""
    out = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", f"^{re.escape(title)}$"],
                         capture_output=True, text=True, timeout=10)
    return [int(w) for w in out.stdout.split()]


def x_window(title):
    ids = wait_for(f"the X window '{title}'", lambda: x_windows(title), 5)
    if len(ids) != 1:
        raise Failure(f"{len(ids)} X windows are titled '{title}', expected one")
    return ids[0]


def x_focus(title):
    run(["xdotool", "windowfocus", "--sync", str(x_window(title))])


def x_key(*keys):
    run(["xdotool", "key", "--clearmodifiers", *keys])


def x_click(x, y):
    # No --sync: it waits for a move that never comes when the pointer is already there. The
    # server handles the move and the click in the order they are sent anyway.
    run(["xdotool", "mousemove", str(x), str(y), "click", "1"])


# ---- the program through the accessibility bus ---------------------------------------------

pyatspi = None  # imported on the private bus only (inner)

DIALOG_ROLES = ("alert", "dialog")
# A table's cells, a list's items: not walked when looking for a control by name.
LEAF_ROLES = ("table", "tree table", "tree", "list", "list box", "combo box")


def role(acc):
    return acc.getRoleName()


def children(acc):
    return [c for c in (acc.getChildAtIndex(i) for i in range(acc.childCount)) if c is not None]


def find_all(acc, want_role=None, name=None, found=None):
    found = [] if found is None else found
    if (want_role is None or role(acc) == want_role) and (name is None or acc.name == name):
        found.append(acc)
    if role(acc) not in LEAF_ROLES:
        for c in children(acc):
            find_all(c, want_role, name, found)
    return found


def text_of(acc):
    t = acc.queryText()
    # A masked field tells how many characters it holds, never which: read it as its mask.
    if role(acc) == "password text":
        return "*" * t.characterCount
    return t.getText(0, t.characterCount)


def table_rows(table):
    t = table.queryTable()
    return [[t.getAccessibleAt(r, c).name for c in range(t.nColumns)] for r in range(t.nRows)]


class Program:
    """One run of `ims` in a shop folder."""

    def __init__(self, exe, shop, log_path, args=(), extra_env=None, first=TITLE_LOGIN,
                 stdout_closed=False):
        self.exe = exe
        self.shop = shop
        self.log = open(log_path, "w")
        env = dict(os.environ)
        env.pop("QT_QPA_PLATFORM", None)  # the real X display, not offscreen
        env["QT_LINUX_ACCESSIBILITY_ALWAYS_ON"] = "1"
        # The sanitizers still stop the program on a fault; only the leak report at exit is
        # left out, since it counts the accessibility bridge's own allocations.
        env["ASAN_OPTIONS"] = "detect_leaks=0"
        env.update(extra_env or {})
        out = self.log
        if stdout_closed:
            # As in "ims | true": standard output is a pipe whose reader has already gone.
            reader, out = os.pipe()
            os.close(reader)
        self.proc = subprocess.Popen([exe, *args], cwd=shop, env=env, stdout=out,
                                     stderr=self.log if stdout_closed else subprocess.STDOUT,
                                     preexec_fn=die_with_parent)
        if stdout_closed:
            os.close(out)
        self.may_end = False
        WATCHED.append(self)
        self.app = wait_for("the program on the accessibility bus", self._find_app, 20)
        self.first = self.window(first)
        self.login = self.first if first == TITLE_LOGIN else None

    def _find_app(self):
        if self.proc.poll() is not None:
            raise Failure(f"ims ended at start-up with status {self.proc.returncode}")
        desktop = pyatspi.Registry.getDesktop(0)
        for app in children(desktop):
            try:
                if app.get_process_id() == self.proc.pid:
                    return app
            except Exception:
                pass
        return None

    def stop(self):
        if self in WATCHED:
            WATCHED.remove(self)
        stop_process(self.proc)
        self.log.close()

    def output(self):
        """What the program wrote to standard output and standard error so far."""
        self.log.flush()
        with open(self.log.name) as f:
            return f.read()

    def alive(self):
        return self.proc.poll() is None

    # Windows and dialogs are the application's children.
    def windows(self, title=None):
        return [w for w in children(self.app) if role(w) not in DIALOG_ROLES
                and (title is None or w.name == title)]

    def window(self, title, count=1, timeout=10):
        """Waits until count windows are titled title; returns the newest."""
        return wait_for(f"{count} window(s) '{title}'",
                        lambda: (lambda ws: ws[-1] if len(ws) == count else None)(
                            self.windows(title)), timeout)

    def dialogs(self):
        return [w for w in children(self.app) if role(w) in DIALOG_ROLES]

    def raise_window(self, title):
        """Puts this program's window titled title above every other: with two programs' windows
        in one place, a real click lands on the top one. There is no window manager to do it."""
        out = subprocess.run(["xdotool", "search", "--all", "--onlyvisible", "--pid",
                              str(self.proc.pid), "--name", f"^{re.escape(title)}$"],
                             capture_output=True, text=True, timeout=10)
        ids = out.stdout.split()
        if len(ids) != 1:
            raise Failure(f"{len(ids)} X windows of pid {self.proc.pid} are titled '{title}'")
        run(["xdotool", "windowraise", ids[0]])

    def control(self, within, want_role, name):
        found = wait_for(f"{want_role} '{name}' in '{within.name}'",
                         lambda: find_all(within, want_role, name), 5)
        if len(found) != 1:
            raise Failure(f"{len(found)} {want_role}s named '{name}' in '{within.name}'")
        return found[0]

    def field(self, within, name):
        return wait_for(f"field '{name}'", lambda: (
            find_all(within, "text", name) + find_all(within, "password text", name)), 5)[0]

    def button(self, within, name):
        return self.control(within, "push button", name)

    def press(self, within, name):
        """Presses a button through its accessible action. The click itself comes about 100 ms
        later, so the caller waits for its effect before the next press."""
        self.no_dialog_expected()
        button = self.button(within, name)
        button.queryAction().doAction(0)

    def type(self, within, name, text):
        f = self.field(within, name)
        f.queryEditableText().setTextContents(text)
        shown = "*" * len(text) if role(f) == "password text" else text
        wait_for(f"'{name}' to read {text!r}", lambda: text_of(f) == shown, 5)

    def read(self, within, name):
        return text_of(self.field(within, name))

    def label(self, within, pattern):
        """The first label whose text matches pattern (a regular expression)."""
        rx = re.compile(pattern, re.S)
        return wait_for(f"a label matching {pattern!r}", lambda: [
            l.name for l in find_all(within, "label") if rx.fullmatch(l.name or "")], 5)[0]

    def table(self, within, name):
        return wait_for(f"table '{name}'", lambda: [
            t for t in find_all(within) if role(t) in ("table", "tree table", "tree")
            and t.name == name], 5)[0]

    def click_row(self, table, row, column=1):
        """A real click at the middle of the cell on screen."""
        cell = table.queryTable().getAccessibleAt(row, column)
        x, y, w, h = cell.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
        if w <= 0 or h <= 0:
            raise Failure(f"row {row} of '{table.name}' is not on screen")
        x_click(x + w // 2, y + h // 2)

    def click_row_named(self, table, name, column=1):
        rows = table_rows(table)
        for i, r in enumerate(rows):
            if r[column] == name:
                return self.click_row(table, i, column)
        raise Failure(f"no row '{name}' in '{table.name}': {rows}")

    def choose(self, within, name, choice):
        """Picks a drop-down's choice as a person does with the keyboard: a click to reach the
        box, then the arrow keys, one at a time, each waited for."""
        box = self.control(within, "combo box", name)
        shown = children(box)[0]  # the box's text, which shows the choice
        x, y, w, h = box.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
        x_click(x + w // 3, y + h // 2)
        # The click may leave the list open (the release can land on it); Escape closes a list
        # without choosing and does nothing to a box without one.
        x_key("Escape")
        for key in ("Up", "Down"):
            for _ in range(100):
                if text_of(shown) == choice:
                    return
                before = text_of(shown)
                x_key(key)
                try:
                    wait_for(f"'{name}' to move", lambda: text_of(shown) != before, 1.0)
                except Failure:
                    break  # the first or the last choice
        raise Failure(f"'{name}' offers no choice {choice!r}")

    # Dialogs: every one is answered by one of its buttons, so none can hang the run.
    def dialog_texts(self, dialog):
        return [l.name for l in find_all(dialog, "label") if l.name]

    def answer(self, title, text, button="OK", timeout=10):
        """Waits for the dialog titled title, checks that it says text, and presses button."""
        def shown():
            dialogs = self.dialogs()
            for d in dialogs:
                if d.name != title:
                    said = self.dialog_texts(d)
                    self.dismiss_dialogs()
                    raise Failure(f"dialog '{d.name}' says {said}, expected '{title}': {text!r}")
            return dialogs
        dialog = wait_for(f"the dialog '{title}' saying {text!r}", shown, timeout)[0]
        said = self.dialog_texts(dialog)
        self.button(dialog, button).queryAction().doAction(0)
        wait_for(f"the dialog '{title}' to close", lambda: not self.dialogs(), 5)
        if text not in said:
            raise Failure(f"dialog '{title}' says {said}, expected {text!r}")

    def no_dialog_expected(self):
        for d in self.dialogs():
            said = self.dialog_texts(d)
            self.dismiss_dialogs()
            raise Failure(f"unexpected dialog '{d.name}': {said}")

    def dismiss_dialogs(self):
        for d in self.dialogs():
            for b in find_all(d, "push button"):
                if b.name in ("OK", "No", "Cancel", "Close"):
                    try:
                        b.queryAction().doAction(0)
                    except Exception:
                        pass
                    break


# ---- the shop folder -------------------------------------------------------------------------

class Shop:
    def __init__(self, setup, parent, options=()):
        self.dir = tempfile.mkdtemp(prefix="shop-", dir=parent)
        self.path = os.path.join(self.dir, "shop")
        out = run([setup, *options, "--demo", self.path]).stdout
        self.passwords = dict(re.findall(r"^(?:Admin|Employee): ID (\S+)\s+password (\S+)$", out,
                                         re.M))
        self.admin_id, self.employee_id = "1001", "1002"
        if set(self.passwords) != {self.admin_id, self.employee_id}:
            raise Failure(f"ims-setup printed no passwords for 1001 and 1002: {out!r}")
        # Printing goes to a folder of the test, never to a printer.
        self.printed = os.path.join(self.dir, "printed")
        os.mkdir(self.printed)
        ini = os.path.join(self.path, "ims.ini")
        with open(ini) as f:
            text = f.read()
        text, n = re.subn(r"^command=.*$", f"command=/bin/cp -t {self.printed}", text, flags=re.M)
        if n != 1:
            raise Failure("ims.ini has no print command to replace")
        with open(ini, "w") as f:
            f.write(text)

    def db(self, sql, *args):
        with sqlite3.connect(os.path.join(self.path, "ims.db")) as c:
            return c.execute(sql, args).fetchall()

    def product(self, name):
        rows = self.db("SELECT pid, price, qty, status FROM product WHERE name = ?", name)
        if len(rows) != 1:
            raise Failure(f"{len(rows)} products named {name!r}")
        return rows[0]

    def bills(self):
        return sorted(os.listdir(os.path.join(self.path, "bill")))

    def remove(self):
        shutil.rmtree(self.dir, ignore_errors=True)


class PrivateServer:
    """A PostgreSQL server of the run's own: a fresh cluster in a temporary folder, listening on a
    socket there only, run as the postgres account when the run is root's. The server is told to
    quit when this process dies (setpriv --pdeathsig), and stop() ends it and removes the folder.
    """

    def __init__(self):
        bins = sorted(glob.glob("/usr/lib/postgresql/*/bin/postgres"))
        if not bins:
            raise Failure("no PostgreSQL server programs (package postgresql)")
        self.bin = os.path.dirname(bins[-1])
        self.dir = tempfile.mkdtemp(prefix="ims-pg-", dir="/tmp")  # a socket path is short
        self.as_server = []
        if os.geteuid() == 0:
            shutil.chown(self.dir, "postgres", "postgres")
            self.as_server = ["--reuid=postgres", "--regid=postgres", "--init-groups"]
        self.proc = None
        self.databases = 0
        data = os.path.join(self.dir, "data")
        run(["setpriv", *self.as_server, "--", f"{self.bin}/initdb", "-D", data, "-A", "trust",
             "-E", "UTF8", "--locale=C.UTF-8", "-N", "-U", "postgres"])
        self.log = open(os.path.join(self.dir, "server.log"), "w")
        self.proc = subprocess.Popen(
            ["setpriv", *self.as_server, "--pdeathsig", "QUIT", "--", f"{self.bin}/postgres",
             "-D", data, "-k", self.dir, "-c", "listen_addresses=", "-c", "fsync=off"],
            stdout=self.log, stderr=subprocess.STDOUT)
        wait_for("the database server", lambda: self.proc.poll() is None and subprocess.run(
            [f"{self.bin}/pg_isready", "-q", "-h", self.dir, "-U", "postgres"]).returncode == 0,
            30)

    def conninfo(self, dbname="postgres"):
        return f"host={self.dir} dbname={dbname} user=postgres"

    def database(self):
        self.databases += 1
        name = f"shop_{self.databases}"
        self.query(self.conninfo(), f"CREATE DATABASE {name} TEMPLATE template0 ENCODING 'UTF8'")
        return self.conninfo(name)

    def query(self, conninfo, sql, *args):
        """The rows of one statement through psql, each value a text; args fill :'v1', :'v2'..."""
        script = "".join(f"\\set v{i + 1} '" + str(a).replace("\\", "\\\\").replace("'", "\\'") +
                         "'\n" for i, a in enumerate(args)) + sql + ";\n"
        out = subprocess.run(["psql", "-X", "-q", "-A", "-t", "-F", "\x1f", "-R", "\x1e",
                              "-v", "ON_ERROR_STOP=1", conninfo, "-f", "-"], input=script,
                             capture_output=True, text=True, timeout=20)
        if out.returncode != 0:
            raise Failure(f"psql: {out.stderr.strip()}")
        text = out.stdout.rstrip("\n")
        return [tuple(r.split("\x1f")) for r in text.split("\x1e") if r != ""]

    def stop(self):
        if self.proc is not None and self.proc.poll() is None:
            self.proc.send_signal(signal.SIGINT)  # fast shutdown
            try:
                self.proc.wait(timeout=10)
            except subprocess.TimeoutExpired:
                self.proc.kill()
        self.log.close() if hasattr(self, "log") else None
        shutil.rmtree(self.dir, ignore_errors=True)


class ServerShop(Shop):
    """A shop whose tables are on the private server: the folder names it in its ims.ini."""

    def __init__(self, setup, parent, server):
        self.server = server
        self.conninfo = server.database()
        super().__init__(setup, parent, ["--server", self.conninfo])

    def db(self, sql, *args):
        # The statements of the scenarios write ? for each value, as for ims.db.
        n = iter(range(1, len(args) + 1))
        sql = re.sub(r"\?", lambda _: f":'v{next(n)}'", sql)
        return self.server.query(self.conninfo, sql, *args)

    def another_till(self):
        """The folder of a second till on another machine: its own ims.ini naming the same
        server, its own pictures, and bill/ the shop's one bill folder, shared."""
        path = os.path.join(self.dir, "till2")
        os.mkdir(path)
        shutil.copy(os.path.join(self.path, "ims.ini"), path)
        shutil.copytree(os.path.join(self.path, "images"), os.path.join(path, "images"))
        os.symlink(os.path.join(self.path, "bill"), os.path.join(path, "bill"))
        return path


# ---- steps that several scenarios take -----------------------------------------------------

def log_in(ims, shop, eid, button="Log In as Employee", password=None):
    ims.type(ims.login, "Employee ID", eid)
    ims.type(ims.login, "Password", shop.passwords[eid] if password is None else password)
    ims.press(ims.login, button)


def open_till(ims, shop, count=1):
    log_in(ims, shop, shop.employee_id)
    till = ims.window(TITLE_BILLING, count)
    wait_for("the login fields to empty", lambda: ims.read(ims.login, "Employee ID") == "" and
             ims.read(ims.login, "Password") == "", 5)
    return till


def add_to_cart(ims, till, product, qty, stock=None):
    """The click is an X event, the typing and the press go over the accessibility bus: when the
    pick fields may already show the product (picked from the cart before), pass the stock the
    click must show, so that nothing is typed before the click has landed."""
    products = ims.table(till, "All Products")
    ims.click_row_named(products, product)
    wait_for(f"{product} picked", lambda: ims.read(till, "Product Name") == product, 5)
    if stock is not None:
        ims.label(till, re.escape(f"In Stock [{stock}]"))
    ims.type(till, "Quantity", qty)
    lines_before = len(table_rows(ims.table(till, "Cart")))
    ims.press(till, "Add | Update Cart")
    wait_for(f"{product} in the cart", lambda: len(table_rows(ims.table(till, "Cart"))) ==
             lines_before + 1, 5)


def customer(ims, till, name, contact):
    ims.type(till, "Name", name)
    ims.type(till, "Contact No.", contact)


# ---- the scenarios -------------------------------------------------------------------------

def names_on_the_bus(ims, shop):
    """Over the accessibility bus, every field, table and drop-down of the login window, the
    till, the dashboard and the back-office screens has the name of its label."""
    open_till(ims, shop)
    log_in(ims, shop, shop.admin_id, button="Admin")
    ims.window(TITLE_DASHBOARD)
    unnamed_roles = ("text", "password text", "table", "tree table", "tree", "list", "list box",
                     "combo box", "spin button")
    expected = {
        TITLE_LOGIN: ["Employee ID", "Password"],
        TITLE_BILLING: ["Search Product Name", "All Products", "Name", "Contact No.",
                        "Calculator", "Cart", "Product Name", "Price Per Qty", "Quantity",
                        "Customer Bill Area"],
        TITLE_DASHBOARD: [],
    }
    def names_in(window, title):
        fields = [a for a in find_all(window) if role(a) in unnamed_roles]
        names = [a.name for a in fields]
        assert all(names), f"unnamed {[role(a) for a in fields if not a.name]} in '{title}'"
        assert len(set(names)) == len(names), f"names repeat in '{title}': {names}"
        return names

    for title, want in expected.items():
        names = names_in(ims.window(title), title)
        assert sorted(names) == sorted(want), f"'{title}' has {names}, expected {want}"
    # Every back-office screen the dashboard opens; the drop-downs by their labels.
    for button in ("Store Info", "Employee", "Supplier", "Category", "Products", "Sales"):
        names = names_in(open_screen(ims, shop, button), button)
        if button == "Employee":
            boxes = [a.name for a in find_all(ims.windows(TITLE_DASHBOARD)[-1], "combo box")]
            assert sorted(boxes) == ["Gender", "Search by", "User Type"], boxes
        assert names, f"no fields in the {button} screen"


def login_wrong_then_right(ims, shop):
    """A wrong password is refused and the fields keep what was typed; the right one opens the
    till and empties them."""
    log_in(ims, shop, shop.employee_id, password="not-the-password")
    ims.answer("Error", "Invalid USERNAME / PASSWORD")
    assert ims.read(ims.login, "Employee ID") == shop.employee_id
    assert ims.read(ims.login, "Password") == "*" * len("not-the-password")
    assert not ims.windows(TITLE_BILLING)
    ims.type(ims.login, "Password", "")
    ims.press(ims.login, "Log In as Employee")
    ims.answer("Error", "All fields are required")
    open_till(ims, shop)
    assert not ims.windows(TITLE_DASHBOARD)


def enter_logs_in_as_employee(ims, shop):
    """Enter in the login window logs in as an employee, even with an Admin account; Enter in
    the till does not log in."""
    ims.type(ims.login, "Employee ID", shop.admin_id)
    ims.type(ims.login, "Password", shop.passwords[shop.admin_id])
    x_focus(TITLE_LOGIN)
    x_key("Return")
    ims.window(TITLE_BILLING)
    wait_for("the login fields to empty", lambda: ims.read(ims.login, "Password") == "", 5)
    assert not ims.windows(TITLE_DASHBOARD)
    # Enter in the till is the till's own: it logs nobody in.
    ims.type(ims.login, "Employee ID", shop.employee_id)
    ims.type(ims.login, "Password", shop.passwords[shop.employee_id])
    x_focus(TITLE_BILLING)
    x_key("Return")
    time.sleep(0.5)  # what a login would open, it would open by now
    assert len(ims.windows(TITLE_BILLING)) == 1, "Enter in the till logged in again"
    assert ims.read(ims.login, "Employee ID") == shop.employee_id


def admin_button_routes_by_account(ims, shop):
    """"Admin" opens the dashboard for an Admin account and the till for an Employee."""
    log_in(ims, shop, shop.employee_id, button="Admin")
    ims.window(TITLE_BILLING)
    assert not ims.windows(TITLE_DASHBOARD)
    log_in(ims, shop, shop.admin_id, button="Admin")
    dashboard = ims.window(TITLE_DASHBOARD)
    ims.button(dashboard, "Store Info")
    assert len(ims.windows(TITLE_BILLING)) == 1


def product_search(ims, shop):
    """The till's search narrows the product table by a part of the name, in any letter case;
    a search that finds nothing says so and leaves the table; Show All lists every active
    product again."""
    till = open_till(ims, shop)
    products = ims.table(till, "All Products")
    everything = wait_for("the product table", lambda: table_rows(products), 5)
    active = [r[0] for r in shop.db("SELECT name FROM product WHERE status = 'Active'")]
    assert sorted(r[1] for r in everything) == sorted(active), everything
    ims.type(till, "Search Product Name", "RICE")
    ims.press(till, "Search")
    wait_for("the rice products alone", lambda: sorted(r[1] for r in table_rows(products)) == [
        "Basmati Rice 5kg", "Brown Basmati Rice 1kg"], 5)
    ims.type(till, "Search Product Name", "no such thing")
    ims.press(till, "Search")
    ims.answer("Error", "No record found")
    assert len(table_rows(products)) == 2
    ims.press(till, "Show All")
    wait_for("every active product again", lambda: table_rows(products) == everything, 5)


def whole_sale(ims, shop):
    """Two products picked, one line changed to the whole stock, the bill generated, saved and
    printed; the bill file and the stock in the database show the sale, and the product sold
    out leaves the till's list."""
    rice, coffee = "Basmati Rice 5kg", "Ground Coffee 250g"
    rice_before, coffee_before = shop.product(rice), shop.product(coffee)
    assert coffee_before[1:] == ("4.75", "12", "Active"), coffee_before
    till = open_till(ims, shop)
    add_to_cart(ims, till, rice, "5")
    add_to_cart(ims, till, coffee, "2")
    # Change the coffee line: picked again from the cart, the whole stock, confirmed.
    cart = ims.table(till, "Cart")
    ims.click_row_named(cart, coffee)
    wait_for("the cart line picked", lambda: ims.read(till, "Quantity") == "2", 5)
    ims.type(till, "Quantity", "12")
    ims.press(till, "Add | Update Cart")
    ims.answer("Confirm",
               "Product already present\nDo you want to Update| Remove from the Cart List", "Yes")
    wait_for("the coffee line changed", lambda: [r[3] for r in table_rows(cart)] == ["5", "12"],
             5)
    amount = 12.5 * 5 + 4.75 * 12
    ims.label(till, re.escape(f"Bill Amnt\n{amount!r}"))
    ims.label(till, re.escape("Cart \t Total Product: [2]"))

    customer(ims, till, "Ada Lovelace", "0161 555 0199")
    ims.press(till, "Generate |\nSave Bill")
    ims.answer("Saved", "Bill have been generated/Save in Backend")

    bills = shop.bills()
    assert len(bills) == 1 and re.fullmatch(r"[1-9]\d*\.txt", bills[0]), bills
    number = bills[0][:-4]
    with open(os.path.join(shop.path, "bill", bills[0])) as f:
        saved = f.read()
    area = ims.read(till, "Customer Bill Area")
    assert saved == area + "\n", (saved, area)
    date = re.search(r"Date: (\d\d/\d\d/\d{4})\n", saved)
    assert date, saved
    expected = ("\nBrelvane Corner Shop\n12 Market Street\nRiverside\n" + RULE +
                "\nCustomer Name: Ada Lovelace\nPh No. : 0161 555 0199\n"
                f"Bill No. {number}\t\tDate: {date.group(1)}\n" + RULE +
                "\nProduct Name\t\tQty\tPrice\n" + RULE + "\n        " +
                f"\n{rice}\t\t5\tRm.{12.5 * 5!r}" + f"\n{coffee}\t\t12\tRm.{4.75 * 12!r}" +
                "\n" + RULE + f"\nBill Amount\t\t\tRm.{amount!r}\n" + RULE + "\n\n")
    assert saved == expected, f"bill file:\n{saved!r}\nexpected:\n{expected!r}"
    today = datetime.date.today()
    assert date.group(1) in (today.strftime("%d/%m/%Y"),
                             (today - datetime.timedelta(days=1)).strftime("%d/%m/%Y"))

    assert shop.product(rice)[2:] == (str(int(rice_before[2]) - 5), "Active"), shop.product(rice)
    assert shop.product(coffee)[2:] == ("0", "Inactive"), shop.product(coffee)
    # The product table shows the lowered stock, and no longer offers what was sold out.
    products = ims.table(till, "All Products")

    def refreshed():
        rows = table_rows(products)
        return ([r[3] for r in rows if r[1] == rice] == [shop.product(rice)[2]] and
                coffee not in [r[1] for r in rows])
    wait_for("the product table refreshed", refreshed, 5)

    ims.press(till, "Print")
    ims.answer("Print", "Please wait while printing")
    printed = wait_for("the bill printed", lambda: os.listdir(shop.printed), 10)
    assert len(printed) == 1 and printed[0].endswith(".txt"), printed
    path = os.path.join(shop.printed, printed[0])
    wait_for("the printed copy complete", lambda: open(path).read() == saved, 5)


def logout_and_closing(ims, shop):
    """Logout and a frame's close control close their own window only (a dashboard's with the
    screens it opened); closing the login window closes every window and ends the program."""
    open_till(ims, shop)
    open_till(ims, shop, 2)
    ims.press(ims.windows(TITLE_BILLING)[-1], "Logout")
    ims.window(TITLE_BILLING, 1)
    assert ims.windows(TITLE_LOGIN) and ims.alive()
    # The other till, closed by its frame's close control.
    X11.close_window(x_window(TITLE_BILLING))
    wait_for("the till to close", lambda: not ims.windows(TITLE_BILLING), 5)
    # A dashboard's Logout closes it and every screen it opened; the till stays.
    open_till(ims, shop)
    open_screen(ims, shop, "Employee")
    open_screen(ims, shop, "Employee")  # a second press, a second window
    ims.press(ims.windows(TITLE_DASHBOARD)[0], "Logout")
    wait_for("the back office to close", lambda: not ims.windows(TITLE_DASHBOARD), 5)
    assert len(ims.windows(TITLE_BILLING)) == 1 and ims.windows(TITLE_LOGIN)
    open_screen(ims, shop, "Sales")  # a new login, a fresh dashboard
    ims.may_end = True
    X11.close_window(x_window(TITLE_LOGIN))
    wait_for("the program to end", lambda: not ims.alive(), 10)
    assert ims.proc.returncode == 0, f"ims ended with status {ims.proc.returncode}"


def logout_under_own_dialog(ims, shop):
    """Logout pressed while the window's own dialog is up closes the window and leaves the
    program running."""
    till = open_till(ims, shop)
    ims.press(till, "Print")
    wait_for("the Print refusal", lambda: [d for d in ims.dialogs() if d.name == "Print"], 5)
    ims.button(till, "Logout").queryAction().doAction(0)
    wait_for("the till and its dialog to close", lambda: not ims.windows(TITLE_BILLING) and
             not ims.dialogs(), 10)
    time.sleep(0.5)  # a crash would come with the deletions that follow
    assert ims.alive(), "ims ended when its window closed under a dialog"
    open_till(ims, shop)


def stale_stock_refused(ims, shop):
    """Two tills sell the same product: the second bill, from a stock figure picked before the
    first sale, is refused and overwrites nothing."""
    rice = "Basmati Rice 5kg"
    stock = int(shop.product(rice)[2])
    first = open_till(ims, shop)
    add_to_cart(ims, first, rice, "1")
    second = open_till(ims, shop, 2)  # on top of the first
    add_to_cart(ims, second, rice, "4")
    customer(ims, second, "First Customer", "1")
    ims.press(second, "Generate |\nSave Bill")
    ims.answer("Saved", "Bill have been generated/Save in Backend")
    assert shop.product(rice)[2] == str(stock - 4)

    customer(ims, first, "Second Customer", "2")
    ims.press(first, "Generate |\nSave Bill")
    ims.answer("Error", f"Stock of {rice} changed to {stock - 4} since it was picked: remove it "
                        "from the cart and add it again")
    assert shop.product(rice)[2:] == (str(stock - 4), "Active"), shop.product(rice)
    assert len(shop.bills()) == 1, shop.bills()


def whole_sale_on_a_server(ims, shop):
    """The whole sale, on a shop whose tables are on a database server."""
    whole_sale(ims, shop)


whole_sale_on_a_server.on_server = True


def two_tills_on_one_server(ims, shop):
    """Two tills on two machines: two shop folders naming one server and sharing one bill/, two
    ims processes. Both pick the same product at the same stock and generate at once: one sale
    goes through, the other's picked stock went stale and it is refused; with its line added
    again it sells. No unit is lost or sold twice, and each sale has its one bill file."""
    rice = "Basmati Rice 5kg"
    stock = int(shop.product(rice)[2])
    other = Program(ims.exe, shop.another_till(), os.path.join(shop.dir, "till2.log"))
    try:
        tills = {}
        for program, qty, name in ((ims, "3", "Ann"), (other, "2", "Ben")):
            till = open_till(program, shop)
            add_to_cart(program, till, rice, qty)
            customer(program, till, name, "1")
            tills[program] = (till, qty, name)
        for program, (till, _, _) in tills.items():
            program.press(till, "Generate |\nSave Bill")
        # Each till answers: one saved its bill, the other found its picked stock gone.
        wait_for("both tills to answer", lambda: all(p.dialogs() for p in tills), 20)
        saved = [p for p in tills if p.dialogs()[0].name == "Saved"]
        if len(saved) != 1:
            raise Failure(f"{len(saved)} tills saved their bill at once")
        winner = saved[0]
        loser = other if winner is ims else ims
        winner.answer("Saved", "Bill have been generated/Save in Backend")
        left = stock - int(tills[winner][1])
        loser.answer("Error", f"Stock of {rice} changed to {left} since it was picked: remove it "
                              "from the cart and add it again")
        assert shop.product(rice)[2] == str(left), shop.product(rice)
        assert len(shop.bills()) == 1, shop.bills()

        # The refused till removes the line, picks the product again at the stock it now
        # shows, and sells.
        till, qty, name = tills[loser]
        # Both billing windows stand in the same place; the clicks below are the loser's.
        loser.raise_window(TITLE_BILLING)
        products = loser.table(till, "All Products")
        wait_for("the refused till to show the stock left", lambda: [
            r[3] for r in table_rows(products) if r[1] == rice] == [str(left)], 5)
        cart = loser.table(till, "Cart")
        loser.click_row_named(cart, rice)
        wait_for("the cart line picked", lambda: loser.read(till, "Quantity") == qty, 5)
        loser.type(till, "Quantity", "0")
        loser.press(till, "Add | Update Cart")
        loser.answer("Confirm", "Product already present\nDo you want to Update| Remove from the "
                                "Cart List", "Yes")
        wait_for("the line removed", lambda: not table_rows(cart), 5)
        add_to_cart(loser, till, rice, qty, stock=left)
        loser.press(till, "Generate |\nSave Bill")
        loser.answer("Saved", "Bill have been generated/Save in Backend")

        assert shop.product(rice)[2:] == (str(stock - 5), "Active"), shop.product(rice)
        bills = shop.bills()
        assert len(bills) == 2 and bills[0] != bills[1], bills
        sold = {}
        for bill in bills:
            with open(os.path.join(shop.path, "bill", bill)) as f:
                text = f.read()
            number = re.search(r"\nBill No\. (\d+)\t", text)
            assert number and f"{number.group(1)}.txt" == bill, (bill, text)
            customer_name = re.search(r"\nCustomer Name: (\w+)\n", text).group(1)
            sold[customer_name] = re.findall(re.escape(rice) + r"\t\t(\d+)\t", text)
        assert sold == {"Ann": ["3"], "Ben": ["2"]}, sold
    finally:
        other.stop()


two_tills_on_one_server.on_server = True


def calculator_long_result(ims, shop):
    """A result of tens of thousands of digits is shown in full and can be carried on."""
    sys.set_int_max_str_digits(0)
    till = open_till(ims, shop)

    def keys(sequence):
        for k in sequence:
            before = ims.read(till, "Calculator")
            ims.press(till, k)
            wait_for(f"the key {k}", lambda: ims.read(till, "Calculator") != before, 10)

    keys("7**77777")
    assert ims.read(till, "Calculator") == "7**77777"
    keys("=")
    value = 7 ** 77777
    shown = ims.read(till, "Calculator")
    assert shown == str(value), f"{len(shown)} digits shown, {len(str(value))} expected"
    keys("-1=")
    assert ims.read(till, "Calculator") == str(value - 1)
    keys("c")
    assert ims.read(till, "Calculator") == ""


def open_screen(ims, shop, menu_button):
    """A back-office screen, opened from a dashboard (logged in as the Admin first when no
    dashboard is open). The dashboard and its screens share one title; the newest is last."""
    if not ims.windows(TITLE_DASHBOARD):
        log_in(ims, shop, shop.admin_id, button="Admin")
        ims.window(TITLE_DASHBOARD)
    dashboard = ims.windows(TITLE_DASHBOARD)[0]
    count = len(ims.windows(TITLE_DASHBOARD))
    ims.press(dashboard, menu_button)
    return ims.window(TITLE_DASHBOARD, count + 1)


def sell(ims, shop, product, qty, name="Walk-in", contact="-"):
    """One sale in a new till; returns the bill file's name and text."""
    before = set(shop.bills())
    till = open_till(ims, shop, len(ims.windows(TITLE_BILLING)) + 1)
    add_to_cart(ims, till, product, qty)
    customer(ims, till, name, contact)
    ims.press(till, "Generate |\nSave Bill")
    ims.answer("Saved", "Bill have been generated/Save in Backend")
    new = sorted(set(shop.bills()) - before)
    assert len(new) == 1, new
    with open(os.path.join(shop.path, "bill", new[0])) as f:
        return new[0], f.read()


def store_heads_the_next_bill(ims, shop):
    """The store's name and address changed in the store information screen head the next
    bill."""
    store = open_screen(ims, shop, "Store Info")
    ims.click_row(ims.table(store, "Store Details"), 0)
    wait_for("the store loaded", lambda: ims.read(store, "Name") == "Brelvane Corner Shop", 5)
    ims.type(store, "Name", "Harbour Stores")
    ims.type(store, "Address", "7 Quay Lane\nPortside")
    ims.press(store, "Update")
    ims.answer("Success", "Store Info Updated Successfully")
    assert shop.db("SELECT store_name, address FROM storeinfo") == [
        ("Harbour Stores", "7 Quay Lane\nPortside\n")], shop.db("SELECT * FROM storeinfo")
    _, text = sell(ims, shop, "Oat Biscuits", "1")
    assert text.startswith("\nHarbour Stores\n7 Quay Lane\nPortside\n" + RULE + "\n"), text


def bill_viewer_shows_the_sale(ims, shop):
    """The bill viewer lists the bill of a sale, shows it on a click (and names the file on
    standard output), and finds it by its number."""
    name, text = sell(ims, shop, "Red Lentils 500g", "2", "Grace Hopper", "0161 555 0100")
    viewer = open_screen(ims, shop, "Sales")
    bills = ims.control(viewer, "list", "Bill files")
    entries = wait_for("the bill listed", lambda: [e.name for e in children(bills)], 5)
    assert entries == [name], entries
    area = ims.field(viewer, "Customer Bill Area")

    def shows_the_bill():
        # The area holds the file's lines; a final empty line may read either way.
        return text_of(area) in (text, text[:-1])
    x, y, w, h = children(bills)[0].queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    x_click(x + min(w // 2, 40), y + h // 2)
    wait_for("the bill shown", shows_the_bill, 5)
    wait_for("the file named on standard output", lambda: name in ims.output().splitlines(), 5)

    ims.press(viewer, "Clear")
    wait_for("the bill area emptied", lambda: text_of(area) == "", 5)
    ims.type(viewer, "Invoice No.", name[:-len(".txt")])
    ims.press(viewer, "Search")
    wait_for("the bill found by its number", shows_the_bill, 5)
    ims.type(viewer, "Invoice No.", " " + name[:-len(".txt")])
    ims.press(viewer, "Search")
    ims.answer("Error", "Invalid Invoice No.")
    assert shows_the_bill()
    assert ims.output().splitlines().count(name) == 1, "Search wrote to standard output"


def closed_standard_output(ims, shop):
    """Started as `ims | true`: a click on a bill in the viewer writes its file name to a
    standard output nobody reads. The write fails and nothing else changes: the bill shows,
    and the program goes on with every window open."""
    name, text = sell(ims, shop, "Red Lentils 500g", "1")
    viewer = open_screen(ims, shop, "Sales")
    bills = ims.control(viewer, "list", "Bill files")
    wait_for("the bill listed", lambda: [e.name for e in children(bills)] == [name], 5)
    area = ims.field(viewer, "Customer Bill Area")
    for _ in range(2):
        x, y, w, h = children(bills)[0].queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
        x_click(x + min(w // 2, 40), y + h // 2)
        wait_for("the bill shown", lambda: text_of(area) in (text, text[:-1]), 5)
        ims.press(viewer, "Clear")
        wait_for("the bill area emptied", lambda: text_of(area) == "", 5)
    assert ims.alive(), "the program ended"
    assert len(ims.windows(TITLE_BILLING)) == 1, "the till closed"


closed_standard_output.stdout_closed = True


def new_product_sold(ims, shop):
    """A category, a supplier and a product added in the back office; a till opened afterwards
    offers the product and sells it."""
    category = open_screen(ims, shop, "Category")
    ims.type(category, "Enter Category Name", "Frozen Food")
    ims.press(category, "ADD")
    ims.answer("Success", "Category Added Successfully")

    supplier = open_screen(ims, shop, "Supplier")
    ims.type(supplier, "Invoice No.", "S900")
    ims.type(supplier, "Name", "Polar Foods")
    ims.type(supplier, "Contact", "0161 555 0900")
    ims.type(supplier, "Description", "Ice cream and frozen vegetables")
    ims.press(supplier, "Save")
    ims.answer("Success", "Supplier Added Successfully")
    assert shop.db('SELECT name, contact, "desc" FROM supplier WHERE invoice = ?', "S900") == [
        ("Polar Foods", "0161 555 0900", "Ice cream and frozen vegetables\n")]

    # Opened after both, so its drop-downs offer them.
    product = open_screen(ims, shop, "Products")
    ims.choose(product, "Category", "Frozen Food")
    ims.choose(product, "Supplier", "Polar Foods")
    ims.type(product, "Name", "Vanilla Ice Cream 1L")
    ims.type(product, "Price", "3.50")
    ims.type(product, "Quantity", "20")
    ims.choose(product, "Status", "Active")
    ims.press(product, "Save")
    ims.answer("Success", "Product Added Successfully")
    assert shop.db("SELECT Category, Supplier, price, qty, status FROM product WHERE name = ?",
                   "Vanilla Ice Cream 1L") == [("Frozen Food", "Polar Foods", "3.50", "20",
                                                "Active")]

    _, text = sell(ims, shop, "Vanilla Ice Cream 1L", "3")
    assert "\nVanilla Ice Cream 1L\t\t3\tRm.10.5\n" in text, text
    assert shop.product("Vanilla Ice Cream 1L")[2:] == ("17", "Active")


def category_added(ims, shop):
    """A category added in the category screen is listed there and stored."""
    screen = open_screen(ims, shop, "Category")
    ims.type(screen, "Enter Category Name", "Frozen Food")
    ims.press(screen, "ADD")
    ims.answer("Success", "Category Added Successfully")
    table = ims.table(screen, "Manage Product Category")
    wait_for("the category listed", lambda: "Frozen Food" in [r[1] for r in table_rows(table)],
             5)
    assert shop.db("SELECT count(*) FROM category WHERE name = ?", "Frozen Food") == [(1,)]
    ims.press(screen, "ADD")
    ims.answer("Error", "Category already present, try different")


# In order; each runs on a fresh shop folder and a fresh program.
def new_shop_from_the_menu_entry(ims, shop):
    """Started as the menu entry starts it (ims --shop) with no shop in the default folder: the
    New Shop window checks the two passwords, makes the shop as ims-setup does with the store's
    name and footer typed there, tells the Admin's ID, and the login window follows, where that
    Admin reaches the dashboard."""
    window = ims.first
    folder = os.path.join(ims.data_home, "ims", "shop")
    assert ims.read(window, "No shop in the folder") == folder, ims.read(window,
                                                                        "No shop in the folder")
    ims.type(window, "Admin Password", "Plum jam 3")
    ims.type(window, "The Same Password Again", "Plum jam 4")
    ims.press(window, "Make New Shop")
    ims.answer("Error", "The two passwords differ")
    assert not os.path.exists(folder)
    ims.type(window, "The Same Password Again", "Plum jam 3")
    ims.type(window, "Store Name", "Corner Stores")
    ims.type(window, "Web Address (footer)", "corner.example, since 1998")
    ims.press(window, "Make New Shop")
    ims.answer("Success", "The new shop is ready. Log in with the ID 1001 and the password "
               "you chose.")
    ims.login = ims.window(TITLE_LOGIN)
    wait_for("the New Shop window to close", lambda: not ims.windows(TITLE_NEW_SHOP), 5)
    assert os.path.getsize(os.path.join(folder, "ims.db")) > 0
    made = sqlite3.connect(os.path.join(folder, "ims.db"))
    try:
        store = made.execute("SELECT store_name, address FROM storeinfo").fetchall()
    finally:
        made.close()
    assert store == [("Corner Stores", "1 Main Street\nYour Town\n")], store
    with open(os.path.join(folder, "ims.ini"), encoding="utf-8") as ini:
        settings = ini.read()
    assert '\nweb="corner.example, since 1998"\nemail=support@example.com\n' in settings, settings
    ims.type(ims.login, "Employee ID", "1001")
    ims.type(ims.login, "Password", "Plum jam 3")
    ims.press(ims.login, "Admin")
    ims.window(TITLE_DASHBOARD)


# Scenarios that start the program as the menu entry does, on a default shop folder of their own.
new_shop_from_the_menu_entry.menu_entry = True

SCENARIOS = [
    names_on_the_bus,
    login_wrong_then_right,
    enter_logs_in_as_employee,
    admin_button_routes_by_account,
    product_search,
    whole_sale,
    logout_and_closing,
    logout_under_own_dialog,
    stale_stock_refused,
    calculator_long_result,
    store_heads_the_next_bill,
    bill_viewer_shows_the_sale,
    closed_standard_output,
    category_added,
    new_product_sold,
    new_shop_from_the_menu_entry,
    whole_sale_on_a_server,
    two_tills_on_one_server,
]


# Scenarios of behaviour the program does not have yet, with what is missing. They run, and
# their outcome is shown, but it does not decide the run; each leaves this table as the
# behaviour lands.
PENDING = {
}


# ---- running -------------------------------------------------------------------------------

SERVER = []  # the run's database server, started for the first scenario that needs one


def database_server():
    if not SERVER:
        SERVER.append(PrivateServer())
    return SERVER[0]


def run_scenario(scenario, args, display, work, pending):
    if getattr(scenario, "on_server", False):
        shop = ServerShop(args.setup, work, database_server())
    else:
        shop = Shop(args.setup, work)
    log_path = os.path.join(work, f"{scenario.__name__}.log")
    ims = None
    passed = False
    started = time.monotonic()
    try:
        if getattr(scenario, "menu_entry", False):
            data_home = os.path.join(shop.dir, "data")
            ims = Program(args.ims, shop.dir, log_path, args=["--shop"],
                          extra_env={"XDG_DATA_HOME": data_home}, first=TITLE_NEW_SHOP)
            ims.data_home = data_home
        else:
            ims = Program(args.ims, shop.path, log_path,
                          stdout_closed=getattr(scenario, "stdout_closed", False))
        scenario(ims, shop)
        if ims.alive():
            ims.no_dialog_expected()
        print(f"PASS  {scenario.__name__} ({time.monotonic() - started:.1f} s)", flush=True)
        passed = True
        return True
    except Exception as e:
        took = time.monotonic() - started
        print(f"{'fail' if pending else 'FAIL'}  {scenario.__name__} ({took:.1f} s): "
              f"{e.__class__.__name__}: {e}", flush=True)
        traceback.print_exc(file=sys.stdout)
        shot = os.path.join(args.out, f"e2e-failure-{scenario.__name__}.png")
        if display.screenshot(shot):
            print(f"    screenshot: {shot}")
        if ims is not None:
            try:
                ims.dismiss_dialogs()
            except Exception:
                pass
        return False
    finally:
        if ims is not None:
            ims.stop()
            with open(log_path) as f:
                output = f.read().strip()
            if output and not passed:
                print(f"    ims said:\n      " + output.replace("\n", "\n      "))
        shop.remove()


def inner(args):
    global pyatspi
    try:
        import pyatspi as atspi_module
    except ImportError as e:
        print(f"e2e: {e}: run with the system's python3 after scripts/deps.sh", file=sys.stderr)
        return 1
    pyatspi = atspi_module
    die_with_parent()  # the bus session ends when our starter does
    # A run stopped from outside still cleans up (the finally blocks) and keeps what it printed.
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(143))
    sys.stdout.reconfigure(line_buffering=True)
    started = time.monotonic()
    os.makedirs(args.out, exist_ok=True)
    chosen = [s for s in SCENARIOS if not args.only or s.__name__ in args.only]
    failed = []
    passes = 0
    work = tempfile.mkdtemp(prefix="ims-e2e-")
    display = None
    try:
        display = Display()
        os.environ["DISPLAY"] = display.name
        for scenario in chosen:
            if RUN.left() < 5:
                print(f"SKIP  {scenario.__name__}: out of time")
                failed.append(scenario.__name__)
                continue
            pending = PENDING.get(scenario.__name__)
            passed = run_scenario(scenario, args, display, work, pending)
            passes += passed
            if pending:
                print(f"      ({'passes' if passed else 'fails'} as expected while pending: "
                      f"{pending}{'; take it out of PENDING' if passed else ''})")
            elif not passed:
                failed.append(scenario.__name__)
    finally:
        if display is not None:
            display.stop()
        for server in SERVER:
            server.stop()
        shutil.rmtree(work, ignore_errors=True)
    print(f"e2e: {passes} of {len(chosen)} scenarios passed, {len(failed)} failed "
          f"({len([s for s in chosen if s.__name__ in PENDING])} pending) in "
          f"{time.monotonic() - started:.1f} s on display {display.name}")
    return 1 if failed else 0


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--ims", required=True)
    parser.add_argument("--setup", required=True)
    parser.add_argument("--out", required=True, help="where failure screenshots go")
    parser.add_argument("--only", nargs="*", help="run only these scenarios")
    parser.add_argument("--list", action="store_true")
    args = parser.parse_args()
    args.ims, args.setup, args.out = (os.path.abspath(p) for p in (args.ims, args.setup, args.out))
    if args.list:
        for s in SCENARIOS:
            print(s.__name__)
        return 0
    if os.environ.get("IMS_E2E_ON_PRIVATE_BUS") == "1":
        return inner(args)
    missing = [t for t in ("Xvfb", "dbus-run-session", "xdotool", "import")
               if not shutil.which(t)]
    if missing:
        print(f"e2e: missing {', '.join(missing)}: run scripts/deps.sh", file=sys.stderr)
        return 1
    # A runtime folder of our own: the accessibility bus puts its socket there, and without one
    # every run of the user shares a single socket path, so runs side by side would meet.
    runtime = tempfile.mkdtemp(prefix="ims-e2e-runtime-")
    env = dict(os.environ, IMS_E2E_ON_PRIVATE_BUS="1", XDG_RUNTIME_DIR=runtime)
    env.pop("DBUS_SESSION_BUS_ADDRESS", None)
    env.pop("AT_SPI_BUS_ADDRESS", None)
    env.pop("DISPLAY", None)
    # The buses' own chatter goes to a file, shown when the run fails.
    chatter = tempfile.TemporaryFile(mode="w+")
    proc = subprocess.Popen(["dbus-run-session", "--", sys.executable, *sys.argv], env=env,
                            stderr=chatter, preexec_fn=die_with_parent)
    status = 1
    try:
        status = proc.wait(timeout=RUN_BUDGET_S + 20)
    except (subprocess.TimeoutExpired, KeyboardInterrupt):
        stop_process(proc)
    finally:
        shutil.rmtree(runtime, ignore_errors=True)
        if status != 0:
            chatter.seek(0)
            sys.stderr.write(chatter.read())
        chatter.close()
    return status


if __name__ == "__main__":
    sys.exit(main())
