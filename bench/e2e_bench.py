#!/usr/bin/env python3
"""Benchmark of the real tolvane program under Xvfb and openbox: start-up to the first byte,
key to byte, memory, binary size. Prints medians in a table; asserts nothing.

    bench/e2e_bench.py --binary build/release/tolvane [--bare build/release/bench/bare_start]
                       [--runs 9] [--keys 60]

Start-up and peak memory are also measured for bench/bare_start.cpp, a Qt program that only
shows a window and writes one byte to the serial port, and given as ratios to it; and for the
same with one line of text in its window, which is what loading the fonts adds. Key to byte
is measured for the bare program too, in turns with the program's, as its floor.
"""

import argparse
import ctypes
import shutil
import ctypes.util
import os
import select
import signal
import statistics
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "e2e"))
from tolvane_e2e import Session  # noqa: E402

START_WAITS_MS = 200  # the port list's 100 ms pause and the loading step's 100 ms pause
RAM_DIR = "/dev/shm"  # a file system in memory, where there is one


def serial_ini(port):
    return f"[Port Setup]\nPort={port}\n[Antenna Setup]\nDefault Antenna=3\n"


def wait_byte(port, timeout=10):
    end = time.monotonic() + timeout
    while time.monotonic() < end:
        r, _, _ = select.select([port.fd], [], [], max(0.0, end - time.monotonic()))
        if r:
            try:
                data = os.read(port.fd, 64)
            except BlockingIOError:
                continue
            if data:
                return time.monotonic(), data
    raise RuntimeError(f"no byte at {port.far} within {timeout} s")


def vm_hwm_kib(pid):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith("VmHWM:"):
                return int(line.split()[1])
    return None


def stop(session, program):
    os.kill(program.pid, signal.SIGTERM)
    program.proc.wait(timeout=10)
    session.forget(program.proc)


# The program's own debug lines, stamped with the time since it started: when the window first
# painted and when the start's first rest (after listing the ports) ended.
TIMED_LOG = {"QT_LOGGING_RULES": "tolvane.app.debug=true", "QT_MESSAGE_PATTERN": "%{time process} %{message}"}


def logged_ms(stderr, message):
    for line in stderr.splitlines():
        parts = line.strip().split(" ", 1)
        if len(parts) == 2 and parts[1] == message:
            return float(parts[0]) * 1000
    return None


def start_to_first_byte(session, runs, extra_ports, paints=None):
    """exec -> the default antenna's byte at the far end, with extra virtual ports present;
    paints, when given, gets how long before the end of the first rest the window first
    painted (negative: after it)."""
    extras = [session.lone_port() for _ in range(extra_ports)]
    times, hwm = [], []
    for _ in range(runs):
        port = session.virtual_port()
        p = session.program(ini=serial_ini(port.near), env=TIMED_LOG if paints is not None else None)
        t, data = wait_byte(port)
        if data != b"\x03":
            raise RuntimeError(f"unexpected first bytes {data!r}")
        times.append((t - p.t_exec) * 1000)
        p.main_window()
        time.sleep(0.5)
        hwm.append(vm_hwm_kib(p.pid))
        stop(session, p)
        if paints is not None:
            painted, rested = logged_ms(p.stderr(), "first paint"), logged_ms(p.stderr(), "the start's first rest is over")
            if painted is not None and rested is not None:
                paints.append(rested - painted)
        port.close_far()
        port.proc.terminate()
        port.proc.wait()
        session.forget(port.proc)
    for _, proc in extras:
        proc.terminate()
        proc.wait()
        session.forget(proc)
    return statistics.median(times), statistics.median(hwm)


def start_bare(session, bare, port, label=False):
    """The bare program on port, from a copy of its own (as the program runs from one);
    returns it and when it was started."""
    directory = os.path.join(session.tmp, session.unique("bare"))
    os.mkdir(directory)
    exe = os.path.join(directory, "bare_start")
    shutil.copy2(bare, exe)
    t0 = time.monotonic()
    args = [exe, "--label"] if label else [exe]
    proc = session.start([*args, port.near, "3"], "bare_start", env={"QT_QPA_PLATFORM": "xcb"}, cwd=session.tmp)
    return proc, t0


def bare_start_to_first_byte(session, bare, runs, label=False):
    """The same figures for the bare Qt program: exec -> its byte, and its peak memory; with
    label, its window shows a line of text too."""
    times, hwm = [], []
    for _ in range(runs):
        port = session.virtual_port()
        proc, t0 = start_bare(session, bare, port, label)
        t, data = wait_byte(port)
        if data != b"\x03":
            raise RuntimeError(f"unexpected first bytes {data!r} from the bare program")
        times.append((t - t0) * 1000)
        session.window_named(proc.pid, "Tolvane bare start")
        time.sleep(0.5)
        hwm.append(vm_hwm_kib(proc.pid))
        proc.terminate()
        proc.wait(timeout=10)
        session.forget(proc)
        port.close_far()
        port.proc.terminate()
        port.proc.wait()
        session.forget(port.proc)
    return statistics.median(times), statistics.median(hwm)


class XTest:
    """Key presses straight through the XTEST extension, without a process per key."""

    def __init__(self, display):
        self.x11 = ctypes.CDLL(ctypes.util.find_library("X11"))
        self.xtst = ctypes.CDLL(ctypes.util.find_library("Xtst"))
        self.x11.XOpenDisplay.restype = ctypes.c_void_p
        self.x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
        self.x11.XKeysymToKeycode.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
        self.x11.XFlush.argtypes = [ctypes.c_void_p]
        self.x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
        self.xtst.XTestFakeKeyEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int, ctypes.c_ulong]
        self.dpy = self.x11.XOpenDisplay(display.encode())
        if not self.dpy:
            raise RuntimeError(f"cannot open display {display}")

    def key(self, char):
        code = self.x11.XKeysymToKeycode(self.dpy, ord(char))
        self.xtst.XTestFakeKeyEvent(self.dpy, code, 1, 0)
        self.xtst.XTestFakeKeyEvent(self.dpy, code, 0, 0)
        self.x11.XFlush(self.dpy)

    def close(self):
        self.x11.XCloseDisplay(self.dpy)


def key_to_byte(session, bare, presses):
    """Key press -> byte at the far end: through an xdotool process per key, and straight
    through XTEST, the latter in blocks of ten in turns with the bare program's window (both
    run; each block goes to the window activated for it), so that a slower spell of the
    machine falls on both. Returns the medians, the program's worst and the bare program's
    median."""
    port = session.virtual_port()
    p = session.program(ini=serial_ini(port.near))
    wait_byte(port)
    p.activate()
    via_xdotool, via_xtest, floor = [], [], []
    for i in range(presses):
        key = "12"[i % 2]
        t0 = time.monotonic()
        subprocess.Popen(["xdotool", "key", key], env={**os.environ, **session.x_env()})
        t1, data = wait_byte(port)
        via_xdotool.append((t1 - t0) * 1000)
        time.sleep(0.02)
    bare_port = session.virtual_port()
    bare_proc, _ = start_bare(session, bare, bare_port)
    wait_byte(bare_port)
    bare_window = session.window_named(bare_proc.pid, "Tolvane bare start")
    xt = XTest(session.display)
    try:
        for block in range(0, presses, 10):
            for window, far, times, keys in ((p.main_window(), port, via_xtest, "34"),
                                             (bare_window, bare_port, floor, "56")):
                session.xdotool("windowactivate", "--sync", str(window))
                time.sleep(0.05)
                for i in range(min(10, presses - block)):
                    t0 = time.monotonic()
                    xt.key(keys[i % 2])
                    t1, data = wait_byte(far)
                    times.append((t1 - t0) * 1000)
                    time.sleep(0.01)
    finally:
        xt.close()
    stop(session, p)
    bare_proc.terminate()
    bare_proc.wait(timeout=10)
    session.forget(bare_proc)
    return statistics.median(via_xdotool), statistics.median(via_xtest), max(via_xtest), statistics.median(floor)


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--binary", required=True)
    ap.add_argument("--bare", help="the bare Qt program (default: bench/bare_start beside the binary)")
    ap.add_argument("--runs", type=int, default=9, help="program starts per figure")
    ap.add_argument("--keys", type=int, default=60, help="key presses per figure")
    args = ap.parse_args()
    bare = args.bare or os.path.join(os.path.dirname(os.path.abspath(args.binary)), "bench", "bare_start")
    if not os.path.exists(bare):
        ap.error(f"no bare program at {bare}: cmake --build <dir> --target bare_start, or --bare")

    with tempfile.TemporaryDirectory() as tmp:
        stripped = os.path.join(tmp, "tolvane")
        subprocess.run(["strip", "-o", stripped, args.binary], check=True)
        size = os.path.getsize(stripped)

    with Session(args.binary) as s, tempfile.TemporaryDirectory(dir=RAM_DIR if os.path.isdir(RAM_DIR) else None) as rt:
        # The runtime directory in memory, as /run/user/<uid> is on a desktop: the one-copy
        # lock's file is synced to disk when it is made, which costs a disk's time elsewhere.
        os.chmod(rt, 0o700)
        s.runtime = rt
        start_to_first_byte(s, 1, 0)  # warm the caches once
        bare_start_to_first_byte(s, bare, 1)
        # In turns, so that a slower spell of the machine falls on both.
        starts, bares, labelled, paints = [], [], [], []
        for _ in range(args.runs):
            starts.append(start_to_first_byte(s, 1, 0))
            start_to_first_byte(s, 1, 0, paints)  # with the debug lines, apart from the figures
            bares.append(bare_start_to_first_byte(s, bare, 1))
            labelled.append(bare_start_to_first_byte(s, bare, 1, label=True))
        starts = {0: tuple(statistics.median(v) for v in zip(*starts))}
        starts.update({n: start_to_first_byte(s, args.runs, n) for n in (1, 32)})
        bare_ms, bare_hwm = (statistics.median(v) for v in zip(*bares))
        label_ms, label_hwm = (statistics.median(v) for v in zip(*labelled))
        xdotool_ms, xtest_ms, xtest_worst, bare_key_ms = key_to_byte(s, bare, args.keys)

    total, hwm = starts[0]
    own = total - START_WAITS_MS
    rows = [
        ("exec -> first byte (total)", f"{total:.0f} ms", ""),
        (f"  minus the {START_WAITS_MS} ms of pauses", f"{own:.0f} ms", "< 60 ms"),
        ("  the bare Qt program (window, one byte)", f"{bare_ms:.0f} ms", ""),
        ("  ratio to the bare program", f"{own / bare_ms:.2f}x", "< 1.3x"),
        ("  the bare program with a line of text", f"{label_ms:.0f} ms", ""),
        ("  with 1 other virtual port", f"{starts[1][0] - START_WAITS_MS:.0f} ms", ""),
        ("  with 32 other virtual ports", f"{starts[32][0] - START_WAITS_MS:.0f} ms", ""),
        ("first paint before the first rest ends by", f"{statistics.median(paints):.0f} ms (least "
         f"{min(paints):.0f} ms)" if paints else "not logged", "> 0 ms"),
        ("key -> byte (xdotool process)", f"{xdotool_ms:.1f} ms", ""),
        ("key -> byte (XTEST, no process)", f"{xtest_ms:.2f} ms (worst {xtest_worst:.2f})", "< 1 ms"),
        ("  the bare Qt program, in turns with it", f"{bare_key_ms:.2f} ms", ""),
        ("  ratio to the bare program", f"{xtest_ms / bare_key_ms:.2f}x", ""),
        ("peak RSS after start (VmHWM)", f"{hwm / 1024:.1f} MiB", "< 40 MiB"),
        ("  the bare Qt program", f"{bare_hwm / 1024:.1f} MiB", ""),
        ("  ratio to the bare program", f"{hwm / bare_hwm:.2f}x", "about 1.3x"),
        ("  the bare program with a line of text", f"{label_hwm / 1024:.1f} MiB", ""),
        ("stripped binary (Qt libraries not counted)", f"{size / 1024 / 1024:.2f} MiB", ""),
    ]
    print(f"tolvane end to end: {args.binary}; medians of {args.runs} starts, {args.keys} keys; "
          f"runtime directory in {os.path.dirname(rt)}")
    w = max(len(r[0]) for r in rows)
    v = max(len(r[1]) for r in rows)
    print(f"| {'figure'.ljust(w)} | {'median'.ljust(v)} | aim |")
    print(f"|{'-' * (w + 2)}|{'-' * (v + 2)}|-----|")
    for name, value, aim in rows:
        print(f"| {name.ljust(w)} | {value.ljust(v)} | {aim} |")
    return 0


if __name__ == "__main__":
    sys.exit(main())
