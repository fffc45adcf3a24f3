#!/usr/bin/env python3
"""Benchmark of following the radio with the real program: the real rigctld (Hamlib's dummy
radio, -m 1) on loopback, a socat pair of pseudo-terminals as the switch. Prints figures;
asserts nothing.

    bench/radio_bench.py --binary build/release/tolvane [--changes 30] [--idle 60]

For Poll 100 and 500: the median (and the spread) of the time from `rigctl F` setting a new
band to the mapped antenna's byte at the far end of the switch's port, over that many band
changes, each after a random wait so that the changes fall anywhere in the poll interval. The
time counts from the moment rigctld has the new frequency (a connection of the benchmark's
own asks it every half millisecond) and, as the operator sees it, from the start of rigctl,
which itself takes some 80 ms to connect and set. A thread takes the bytes as they arrive. Then the program's CPU share over the idle time
with rigctld polled every 500 ms, and without any radio settings for comparison.

The program runs offscreen (no X server); the virtual port is a /dev/tty... link that the
port list shows, so it runs as root. Everything it starts is ended by its PID.
"""

import argparse
import os
import random
import re
import select
import shutil
import signal
import socket
import statistics
import subprocess
import sys
import tempfile
import termios
import threading
import time
import tty

# Bands and their antennas: every change goes to another band with another antenna.
BANDS = [("160m", 1840000, 1), ("80m", 3573000, 2), ("40m", 7074000, 3), ("30m", 10136000, 4),
         ("20m", 14074000, 5), ("17m", 18100000, 6), ("15m", 21074000, 7), ("10m", 28074000, 8)]


class Runner:
    """Starts processes and ends each by its PID, in reverse order."""

    def __init__(self):
        self.procs = []
        self.links = []
        self.tmp = tempfile.mkdtemp(prefix="tolvane-radio-bench-")

    def start(self, args, **kw):
        kw.setdefault("stdout", subprocess.DEVNULL)
        kw.setdefault("stderr", subprocess.DEVNULL)
        proc = subprocess.Popen(args, stdin=subprocess.DEVNULL, **kw)
        self.procs.append(proc)
        return proc

    def end(self, proc):
        if proc.poll() is None:
            proc.send_signal(signal.SIGTERM)
            try:
                proc.wait(timeout=5)
            except subprocess.TimeoutExpired:
                proc.kill()
                proc.wait(timeout=5)
        if proc in self.procs:
            self.procs.remove(proc)

    def close(self):
        for proc in reversed(list(self.procs)):
            self.end(proc)
        for link in self.links:
            if os.path.islink(link):
                os.unlink(link)
        shutil.rmtree(self.tmp, ignore_errors=True)


def wait_for(predicate, timeout, what):
    end = time.monotonic() + timeout
    while not predicate():
        if time.monotonic() > end:
            raise RuntimeError(f"timed out waiting for {what}")
        time.sleep(0.01)


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def virtual_port(runner):
    """A socat pair: (the program's side, an open fd on the switch's side, socat)."""
    stem = f"/dev/ttyVbench{os.getpid()}n{len(runner.links) // 2}"
    near, far = stem + "a", stem + "b"
    runner.links += [near, far]
    proc = runner.start(["socat", f"pty,link={near},raw,echo=0", f"pty,link={far},raw,echo=0"])
    wait_for(lambda: os.path.islink(near) and os.path.islink(far), 5, "socat's links")
    fd = os.open(far, os.O_RDWR | os.O_NOCTTY | os.O_NONBLOCK)
    tty.setraw(fd)
    termios.tcflush(fd, termios.TCIOFLUSH)
    return near, fd, proc


def rigctld(runner, port):
    proc = runner.start(["rigctld", "-m", "1", "-P", "RIG", "-T", "127.0.0.1", "-t", str(port)])

    def answers():
        try:
            with socket.create_connection(("127.0.0.1", port), timeout=0.2):
                return True
        except OSError:
            return False
    wait_for(answers, 5, "rigctld")
    return proc


def rig(port, *args):
    subprocess.run(["rigctl", "-m", "2", "-r", f"127.0.0.1:{port}", *map(str, args)], check=True,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=10)


def program(runner, binary, ini):
    d = tempfile.mkdtemp(dir=runner.tmp)
    exe = os.path.join(d, "tolvane")
    shutil.copy2(binary, exe)
    with open(os.path.join(d, "tolvane.ini"), "w") as f:
        f.write(ini)
    env = dict(os.environ, QT_QPA_PLATFORM="offscreen", XDG_RUNTIME_DIR=d)
    os.chmod(d, 0o700)
    runner.stderr = os.path.join(d, "stderr.txt")
    with open(runner.stderr, "w") as err:
        return runner.start([exe], env=env, cwd=d, stderr=err)


class SwitchReader(threading.Thread):
    """Takes every byte at the switch's side as it comes, with its arrival time."""

    def __init__(self, fd):
        super().__init__(daemon=True)
        self.fd = fd
        self.got = []  # (time, byte)
        self.stop = False
        self.start()

    def run(self):
        while not self.stop:
            r, _, _ = select.select([self.fd], [], [], 0.1)
            if r:
                t = time.monotonic()
                try:
                    self.got += [(t, b) for b in os.read(self.fd, 64)]
                except BlockingIOError:
                    pass

    def next_byte(self, index, timeout):
        end = time.monotonic() + timeout
        while len(self.got) <= index and time.monotonic() < end:
            time.sleep(0.001)
        return self.got[index] if len(self.got) > index else (None, None)


class Watcher:
    """A connection of its own to rigctld that asks for the frequency, to see when it is set."""

    def __init__(self, port):
        self.sock = socket.create_connection(("127.0.0.1", port))

    def hz(self):
        # Plain "f"; the daemon sometimes ends the answer with the program's ";" separator.
        self.sock.sendall(b"f\n")
        data = b""
        while not data.endswith(b"\n"):
            data += self.sock.recv(100)
        return int(re.search(rb"\d+", data).group())

    def close(self):
        self.sock.close()


def band_ini(port_name, rig_port, poll):
    bands = "".join(f"{name}={n}\n" for name, _, n in BANDS)
    return (f"[Port Setup]\nPort={port_name}\n[Radio]\nSource=rigctld\nRigctldPort={rig_port}\nPoll={poll}\n"
            f"[Band Antennas]\n{bands}")


def band_changes(runner, binary, poll, changes):
    """[(rigctld has it -> byte, rigctl started -> byte)] in ms, one per band change."""
    near, fd, switch = virtual_port(runner)
    port = free_port()
    daemon = rigctld(runner, port)
    rig(port, "F", 145000000)
    prog = program(runner, binary, band_ini(near, port, poll))
    time.sleep(1.5)  # started, connected, polling
    reader = SwitchReader(fd)
    time.sleep(0.3)
    seen = len(reader.got)  # the start-up's bytes
    watcher = Watcher(port)
    delays = []
    for i in range(changes):
        name, hz, antenna = BANDS[(i + 1) % len(BANDS)]
        time.sleep(random.uniform(0, poll / 1000))
        started = time.monotonic()
        setter = subprocess.Popen(["rigctl", "-m", "2", "-r", f"127.0.0.1:{port}", "F", str(hz)],
                                  stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        while watcher.hz() != hz:
            time.sleep(0.0005)
        applied = time.monotonic()
        if setter.wait(timeout=10) != 0:
            raise RuntimeError(f"rigctl F {hz} failed")
        t, byte = reader.next_byte(seen, 3 + poll / 1000)
        if byte != antenna:
            with open(runner.stderr) as f:
                log = f.read()[-2000:]
            raise RuntimeError(f"{name}: expected byte {antenna} at the switch, got {byte!r}; the program said:\n{log}")
        seen += 1
        delays.append(((t - applied) * 1000, (t - started) * 1000))
        time.sleep(0.05)
        if len(reader.got) != seen:
            raise RuntimeError(f"{name}: more than one byte: {reader.got[seen - 1:]}")
    watcher.close()
    reader.stop = True
    reader.join()
    runner.end(prog)
    runner.end(daemon)
    os.close(fd)
    runner.end(switch)
    return delays


def cpu_share(runner, binary, ini, seconds):
    prog = program(runner, binary, ini)
    time.sleep(2)

    def used():
        with open(f"/proc/{prog.pid}/stat") as f:
            fields = f.read().rsplit(")", 1)[1].split()
        return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")
    t0, c0 = time.monotonic(), used()
    time.sleep(seconds)
    t1, c1 = time.monotonic(), used()
    runner.end(prog)
    return 100 * (c1 - c0) / (t1 - t0), c1 - c0


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--binary", required=True, help="the tolvane executable")
    ap.add_argument("--changes", type=int, default=30, help="band changes per poll interval")
    ap.add_argument("--idle", type=float, default=60, help="seconds of idle for the CPU share")
    args = ap.parse_args()
    if os.geteuid() != 0:
        print("radio_bench.py runs as root (the virtual port's /dev links)", file=sys.stderr)
        return 1
    missing = [t for t in ("rigctld", "rigctl", "socat") if shutil.which(t) is None]
    if missing:
        print(f"not found: {', '.join(missing)} (script/bootstrap --test installs them)", file=sys.stderr)
        return 1

    runner = Runner()
    try:
        print(f"{'figure':60} {'median':>9} {'min':>8} {'max':>8}")
        for poll in (100, 500):
            d = band_changes(runner, args.binary, poll, args.changes)
            for what, values in (("rigctld has the frequency", [a for a, _ in d]),
                                 ("rigctl F started", [b for _, b in d])):
                print(f"{f'Poll {poll}: {what} -> byte ({len(values)} changes)':60} "
                      f"{statistics.median(values):6.1f} ms {min(values):5.1f} ms {max(values):5.1f} ms", flush=True)

        near, fd, _ = virtual_port(runner)
        port = free_port()
        rigctld(runner, port)
        share, cpu = cpu_share(runner, args.binary, band_ini(near, port, 500), args.idle)
        print(f"{f'CPU share idle, rigctld polled every 500 ms ({args.idle:.0f} s)':60} {share:7.3f} %  "
              f"({cpu:.2f} s of CPU)", flush=True)
        share, cpu = cpu_share(runner, args.binary, f"[Port Setup]\nPort={near}\n", args.idle)
        print(f"{f'CPU share idle, no radio settings ({args.idle:.0f} s)':60} {share:7.3f} %  "
              f"({cpu:.2f} s of CPU)", flush=True)
        os.close(fd)
    finally:
        runner.close()
    return 0


if __name__ == "__main__":
    sys.exit(main())
