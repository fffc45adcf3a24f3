"""Drives the real tolvane program under Xvfb and openbox, as an operator would.

A Session owns everything it starts: the X server, the window manager, socat virtual
serial ports, program copies in temporary directories. Leaving the session ends each of
them by its PID and removes what they left, whether the test passed or not.

Python 3 standard library only; the X side is xdotool, xprop, wmctrl, xclip and
ImageMagick's import. A session with accessibility also runs a D-Bus session bus with the
AT-SPI bus and registry on it, and reads a box's text through atspi_text.py (python3-pyatspi).
The harness runs as root (/dev links for the virtual serial ports, bind mounts in private mount
namespaces); missing_tools() names whatever it would run and cannot find.
"""

import ast
import ipaddress
import json
import os
import re
import select
import shutil
import signal
import socket
import struct
import subprocess
import tempfile
import termios
import time
import tty

from layout import BACKGROUND_SPOT, BOX_TEXT_ABOVE_BOTTOM, BOX_TEXT_LEFT, MENU_ITEMS, indicator_centre

SCREEN_W, SCREEN_H = 1024, 768

LIME = (0x00, 0xFF, 0x00)
SILVER = (0xC0, 0xC0, 0xC0)
AMBER = (0xFF, 0xB0, 0x00)  # lit but held on purpose (the radio transmits)
BRAK_NOTE = 'the port is "brak": nothing is sent'

SKIP_EXIT = 77  # ctest's SKIP_RETURN_CODE for the end-to-end tests

# What the harness runs, each with the Debian package that brings it (script/bootstrap --test).
TOOLS = [
    ("Xvfb", "xvfb"), ("openbox", "openbox"), ("xdotool", "xdotool"), ("xprop", "x11-utils"), ("xwininfo", "x11-utils"),
    ("wmctrl", "wmctrl"), ("xclip", "xclip"), ("/usr/bin/import", "imagemagick"), ("socat", "socat"),
    ("unshare", "util-linux"), ("nsenter", "util-linux"), ("mount", "mount"),
    ("rigctld", "libhamlib-utils"), ("ss", "iproute2"),
    ("flrig", "flrig"), ("ip", "iproute2"), ("wsjtx", "wsjtx"), ("ipcrm", "util-linux"),
]

AT_SPI_BUS_LAUNCHER = "/usr/libexec/at-spi-bus-launcher"
AT_SPI_REGISTRY = "/usr/libexec/at-spi2-registryd"
ATSPI_PYTHON = "/usr/bin/python3"  # the interpreter python3-pyatspi installs for
ATSPI_TEXT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "atspi_text.py")
ACCESSIBILITY_TOOLS = [
    ("dbus-daemon", "dbus-daemon"), ("dbus-send", "dbus-bin"), (AT_SPI_BUS_LAUNCHER, "at-spi2-core"),
    (AT_SPI_REGISTRY, "at-spi2-core"), (ATSPI_PYTHON, "python3"),
]

# A session bus of the session's own, without service files, so that nothing on it starts a
# process the session does not know of.
SESSION_BUS_CONF = """<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:path={path}</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
"""


def missing_tools(accessibility=True):
    """'tool (package)' for each tool the harness cannot find."""
    tools = TOOLS + (ACCESSIBILITY_TOOLS if accessibility else [])
    missing = [f"{tool} ({package})" for tool, package in tools if shutil.which(tool) is None]
    if accessibility and shutil.which(ATSPI_PYTHON):
        r = subprocess.run([ATSPI_PYTHON, ATSPI_TEXT, "--check"], capture_output=True, timeout=30)
        if r.returncode != 0:
            missing.append(f"pyatspi for {ATSPI_PYTHON} (python3-pyatspi)")
    return missing


class Failure(AssertionError):
    pass


def check(condition, message):
    if not condition:
        raise Failure(message)


def wait_until(predicate, timeout, what, interval=0.02):
    """Polls predicate until it returns a true value, which is returned; fails after timeout."""
    end = time.monotonic() + timeout
    while True:
        value = predicate()
        if value:
            return value
        if time.monotonic() > end:
            raise Failure(f"timed out after {timeout:.1f} s waiting for {what}")
        time.sleep(interval)


def read_ppm(data):
    """Parses a binary PPM (P6, maxval 255) into (width, height, bytes)."""
    fields = []
    pos = 0
    while len(fields) < 4:
        while data[pos:pos + 1].isspace():
            pos += 1
        if data[pos:pos + 1] == b"#":
            pos = data.index(b"\n", pos) + 1
            continue
        start = pos
        while not data[pos:pos + 1].isspace():
            pos += 1
        fields.append(data[start:pos])
    pos += 1
    check(fields[0] == b"P6" and fields[3] == b"255", f"unexpected image header {fields}")
    return int(fields[1]), int(fields[2]), data[pos:]


class Image:
    def __init__(self, ppm):
        self.width, self.height, self.pixels = read_ppm(ppm)

    def pixel(self, x, y):
        i = 3 * (y * self.width + x)
        return tuple(self.pixels[i:i + 3])


class Adopted:
    """A process that a process of the session started: ended by its PID like the others."""

    def __init__(self, pid):
        self.pid = pid
        self._start = self._stat()[19]

    def _stat(self):
        with open(f"/proc/{self.pid}/stat") as f:
            return f.read().rsplit(")", 1)[1].split()

    def poll(self):
        try:
            fields = self._stat()
        except OSError:
            return 0
        # A zombie has ended; the same PID with another start time is another process.
        return 0 if fields[0] in "ZX" or fields[19] != self._start else None

    def send_signal(self, sig):
        if self.poll() is None:
            os.kill(self.pid, sig)

    def kill(self):
        self.send_signal(signal.SIGKILL)

    def wait(self, timeout):
        end = time.monotonic() + timeout
        while self.poll() is None:
            if time.monotonic() > end:
                raise subprocess.TimeoutExpired(str(self.pid), timeout)
            time.sleep(0.02)
        return 0


def children(pid):
    """PIDs of the processes whose parent is pid."""
    found = []
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                with open(f"/proc/{entry}/stat") as f:
                    if int(f.read().rsplit(")", 1)[1].split()[1]) == pid:
                        found.append(int(entry))
            except OSError:
                pass
    return found


def display_owner(n):
    """The process id in X display n's lock file, or None."""
    try:
        with open(f"/tmp/.X{n}-lock") as f:
            return int(f.read().strip())
    except (OSError, ValueError):
        return None


class Session:
    """One X display with openbox, and everything a test starts on it.

    With accessibility, also a session bus with the AT-SPI bus on it, as a desktop has them;
    the program's copies then expose their windows through AT-SPI, where Box.text() reads them.
    """

    def __init__(self, binary, shim=None, keep=False, accessibility=False, screen=None):
        self.binary = os.path.abspath(binary)
        self.screen_w, self.screen_h = screen or (SCREEN_W, SCREEN_H)
        self.shim = os.path.abspath(shim) if shim else None
        self.keep = keep
        self.accessibility = accessibility
        self.session_bus = None  # D-Bus addresses, when the session has accessibility
        self.a11y_bus = None
        self._procs = []        # (Popen or Adopted, name), ended in reverse order
        self._links = []        # /dev entries we made
        self.tmp = None
        self.display = None
        self._count = 0

    # --- life cycle -------------------------------------------------------------------

    def __enter__(self):
        try:
            self.tmp = tempfile.mkdtemp(prefix="tolvane-e2e-")
            self.runtime = os.path.join(self.tmp, "xdg-runtime")
            os.mkdir(self.runtime, 0o700)
            self._start_display()
            self._start_wm()
            if self.accessibility:
                self._start_accessibility()
        except BaseException:
            self.close()
            raise
        return self

    def __exit__(self, *exc):
        self.close()
        return False

    def close(self):
        for proc, name in reversed(self._procs):
            self._end(proc, name)
        self._procs.clear()
        for link in self._links:
            try:
                if os.path.islink(link):
                    os.unlink(link)
            except OSError:
                pass
        if self.tmp and not self.keep:
            shutil.rmtree(self.tmp, ignore_errors=True)

    @staticmethod
    def _end(proc, name):
        if proc.poll() is not None:
            return
        try:
            proc.send_signal(signal.SIGTERM)
            proc.wait(timeout=3)
        except subprocess.TimeoutExpired:
            proc.kill()
            proc.wait(timeout=3)
        except ProcessLookupError:
            pass

    def start(self, args, name, env=None, **kw):
        """Starts a process that the session ends when it closes."""
        full_env = self.env(env)
        kw.setdefault("stdout", subprocess.DEVNULL)
        kw.setdefault("stderr", subprocess.DEVNULL)
        proc = subprocess.Popen(args, env=full_env, stdin=subprocess.DEVNULL, **kw)
        self._procs.append((proc, name))
        return proc

    def forget(self, proc):
        self._procs = [(p, n) for p, n in self._procs if p is not proc]

    def unique(self, stem):
        self._count += 1
        return f"{stem}{os.getpid()}n{self._count}"

    # --- X server and window manager ---------------------------------------------------

    def x_env(self):
        if self.display is None:
            return {}
        env = {"DISPLAY": self.display, "XDG_RUNTIME_DIR": self.runtime}
        if self.session_bus:
            env["DBUS_SESSION_BUS_ADDRESS"] = self.session_bus
        return env

    def env(self, extra=None):
        """The environment of a process on this display: ours, the display's, then extra."""
        env = dict(os.environ)
        if self.accessibility:
            # Qt (6.4) given the AT-SPI bus in AT_SPI_BUS_ADDRESS connects to it but never
            # registers its windows there; asked through the session bus, it does.
            env.pop("AT_SPI_BUS_ADDRESS", None)
        env.update(self.x_env())
        env.update(extra or {})
        return env

    def _start_display(self):
        for n in range(90, 200):
            if os.path.exists(f"/tmp/.X11-unix/X{n}") or os.path.exists(f"/tmp/.X{n}-lock"):
                continue
            proc = subprocess.Popen(
                ["Xvfb", f":{n}", "-screen", "0", f"{self.screen_w}x{self.screen_h}x24", "-nolisten", "tcp",
                 "-noreset"],
                stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            self._procs.append((proc, "Xvfb"))
            socket_path = f"/tmp/.X11-unix/X{n}"
            end = time.monotonic() + 10
            while proc.poll() is None and not os.path.exists(socket_path) and time.monotonic() < end:
                time.sleep(0.02)
            # Another session may have started a server on the same number a moment before:
            # its socket is there while ours has not yet found the lock taken. The lock file
            # names the server that holds the number.
            if proc.poll() is None and os.path.exists(socket_path) and display_owner(n) == proc.pid:
                self.display = f":{n}"
                wait_until(lambda: self.run(["xprop", "-root", "-len", "1", "_NET_NOTHING"], check_rc=False)
                           is not None, 10, "the X server to answer")
                return
            self._end(proc, "Xvfb")  # lost a race for that number: try the next one
            self._procs.pop()
        raise Failure("no free X display number from :90 to :199")

    def _start_wm(self):
        self.start(["openbox", "--sm-disable"], "openbox")

        def wm_ready():
            out = self.run(["xprop", "-root", "_NET_SUPPORTING_WM_CHECK"], check_rc=False)
            return out and "window id" in out
        wait_until(wm_ready, 10, "openbox to manage the screen")

    # --- accessibility ------------------------------------------------------------------

    def _start_accessibility(self):
        path = os.path.join(self.tmp, "session-bus")
        conf = os.path.join(self.tmp, "session-bus.conf")
        with open(conf, "w") as f:
            f.write(SESSION_BUS_CONF.format(path=path))
        self.start(["dbus-daemon", "--nofork", f"--config-file={conf}"], "dbus-daemon")
        wait_until(lambda: os.path.exists(path), 5, "the session bus")
        self.session_bus = f"unix:path={path}"

        launcher = self.start([AT_SPI_BUS_LAUNCHER, "--launch-immediately"], "at-spi-bus-launcher")
        self.a11y_bus = wait_until(lambda: self.bus_call(self.session_bus, "org.a11y.Bus", "/org/a11y/bus",
                                                         "org.a11y.Bus.GetAddress"), 10, "the AT-SPI bus")
        # The launcher runs the AT-SPI bus's own dbus-daemon; ended before the launcher, which
        # then collects it.
        for pid in wait_until(lambda: children(launcher.pid), 5, "the AT-SPI bus's daemon"):
            try:
                self._procs.append((Adopted(pid), "at-spi dbus-daemon"))
            except OSError:
                pass  # already gone

        # Started here rather than by the bus on the first call, so that it is ours to end.
        self.start([AT_SPI_REGISTRY], "at-spi2-registryd", env={"AT_SPI_BUS_ADDRESS": self.a11y_bus})
        wait_until(lambda: self.bus_call(self.a11y_bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                         "org.freedesktop.DBus.NameHasOwner", "string:org.a11y.atspi.Registry")
                   == "boolean true", 10, "the AT-SPI registry")

    def bus_call(self, address, dest, path, method, *args):
        """A D-Bus method call's reply as dbus-send prints it, or None when the call fails."""
        r = subprocess.run(["dbus-send", f"--bus={address}", "--print-reply=literal", f"--dest={dest}", path,
                            method, *args], capture_output=True, text=True, timeout=10)
        return r.stdout.strip() if r.returncode == 0 else None

    def run(self, args, timeout=10, check_rc=True):
        """Runs an X tool on this display and returns its standard output as text."""
        env = self.env()
        try:
            r = subprocess.run(args, env=env, capture_output=True, timeout=timeout, text=True)
        except subprocess.TimeoutExpired:
            raise Failure(f"{' '.join(args)} did not finish within {timeout} s")
        if r.returncode != 0:
            if check_rc:
                raise Failure(f"{' '.join(args)} failed ({r.returncode}): {r.stderr.strip()}")
            return None
        return r.stdout

    def xdotool(self, *args, timeout=10):
        return self.run(["xdotool", *[str(a) for a in args]], timeout=timeout)

    def screenshot(self, window, path=None):
        """The window's current pixels; also saved to path when given."""
        ppm = subprocess.run(["/usr/bin/import", "-window", str(window), "-depth", "8", "ppm:-"], env=self.env(),
                             capture_output=True, timeout=10).stdout
        check(ppm.startswith(b"P6"), f"no screenshot of window {window}")
        if path:
            subprocess.run(["/usr/bin/import", "-window", str(window), path], env=self.env(), check=True, timeout=10)
        return Image(ppm)

    def visible_windows(self, pid):
        """Ids of the mapped windows of a process that are more than a helper's 1x1."""
        out = self.run(["xdotool", "search", "--all", "--onlyvisible", "--pid", str(pid), "--name", ""],
                       check_rc=False) or ""
        ids = []
        for line in out.split():
            g = self.geometry(int(line), must=False)
            if g and g[2] > 1 and g[3] > 1:
                ids.append(int(line))
        return ids

    def geometry(self, window, must=True):
        """(x, y, width, height) of a window on the screen."""
        out = self.run(["xdotool", "getwindowgeometry", "--shell", str(window)], check_rc=must)
        if out is None:
            return None
        v = dict(line.split("=", 1) for line in out.split() if "=" in line)
        return int(v["X"]), int(v["Y"]), int(v["WIDTH"]), int(v["HEIGHT"])

    def frame_geometry(self, window):
        """(x, y, width, height) of a window with the frame openbox put round it
        (_NET_FRAME_EXTENTS), or None while it has not said how large the frame is. From
        xwininfo: xdotool's position of a framed window has the frame's offset in it twice."""
        out = self.run(["xprop", "-id", str(window), "_NET_FRAME_EXTENTS"], check_rc=False) or ""
        m = re.search(r"=\s*(\d+),\s*(\d+),\s*(\d+),\s*(\d+)", out)
        info = self.run(["xwininfo", "-id", str(window)], check_rc=False) or ""
        v = dict(re.findall(r"^\s*(Absolute upper-left X|Absolute upper-left Y|Width|Height):\s*(-?\d+)", info, re.M))
        if not m or len(v) < 4:
            return None
        left, right, top, bottom = map(int, m.groups())
        x, y = int(v["Absolute upper-left X"]), int(v["Absolute upper-left Y"])
        return x - left, y - top, int(v["Width"]) + left + right, int(v["Height"]) + top + bottom

    def screen_shot(self, path):
        """The whole screen's pixels, saved to path."""
        subprocess.run(["/usr/bin/import", "-window", "root", path], env=self.env(), check=True, timeout=10)

    def window_named(self, pid, title, timeout=10):
        """The one visible window of pid whose title is exactly title."""
        def find():
            # --all: by default xdotool takes a window that meets any one of the conditions.
            out = self.run(["xdotool", "search", "--all", "--onlyvisible", "--pid", str(pid),
                            "--name", f"^{re.escape(title)}$"], check_rc=False)
            if not out:
                return None
            ids = [int(w) for w in out.split() if (g := self.geometry(int(w), must=False)) and g[2] > 1]
            return ids[0] if ids else None
        return wait_until(find, timeout, f'a window titled "{title}"')

    def controls(self, pid, window, title):
        """Every control of the window titled title, read through AT-SPI: a list of
        {"depth", "role", "name", "description", "states"} in the window's order."""
        check(self.a11y_bus, "the session has no accessibility")
        x, y, w, h = self.geometry(window)
        args = [ATSPI_PYTHON, ATSPI_TEXT, "--pid", str(pid), "--title", title, "--geometry", f"{x},{y},{w},{h}",
                "--tree"]
        r = subprocess.run(args, env=self.env({"AT_SPI_BUS_ADDRESS": self.a11y_bus}), capture_output=True, text=True,
                           timeout=30)
        check(r.returncode == 0, f"no controls of {title!r} through AT-SPI: {r.stderr.strip()[-300:]}")
        return json.loads(r.stdout)["tree"]

    def watch_windows(self):
        """Records every window the window manager takes on from now on (_NET_CLIENT_LIST)."""
        return WindowWatch(self)

    def mount_namespace(self, setup):
        """A private mount namespace, held open by a process of the session, set up by the
        shell script setup (run as root inside it)."""
        return MountNamespace(self, setup)

    # --- virtual serial ports ----------------------------------------------------------

    def virtual_port(self):
        """A socat pair of pseudo-terminals: .near for the program, .far for the test."""
        name = self.unique("/dev/ttyVe2e")
        return VirtualPort(self, name + "a", name + "b")

    def lone_port(self):
        """A single listed virtual port whose other side is a socat pty without a link."""
        link = self.unique("/dev/ttyVe2e") + "x"
        proc = self.start(["socat", f"pty,link={link},raw,echo=0", "pty,raw,echo=0"], "socat")
        self._links.append(link)
        wait_until(lambda: os.path.islink(link), 5, f"socat to make {link}")
        return link, proc

    # --- the radio ---------------------------------------------------------------------

    def rigctld(self, port=None):
        """Hamlib's dummy radio on a loopback port (a free one unless given), reporting its
        transmit state; ended by its PID with the session, or earlier by Rigctld.kill()."""
        return Rigctld(self, port or free_port())

    def wsjtx(self, rig, server, port):
        """The real WSJT-X, set up to follow rig and to send to server:port; started by start()."""
        return Wsjtx(self, rig, server, port)

    def send_datagram(self, port, data):
        """One UDP datagram to 127.0.0.1:port, sent by socat as a logger's would come."""
        r = subprocess.run(["socat", "-u", "-", f"UDP-SENDTO:127.0.0.1:{port}"], input=data, capture_output=True,
                           timeout=10)
        check(r.returncode == 0, f"socat could not send the datagram: {r.stderr.decode(errors='replace')}")

    def net_namespace(self):
        """A network namespace of its own with only its loopback up, for peers on fixed ports."""
        return NetNamespace(self)

    def flrig(self, ns):
        """flrig --test (no radio) inside the network namespace ns, on its fixed port 12345."""
        return Flrig(self, ns)

    # --- the program -------------------------------------------------------------------

    def program(self, ini=None, lpt=None, wrap=None, env=None, start=True, scale=1, network_module=True):
        """A fresh directory with a copy of the program (and tolvane.ini when given); scale is
        its QT_SCALE_FACTOR; network_module=False leaves the network module out of it."""
        return Program(self, ini=ini, lpt=lpt, wrap=wrap, env=env, start=start, scale=scale,
                       network_module=network_module)


class WindowWatch:
    """The windows managed at any moment between its start and seen(): xprop -spy on the root
    window's client list, which openbox updates whenever it takes on or lets go a window."""

    def __init__(self, session):
        self.session = session
        self.path = os.path.join(session.tmp, session.unique("clients"))
        self._out = open(self.path, "w")
        self.proc = session.start(["xprop", "-root", "-spy", "_NET_CLIENT_LIST"], "xprop", stdout=self._out)
        self.initial = wait_until(lambda: self._lists()[:1], 5, "xprop to report the client list")[0]

    def _lists(self):
        with open(self.path) as f:
            return [set(re.findall(r"0x[0-9a-f]+", line)) for line in f if "#" in line]

    def seen(self):
        """Windows managed since the start that were not there at the start."""
        return set().union(*self._lists()) - self.initial


class MountNamespace:
    """A private mount namespace kept by a sleeping process; programs enter it with nsenter."""

    def __init__(self, session, setup):
        self.session = session
        script = f"set -e\n{setup}\necho ready\nexec sleep 3600\n"
        log = os.path.join(session.tmp, session.unique("namespace") + ".log")
        self._log = open(log, "w+")
        self.proc = session.start(["unshare", "-m", "--propagation", "private", "--", "sh", "-c", script],
                                  "mount namespace", stdout=subprocess.PIPE, stderr=self._log, text=True)
        line = self.proc.stdout.readline().strip()
        if line != "ready":
            self._log.seek(0)
            raise Failure(f"the mount namespace was not set up: {self._log.read().strip()[-500:]}")

    @property
    def wrap(self):
        return ["nsenter", "-t", str(self.proc.pid), "-m", "--"]

    def run(self, args, **kw):
        """Runs a command inside the namespace; its CompletedProcess."""
        kw.setdefault("capture_output", True)
        return subprocess.run([*self.wrap, *args], timeout=30, **kw)

    def read(self, path):
        """A file's bytes as the namespace sees it."""
        r = self.run(["cat", path])
        check(r.returncode == 0, f"cannot read {path} in the namespace: {r.stderr.decode().strip()}")
        return r.stdout


class VirtualPort:
    def __init__(self, session, near, far):
        self.session = session
        self.near = near
        self.far = far
        self.proc = None
        self.fd = None
        # socat makes the near link under a hidden name; it takes the real one only once
        # the far end is open and flushed, so a program that looks for the port (one plugged
        # in again) cannot write into the flush.
        self.staged = os.path.join(os.path.dirname(near), "." + os.path.basename(near) + ".new")
        session._links += [near, far, self.staged]
        self.start()

    def start(self):
        self.proc = self.session.start(
            ["socat", f"pty,link={self.staged},raw,echo=0", f"pty,link={self.far},raw,echo=0"], "socat")
        wait_until(lambda: os.path.islink(self.staged) and os.path.islink(self.far), 5,
                   f"socat to make {self.staged} and {self.far}")
        self.fd = os.open(self.far, os.O_RDWR | os.O_NOCTTY | os.O_NONBLOCK)
        tty.setraw(self.fd)
        termios.tcflush(self.fd, termios.TCIOFLUSH)
        os.rename(self.staged, self.near)

    def pull_out(self):
        """The adapter is pulled: the far side ends and its links vanish."""
        self.close_far()
        self.proc.terminate()
        self.proc.wait(timeout=5)
        self.session.forget(self.proc)
        # socat removes only the links it made; the near one was renamed.
        wait_until(lambda: not os.path.lexists(self.far), 5, f"{self.far} to vanish")
        os.unlink(self.near)

    def close_far(self):
        if self.fd is not None:
            os.close(self.fd)
            self.fd = None

    def send(self, data):
        """Bytes from the far end, as a logger on that side writes them."""
        check(os.write(self.fd, data) == len(data), f"{self.far}: not every byte of {data!r} written")

    def read(self, count=1, timeout=3.0):
        """Up to count bytes that arrive at the far end within timeout."""
        data = b""
        end = time.monotonic() + timeout
        while len(data) < count:
            left = end - time.monotonic()
            if left <= 0:
                break
            r, _, _ = select.select([self.fd], [], [], left)
            if r:
                try:
                    data += os.read(self.fd, count - len(data))
                except BlockingIOError:
                    pass
        return data

    def expect(self, expected, what, timeout=3.0):
        got = self.read(len(expected), timeout)
        check(got == expected, f"{what}: expected {expected!r} at {self.far}, got {got!r}")
        quiet = self.read(1, 0.3)
        check(quiet == b"", f"{what}: more than {expected!r} arrived at {self.far}: extra {quiet!r}")

    def expect_nothing(self, what, timeout=0.5):
        got = self.read(64, timeout)
        check(got == b"", f"{what}: expected nothing at {self.far}, got {got!r}")


def free_port(kind=socket.SOCK_STREAM):
    """A port on 127.0.0.1 that nothing uses right now (TCP, or UDP with SOCK_DGRAM)."""
    with socket.socket(socket.AF_INET, kind) as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


def read_until(sock, buf, pattern, timeout, who):
    """Reads sock onto buf until the bytes regex pattern matches; returns (match, buf).
    Fails after timeout seconds, or when the peer closes first; who names the peer."""
    end = time.monotonic() + timeout
    while not (found := re.search(pattern, buf)):
        left = end - time.monotonic()
        check(left > 0, f"{who}: no {pattern!r} within {timeout} s, got {buf!r}")
        sock.settimeout(left)
        try:
            data = sock.recv(4096)
        except socket.timeout:
            continue
        check(data, f"{who} closed the connection before {pattern!r}; got {buf!r}")
        buf += data
    return found, buf


class Rigctld:
    """rigctld -m 1 -P RIG -T 127.0.0.1 -t PORT, started by the session; rig() drives it."""

    def __init__(self, session, port):
        self.session = session
        self.port = port
        self.proc = None
        self.sock = None
        self.start()

    def start(self):
        # Its errors (-v) go where a failed scenario prints them.
        log_dir = os.path.join(self.session.tmp, f"rigctld-{self.port}")
        os.makedirs(log_dir, exist_ok=True)
        with open(os.path.join(log_dir, "stderr.txt"), "a") as log:
            self.proc = self.session.start(
                ["rigctld", "-v", "-m", "1", "-P", "RIG", "-T", "127.0.0.1", "-t", str(self.port)], "rigctld",
                stderr=log)

        # The first connection that gets through stays for rig(): one closed now could take the
        # descriptor of the program's first connection with it (see rig()).
        def answers():
            try:
                self.sock = socket.create_connection(("127.0.0.1", self.port), timeout=0.5)
                return True
            except OSError:
                check(self.proc.poll() is None, f"rigctld on port {self.port} ended at once")
                return False
        wait_until(answers, 5, f"rigctld to take connections on port {self.port}")

    def kill(self):
        """SIGKILL by its PID, as a crash would end it."""
        self.proc.kill()
        self.proc.wait(timeout=5)
        self.session.forget(self.proc)
        if self.sock is not None:
            self.sock.close()
        self.sock = None

    def rig(self, *args, timeout=5.0):
        """One set command (F 14074000, T 1), as a logger would send it, on one connection kept
        for all of them. The daemon's protocol is spoken directly, and its RPRT code is checked:
        rigctl says 0 even when the daemon refused, and its network client (-m 2) opens with
        dozens of exchanges, any of which may wait out a 10 s timeout. The connection is kept
        because this rigctld closes a finished connection's descriptor more than once, and a
        connection opened in that instant can lose its own."""
        line = " ".join(map(str, args))
        if self.sock is None:
            self.sock = socket.create_connection(("127.0.0.1", self.port), timeout=timeout)
        self.sock.sendall(line.encode() + b"\n")
        # What may follow the reply, an empty line, is left for the next command to skip.
        answer, reply = read_until(self.sock, b"", rb"RPRT (-?\d+)\n", timeout,
                                   f"rigctld on port {self.port} (asked {line!r})")
        check(answer.group(1) == b"0", f"rigctld refused {line!r}: {reply!r}")


class NetNamespace:
    """A network namespace kept by a sleeping process; programs enter it with nsenter. A port
    taken in it collides with nothing outside, and it reaches nothing outside. X still works:
    the X server's abstract socket belongs to the host's network namespace and is refused in
    here, and libxcb then connects to the filesystem socket /tmp/.X11-unix/XN, which a network
    namespace does not hide."""

    def __init__(self, session):
        self.session = session
        log = os.path.join(session.tmp, session.unique("netns") + ".log")
        self._log = open(log, "w+")
        self.proc = session.start(["unshare", "-n", "--", "sh", "-c", "set -e\nip link set lo up\necho ready\n"
                                   "exec sleep 3600\n"], "network namespace", stdout=subprocess.PIPE,
                                  stderr=self._log, text=True)
        if self.proc.stdout.readline().strip() != "ready":
            self._log.seek(0)
            raise Failure(f"the network namespace was not set up: {self._log.read().strip()[-500:]}")

    @property
    def wrap(self):
        """Runs a command in the namespace; without a PID namespace nsenter execs it, so the
        PID the session ends is the command's own."""
        return ["nsenter", "-t", str(self.proc.pid), "-n", "--"]

    def run(self, args, timeout=30, **kw):
        kw.setdefault("capture_output", True)
        kw.setdefault("text", True)
        return subprocess.run([*self.wrap, *args], timeout=timeout, **kw)

    def sockets(self, pid):
        """The TCP sockets of process pid in the namespace, as ss -tanp shows them."""
        r = self.run(["ss", "-tanp"])
        check(r.returncode == 0, f"ss in the namespace: {r.stderr.strip()}")
        return [line for line in r.stdout.splitlines() if f"pid={pid}," in line]


class Flrig:
    """flrig --test on the session's display, in a network namespace of its own; call() speaks
    XML-RPC to it from inside that namespace, as fldigi or a logger would."""

    PORT = 12345  # fixed: flrig has no option for it

    def __init__(self, session, ns):
        self.session = session
        self.ns = ns
        self.dir = os.path.join(session.tmp, session.unique("flrig"))
        os.makedirs(self.dir)
        self.proc = None
        self.start()

    def start(self):
        with open(os.path.join(self.dir, "stderr.txt"), "a") as log:
            self.proc = self.session.start([*self.ns.wrap, "flrig", "--test", "--config-dir", self.dir + "/"],
                                           "flrig", stderr=log, stdout=log)

        def answers():
            check(self.proc.poll() is None, f"flrig ended at once ({self.proc.returncode})")
            return self.call("main.get_version", check_rc=False) is not None
        wait_until(answers, 15, "flrig to answer XML-RPC", interval=0.2)
        # Its window out of the way of the program's, which the screenshots read.
        for w in wait_until(lambda: self.session.visible_windows(self.proc.pid), 10, "flrig's window"):
            self.session.xdotool("windowminimize", "--sync", w)

    def kill(self):
        """SIGKILL by its PID, as a crash would end it."""
        self.proc.kill()
        self.proc.wait(timeout=5)
        self.session.forget(self.proc)

    def call(self, method, *params, check_rc=True):
        """One XML-RPC call; its value, or None when it failed and check_rc is false."""
        code = ("import sys, xmlrpc.client\n"
                f"proxy = xmlrpc.client.ServerProxy('http://127.0.0.1:{self.PORT}/RPC2')\n"
                f"print(repr(getattr(proxy, {method!r})(*{params!r})))\n")
        r = self.ns.run(["python3", "-c", code], timeout=10)
        if r.returncode != 0:
            check(not check_rc, f"flrig: {method}{params!r} failed: {r.stderr.strip()[-300:]}")
            return None
        return ast.literal_eval(r.stdout.strip())


WSJTX_MAGIC = 0xADBCCBDA


def wsjtx_status(wsjtx_id, hz, transmitting=False):
    """A WSJT-X Status datagram (schema 2) up to its Transmitting flag, as WSJT-X starts one."""
    name = wsjtx_id.encode()
    return (struct.pack(">IIII", WSJTX_MAGIC, 2, 1, len(name)) + name + struct.pack(">Q", hz)
            + b"\xff\xff\xff\xff" * 4 + bytes([0, int(transmitting)]))


def wsjtx_close(wsjtx_id):
    """A WSJT-X Close datagram (schema 2), as WSJT-X sends it when it exits."""
    name = wsjtx_id.encode()
    return struct.pack(">IIII", WSJTX_MAGIC, 2, 6, len(name)) + name


def read_wsjtx_status(datagram):
    """(id, dial in Hz) of a WSJT-X Status datagram; None for any other datagram."""
    if len(datagram) < 16 or struct.unpack(">III", datagram[:12]) not in ((WSJTX_MAGIC, 2, 1), (WSJTX_MAGIC, 3, 1)):
        return None
    n = struct.unpack(">I", datagram[12:16])[0]
    if len(datagram) < 24 + n:
        return None
    return datagram[16:16 + n].decode(errors="replace"), struct.unpack(">Q", datagram[16 + n:24 + n])[0]


def loopback_multicast(group):
    """Whether a datagram to group, sent on the loopback interface, reaches a socket that joined
    the group there."""
    with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as r, socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as s:
        r.bind(("0.0.0.0", 0))
        r.setsockopt(socket.IPPROTO_IP, socket.IP_ADD_MEMBERSHIP,
                     socket.inet_aton(group) + socket.inet_aton("127.0.0.1"))
        s.setsockopt(socket.IPPROTO_IP, socket.IP_MULTICAST_IF, socket.inet_aton("127.0.0.1"))
        s.setsockopt(socket.IPPROTO_IP, socket.IP_MULTICAST_TTL, 0)
        s.sendto(b"probe", (group, r.getsockname()[1]))
        r.settimeout(1)
        try:
            return r.recv(16) == b"probe"
        except socket.timeout:
            return False


class GroupListener:
    """Another program on a WSJT-X multicast group (a GridTracker, a logger): bound on every
    address with address reuse, the group joined on the loopback interface."""

    def __init__(self, group, port):
        self.sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        self.sock.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        try:
            self.sock.bind(("0.0.0.0", port))
        except OSError as e:
            self.sock.close()
            raise Failure(f"another program cannot listen on port {port} beside the program: {e}")
        self.sock.setsockopt(socket.IPPROTO_IP, socket.IP_ADD_MEMBERSHIP,
                             socket.inet_aton(group) + socket.inet_aton("127.0.0.1"))
        self.statuses = []  # (id, dial) of every Status heard

    def wait_status(self, predicate, timeout, what):
        """The first Status heard, from now on or before, for which predicate(id, dial) holds."""
        end = time.monotonic() + timeout
        while not any(predicate(*st) for st in self.statuses):
            left = end - time.monotonic()
            check(left > 0, f"the other listener: no {what} within {timeout} s, heard {self.statuses[-5:]}")
            self.sock.settimeout(left)
            try:
                st = read_wsjtx_status(self.sock.recv(65536))
            except socket.timeout:
                continue
            if st:
                self.statuses.append(st)

    def close(self):
        self.sock.close()


class Wsjtx:
    """The real WSJT-X (Debian's wsjtx) on the session's display, its radio the rigctld dummy
    through Hamlib's network client, its UDP messages sent to server:port; to a multicast group
    on the loopback interface only, with a TTL of 0, so that nothing leaves the machine. It runs
    under a rig name, a home and a temporary directory of its own, so that it shares nothing
    (settings, shared memory, lock file) with another copy; its id is "WSJT-X - <rig name>".

    Ended with the session like the others (the session's SIGTERM): its main window is closed as
    the operator closes it, so that it sends its Close and ends its decoder (jt9) itself; whatever
    is left after that is killed by its PID, the decoder first."""

    def __init__(self, session, rig, server, port):
        self.session = session
        self.name = session.unique("tolvane-e2e-")
        self.id = f"WSJT-X - {self.name}"
        self.home = os.path.join(session.tmp, self.name)
        self.config = os.path.join(self.home, ".config")
        self.tmp = os.path.join(self.home, "tmp")
        os.makedirs(self.config)
        os.makedirs(self.tmp)
        lines = ["[Configuration]", "MyCall=N0CALL", "MyGrid=JO60", f"UDPServer={server}", f"UDPServerPort={port}",
                 "Rig=Hamlib NET rigctl", f"CATNetworkPort=127.0.0.1:{rig.port}"]
        if ipaddress.ip_address(server).is_multicast:
            lines += ["UDPInterface=lo", "UDPTTL=0"]
        with open(os.path.join(self.config, f"{self.id}.ini"), "w") as f:
            f.write("\n".join(lines) + "\n")
        self.proc = None
        self.decoders = []

    def start(self):
        with open(os.path.join(self.home, "stderr.txt"), "w") as log:
            self.proc = subprocess.Popen(
                ["wsjtx", f"--rig-name={self.name}"], stdin=subprocess.DEVNULL, stdout=log, stderr=log,
                env=self.session.env({"HOME": self.home, "XDG_CONFIG_HOME": self.config, "TMPDIR": self.tmp,
                                      "NO_AT_BRIDGE": "1"}))
        self.session._procs.append((self, "wsjtx"))
        self.pid = self.proc.pid
        # Its decoder, a child of its own, is known before anything can end it.
        self.decoders = [Adopted(pid) for pid in wait_until(lambda: children(self.pid), 20, "WSJT-X's jt9")]

    def main_window(self):
        # Mapped or not: behind a box of its own, or iconified, it still takes a close.
        out = self.session.run(["xdotool", "search", "--all", "--pid", str(self.pid), "--name", "by K1JT"],
                               check_rc=False)
        return int(out.split()[0]) if out else None

    def close(self, timeout=10, window_timeout=20):
        """Closes its main window, as the operator does; fails when it does not end."""
        window = wait_until(self.main_window, window_timeout, "WSJT-X's main window")
        self.session.run(["wmctrl", "-i", "-c", hex(window)])
        try:
            self.proc.wait(timeout)
            for d in self.decoders:
                d.wait(5)
        except subprocess.TimeoutExpired:
            self.kill()
            raise Failure(f"WSJT-X or its jt9 did not end within {timeout} s of its window closing")

    # The session's way to end what it started.
    def poll(self):
        return self.proc.poll()

    def send_signal(self, sig):
        if sig != signal.SIGTERM:
            self.proc.send_signal(sig)
            return
        try:
            self.close(timeout=5, window_timeout=2)
        except Failure:
            self.kill()

    def wait(self, timeout):
        return self.proc.wait(timeout)

    def kill(self):
        for d in self.decoders:
            d.kill()
            d.wait(5)
        if self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait(5)
        remove_qt_ipc(self.tmp)


def remove_qt_ipc(tmp):
    """Removes the System V shared memory and semaphores that a Qt 5 program killed with its
    temporary directory at tmp left: Qt names each by a key file there (ftok(file, 'Q'))."""
    for name in os.listdir(tmp):
        kind = "-M" if name.startswith("qipc_sharedmemory_") else "-S" if name.startswith("qipc_systemsem_") else None
        if kind:
            st = os.stat(os.path.join(tmp, name))
            key = (ord("Q") << 24) | ((st.st_dev & 0xFF) << 16) | (st.st_ino & 0xFFFF)
            subprocess.run(["ipcrm", kind, hex(key)], capture_output=True, timeout=10)  # gone already: no matter


class ControlClient:
    """A client of the program's control port: sends lines, reads what comes back."""

    def __init__(self, port, timeout=5):
        self.sock = socket.create_connection(("127.0.0.1", port), timeout=timeout)
        self.buf = b""

    def send(self, text):
        self.sock.sendall(text.encode() if isinstance(text, str) else text)

    def read_until(self, tail, timeout=3.0):
        """Everything up to and including the first tail (bytes); fails after timeout."""
        found, buf = read_until(self.sock, self.buf, re.escape(tail), timeout, "control port")
        out, self.buf = buf[:found.end()], buf[found.end():]
        return out

    def command(self, line):
        """Sends one command and returns its reply, up to its RPRT line."""
        self.send(line + "\n")
        return self.read_until(b"RPRT ").decode() + self.read_until(b"\n").decode()

    def closed(self, timeout=3.0):
        """True when the server closes the connection within timeout (what came before is kept)."""
        self.sock.settimeout(timeout)
        try:
            while True:
                data = self.sock.recv(4096)
                if not data:
                    return True
                self.buf += data
        except (socket.timeout, ConnectionResetError):
            return False

    def close(self):
        self.sock.close()


NETWORK_MODULE = "tolvane-network.so"


def loaded_libraries(pid):
    """The file names of the shared objects process pid has mapped."""
    with open(f"/proc/{pid}/maps") as f:
        return {os.path.basename(line.split(None, 5)[5].strip()) for line in f if len(line.split(None, 5)) == 6}


def program_sockets(session, pid):
    """The TCP and UDP sockets of process pid, as ss -tuanp shows them."""
    out = session.run(["ss", "-tuanp"], check_rc=True)
    return [line for line in out.splitlines() if f"pid={pid}," in line]


class Box:
    """A message box of the program."""

    def __init__(self, session, pid, window, title):
        self.session = session
        self.pid = pid
        self.window = window
        self.title = title
        self.read_by = None  # how text() read it last: "accessibility" or "selection"

    def text(self):
        """The box's text: read through AT-SPI when the session has accessibility, otherwise,
        or when AT-SPI does not give it, selected with the mouse. TOLVANE_E2E_BOX_TEXT set to
        "accessibility" or "selection" allows that way only."""
        only = os.environ.get("TOLVANE_E2E_BOX_TEXT", "")
        check(only in ("", "accessibility", "selection"), f"TOLVANE_E2E_BOX_TEXT={only!r}")
        if only != "selection":
            text, why = self._text_by_accessibility()
            if text is not None:
                self.read_by = "accessibility"
                return text
            check(not only, f"no box text through AT-SPI: {why}")
            print(f"    no box text through AT-SPI ({why}): selecting it with the mouse", flush=True)
        self.read_by = "selection"
        return self._text_by_selection()

    def _text_by_accessibility(self):
        """(text, None), or (None, why not)."""
        s = self.session
        if not s.a11y_bus:
            return None, "the session has no accessibility"
        x, y, w, h = s.geometry(self.window)
        args = [ATSPI_PYTHON, ATSPI_TEXT, "--pid", str(self.pid), "--title", self.title, "--geometry",
                f"{x},{y},{w},{h}"]
        try:
            r = subprocess.run(args, env=s.env({"AT_SPI_BUS_ADDRESS": s.a11y_bus}), capture_output=True,
                               text=True, timeout=20)
        except subprocess.TimeoutExpired:
            return None, "atspi_text.py did not finish within 20 s"
        if r.returncode != 0:
            return None, (r.stderr.strip().splitlines() or [f"atspi_text.py ended with {r.returncode}"])[-1]
        return json.loads(r.stdout)["text"], None

    def _text_by_selection(self):
        """The text selected with the mouse (the box's label is selectable) and read back from
        the primary selection; where to drag is found in the box's pixels."""
        s = self.session
        img = s.screenshot(self.window)
        # The text is the ink right of the icon and above the button row: anything clearly
        # darker than the box's background (thin glyphs such as "!" are drawn in grey).
        background = sum(img.pixel(img.width - 3, 3))
        ink = [(x, y) for y in range(4, img.height - BOX_TEXT_ABOVE_BOTTOM)
               for x in range(BOX_TEXT_LEFT, img.width - 4) if sum(img.pixel(x, y)) < background - 120]
        check(ink, "no text found in the box")
        left = min(x for x, _ in ink)
        top = min(y for _, y in ink)
        right = max(x for x, _ in ink)
        bottom = max(y for _, y in ink)
        s.xdotool("mousemove", "--window", self.window, left, top + 2)
        s.xdotool("mousedown", 1)
        s.xdotool("mousemove", "--window", self.window, right + 12, bottom)
        s.xdotool("mouseup", 1)
        text = s.run(["xclip", "-o", "-selection", "primary"], check_rc=False, timeout=5)
        check(text is not None, "nothing selected in the box")
        return text

    def close(self):
        s = self.session
        s.xdotool("windowactivate", "--sync", self.window)
        s.xdotool("key", "Return")
        wait_until(lambda: self.window not in s.visible_windows(self.pid), 5, "the box to close")


class Program:
    """A copy of tolvane in a directory of its own, started with QT_QPA_PLATFORM=xcb; ini is
    the settings file's text, or its bytes."""

    def __init__(self, session, ini=None, lpt=None, wrap=None, env=None, start=True, scale=1, network_module=True):
        self.session = session
        self.scale = scale  # the window's pixels per position in layout.py
        self.dir = os.path.join(session.tmp, session.unique("app"))
        os.mkdir(self.dir)
        self.exe = os.path.join(self.dir, "tolvane")
        shutil.copy2(session.binary, self.exe)
        # The network module, which the copy loads from its own folder when a radio source or
        # the control port is configured (a build without one has none to copy).
        module = os.path.join(os.path.dirname(session.binary), NETWORK_MODULE)
        if network_module and os.path.exists(module):
            shutil.copy2(module, os.path.join(self.dir, NETWORK_MODULE))
        self.ini = os.path.join(self.dir, "tolvane.ini")
        if ini is not None:
            with open(self.ini, "wb") as f:
                f.write(ini if isinstance(ini, bytes) else ini.encode())
        self.env = {"QT_QPA_PLATFORM": "xcb"}
        if session.accessibility:
            # Qt exposes its widgets only when asked to, or when a screen reader is on.
            self.env["QT_LINUX_ACCESSIBILITY_ALWAYS_ON"] = "1"
        if scale != 1:
            self.env["QT_SCALE_FACTOR"] = str(scale)
        self.lpt_log = None
        if lpt is not None:
            self._fake_parports(lpt)
        if env:
            self.env.update(env)
        self.wrap = wrap or []
        self.proc = None
        self.window = None
        self._menu_closed = 0.0
        if start:
            self.start()

    def _fake_parports(self, bases):
        """bases: {N: address}; a fake /dev/parportN and its base-addr file for each."""
        check(self.session.shim, "the ppdev stand-in is needed for a parallel port")
        root = os.path.join(self.dir, "ppdev")
        os.makedirs(os.path.join(root, "dev"))
        for n, base in bases.items():
            open(os.path.join(root, "dev", f"parport{n}"), "w").close()
            d = os.path.join(root, "proc/sys/dev/parport", f"parport{n}")
            os.makedirs(d)
            with open(os.path.join(d, "base-addr"), "w") as f:
                f.write(f"{base}\t{base + 0x400}\n")
        self.lpt_log = os.path.join(self.dir, "ppdev.log")
        self.env.update({"LD_PRELOAD": self.session.shim, "TOLVANE_PPDEV_ROOT": root,
                         "TOLVANE_PPDEV_LOG": self.lpt_log})

    def lpt_writes(self):
        if not os.path.exists(self.lpt_log):
            return []
        with open(self.lpt_log) as f:
            return [line.strip() for line in f if line.strip()]

    def start(self):
        self.t_exec = time.monotonic()
        self.stderr_path = os.path.join(self.dir, "stderr.txt")
        self._stderr = open(self.stderr_path, "w")
        self.proc = self.session.start([*self.wrap, self.exe], "tolvane", env=self.env, stderr=self._stderr,
                                       cwd=self.session.tmp)
        return self.proc

    @property
    def pid(self):
        return self.proc.pid

    def stderr(self):
        with open(self.stderr_path) as f:
            return f.read()

    def main_window(self, timeout=10):
        """The main window, once it is mapped and painted."""
        if self.window is None:
            w = self.session.window_named(self.pid, "Tolvane", timeout)
            # Indicator 1 may already be held (amber) when the first look comes.
            painted = (LIME, AMBER, SILVER)
            wait_until(lambda: self.session.screenshot(w).pixel(*self._at(*indicator_centre(1))) in painted,
                       timeout, "the main window's first paint")
            self.window = w
        return self.window

    def alive(self):
        return self.proc.poll() is None

    # --- operator actions --------------------------------------------------------------

    def activate(self):
        self.session.xdotool("windowactivate", "--sync", self.main_window())

    def key(self, *keys):
        self.activate()
        self.session.xdotool("key", *keys)

    def _at(self, x, y):
        """A position of layout.py in the window's pixels."""
        return int(x * self.scale), int(y * self.scale)

    def click(self, x, y, button=1):
        s = self.session
        s.xdotool("mousemove", "--window", self.main_window(), *self._at(x, y))
        s.xdotool("click", button)

    def click_indicator(self, n):
        self.click(*indicator_centre(n))

    def open_menu(self):
        """Right-clicks the window background; returns the popup menu's window."""
        s = self.session
        # Qt drops a right click that comes within about 0.1 s of a popup closing.
        time.sleep(max(0.0, self._menu_closed + 0.35 - time.monotonic()))
        self.activate()  # above the dialogs, which open over it
        before = set(s.visible_windows(self.pid))
        for _ in range(3):
            self.click(*BACKGROUND_SPOT, button=3)
            try:
                return wait_until(lambda: list(set(s.visible_windows(self.pid)) - before), 1.5,
                                  "the popup menu")[0]
            except Failure:
                pass  # a click that came while the window was still busy: once more
        raise Failure("no popup menu after three right clicks")

    def menu(self, item):
        """Opens the popup menu and chooses item with the keyboard."""
        s = self.session
        menu = self.open_menu()
        s.xdotool("key", *["Down"] * (MENU_ITEMS.index(item) + 1), "Return")
        if item != "Exit":
            wait_until(lambda: menu not in s.visible_windows(self.pid), 5, "the popup menu to close")
            self._menu_closed = time.monotonic()

    def pixel(self, x, y):
        return self.session.screenshot(self.main_window()).pixel(*self._at(x, y))

    def indicator_colour(self, n):
        return self.pixel(*indicator_centre(n))

    def wait_lit(self, n, timeout=3):
        wait_until(lambda: self.indicator_colour(n) == LIME, timeout, f"indicator {n} to light")

    def lit_indicators(self, count=8):
        img = self.session.screenshot(self.main_window())
        lit = []
        for n in range(1, count + 1):
            x, y = self._at(*indicator_centre(n))
            if x >= img.width:
                break
            c = img.pixel(x, y)
            check(c in (LIME, AMBER, SILVER), f"indicator {n} is neither lime, amber nor silver but #{bytes(c).hex()}")
            if c in (LIME, AMBER):
                lit.append(n)
        return lit

    def indicator_colours(self, n, seconds):
        """The colours indicator n shows over the next seconds, sampled from screenshots."""
        seen = []
        end = time.monotonic() + seconds
        while time.monotonic() < end:
            seen.append(self.indicator_colour(n))
            time.sleep(0.03)
        return seen

    def expect_blinking(self, n, what, seconds=1.2):
        """Indicator n blinks: lit and unlit in turn, nothing else."""
        seen = self.indicator_colours(n, seconds)
        check(set(seen) == {LIME, SILVER}, f"{what}: indicator {n} does not blink; seen "
              + ", ".join(f"#{bytes(c).hex()}" for c in dict.fromkeys(seen)))

    def expect_held(self, n, what, seconds=0.8):
        """Indicator n is held: steadily lit in amber, never blinking."""
        seen = self.indicator_colours(n, seconds)
        check(set(seen) == {AMBER}, f"{what}: indicator {n} is not steadily held; seen "
              + ", ".join(f"#{bytes(c).hex()}" for c in dict.fromkeys(seen)))

    def expect_steady(self, n, what, seconds=0.8):
        seen = self.indicator_colours(n, seconds)
        check(set(seen) == {LIME}, f"{what}: indicator {n} is not steadily lit; seen "
              + ", ".join(f"#{bytes(c).hex()}" for c in dict.fromkeys(seen)))

    def controls(self, window=None, title="Tolvane"):
        return self.session.controls(self.pid, window or self.main_window(), title)

    def description(self, n):
        """Indicator n's accessible description: its name, whether selected, why not sent."""
        found = [c["description"] for c in self.controls() if c["name"] == f"Antenna {n}"]
        check(len(found) == 1, f"{len(found)} controls named 'Antenna {n}'")
        return found[0]

    def wait_description(self, n, predicate, what, timeout=3):
        last = []

        def matches():
            last[:] = [self.description(n)]
            return predicate(last[0])
        try:
            wait_until(matches, timeout, what, interval=0.1)
        except Failure:
            raise Failure(f"timed out after {timeout:.1f} s waiting for {what}; indicator {n} says {last[0]!r}")
        return last[0]

    def boxes(self):
        """The program's visible windows other than the main window."""
        return [w for w in self.session.visible_windows(self.pid) if w != self.main_window()]

    def wait_box(self, title, timeout=10):
        return Box(self.session, self.pid, self.session.window_named(self.pid, title, timeout), title)

    def wait_exit(self, timeout=10, rc=0):
        try:
            got = self.proc.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            raise Failure(f"the program did not end within {timeout} s")
        check(got == rc, f"the program ended with {got}, expected {rc} (stderr: {self.stderr().strip()[-500:]})")
        return got

    def read_ini(self, path=None):
        """The settings file as [(section, [(key, value), ...]), ...] in file order."""
        check(os.path.isfile(path or self.ini), f"no settings file at {path or self.ini}")
        with open(path or self.ini) as f:
            return parse_ini(f.read())


def parse_ini(text):
    sections = []
    for raw in text.splitlines():
        line = raw.strip()
        if not line or line.startswith(";"):
            continue
        if line.startswith("[") and line.endswith("]"):
            sections.append((line[1:-1], []))
        else:
            check(sections and "=" in line, f"settings line outside a section or without '=': {raw!r}")
            k, v = line.split("=", 1)
            sections[-1][1].append((k, v))
    return sections


def ini_value(sections, section, key):
    for name, keys in sections:
        if name.lower() == section.lower():
            for k, v in keys:
                if k.lower() == key.lower():
                    return v
    return None

