#!/usr/bin/env python3
"""Benchmark of following the radio with the real program: the real rigctld (Hamlib's dummy
radio, -m 1) on loopback, the real flrig (--test, no radio), or WSJT-X's datagrams, a socat
pair of pseudo-terminals as the switch. Prints figures; asserts nothing.

    bench/radio_bench.py --binary build/release/tolvane [--changes 30] [--idle 60]
                         [--sources rigctld,flrig,wsjtx,otrsp] [--wsjtx-changes 10]

For Poll 100 and 500: the median (and the spread) of the time from `rigctl F` setting a new
band to the mapped antenna's byte at the far end of the switch's port, over that many band
changes, each after a random wait so that the changes fall anywhere in the poll interval. The
time counts from the moment rigctld has the new frequency (a connection of the benchmark's
own asks it every half millisecond) and, as the operator sees it, from the start of rigctl,
which itself takes some 80 ms to connect and set. A thread takes the bytes as they arrive. Then the program's CPU share over the idle time
with rigctld polled every 500 ms, and without any radio settings for comparison.

flrig's port is fixed (12345): flrig and the program run in a network namespace of their own,
flrig on an Xvfb of the benchmark's, the program offscreen. The same figures for Poll 100 and
500, the time counted from the moment rig.set_vfoA has returned (flrig has the frequency: its
rig.get_vfo says so at once) and from the start of the call, made on a kept connection by a
helper inside the namespace. Then the CPU share while idle with flrig answering every 500 ms,
and with flrig gone (refused, tried again every 8 s).

With Source=wsjtx: the time from a Status datagram of a new band (the one WSJT-X sends on a
change, built here) leaving the benchmark's socket to the antenna's byte, sent to 127.0.0.1 and
to a multicast group on the loopback interface; then, with the real WSJT-X (under an Xvfb of
the benchmark's own, its radio the rigctld dummy), from rigctld having the new frequency to
the byte, which counts WSJT-X's own polling of its radio; and the CPU share over the idle time
with the source configured and nothing sent.

With an OTRSP port (the logger's end of a second socat pair): the time from AUX1n written at
the logger's end to the byte at the switch, and the CPU share with the port open and silent.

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
import struct
import subprocess
import sys
import tempfile
import termios
import threading
import time
import tty

# Bands and their antennas (all eight shown): every change goes to another band with another antenna.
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
        kw.setdefault("stdin", subprocess.DEVNULL)
        proc = subprocess.Popen(args, **kw)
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


def free_udp_port():
    with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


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


def program(runner, binary, ini, wrap=()):
    d = tempfile.mkdtemp(dir=runner.tmp)
    exe = os.path.join(d, "tolvane")
    shutil.copy2(binary, exe)
    # The radio's sources are in the network module, which the copy loads from beside it.
    module = os.path.join(os.path.dirname(binary), "tolvane-network.so")
    if os.path.exists(module):
        shutil.copy2(module, os.path.join(d, "tolvane-network.so"))
    with open(os.path.join(d, "tolvane.ini"), "w") as f:
        f.write(ini)
    env = dict(os.environ, QT_QPA_PLATFORM="offscreen", XDG_RUNTIME_DIR=d)
    os.chmod(d, 0o700)
    runner.stderr = os.path.join(d, "stderr.txt")
    with open(runner.stderr, "w") as err:
        return runner.start([*wrap, exe], env=env, cwd=d, stderr=err)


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
    return (f"[Port Setup]\nPort={port_name}\n[Antenna Setup]\nAntenna number=8\n"
            f"[Radio]\nSource=rigctld\nRigctldPort={rig_port}\nPoll={poll}\n"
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


# Every antenna shown: one past the count is never selected.
EIGHT = "[Antenna Setup]\nAntenna number=8\n"


def wsjtx_ini(port_name, listen, udp):
    bands = "".join(f"{name}={n}\n" for name, _, n in BANDS)
    return (f"{EIGHT}[Port Setup]\nPort={port_name}\n[Radio]\nSource=wsjtx\nListen={listen}\nWsjtxPort={udp}\n"
            f"[Band Antennas]\n{bands}")


def wsjtx_status(hz):
    """A Status of WSJT-X 2.6.1 (schema 2, id "WSJT-X") up to its Transmitting flag."""
    return (struct.pack(">IIII", 0xADBCCBDA, 2, 1, 6) + b"WSJT-X" + struct.pack(">Q", hz)
            + b"\xff\xff\xff\xff" * 4 + b"\x00\x00")


def loopback_sender():
    """A UDP socket whose multicast goes out on the loopback interface only."""
    s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    s.setsockopt(socket.IPPROTO_IP, socket.IP_MULTICAST_IF, socket.inet_aton("127.0.0.1"))
    s.setsockopt(socket.IPPROTO_IP, socket.IP_MULTICAST_TTL, 0)
    return s


def wsjtx_datagram_changes(runner, binary, listen, changes):
    """[Status sent -> byte] in ms, one per band change, to listen (an address or a group)."""
    near, fd, switch = virtual_port(runner)
    udp = free_udp_port()
    prog = program(runner, binary, wsjtx_ini(near, listen, udp))
    time.sleep(1.0)  # started, listening
    sender = loopback_sender()
    # An unmapped band first: the start's wait ends, the default antenna goes out.
    sender.sendto(wsjtx_status(145000000), (listen, udp))
    reader = SwitchReader(fd)
    time.sleep(0.5)
    seen = len(reader.got)
    delays = []
    for i in range(changes):
        name, hz, antenna = BANDS[(i + 1) % len(BANDS)]
        time.sleep(random.uniform(0.05, 0.2))
        sent = time.monotonic()
        sender.sendto(wsjtx_status(hz), (listen, udp))
        t, byte = reader.next_byte(seen, 3)
        if byte != antenna:
            with open(runner.stderr) as f:
                log = f.read()[-2000:]
            raise RuntimeError(f"{name}: expected byte {antenna} at the switch, got {byte!r}; the program said:\n{log}")
        seen += 1
        delays.append((t - sent) * 1000)
    sender.close()
    reader.stop = True
    reader.join()
    runner.end(prog)
    os.close(fd)
    runner.end(switch)
    return delays


def free_display():
    for n in range(150, 250):
        if not os.path.exists(f"/tmp/.X11-unix/X{n}") and not os.path.exists(f"/tmp/.X{n}-lock"):
            return n
    raise RuntimeError("no free X display number")


def children(pid):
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


def remove_qt_ipc(tmp):
    """Removes the System V shared memory and semaphores that WSJT-X (Qt 5), ended by a signal,
    left: Qt names each by a key file in its temporary directory (ftok(file, 'Q'))."""
    for name in os.listdir(tmp):
        kind = "-M" if name.startswith("qipc_sharedmemory_") else "-S" if name.startswith("qipc_systemsem_") else None
        if kind:
            st = os.stat(os.path.join(tmp, name))
            key = (ord("Q") << 24) | ((st.st_dev & 0xFF) << 16) | (st.st_ino & 0xFFFF)
            subprocess.run(["ipcrm", kind, hex(key)], capture_output=True, timeout=10)


def wsjtx_real_changes(runner, binary, changes):
    """[rigctld has it -> byte] in ms through the real WSJT-X, one per band change."""
    display = free_display()
    xvfb = runner.start(["Xvfb", f":{display}", "-screen", "0", "1024x768x24", "-nolisten", "tcp"])
    wait_for(lambda: os.path.exists(f"/tmp/.X11-unix/X{display}"), 10, "Xvfb")
    near, fd, switch = virtual_port(runner)
    port = free_port()
    daemon = rigctld(runner, port)
    rig(port, "F", 145000000)
    udp = free_udp_port()
    prog = program(runner, binary, wsjtx_ini(near, "127.0.0.1", udp))
    name = f"tolvane-bench-{os.getpid()}"
    home = tempfile.mkdtemp(dir=runner.tmp)
    os.makedirs(os.path.join(home, ".config"))
    os.makedirs(os.path.join(home, "tmp"))
    with open(os.path.join(home, ".config", f"WSJT-X - {name}.ini"), "w") as f:
        f.write(f"[Configuration]\nMyCall=N0CALL\nMyGrid=JO60\nUDPServer=127.0.0.1\nUDPServerPort={udp}\n"
                f"Rig=Hamlib NET rigctl\nCATNetworkPort=127.0.0.1:{port}\n")
    env = dict(os.environ, HOME=home, XDG_CONFIG_HOME=os.path.join(home, ".config"), TMPDIR=os.path.join(home, "tmp"),
               DISPLAY=f":{display}")
    wsjtx = runner.start(["wsjtx", f"--rig-name={name}"], env=env)
    wait_for(lambda: children(wsjtx.pid), 20, "WSJT-X's jt9")
    # Its decoder is ended by its PID before WSJT-X, which then collects it.
    jt9 = children(wsjtx.pid)
    reader = SwitchReader(fd)
    time.sleep(8)  # WSJT-X up, its radio open, the first Status taken
    seen = len(reader.got)
    watcher = Watcher(port)
    delays = []
    try:
        for i in range(changes):
            name_, hz, antenna = BANDS[(i + 1) % len(BANDS)]
            time.sleep(random.uniform(0, 1))
            rig(port, "F", hz)
            while watcher.hz() != hz:
                time.sleep(0.0005)
            applied = time.monotonic()
            t, byte = reader.next_byte(seen, 10)
            if byte != antenna:
                raise RuntimeError(f"{name_}: expected byte {antenna} at the switch through WSJT-X, got {byte!r}")
            seen += 1
            delays.append((t - applied) * 1000)
            time.sleep(0.5)
    finally:
        watcher.close()
        reader.stop = True
        reader.join()
        for pid in jt9:
            try:
                os.kill(pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
        time.sleep(0.5)
        runner.end(wsjtx)
        remove_qt_ipc(os.path.join(home, "tmp"))
        runner.end(prog)
        runner.end(daemon)
        os.close(fd)
        runner.end(switch)
        runner.end(xvfb)
    return delays


# --- OTRSP ---------------------------------------------------------------------------------


def otrsp_ini(port_name, logger_name):
    return f"{EIGHT}[Port Setup]\nPort={port_name}\n[OTRSP]\nPort={logger_name}\nRadio=1\n"


def otrsp_changes(runner, binary, changes):
    """[AUX1n written at the logger's end -> byte at the switch] in ms, one per change."""
    near, fd, switch = virtual_port(runner)
    logger_near, logger_fd, logger = virtual_port(runner)
    prog = program(runner, binary, otrsp_ini(near, logger_near))
    reader = SwitchReader(fd)
    time.sleep(1.5)  # started, both ports open
    seen = len(reader.got)
    delays = []
    for i in range(changes):
        antenna = 1 + i % 8
        if reader.got and reader.got[-1][1] == antenna:
            antenna = 1 + (antenna % 8)  # the lit one again would send nothing
        time.sleep(random.uniform(0.05, 0.2))
        sent = time.monotonic()
        os.write(logger_fd, f"AUX1{antenna}\r".encode())
        t, byte = reader.next_byte(seen, 3)
        if byte != antenna:
            raise RuntimeError(f"AUX1{antenna}: expected byte {antenna} at the switch, got {byte!r}")
        seen += 1
        delays.append((t - sent) * 1000)
    reader.stop = True
    reader.join()
    runner.end(prog)
    for f, proc in ((fd, switch), (logger_fd, logger)):
        os.close(f)
        runner.end(proc)
    return delays


def cpu_share(runner, binary, ini, seconds, wrap=()):
    prog = program(runner, binary, ini, wrap)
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


# --- flrig ----------------------------------------------------------------------------------

FLRIG_PORT = 12345

# Inside the namespace: each line in is a frequency; each line out the monotonic times (the
# clock is the machine's, the same in every process) of the call's start and its return.
FLRIG_SETTER = f"""
import sys, time, xmlrpc.client
proxy = xmlrpc.client.ServerProxy("http://127.0.0.1:{FLRIG_PORT}/RPC2")
print("ready", proxy.main.get_version(), flush=True)
for line in sys.stdin:
    started = time.monotonic()
    proxy.rig.set_vfoA(float(line))
    print(started, time.monotonic(), flush=True)
"""


def net_namespace(runner):
    """nsenter's arguments into a network namespace of its own with its loopback up."""
    proc = runner.start(["unshare", "-n", "--", "sh", "-c", "set -e; ip link set lo up; echo ready; exec sleep 3600"],
                        stdout=subprocess.PIPE, text=True)
    if proc.stdout.readline().strip() != "ready":
        raise RuntimeError("the network namespace was not set up")
    return ["nsenter", "-t", str(proc.pid), "-n", "--"]


def xvfb(runner):
    """A display of our own for flrig's window."""
    for n in range(200, 300):
        if os.path.exists(f"/tmp/.X11-unix/X{n}") or os.path.exists(f"/tmp/.X{n}-lock"):
            continue
        proc = runner.start(["Xvfb", f":{n}", "-nolisten", "tcp", "-screen", "0", "800x600x24"])
        try:
            wait_for(lambda: os.path.exists(f"/tmp/.X11-unix/X{n}") or proc.poll() is not None, 10, "Xvfb")
        except RuntimeError:
            pass
        if proc.poll() is None and os.path.exists(f"/tmp/.X11-unix/X{n}"):
            return f":{n}"
        runner.end(proc)
    raise RuntimeError("no free X display from :200 to :299")


class Flrig:
    """flrig --test in the namespace, and the helper that sets its VFO."""

    def __init__(self, runner, wrap, display):
        self.runner = runner
        d = tempfile.mkdtemp(dir=runner.tmp)
        env = dict(os.environ, DISPLAY=display)
        self.proc = runner.start([*wrap, "flrig", "--test", "--config-dir", d + "/"], env=env)
        self.setter = None

        def answers():
            r = subprocess.run([*wrap, "python3", "-c", "import xmlrpc.client as x; "
                                f"x.ServerProxy('http://127.0.0.1:{FLRIG_PORT}').main.get_version()"],
                               capture_output=True, timeout=10)
            return r.returncode == 0
        wait_for(answers, 15, "flrig to answer")
        self.setter = runner.start([*wrap, "python3", "-c", FLRIG_SETTER], stdin=subprocess.PIPE,
                                   stdout=subprocess.PIPE, text=True)
        if not self.setter.stdout.readline().startswith("ready"):
            raise RuntimeError("the VFO setter did not start")

    def set_vfo(self, hz):
        """(call started, call returned), monotonic seconds."""
        self.setter.stdin.write(f"{hz}\n")
        self.setter.stdin.flush()
        started, returned = map(float, self.setter.stdout.readline().split())
        return started, returned

    def end(self):
        self.setter.stdin.close()
        self.runner.end(self.setter)
        self.runner.end(self.proc)


def flrig_ini(port_name, poll):
    bands = "".join(f"{name}={n}\n" for name, _, n in BANDS)
    return (f"[Port Setup]\nPort={port_name}\n[Antenna Setup]\nAntenna number=8\n"
            f"[Radio]\nSource=flrig\nPoll={poll}\n"
            f"[Band Antennas]\n{bands}")


def flrig_band_changes(runner, binary, wrap, display, poll, changes):
    """[(flrig has it -> byte, call started -> byte)] in ms, one per band change."""
    near, fd, switch = virtual_port(runner)
    flrig = Flrig(runner, wrap, display)
    prog = program(runner, binary, flrig_ini(near, poll), wrap)
    time.sleep(1.5)  # started, connected, polling; flrig starts on 20m
    reader = SwitchReader(fd)
    time.sleep(0.3)
    seen = len(reader.got)
    delays = []
    for i in range(changes):
        name, hz, antenna = BANDS[(i + 1) % len(BANDS)]
        time.sleep(random.uniform(0, poll / 1000))
        started, applied = flrig.set_vfo(hz)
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
    reader.stop = True
    reader.join()
    runner.end(prog)
    flrig.end()
    os.close(fd)
    runner.end(switch)
    return delays


def flrig_figures(runner, binary, changes, idle):
    wrap = net_namespace(runner)
    display = xvfb(runner)
    for poll in (100, 500):
        d = flrig_band_changes(runner, binary, wrap, display, poll, changes)
        for what, values in (("rig.set_vfoA returned", [a for a, _ in d]),
                             ("rig.set_vfoA called", [b for _, b in d])):
            print(f"{f'flrig, Poll {poll}: {what} -> byte ({len(values)} changes)':60} "
                  f"{statistics.median(values):6.1f} ms {min(values):5.1f} ms {max(values):5.1f} ms", flush=True)

    near, fd, _ = virtual_port(runner)
    flrig = Flrig(runner, wrap, display)
    share, cpu = cpu_share(runner, binary, flrig_ini(near, 500), idle, wrap)
    print(f"{f'CPU share idle, flrig polled every 500 ms ({idle:.0f} s)':60} {share:7.3f} %  "
          f"({cpu:.2f} s of CPU)", flush=True)
    flrig.end()
    share, cpu = cpu_share(runner, binary, flrig_ini(near, 500), idle, wrap)
    print(f"{f'CPU share idle, flrig configured but gone ({idle:.0f} s)':60} {share:7.3f} %  "
          f"({cpu:.2f} s of CPU)", flush=True)
    os.close(fd)


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--binary", required=True, help="the tolvane executable")
    ap.add_argument("--changes", type=int, default=30, help="band changes per poll interval")
    ap.add_argument("--idle", type=float, default=60, help="seconds of idle for the CPU share")
    ap.add_argument("--sources", default="rigctld,flrig,wsjtx,otrsp", help="the peers measured, comma-separated")
    ap.add_argument("--wsjtx-changes", type=int, default=10, help="band changes through the real WSJT-X (0: none)")
    args = ap.parse_args()
    sources = args.sources.split(",")
    if os.geteuid() != 0:
        print("radio_bench.py runs as root (the virtual port's /dev links)", file=sys.stderr)
        return 1
    needed = ["socat"] + (["rigctld", "rigctl"] if "rigctld" in sources else [])
    needed += ["flrig", "Xvfb", "unshare", "nsenter", "ip"] if "flrig" in sources else []
    missing = [t for t in needed if shutil.which(t) is None]
    if missing:
        print(f"not found: {', '.join(missing)} (script/bootstrap --test installs them)", file=sys.stderr)
        return 1

    runner = Runner()
    try:
        print(f"{'figure':60} {'median':>9} {'min':>8} {'max':>8}")
        for poll in (100, 500) if "rigctld" in sources else ():
            d = band_changes(runner, args.binary, poll, args.changes)
            for what, values in (("rigctld has the frequency", [a for a, _ in d]),
                                 ("rigctl F started", [b for _, b in d])):
                print(f"{f'Poll {poll}: {what} -> byte ({len(values)} changes)':60} "
                      f"{statistics.median(values):6.1f} ms {min(values):5.1f} ms {max(values):5.1f} ms", flush=True)

        if "flrig" in sources:
            flrig_figures(runner, args.binary, args.changes, args.idle)

        if "otrsp" in sources:
            values = otrsp_changes(runner, args.binary, args.changes)
            print(f"{f'OTRSP AUX1n written -> byte ({len(values)} changes)':60} "
                  f"{statistics.median(values):6.1f} ms {min(values):5.1f} ms {max(values):5.1f} ms", flush=True)

        if "wsjtx" in sources:
            for what, listen in (("127.0.0.1", "127.0.0.1"), ("224.0.0.1 on lo", "224.0.0.1")):
                values = wsjtx_datagram_changes(runner, args.binary, listen, args.changes)
                print(f"{f'WSJT-X Status to {what} -> byte ({len(values)} changes)':60} "
                      f"{statistics.median(values):6.1f} ms {min(values):5.1f} ms {max(values):5.1f} ms", flush=True)
            if args.wsjtx_changes and shutil.which("wsjtx") and shutil.which("Xvfb"):
                values = wsjtx_real_changes(runner, args.binary, args.wsjtx_changes)
                print(f"{f'real WSJT-X: rigctld has the frequency -> byte ({len(values)} changes)':60} "
                      f"{statistics.median(values):6.1f} ms {min(values):5.1f} ms {max(values):5.1f} ms", flush=True)

        near, fd, _ = virtual_port(runner)
        if "rigctld" in sources:
            port = free_port()
            rigctld(runner, port)
            share, cpu = cpu_share(runner, args.binary, band_ini(near, port, 500), args.idle)
            print(f"{f'CPU share idle, rigctld polled every 500 ms ({args.idle:.0f} s)':60} {share:7.3f} %  "
                  f"({cpu:.2f} s of CPU)", flush=True)
        if "otrsp" in sources:
            logger_near, logger_fd, _ = virtual_port(runner)
            share, cpu = cpu_share(runner, args.binary, otrsp_ini(near, logger_near), args.idle)
            print(f"{f'CPU share idle, OTRSP port open and silent ({args.idle:.0f} s)':60} {share:7.3f} %  "
                  f"({cpu:.2f} s of CPU)", flush=True)
            os.close(logger_fd)
        if "wsjtx" in sources:
            share, cpu = cpu_share(runner, args.binary, wsjtx_ini(near, "127.0.0.1", free_udp_port()), args.idle)
            print(f"{f'CPU share idle, WSJT-X configured and silent ({args.idle:.0f} s)':60} {share:7.3f} %  "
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
