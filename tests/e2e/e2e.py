#!/usr/bin/env python3
"""End-to-end tests of the real tolvane program, one scenario per function.

    e2e.py --binary build/tolvane --shim build/tests/ppdev_shim.so [scenario ...]
    e2e.py --list
    e2e.py --binary ... --shots docs screenshots     # refreshes the README's pictures

Each scenario gets its own X display with openbox and its own copy of the program in a
fresh directory; everything it starts is ended by PID when it finishes, pass or fail.
"""

import argparse
import inspect
import os
import re
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time
import traceback

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from layout import (ANT_SETUP_MIN_WIDTH, BACKGROUND_SPOT, COM_BUTTON, COM_LIST_ARROW, INITIAL_COUNT,  # noqa: E402
                    INITIAL_SIZE, MENU_ITEMS, PORT_SETUP_SIZE, indicator_centre, window_width)
from tolvane_e2e import (BRAK_NOTE, LIME, SCREEN_H, SCREEN_W, SILVER, SKIP_EXIT, ControlClient, Failure,  # noqa: E402
                         GroupListener, Session, VirtualPort, check, free_port, ini_value, loopback_multicast,
                         loaded_libraries, missing_tools, parse_ini, program_sockets, wait_until, wsjtx_close, wsjtx_status)

SCENARIOS = {}
SCENARIO_LIMIT_S = 150  # below ctest's TIMEOUT, so that a stuck scenario still cleans up


def scenario(fn=None, *, screen=None):
    """Registers a scenario; screen=(width, height) gives its X display another size than
    SCREEN_W x SCREEN_H."""
    def register(fn):
        fn.screen = screen
        SCENARIOS[fn.__name__] = fn
        return fn
    return register(fn) if fn else register


CENTRED = ((SCREEN_W - INITIAL_SIZE[0]) // 2, (SCREEN_H - INITIAL_SIZE[1]) // 2)


def serial_ini(port, default_antenna=3):
    return f"[Port Setup]\nPort={port}\n[Antenna Setup]\nDefault Antenna={default_antenna}\n"


def written_keys(sections):
    return [(name, [k for k, _ in keys]) for name, keys in sections]


FULL_KEY_ORDER = [
    ("Antenna Setup", [f"Antenna {n}" for n in range(1, 9)] + ["Antenna number", "Default Antenna"]),
    ("Program", ["AlwaysOnTop", "Top", "Left"]),
    ("Port Setup", ["Port", "Code", "Strobe"]),
]


def choose_com_entry(session, program, port):
    """Opens the port setup dialog from the menu (when hidden) and picks port in the COM list
    the way an operator does: open the drop-down, type the start of its name, Return."""
    s = session
    if not any(s.run(["xdotool", "getwindowname", str(w)]).strip() == "Port Setup" for w in program.boxes()):
        program.menu("Port setup")
    dialog = s.window_named(program.pid, "Port Setup")
    s.xdotool("windowactivate", "--sync", dialog)
    before = set(s.visible_windows(program.pid))
    s.xdotool("mousemove", "--window", dialog, *COM_LIST_ARROW)
    s.xdotool("click", 1)
    wait_until(lambda: set(s.visible_windows(program.pid)) - before, 5, "the COM list to drop down")
    s.xdotool("type", "--delay", 20, port)
    s.xdotool("key", "Return")
    return dialog


def no_box(program, what):
    extra = [w for w in program.boxes()
             if program.session.run(["xdotool", "getwindowname", str(w)]).strip() != "Port Setup"]
    check(not extra, f"{what}: a window appeared: "
          + ", ".join(program.session.run(["xdotool", "getwindowname", str(w)]).strip() for w in extra))


def expect_lit(program, n, what):
    """Indicator n lit and no other; indicators beyond the fourth lie outside the window."""
    want = [n] if n <= INITIAL_COUNT else []
    wait_until(lambda: program.lit_indicators(count=INITIAL_COUNT) == want, 3, f"{what}: indicator {n} alone lit")


# --- the operator's first start ------------------------------------------------------------

@scenario
def no_settings_file(s):
    p = s.program()
    w = p.main_window()
    x, y, width, height = s.geometry(w)
    check((width, height) == INITIAL_SIZE, f"window is {width}x{height}, expected {INITIAL_SIZE}")
    check((x, y) == CENTRED, f"window at {x},{y}, expected centred at {CENTRED}")
    img = s.screenshot(w)
    for n in range(1, INITIAL_COUNT + 1):
        c = img.pixel(*indicator_centre(n))
        check(c == SILVER, f"indicator {n} centre is #{bytes(c).hex()}, expected unlit silver")
    check(indicator_centre(INITIAL_COUNT + 1)[0] >= width, "a fifth indicator would be inside the window")
    check(not os.path.exists(p.ini), "a settings file exists before the first exit")

    # No port kind chosen yet: a selection lights but the switch was not told, and says so.
    p.key("3")
    expect_lit(p, 3, 'after key "3"')
    p.click_indicator(2)
    expect_lit(p, 2, "after a click on indicator 2")
    p.key("a")
    p.key("9")
    time.sleep(0.2)
    check(p.description(2) == "selected, not sent: no port chosen", f"antenna 2 is {p.description(2)!r}")
    check(p.description(3) == "not selected", "a letter or 9 changed the selection")
    p.expect_blinking(2, "no port chosen")

    p.menu("Exit")
    p.wait_exit()
    sections = p.read_ini()
    expected = [(n, [k for k in keys if k != "Port"]) for n, keys in FULL_KEY_ORDER]
    check(written_keys(sections) == expected, f"settings written as {written_keys(sections)}, expected {expected}")
    values = {(n, k): v for n, keys in sections for k, v in keys}
    want = {("Antenna Setup", "Antenna number"): "4", ("Antenna Setup", "Default Antenna"): "1",
            ("Program", "AlwaysOnTop"): "0", ("Program", "Top"): str(CENTRED[1]),
            ("Program", "Left"): str(CENTRED[0]), ("Port Setup", "Code"): "1", ("Port Setup", "Strobe"): "0"}
    for key, v in want.items():
        check(values[key] == v, f"{key[0]}/{key[1]} = {values[key]!r}, expected {v!r}")
    for n in range(1, 9):
        check(values[("Antenna Setup", f"Antenna {n}")] == "", f"Antenna {n} not empty")


# --- serial ---------------------------------------------------------------------------

@scenario
def serial_start_keys_and_port_change(s):
    first = s.virtual_port()
    second = s.virtual_port()
    p = s.program(ini=serial_ini(first.near, 3))
    first.expect(b"\x03", "start with Default Antenna 3")
    p.main_window()
    expect_lit(p, 3, "at start")

    p.key("1")
    first.expect(b"\x01", 'key "1"')
    p.key("4")
    first.expect(b"\x04", 'key "4"')
    p.key("4")
    first.expect_nothing('key "4" again, on the lit antenna')
    p.key("a", "0", "9", "space")
    first.expect_nothing("a letter, 0, 9 and space")
    p.key("8")
    first.expect_nothing('key "8": four indicators shown, none for it')
    expect_lit(p, 4, 'key "8"')

    choose_com_entry(s, p, second.near)
    second.expect(b"\x04", "choosing the second port in the COM list resends the lit antenna")
    first.expect_nothing("the first port after the change")
    p.key("2")
    second.expect(b"\x02", 'key "2" after the change')
    first.expect_nothing('key "2" on the old port')
    no_box(p, "after the port change")

    p.menu("Exit")
    p.wait_exit()
    check(ini_value(p.read_ini(), "Port Setup", "Port") == second.near, "the chosen port was not saved")


# --- parallel -------------------------------------------------------------------------

@scenario
def parallel_start_key_and_exit(s):
    ini = "[Port Setup]\nPort=LPT2\nCode=0\nStrobe=1\n[Antenna Setup]\nDefault Antenna=3\n"
    p = s.program(ini=ini, lpt={1: 0x278})
    p.main_window()
    expect_lit(p, 3, "at start")
    start = ["parport1 control 1", "parport1 control 1", "parport1 data 4", "parport1 control 1"]
    log = wait_until(lambda: (lambda l: l if len([x for x in l if "claim" not in x]) >= 4 else None)(p.lpt_writes()),
                     5, "the start-up writes")
    check(log[0] == "parport1 claim", f"the port was not claimed before the first write: {log}")
    writes = [x for x in log if x != "parport1 claim"]
    check(writes == start, f"start-up writes {writes}, expected {start}")

    p.key("4")
    wait_until(lambda: len(p.lpt_writes()) >= 7, 3, 'the writes for key "4"')
    p.menu("Exit")
    p.wait_exit()
    writes = [x for x in p.lpt_writes() if x not in ("parport1 claim", "parport1 release")]
    expected = start + ["parport1 data 8", "parport1 control 1", "parport1 data 0", "parport1 control 0"]
    check(writes == expected, f"writes {writes}, expected {expected}")
    sections = p.read_ini()
    for key, v in (("Port", "LPT2"), ("Code", "0"), ("Strobe", "1")):
        check(ini_value(sections, "Port Setup", key) == v, f"Port Setup/{key} not kept as {v}")


def lpt_data(p):
    return [line for line in p.lpt_writes() if " data " in line]


@scenario
def parallel_port_failures(s):
    """The parallel port cannot be reached: the default antenna lights, blinks and says why;
    nothing is written."""
    rows = [
        ("no port at the address", {}, {}, None, "no parallel port at $378"),
        ("the device node missing", {0: 0x378}, {}, "remove",
         "cannot open /dev/parport0: No such file or directory"),
        ("no permission", {0: 0x378}, {"TOLVANE_PPDEV_OPEN_ERRNO": "13"}, "lp",
         "no permission for /dev/parport0, join group lp"),
        ("claim refused", {0: 0x378}, {"TOLVANE_PPDEV_CLAIM_ERRNO": "16"}, None,
         "/dev/parport0 is in use (claim refused: Device or resource busy)"),
    ]
    for what, lpt, env, device, reason in rows:
        p = s.program(ini="[Port Setup]\nPort=LPT1\n[Antenna Setup]\nDefault Antenna=2\n", lpt=lpt, env=env,
                      start=False)
        node = os.path.join(p.dir, "ppdev", "dev", "parport0")
        if device == "remove":
            os.unlink(node)
        elif device:
            shutil.chown(node, group=device)
        p.start()
        p.main_window()
        expect_lit(p, 2, what)
        check(p.description(2) == f"selected, not sent: {reason}", f"{what}: antenna 2 says {p.description(2)!r}")
        p.expect_blinking(2, what)
        p.key("3")
        expect_lit(p, 3, f"{what}, key 3")
        check(p.description(3) == f"selected, not sent: {reason}", f"{what}: antenna 3 says {p.description(3)!r}")
        p.expect_blinking(3, f"{what}, key 3")
        check(lpt_data(p) == [], f"{what}: written {lpt_data(p)}")
        check(f"tolvane.lpt: nothing written to address 0x378: {reason}" in p.stderr(),
              f"{what}: not logged: {p.stderr()!r}")
        no_box(p, what)
        p.menu("Exit")
        p.wait_exit()


@scenario
def parallel_port_retried_by_key(s):
    p = s.program(ini="[Port Setup]\nPort=LPT1\nCode=1\n[Antenna Setup]\nDefault Antenna=2\n", lpt={})
    p.main_window()
    expect_lit(p, 2, "at start")
    p.expect_blinking(2, "no parallel port yet")
    # Chosen again while the port is still not there: tried, and still undelivered.
    p.click_indicator(2)
    p.key("2")
    p.expect_blinking(2, "tried again without a port")
    check(lpt_data(p) == [], f"written without a port: {lpt_data(p)}")

    # The port is there now (the stand-in's device and its address); the lit antenna is
    # sent only when chosen again.
    root = os.path.join(p.dir, "ppdev")
    open(os.path.join(root, "dev", "parport0"), "w").close()
    os.makedirs(os.path.join(root, "proc/sys/dev/parport/parport0"))
    with open(os.path.join(root, "proc/sys/dev/parport/parport0/base-addr"), "w") as f:
        f.write(f"{0x378}\t{0x778}\n")
    p.key("2")
    wait_until(lambda: lpt_data(p) == ["parport0 data 32"], 3, "antenna 2 (BCD $20) on the port")
    p.wait_description(2, lambda d: d == "selected", "antenna 2 to be delivered")
    p.expect_steady(2, "delivered")
    p.key("2")
    time.sleep(0.3)
    check(lpt_data(p) == ["parport0 data 32"], f"the delivered antenna was sent again: {lpt_data(p)}")
    p.key("3")
    wait_until(lambda: lpt_data(p)[-1:] == ["parport0 data 33"], 3, "antenna 3 (BCD $21) on the port")
    p.expect_steady(3, "key 3")
    p.menu("Exit")
    p.wait_exit()


# --- failures -------------------------------------------------------------------------

@scenario
def stored_serial_port_absent(s):
    gone = s.unique("/dev/ttyVe2e") + "gone"
    p = s.program(ini=serial_ini(gone, 3))
    box = p.wait_box("Error")
    text = box.text()
    # The box says which port, and that nothing needs doing.
    check(text == f"Port COM is not active !\n{gone} is missing; it is taken up when it appears.",
          f"box text {text!r}")
    box.close()
    check(p.lit_indicators(INITIAL_COUNT) == [], "an antenna is lit although the port is absent")
    p.menu("Exit")
    p.wait_exit()
    port = ini_value(p.read_ini(), "Port Setup", "Port")
    check(port == gone, f"the stored port was not kept: Port={port!r}")


@scenario
def stored_port_values_kept(s):
    """Stored values that cannot be applied: said so, nothing driven, written back as they came."""
    missing = s.unique("/dev/ttyVe2e").encode() + b"\xe9"  # not UTF-8, and no such device
    for raw, blinks in ((missing, True), (b"BRAK", False), (b"nowhere", False), (b"LPT9", False)):
        what = f"Port={raw!r}"
        p = s.program(ini=b"[Port Setup]\nPort=" + raw + b"\nCode=0\n[Antenna Setup]\nDefault Antenna=3\n")
        box = p.wait_box("Error")
        text = box.text()
        check(text.split("\n")[0] == "Port COM is not active !", f"{what}: box text {text!r}")
        box.close()
        check(p.lit_indicators(INITIAL_COUNT) == [], f"{what}: an antenna is lit")
        p.key("2")
        expect_lit(p, 2, f"{what}, key 2")
        if blinks:
            # Decoded as the file's reader decodes a value that is not UTF-8.
            gone = raw.decode("latin-1")
            check(p.description(2) == f"selected, not sent: {gone} is missing", f"{what}: {p.description(2)!r}")
            p.expect_blinking(2, what)
        else:
            check(p.description(2) == "selected, " + BRAK_NOTE, f"{what}: {p.description(2)!r}")
            p.expect_steady(2, what)
        p.menu("Exit")
        p.wait_exit()
        with open(p.ini, "rb") as f:
            out = f.read()
        check(b"\nPort=" + raw + b"\n" in out, f"{what}: written back as {out!r}")
        check(b"\nCode=0\n" in out, f"{what}: the output code was not kept: {out!r}")


@scenario
def stored_port_appears_after_start(s):
    """Two copies whose stored adapters are plugged in 3 s after start: one with nothing lit
    gets its default antenna, the other the antenna chosen meanwhile."""
    copies = []
    for lit, position in ((None, 100), (2, 400)):
        stem = s.unique("/dev/ttyVe2e")
        ini = serial_ini(stem + "a", 3) + f"[Program]\nLeft={position}\nTop={position}\n"
        p = s.program(ini=ini)
        box = p.wait_box("Error")
        text = box.text()
        check(text.split("\n")[0] == "Port COM is not active !", f"box text {text!r}")
        box.close()
        check(p.lit_indicators(INITIAL_COUNT) == [], "an antenna is lit although the port is absent")
        if lit:
            p.key(str(lit))
            missing = f"selected, not sent: {stem}a is missing"
            check(p.description(lit) == missing, f"antenna {lit}: {p.description(lit)!r}")
            p.expect_blinking(lit, "the stored port missing")
        copies.append((p, stem, lit))
    wait_until(lambda: time.monotonic() - copies[0][0].t_exec >= 3, 5, "3 s after the start")
    for p, stem, lit in copies:
        port = VirtualPort(s, stem + "a", stem + "b")
        t = time.monotonic()
        want = lit or 3
        got = port.read(1, timeout=2.0)
        check(got == bytes([want]), f"the {'lit' if lit else 'default'} antenna when the port appeared: {got!r}")
        print(f"    antenna {want} sent {(time.monotonic() - t) * 1000:.0f} ms after the port appeared")
        port.expect_nothing("after it")
        expect_lit(p, want, "the port taken up")
        p.wait_description(want, lambda d: d == "selected", f"antenna {want} to be sent")
        p.expect_steady(want, "the port taken up")
        no_box(p, "the port taken up")

        p.menu("Port setup")
        dialog = s.window_named(p.pid, "Port Setup")
        controls = p.controls(dialog, "Port Setup")
        checked = [c["name"] for c in controls if c["role"] == "radio button" and "checked" in c["states"]]
        check(checked[:1] == ["COM"], f"the dialog's checked buttons are {checked}")
        lists = [(c["name"], "enabled" in c["states"]) for c in controls if c["role"] == "combo box"]
        check(lists[0] == (port.near, True), f"the COM list shows {lists[0]}")
        p.key("1")
        port.expect(b"\x01", 'key "1" on the port taken up')
        p.menu("Exit")
        p.wait_exit()
        check(ini_value(p.read_ini(), "Port Setup", "Port") == port.near, "the port was not kept")


def hold_port(s, port):
    """Another program takes the port: a second tolvane, offscreen, in its own directory."""
    holder = s.program(ini=serial_ini(port.near, 1), env={"QT_QPA_PLATFORM": "offscreen"})
    port.expect(b"\x01", "the other program's start")
    return holder


@scenario
def port_taken_after_start(s):
    used = s.virtual_port()
    other = s.virtual_port()
    p = s.program(ini=serial_ini(used.near, 2))
    used.expect(b"\x02", "start")
    p.main_window()
    hold_port(s, other)

    # The list follows the lock: the held port is listed but cannot be chosen from it.
    choose_com_entry(s, p, other.near)
    no_box(p, "after trying to choose the held port")
    other.expect_nothing("the held port")
    p.menu("Exit")
    p.wait_exit()
    check(ini_value(p.read_ini(), "Port Setup", "Port") != other.near, "the held port was chosen")


@scenario
def port_held_at_start(s):
    port = s.virtual_port()
    hold_port(s, port)
    p = s.program(ini=serial_ini(port.near, 3))
    box = p.wait_box("Error")
    text = box.text()
    check(text.split("\n")[0] == "Port COM is not active !", f"box text {text!r}")
    box.close()
    port.expect_nothing("the held port")
    check(p.lit_indicators(INITIAL_COUNT) == [], "an antenna is lit")


def hold_open(s, port, lock=False):
    """A program that takes no lock (rigctld on a CAT line is one) holds the port open; with
    lock, it also writes a bare-pid UUCP lock, as older programs do, which a kill -9 leaves."""
    code = ("import os, sys, time\n"
            "fd = os.open(sys.argv[1], os.O_RDWR | os.O_NOCTTY)\n"
            "if len(sys.argv) > 2:\n"
            "    open(sys.argv[2], 'w').write('%10d\\n' % os.getpid())\n"
            "print('open', flush=True)\n"
            "time.sleep(600)\n")
    args = ["python3", "-c", code, port.near]
    lock_file = None
    if lock:
        lock_file = "/run/lock/LCK.." + os.path.basename(port.near)
        args.append(lock_file)
    holder = s.start(args, "holder", stdout=subprocess.PIPE)
    check(holder.stdout.readline() == b"open\n", "the holder could not open the port")
    return holder, lock_file


@scenario
def port_held_open_without_a_lock(s):
    port = s.virtual_port()
    for lock in (False, True):
        holder, lock_file = hold_open(s, port, lock=lock)
        try:
            p = s.program(ini=serial_ini(port.near, 3))
            box = p.wait_box("Error")
            check(box.text().split("\n")[0] == "Port COM is not active !", f"box text {box.text()!r}")
            box.close()
            port.expect_nothing("the port another program holds open")
            p.key("2")
            held = f"selected, not sent: {port.near} is in use by process {holder.pid} (python3)"
            p.wait_description(2, lambda d: d == held, "the holder named")
            port.expect_nothing("a key while the port is held")
            # The holder is killed: what it leaves (a lock file) no longer holds the port.
            holder.kill()
            holder.wait()
            s.forget(holder)
            if lock_file:
                check(os.path.exists(lock_file), "the killed holder's lock file is gone")
            port.expect(b"\x02", "the lit antenna once the holder has ended", timeout=3.0)
            p.wait_description(2, lambda d: d == "selected", "antenna 2 to be sent")
            p.menu("Exit")
            p.wait_exit()
        finally:
            if lock_file and os.path.exists(lock_file):
                os.remove(lock_file)


FTDI = ("1-2", "0403", "6001", "SW4711AB", "FT232R USB UART")
CP2102 = ("1-3", "10c4", "ea60", "RG0815CD", "CP2102 USB to UART Bridge Controller")


def usb_adapters(s):
    """A private mount namespace whose sysfs holds two USB adapters and whose /dev is a tmpfs
    (the machine's null, tty, ptmx, pts and shm bound into it); plug() gives each adapter a
    ttyUSB name whose node is a virtual port's pseudo-terminal, bound there. The real /dev and /sys
    are never touched."""
    fake = os.path.join(s.tmp, s.unique("usb"))
    os.makedirs(fake)
    setup = [f"T='{fake}'", "mkdir -p $T/tty", "mount -t tmpfs tolvane-e2e-tty $T/tty",
             "mount --bind $T/tty /sys/class/tty",
             "mkdir -p $T/olddev && mount --rbind /dev $T/olddev", "mount -t tmpfs tolvane-e2e-dev /dev",
             "for n in null zero full random urandom tty ptmx; do",
             "  touch /dev/$n; mount --bind $T/olddev/$n /dev/$n",
             "done",
             "for d in pts shm; do mkdir /dev/$d; mount --rbind $T/olddev/$d /dev/$d; done"]
    for usb, vid, pid, serial, product in (FTDI, CP2102):
        dev = f"$T/devices/usb1/{usb}"
        setup += [f'mkdir -p "{dev}/{usb}:1.0"', f'echo {vid} > "{dev}/idVendor"', f'echo {pid} > "{dev}/idProduct"',
                  f'echo {serial} > "{dev}/serial"', f'echo "{product}" > "{dev}/product"']
    ns = s.mount_namespace("\n".join(setup))

    def plug(names):
        """names: {"ttyUSB0": (adapter, virtual port)}; every other ttyUSB goes."""
        script = [f"T='{fake}'", 'for f in /dev/ttyUSB*; do if [ -e "$f" ]; then umount "$f" || true; fi; done',
                  "rm -rf /sys/class/tty/ttyUSB* /dev/ttyUSB*"]
        for minor, (name, (adapter, port)) in enumerate(sorted(names.items())):
            usb = adapter[0]
            script += [f"mkdir /sys/class/tty/{name}",
                       f'ln -s "$T/devices/usb1/{usb}/{usb}:1.0" /sys/class/tty/{name}/device',
                       f"echo 188:{minor} > /sys/class/tty/{name}/dev",
                       f"printf 'MAJOR=188\\nMINOR={minor}\\nDEVNAME={name}\\n' > /sys/class/tty/{name}/uevent",
                       f"touch /dev/{name}", f"mount --bind '{os.path.realpath(port.near)}' /dev/{name}"]
        r = ns.run(["sh", "-c", "set -e\n" + "\n".join(script)])
        check(r.returncode == 0, f"cannot plug the adapters in: {r.stderr.decode().strip()}")
    return ns, plug


@scenario
def adapters_renumbered(s):
    switch = s.virtual_port()
    radio = s.virtual_port()
    ns, plug = usb_adapters(s)
    plug({"ttyUSB0": (FTDI, switch), "ttyUSB1": (CP2102, radio)})
    # Run 1: a file from before the adapter was kept; the operator chooses /dev/ttyUSB0 again,
    # which makes the adapter behind it the switch's.
    p = s.program(ini=serial_ini("/dev/ttyUSB0", 3), wrap=ns.wrap)
    switch.expect(b"\x03", "start on /dev/ttyUSB0")
    p.main_window()
    choose_com_entry(s, p, "/dev/ttyUSB0")
    switch.expect(b"\x03", "the chosen adapter gets the lit antenna again")
    radio.expect_nothing("the radio's adapter, run 1")
    p.menu("Exit")
    p.wait_exit()
    sections = p.read_ini()
    check(ini_value(sections, "Port Setup", "Adapter") == "usb:0403:6001:SW4711AB",
          f"the adapter was not kept: {ini_value(sections, 'Port Setup', 'Adapter')!r}")
    ini = open(p.ini).read()

    # Run 2, after a reboot that swapped the names: the switch's adapter under /dev/ttyUSB1.
    plug({"ttyUSB0": (CP2102, radio), "ttyUSB1": (FTDI, switch)})
    p = s.program(ini=ini, wrap=ns.wrap)
    switch.expect(b"\x03", "the switch's adapter under its new name, with Default Antenna 3")
    p.main_window()
    radio.expect_nothing("the radio's adapter, now /dev/ttyUSB0", timeout=1.0)
    no_box(p, "the adapter found under its new name")
    moved = "selected, the switch's adapter is now /dev/ttyUSB1 (was /dev/ttyUSB0)"
    p.wait_description(3, lambda d: d == moved, "the hint to say where the adapter went")
    p.menu("Exit")
    p.wait_exit()
    check(ini_value(p.read_ini(), "Port Setup", "Port") == "/dev/ttyUSB1", "the new name was not saved")
    ini = open(p.ini).read().replace("Port=/dev/ttyUSB1", "Port=/dev/ttyUSB0")

    # Run 3: the switch's adapter is not plugged in, and the radio's has the stored name.
    plug({"ttyUSB0": (CP2102, radio)})
    p = s.program(ini=ini, wrap=ns.wrap)
    box = p.wait_box("Error")
    check(box.text().split("\n")[0] == "Port COM is not active !", f"box text {box.text()!r}")
    box.close()
    p.key("2")
    # Not seen in this run: named by its ids, which is what the file keeps.
    why = ("selected, not sent: the switch's adapter (0403:6001, serial SW4711AB) is not connected; "
           "/dev/ttyUSB0 is now a CP2102 USB to UART Bridge Controller (serial RG0815CD)")
    p.wait_description(2, lambda d: d == why, "the reason the switch got nothing")
    radio.expect_nothing("the radio's adapter under the switch's stored name", timeout=1.5)
    switch.expect_nothing("the switch, not plugged in")
    # Plugged in, under yet another name: taken up, and the lit antenna sent.
    plug({"ttyUSB0": (CP2102, radio), "ttyUSB2": (FTDI, switch)})
    switch.expect(b"\x02", "the switch's adapter once plugged in as /dev/ttyUSB2", timeout=5.0)
    radio.expect_nothing("the radio's adapter after the switch's came", timeout=1.0)
    p.menu("Exit")
    p.wait_exit()
    check(ini_value(p.read_ini(), "Port Setup", "Port") == "/dev/ttyUSB2", "the name it was found under not saved")


@scenario
def two_copies_one_port(s):
    port = s.virtual_port()
    first = s.program(ini=serial_ini(port.near, 1))
    port.expect(b"\x01", "the first copy's start")
    first.main_window()
    # Beside the first copy's window, so that neither hides the other's indicators.
    second = s.program(ini=serial_ini(port.near, 3) + "[Program]\nLeft=100\nTop=100\n")
    check(second.ini != first.ini, "the copies share a settings file")
    box = second.wait_box("Error")
    text = box.text()
    check(text.split("\n")[0] == "Port COM is not active !", f"the second copy's box: {text!r}")
    box.close()
    check(second.lit_indicators(INITIAL_COUNT) == [], "the second copy lit an antenna at start")
    second.key("2")
    expect_lit(second, 2, "the second copy, key 2")
    held = f"selected, not sent: {port.near} is in use by process {first.pid} (tolvane)"
    second.wait_description(2, lambda d: d == held, "the holder named")
    second.expect_blinking(2, "the second copy's selection")
    port.expect_nothing("the second copy's key")
    first.expect_steady(1, "the first copy")
    check(first.description(1) == "selected", f"the first copy: {first.description(1)!r}")

    # The first copy ends: the port is free, and the second takes it up with its selection.
    first.menu("Exit")
    first.wait_exit()
    port.expect(b"\x02", "the second copy's lit antenna once the port is free")
    second.wait_description(2, lambda d: d == "selected", "the second copy's antenna to be sent")
    second.expect_steady(2, "the second copy, delivered")
    second.key("4")
    port.expect(b"\x04", 'the second copy, key "4"')


def wrapped_in_mount_namespace(directory, read_only):
    """Runs the program in a private mount namespace with its directory bound onto itself."""
    opts = "-o ro " if read_only else ""
    script = f'mount --bind {opts}"$0" "$0" && exec "$1"'
    return ["unshare", "-m", "--propagation", "private", "--", "sh", "-c", script, directory]


def expect_write_error(p, what):
    box = p.wait_box("Antenna Switch")
    text = box.text()
    check(text == f"Unable to write to {p.ini}.", f"{what}: box text {text!r}")
    box.close()
    p.wait_exit()


SAMPLE_INI = ("[Antenna Setup]\nAntenna 1=Beam\nAntenna 2=Dipole\nAntenna number=5\nDefault Antenna=1\n"
              "[Program]\nAlwaysOnTop=0\n[Port Setup]\nPort=brak\nCode=1\nStrobe=0\n")


def start_with_sample(s, read_only):
    p = s.program(ini=SAMPLE_INI, start=False)
    p.wrap = wrapped_in_mount_namespace(p.dir, read_only)
    p.start()
    w = p.main_window()
    wait_until(lambda: s.geometry(w)[2] == window_width(5), 5, "the stored antenna count to widen the window")
    return p


def unchanged(p, what):
    with open(p.ini, "rb") as f:
        content = f.read()
    check(content == SAMPLE_INI.encode(), f"{what}: the settings file changed: {content[:300]!r}")


def expect_not_saved_logged(p, what, reason):
    """The save's failure on stderr, under its category, with the file and the reason."""
    lines = [line for line in p.stderr().splitlines() if "Settings not saved:" in line]
    check(lines, f"{what}: no 'Settings not saved' on stderr: {p.stderr().strip()[-500:]!r}")
    check(any(line.startswith("tolvane.settings: ") and reason in line for line in lines),
          f"{what}: the failure logged as {lines}, expected the reason {reason!r}")


def sigterm_exits_quietly(s, p, what):
    """SIGTERM: no box, gone within 2 s, exit code 1 for the settings not saved."""
    # Past the start: its waits paint the window, and a signal during them ends the start as
    # during a start-up box, with nothing saved.
    wait_until(lambda: time.monotonic() - p.t_exec >= 1.0, 2, "the start to be over")
    watch = s.watch_windows()
    t = time.monotonic()
    os.kill(p.pid, signal.SIGTERM)
    p.wait_exit(timeout=2, rc=1)
    took = time.monotonic() - t
    check(not watch.seen(), f"{what}: a window appeared after SIGTERM")
    print(f"    {what}: gone {took * 1000:.0f} ms after SIGTERM")


@scenario
def settings_read_only_from_start(s):
    p = start_with_sample(s, read_only=True)
    p.key("2")
    p.menu("Exit")
    expect_write_error(p, "read-only directory")
    unchanged(p, "read-only directory")
    expect_not_saved_logged(p, "read-only directory", "Read-only file system")


@scenario
def sigterm_with_settings_read_only(s):
    p = start_with_sample(s, read_only=True)
    p.key("2")
    sigterm_exits_quietly(s, p, "read-only directory")
    unchanged(p, "read-only directory, SIGTERM")
    expect_not_saved_logged(p, "read-only directory, SIGTERM", "Read-only file system")


@scenario
def sigterm_while_the_save_box_waits(s):
    # The operator's Exit could not save and says so; before anyone answers, the session ends.
    p = start_with_sample(s, read_only=True)
    p.menu("Exit")
    box = p.wait_box("Antenna Switch")
    check(box.text() == f"Unable to write to {p.ini}.", "the box of the failed save")
    t = time.monotonic()
    os.kill(p.pid, signal.SIGTERM)
    p.wait_exit(timeout=2, rc=1)
    print(f"    gone {(time.monotonic() - t) * 1000:.0f} ms after SIGTERM")
    unchanged(p, "SIGTERM while the box waited")


@scenario
def sigterm_during_a_start_up_box(s):
    # The stored adapter is unplugged, and the session ends while the start still waits on
    # its box: the run ends at once, and the file keeps everything it held.
    port = s.unique("/dev/ttyVe2e") + "a"
    ini = serial_ini(port, 3) + "[Antenna Setup]\nAntenna 1=Beam\nAntenna 2=Dipole\nAntenna number=6\n"
    p = s.program(ini=ini)
    box = p.wait_box("Error")
    check(box.text().split("\n")[0] == "Port COM is not active !", f"box text {box.text()!r}")
    before = open(p.ini, "rb").read()
    watch = s.watch_windows()
    t = time.monotonic()
    os.kill(p.pid, signal.SIGTERM)
    p.wait_exit(timeout=2, rc=0)
    print(f"    gone {(time.monotonic() - t) * 1000:.0f} ms after SIGTERM")
    check(not watch.seen(), "a window appeared after SIGTERM")
    check(open(p.ini, "rb").read() == before, "the settings file changed")


@scenario
def settings_dir_read_only_before_exit(s):
    p = start_with_sample(s, read_only=False)
    p.key("2")
    subprocess.run(["nsenter", "-t", str(p.pid), "-m", "mount", "-o", "remount,bind,ro", p.dir], check=True,
                   timeout=10)
    p.menu("Exit")
    expect_write_error(p, "directory made read-only during the run")
    unchanged(p, "directory made read-only during the run")


@scenario
def settings_file_replaced_by_directory(s):
    p = s.program(ini=SAMPLE_INI)
    p.main_window()
    os.unlink(p.ini)
    os.mkdir(p.ini)
    p.menu("Exit")
    expect_write_error(p, "a directory in the file's place")
    check(os.path.isdir(p.ini) and not os.listdir(p.ini), "the directory in the file's place was changed")


@scenario
def settings_file_is_symlink(s):
    p = s.program(start=False)
    target = os.path.join(s.tmp, "shared-settings.ini")
    with open(target, "w") as f:
        f.write(SAMPLE_INI)
    os.symlink(target, p.ini)
    p.start()
    w = p.main_window()
    wait_until(lambda: s.geometry(w)[2] == window_width(5), 5, "the settings read through the link")
    p.key("2")
    p.menu("Exit")
    p.wait_exit()
    check(os.path.islink(p.ini) and os.readlink(p.ini) == target, "the link was replaced")
    sections = p.read_ini(target)
    check(ini_value(sections, "Antenna Setup", "Antenna 1") == "Beam", "names lost in the target")
    check(ini_value(sections, "Antenna Setup", "Antenna number") == "5", "count lost in the target")
    check(ini_value(sections, "Program", "Left") is not None, "the target was not written")

    # A link to a file that does not exist yet: the first save creates the target.
    q = s.program(start=False)
    target = os.path.join(s.tmp, "settings-yet-to-come.ini")
    os.symlink(target, q.ini)
    q.start()
    q.main_window()
    q.key("3")
    q.menu("Exit")
    q.wait_exit()
    check(os.path.islink(q.ini) and os.readlink(q.ini) == target, "the dangling link was replaced")
    check(os.path.isfile(target), "the link's target was not created")
    check(written_keys(q.read_ini(target)) == [(n, [k for k in keys if k != "Port"]) for n, keys in FULL_KEY_ORDER],
          "the created target does not hold the full settings")


# A file just under a page: the save makes it longer, so that it needs space the full file
# system no longer has, in place as well as beside it.
PADDED_INI = SAMPLE_INI + "; " + "x" * (4090 - len(SAMPLE_INI)) + "\n"


def on_full_filesystem(s, in_place):
    """A program whose directory is a small tmpfs, filled, in a namespace of its own; the
    executable is bound in from the real directory. in_place: the directory read-only, the
    file itself writable."""
    p = s.program(ini=PADDED_INI, start=False)
    aside = p.dir + "-aside"
    os.mkdir(aside)
    ro = f'mount --bind "$D/tolvane.ini" "$D/tolvane.ini"\nmount -o remount,bind,ro "$D"' if in_place else ""
    ns = s.mount_namespace(f"""D='{p.dir}'
mount --bind "$D" '{aside}'
mount -t tmpfs -o size=256k,mode=0755 tolvane-e2e-full "$D"
touch "$D/tolvane"
mount --bind '{aside}/tolvane' "$D/tolvane"
cp -p '{aside}/tolvane.ini' "$D/tolvane.ini"
dd if=/dev/zero of="$D/filler" bs=4096 2>/dev/null || true
{ro}""")
    p.wrap = ns.wrap
    p.start()
    w = p.main_window()
    wait_until(lambda: s.geometry(w)[2] == window_width(5), 5, "the stored antenna count to widen the window")
    return p, ns


@scenario
def settings_on_full_filesystem(s):
    for in_place in (False, True):
        what = "full file system, " + ("the file rewritten in place" if in_place else "written beside the file")
        p, ns = on_full_filesystem(s, in_place)
        p.key("2")
        p.menu("Exit")
        expect_write_error(p, what)
        after = ns.read(p.ini)
        check(after == PADDED_INI.encode(), f"{what}: the settings file changed: {after[:200]!r}...")
        left = sorted(ns.run(["ls", "-A", p.dir]).stdout.decode().split())
        check(left == ["filler", "tolvane", "tolvane.ini"], f"{what}: the directory holds {left}")
        expect_not_saved_logged(p, what, "No space left on device")

    p, ns = on_full_filesystem(s, False)
    sigterm_exits_quietly(s, p, "full file system")
    check(ns.read(p.ini) == PADDED_INI.encode(), "full file system, SIGTERM: the settings file changed")
    expect_not_saved_logged(p, "full file system, SIGTERM", "No space left on device")


@scenario
def settings_file_links_to_a_device_or_pipe(s):
    # The node is made in a tmpfs of a private mount namespace; the real /dev is never touched.
    nodes = os.path.join(s.tmp, s.unique("nodes"))
    os.mkdir(nodes)
    ns = s.mount_namespace(f"mount -t tmpfs -o size=64k tolvane-e2e-nodes '{nodes}'\n"
                           f"mknod '{nodes}/null' c 1 5\nmkfifo '{nodes}/pipe'")
    for node, name, kind in (("null", "device node", "character special file 1:5"), ("pipe", "pipe", "fifo 0:0")):
        for close in ("Exit", "SIGTERM"):
            what = f"tolvane.ini a link to a {name}, {close}"
            p = s.program(start=False)
            os.symlink(os.path.join(nodes, node), p.ini)
            p.wrap = ns.wrap
            p.start()
            p.main_window()
            p.key("3")
            if close == "Exit":
                p.menu("Exit")
                expect_write_error(p, what)
            else:
                sigterm_exits_quietly(s, p, what)
            expect_not_saved_logged(p, what, "not a regular file")
            check(os.readlink(p.ini) == os.path.join(nodes, node), f"{what}: the link was replaced")
            stat = ns.run(["stat", "-c", "%F %t:%T", os.path.join(nodes, node)]).stdout.decode().strip()
            check(stat == kind, f"{what}: the node is now {stat!r}")
    check(os.listdir(nodes) == [], "the nodes were made outside the namespace")


@scenario
def settings_file_with_cr_line_endings(s):
    text = SAMPLE_INI.replace("\n", "\r").encode()
    p = s.program(ini=text)
    w = p.main_window()
    wait_until(lambda: s.geometry(w)[2] == window_width(5), 5, "the stored antenna count to widen the window")
    p.key("2")
    check(p.description(2) == "Dipole, selected, " + BRAK_NOTE, f"antenna 2 is {p.description(2)!r}")
    check("Dipole" in [c["name"] for c in p.controls() if c["role"] == "label"], "the name under the indicators")
    x, y, _, _ = s.geometry(w)
    p.menu("Exit")
    p.wait_exit()
    with open(p.ini, "rb") as f:
        out = f.read()
    check(b"\n" not in out and out.endswith(b"\r"), f"the file was written with other line endings: {out!r}")
    sections = parse_ini(out.decode().replace("\r", "\n"))
    for name, keys in sections:
        names = [k.lower() for k, _ in keys]
        check(len(names) == len(set(names)), f"[{name}] holds a key twice: {names}")
    check([n for n, _ in sections] == ["Antenna Setup", "Program", "Port Setup"], f"sections {sections}")
    for section, key, value in (("Antenna Setup", "Antenna 1", "Beam"), ("Antenna Setup", "Antenna 2", "Dipole"),
                                ("Antenna Setup", "Antenna number", "5"), ("Port Setup", "Port", "")):
        check(ini_value(sections, section, key) == value, f"{section}/{key} is {ini_value(sections, section, key)!r}")
    check((ini_value(sections, "Program", "Left"), ini_value(sections, "Program", "Top")) == (str(x), str(y)),
          "the window position was not added")


@scenario
def settings_file_over_the_size_cap(s):
    cap = 1024 * 1024
    p = s.program(start=False)
    with open(p.ini, "wb") as f:
        f.write(SAMPLE_INI.encode())
        f.truncate(cap + 1)  # the rest a hole
    before = os.stat(p.ini)
    with open(p.ini, "rb") as f:
        content = f.read()
    p.start()
    w = p.main_window()
    time.sleep(0.5)
    # Read as a file without keys: each setting's default, four antennas among them.
    check(s.geometry(w)[2] == window_width(4), "the over-cap file's antenna count was applied")
    p.key("1")
    check(p.description(1) == "selected, " + BRAK_NOTE, f"antenna 1 is {p.description(1)!r}: a name from the over-cap file")
    check(f"{cap + 1} bytes, more than the {cap}" in p.stderr(), f"the size not logged: {p.stderr()!r}")
    p.menu("Exit")
    expect_write_error(p, "over-cap file")
    after = os.stat(p.ini)
    with open(p.ini, "rb") as f:
        check(f.read() == content, "the over-cap file changed")
    check((after.st_size, after.st_blocks, after.st_ino) == (before.st_size, before.st_blocks, before.st_ino),
          f"the over-cap file was rewritten: {before} -> {after}")


def exit_saves(s, close):
    p = s.program()
    p.main_window()
    p.key("6")  # no indicator shown for it: nothing selected, the file written all the same
    # Past the start: a close during its waits ends the start as during a start-up box.
    wait_until(lambda: time.monotonic() - p.t_exec >= 1.0, 2, "the start to be over")
    close(p)
    p.wait_exit()
    check(os.path.exists(p.ini), "no settings file was written")
    sections = p.read_ini()
    expected = [(n, [k for k in keys if k != "Port"]) for n, keys in FULL_KEY_ORDER]
    check(written_keys(sections) == expected, f"settings written as {written_keys(sections)}")


@scenario
def window_manager_close_saves(s):
    exit_saves(s, lambda p: s.run(["wmctrl", "-i", "-c", hex(p.main_window())]))


@scenario
def sigterm_saves(s):
    exit_saves(s, lambda p: os.kill(p.pid, signal.SIGTERM))


@scenario
def setup_survives_a_power_cut(s):
    """A name typed and confirmed with OK, then SIGKILL before any exit: the file holds it.
    The lit antenna's new name shows under the indicators at OK."""
    port = s.virtual_port()
    p = s.program(ini=serial_ini(port.near, 2) + "Antenna 2=Dipole\n")
    port.expect(b"\x02", "the default antenna")
    labels = lambda: [c["name"] for c in p.controls() if c["role"] == "label"]  # noqa: E731
    wait_until(lambda: "Dipole" in labels(), 3, "the lit antenna's name under the indicators")
    p.menu("Antenna setup")
    ant = s.window_named(p.pid, "Antenna setup")
    s.xdotool("windowactivate", "--sync", ant)
    # The grid has the focus on antenna 1's name: down to antenna 2, typed over, the edit ended.
    s.xdotool("key", "Down")
    s.xdotool("type", "Beam")
    s.xdotool("key", "Return")
    s.xdotool("mousemove", "--window", ant, 120 + 41, 288 + 12)  # Button1, "OK"
    s.xdotool("click", 1)
    wait_until(lambda: ant not in s.visible_windows(p.pid), 3, "antenna setup to close at OK")
    wait_until(lambda: "Beam" in labels(), 3, "the new name under the indicators at OK")
    check(p.description(2) == "Beam, selected", f"antenna 2 is {p.description(2)!r}")
    p.proc.kill()  # a power cut: nothing runs at exit
    p.proc.wait(timeout=5)
    with open(p.ini, "rb") as f:
        out = f.read()
    check(b"\nAntenna 2=Beam\r\n" in out or b"\nAntenna 2=Beam\n" in out, f"the name was lost: {out!r}")
    check(b"\nPort=" + port.near.encode() in out, f"the port was lost: {out!r}")
    port.expect_nothing("nothing more on the wire", timeout=0.3)


# --- the window ----------------------------------------------------------------------

@scenario
def drag_moves_window(s):
    p = s.program()
    w = p.main_window()
    # Past the start: the window paints during its waits, but takes no press until it is over.
    wait_until(lambda: time.monotonic() - p.t_exec >= 1.0, 2, "the start to be over")
    x0, y0, _, _ = s.geometry(w)
    s.xdotool("mousemove", "--window", w, *BACKGROUND_SPOT)
    s.xdotool("mousedown", 1)
    for _ in range(10):
        s.xdotool("mousemove_relative", "--", 6, -4)
    s.xdotool("mouseup", 1)
    # The window manager may still be catching up with the pointer when the button is up.
    x1, y1 = x0 + 60, y0 - 40
    wait_until(lambda: s.geometry(w)[:2] == (x1, y1), 3, f"the window to move by 60,-40 (at {s.geometry(w)[:2]})")
    # A right click opens the menu without moving the window.
    p.menu("Exit")
    p.wait_exit()
    sections = p.read_ini()
    check((ini_value(sections, "Program", "Left"), ini_value(sections, "Program", "Top")) == (str(x1), str(y1)),
          "the new position was not saved")


def above(s, w):
    return "_NET_WM_STATE_ABOVE" in s.run(["xprop", "-id", str(w), "_NET_WM_STATE"])


@scenario
def always_on_top(s):
    p = s.program()
    w = p.main_window()
    check(not above(s, w), "on top from the start")
    p.menu("Always on top")
    wait_until(lambda: above(s, w), 3, "_NET_WM_STATE_ABOVE to be set")
    p.menu("Always on top")
    wait_until(lambda: not above(s, w), 3, "_NET_WM_STATE_ABOVE to be cleared")
    p.menu("Always on top")
    wait_until(lambda: above(s, w), 3, "_NET_WM_STATE_ABOVE to be set again")
    p.menu("Exit")
    p.wait_exit()
    check(ini_value(p.read_ini(), "Program", "AlwaysOnTop") == "1", "AlwaysOnTop not saved as 1")

    again = s.program(ini=open(p.ini).read())
    w2 = again.main_window()
    wait_until(lambda: above(s, w2), 3, "the stored always-on-top state at the next start")


# --- hardening ------------------------------------------------------------------------

def cpu_seconds_over(pid, seconds):
    """CPU time (user + system) the process uses during the next `seconds`."""
    def used():
        with open(f"/proc/{pid}/stat") as f:
            fields = f.read().rsplit(")", 1)[1].split()
        return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")
    before = used()
    time.sleep(seconds)
    return used() - before


@scenario
def adapter_pulled_mid_run(s):
    port = s.virtual_port()
    p = s.program(ini=serial_ini(port.near, 3))
    port.expect(b"\x03", "start")
    p.main_window()
    p.expect_steady(3, "at start")
    port.pull_out()
    # A port whose other side is gone must not keep the program busy (a notifier that fires
    # for ever on the hung-up device would).
    busy = cpu_seconds_over(p.pid, 1.0)
    check(busy < 0.3, f"the program used {busy:.2f} s of CPU in 1 s with the adapter gone")
    # What the switch got before, it still has: steady.
    p.expect_steady(3, "the adapter gone, nothing chosen since")
    for n in (1, 4, 2):
        t = time.monotonic()
        p.key(str(n))
        expect_lit(p, n, f'key "{n}" with the adapter gone')
        check(time.monotonic() - t < 2, f'key "{n}" took {time.monotonic() - t:.1f} s to light')
    gone = f"selected, not sent: {port.near} is gone"
    check(p.description(2) == gone, f"antenna 2 with the adapter gone: {p.description(2)!r}")
    p.expect_blinking(2, "the adapter gone")
    busy = cpu_seconds_over(p.pid, 1.0)
    check(busy < 0.3, f"the program used {busy:.2f} s of CPU in 1 s after writes to the gone adapter")
    check(p.alive(), "the program ended when the adapter went away")
    no_box(p, "with the adapter gone")

    port.start()  # plugged in again, under the same name
    back = time.monotonic()
    got = port.read(1, timeout=2.0)
    check(got == b"\x02", f"the lit antenna within 2 s of the port's return: got {got!r}")
    print(f"    the lit antenna arrived {(time.monotonic() - back) * 1000:.0f} ms after the port came back")
    port.expect_nothing("after the lit antenna")
    p.wait_description(2, lambda d: d == "selected", "antenna 2 to be sent")
    p.expect_steady(2, "the lit antenna delivered")
    no_box(p, "after the port came back")
    p.key("1")
    port.expect(b"\x01", 'key "1" on the port that came back')
    p.menu("Exit")
    p.wait_exit()
    check(ini_value(p.read_ini(), "Port Setup", "Port") == port.near, "the port was not kept")


@scenario
def stuck_far_side(s):
    port = s.virtual_port()
    p = s.program(ini=serial_ini(port.near, 3))
    port.expect(b"\x03", "start")
    p.main_window()
    # Nobody reads the far end any more; fill everything between the program and it.
    filler = os.open(port.near, os.O_WRONLY | os.O_NOCTTY | os.O_NONBLOCK)
    filled = 0
    try:
        end = time.monotonic() + 10
        while time.monotonic() < end:
            try:
                filled += os.write(filler, b"\xAA" * 4096)
            except BlockingIOError:
                time.sleep(0.2)  # let socat move what it can, then try once more
                try:
                    filled += os.write(filler, b"\xAA" * 4096)
                except BlockingIOError:
                    break
    finally:
        os.close(filler)
    check(filled > 0, "could not fill the line")

    delays = []
    for i in range(24):
        n = 1 + i % 4
        t = time.monotonic()
        p.key(str(n))
        p.wait_lit(n, timeout=3)
        delays.append(time.monotonic() - t)
    delays.sort()
    print(f"    filled {filled} bytes; key -> lit: median {delays[len(delays) // 2] * 1000:.0f} ms, "
          f"worst {delays[-1] * 1000:.0f} ms (xdotool and screenshot included)")
    check(delays[-1] < 1.5, f"a key took {delays[-1]:.2f} s to light an indicator on a stuck line")
    no_box(p, "on a stuck line")

    # The far side reads again: the line drains and the queued selections follow, in order.
    keys = bytes(1 + i % 4 for i in range(24))
    got = port.read(filled + len(keys), timeout=10)
    check(got == b"\xAA" * filled + keys,
          f"after the line drained: {len(got)} bytes ending {got[-30:]!r}, expected {filled} filler bytes "
          f"then {keys!r}")
    t = time.monotonic()
    p.menu("Exit")
    p.wait_exit(timeout=10)
    check(time.monotonic() - t < 5, f"exit took {time.monotonic() - t:.1f} s on a stuck line")
    check(ini_value(p.read_ini(), "Port Setup", "Port") == port.near, "settings not saved on a stuck line")


# --- a desktop citizen ----------------------------------------------------------------

def without_display(s, p, extra=None):
    """The environment of a program run over ssh: no display, no platform chosen."""
    env = s.env({**p.env, **(extra or {})})
    for name in ("DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"):
        env.pop(name, None)
    return env


def snapshot(directory):
    """Every path under directory, with the bytes of each file."""
    found = {}
    for root, dirs, files in os.walk(directory):
        for name in dirs + files:
            path = os.path.join(root, name)
            rel = os.path.relpath(path, directory)
            found[rel] = open(path, "rb").read() if os.path.isfile(path) and not os.path.islink(path) else None
    return found


@scenario
def command_line_touches_nothing(s):
    port = s.virtual_port()
    home = os.path.join(s.tmp, "home")
    os.mkdir(home)
    # A settings file that would open the serial port, and the parallel port stand-in.
    p = s.program(ini=serial_ini(port.near, 3), lpt={1: 0x378}, start=False)
    env = without_display(s, p, {"HOME": home})
    env.pop("XDG_CONFIG_HOME", None)
    before, home_before = snapshot(p.dir), snapshot(home)
    version = open(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "CMakeLists.txt")).read()
    version = re.search(r"project\(Tolvane VERSION ([0-9.]+)", version).group(1)

    def run(*args):
        r = subprocess.run([p.exe, *args], env=env, cwd=s.tmp, capture_output=True, text=True, timeout=30)
        return r.returncode, r.stdout, r.stderr

    for args in (["--help"], ["-h"], ["-platform", "offscreen", "--help"]):
        rc, out, err = run(*args)
        check(rc == 0, f"{args}: exit code {rc}, stderr {err!r}")
        check(out.startswith("Usage: tolvane [options]\n"), f"{args}: help starts {out[:60]!r}")
        for option in ("--help", "--version", "--settings <file>"):
            check(option in out, f"{args}: the help does not name {option}")
    for args in (["--version"], ["-platform", "offscreen", "--version"], ["-display", ":9999", "-v"]):
        rc, out, err = run(*args)
        check((rc, out) == (0, f"tolvane {version}\n"), f"{args}: exit code {rc}, stdout {out!r}, stderr {err!r}")
    for args, message in ((["--bogus"], "Unknown option 'bogus'"), (["station.ini"], "unexpected argument"),
                          (["--settings"], "Missing value"), (["--help", "-x"], "Unknown option 'x'")):
        rc, out, err = run(*args)
        check(rc == 2 and out == "" and message in err, f"{args}: exit code {rc}, stdout {out!r}, stderr {err!r}")

    port.expect_nothing("help, version and wrong options")
    check(p.lpt_writes() == [], f"the parallel port stand-in saw {p.lpt_writes()}")
    after = snapshot(p.dir)
    after.pop("ppdev.log", None)
    before.pop("ppdev.log", None)
    check(after == before, f"the program's directory changed: {sorted(set(after) ^ set(before))} "
          f"{[k for k in after if k in before and after[k] != before[k]]}")
    check(snapshot(home) == home_before, f"the home directory changed: {sorted(snapshot(home))}")
    check(not [n for n in os.listdir(s.runtime) if n.startswith("tolvane")],
          f"the runtime directory got {os.listdir(s.runtime)}")


@scenario
def read_only_directory_fresh_home(s):
    home = os.path.join(s.tmp, "home")
    os.mkdir(home)
    p = s.program(start=False)
    # The copy lies where the user may not write; the user's own folder does not exist yet.
    p.wrap = ["env", "-u", "XDG_CONFIG_HOME", f"HOME={home}", *wrapped_in_mount_namespace(p.dir, read_only=True)]
    p.start()
    p.main_window()
    p.key("3")
    p.menu("Exit")
    p.wait_exit()
    own = os.path.join(home, ".config", "tolvane", "tolvane.ini")
    check(not os.path.exists(p.ini), "a settings file appeared beside the read-only program")
    sections = p.read_ini(own)
    check(written_keys(sections) == [(n, [k for k in keys if k != "Port"]) for n, keys in FULL_KEY_ORDER],
          f"{own} holds {written_keys(sections)}")

    # The next start reads it from there.
    with open(own, "w") as f:
        f.write("[Antenna Setup]\nAntenna number=6\n")
    q = s.program(start=False)
    q.wrap = ["env", "-u", "XDG_CONFIG_HOME", f"HOME={home}", *wrapped_in_mount_namespace(q.dir, read_only=True)]
    q.start()
    w = q.main_window()
    wait_until(lambda: s.geometry(w)[2] == window_width(6), 5, "the count from the user's file to widen the window")
    q.menu("Exit")
    q.wait_exit()


def active_window(s):
    out = s.run(["xdotool", "getactivewindow"], check_rc=False)
    return int(out) if out and out.strip().isdigit() else None


def other_copy_with_the_focus(s):
    """A copy on another settings file, on another switch, that has the focus: (it, its port)."""
    other_port = s.virtual_port()
    q = s.program(ini=serial_ini(other_port.near, 2))
    other_port.expect(b"\x02", "the copy on the other settings file")
    q.activate()
    wait_until(lambda: active_window(s) == q.main_window(), 5, "the other copy to have the focus")
    return q, other_port


def second_start_ends(s, p, args, what):
    """A start on p's settings file ends within 2 s with exit code 0."""
    t = time.monotonic()
    second = s.start(args, "tolvane", env=p.env, cwd=s.tmp, stderr=subprocess.PIPE)
    try:
        rc = second.wait(timeout=2)
    except subprocess.TimeoutExpired:
        raise Failure(f"{what} on the same settings file still runs after 2 s")
    check(rc == 0, f"{what} ended with {rc}: {second.stderr.read().decode(errors='replace')}")
    print(f"    {what} ended after {time.monotonic() - t:.2f} s")


@scenario
def one_copy_per_settings_file(s):
    port = s.virtual_port()
    p = s.program(ini=serial_ini(port.near, 3))
    port.expect(b"\x03", "the first copy's start")
    w = p.main_window()
    q, other_port = other_copy_with_the_focus(s)
    stamp = os.stat(p.ini).st_mtime_ns, open(p.ini, "rb").read()

    # The same file twice: once from the same directory, once named with --settings.
    for args, what in (([p.exe], "a second start"), ([q.exe, "--settings", p.ini], "a start naming the file")):
        second_start_ends(s, p, args, what)
        wait_until(lambda: active_window(s) == w, 3, f"{what} to bring the first copy's window forward")
        port.expect_nothing(what)
        other_port.expect_nothing(what)
        check((os.stat(p.ini).st_mtime_ns, open(p.ini, "rb").read()) == stamp, f"{what} touched the settings file")
        check(p.alive() and q.alive(), f"a running copy ended after {what}")
        q.activate()
        wait_until(lambda: active_window(s) == q.main_window(), 5, "the other copy to have the focus again")

    # A copy that is killed leaves its lock behind: the next start takes it over.
    p.proc.kill()
    p.proc.wait(timeout=5)
    p.window = None
    p.start()
    port.expect(b"\x03", "the start after the first copy was killed")
    p.main_window()

@scenario
def second_start_during_a_start_up_box(s):
    """A second start while the first copy's start-up box waits for the operator: the box comes
    forward at once, and the window once the box is answered."""
    p = s.program(ini=serial_ini(s.unique("/dev/ttyVe2e") + "a", 3))
    box = p.wait_box("Error")
    q, other_port = other_copy_with_the_focus(s)
    second_start_ends(s, p, [p.exe], "a second start during the first copy's start-up box")
    wait_until(lambda: active_window(s) == box.window, 3, "the second start to bring the waiting box forward")
    check(q.alive(), "the other copy ended")
    box.close()
    wait_until(lambda: active_window(s) == p.main_window(), 3, "the first copy's window to come forward after its box")
    other_port.expect_nothing("the second start")
    check(p.alive(), "the first copy ended")


# --- following the radio ---------------------------------------------------------------

# A start whose first byte waits out the program's 2 s without a reading: the wait, the
# start's own pauses and a machine busy with other scenarios.
AFTER_START_WAIT = 10.0

def radio_ini(port, radio, bands, control=None, default_antenna=3):
    """Settings for a serial switch, a [Radio] section, a band map and maybe a control port."""
    text = serial_ini(port, default_antenna) + "[Radio]\n" + "".join(f"{k}={v}\n" for k, v in radio.items())
    text += "[Band Antennas]\n" + "".join(f"{band}={n}\n" for band, n in bands.items())
    if control:
        text += f"[Control]\nPort={control}\n"
    return text


@scenario
def radio_band_changes_and_hold(s):
    port = s.virtual_port()
    rig = s.rigctld()
    p = s.program(ini=radio_ini(port.near, {"Source": "rigctld", "RigctldPort": rig.port, "Poll": 100},
                                {"20m": 1, "40m": 2, "80m": 4}))
    port.expect(b"\x03", "start with Default Antenna 3")
    p.main_window()
    # The dummy starts on 2m, which has no antenna.
    port.expect_nothing("the first reading, on an unmapped band", timeout=1.0)

    rig.rig("F", 14074000)
    port.expect(b"\x01", "20m")
    expect_lit(p, 1, "20m")
    rig.rig("F", 7050000)
    port.expect(b"\x02", "40m")
    rig.rig("F", 21074000)
    port.expect_nothing("15m has no antenna", timeout=1.0)
    rig.rig("F", 3600000)
    port.expect(b"\x04", "80m")
    rig.rig("F", 3700000)
    port.expect_nothing("another frequency on 80m", timeout=0.6)
    p.key("3")
    port.expect(b"\x03", 'key "3"')
    rig.rig("F", 3750000)
    port.expect_nothing("the key's choice stands within the band", timeout=0.6)

    # Transmitting: a band change waits, lit and blinking, until the radio receives.
    rig.rig("T", 1)
    rig.rig("F", 7100000)
    port.expect_nothing("a band change while transmitting", timeout=1.5)
    expect_lit(p, 2, "the held band change")
    p.expect_held(2, "held while transmitting")
    p.key("1")
    port.expect_nothing('key "1" while transmitting', timeout=0.6)
    rig.rig("F", 7150000)
    rig.rig("T", 0)
    port.expect(b"\x01", "receiving again: the newest held selection, once")
    expect_lit(p, 1, "after the hold")
    no_box(p, "following the radio")

    p.menu("Radio")
    dialog = s.window_named(p.pid, "Radio")
    check(dialog in p.boxes(), "the Radio dialog is not among the program's windows")
    p.menu("Exit")
    p.wait_exit()
    sections = p.read_ini()
    check(ini_value(sections, "Radio", "Source") == "rigctld", "[Radio] not kept")
    check(ini_value(sections, "Band Antennas", "40m") == "2", "[Band Antennas] not kept")
    check(ini_value(sections, "Band Antennas", "70cm") == "0", "[Band Antennas] not written in full")
    check(ini_value(sections, "Control", "Port") is None, "[Control] written although the file had none")


@scenario
def radio_rigctld_killed_and_restarted(s):
    port = s.virtual_port()
    rig = s.rigctld()
    # The dummy comes back on 2m after a restart: that is the band followed here.
    p = s.program(ini=radio_ini(port.near, {"Source": "rigctld", "RigctldPort": rig.port, "Poll": 100},
                                {"2m": 1, "20m": 2}))
    port.expect(b"\x01", "start on 2m: its antenna alone, not Default Antenna 3 first")
    p.main_window()
    p.key("4")
    port.expect(b"\x04", 'key "4"')

    rig.kill()
    port.expect_nothing("rigctld gone", timeout=2.5)
    no_box(p, "rigctld gone")
    check(p.alive(), "the program ended with rigctld")
    check(not [line for line in program_sockets(s, p.pid) if f":{rig.port} " in line and "ESTAB" in line],
          "still connected to the killed rigctld")
    expect_lit(p, 4, "with rigctld gone")

    rig.start()  # same port, the dummy back on 2m
    wait_until(lambda: [line for line in program_sockets(s, p.pid) if f"127.0.0.1:{rig.port}" in line
                        and "ESTAB" in line], 12, "the program to reconnect to rigctld")
    port.expect_nothing("the same band after the reconnect", timeout=1.0)
    expect_lit(p, 4, "after the reconnect")
    rig.rig("F", 14074000)
    port.expect(b"\x02", "20m after the reconnect")
    no_box(p, "after the reconnect")
    err = p.stderr()
    check("tolvane.radio" in err and "trying again" in err, f"the loss was not logged: {err[-400:]!r}")


HELD = "selected, held while the radio transmits"


def rigctld_ini(port, rig, bands, default_antenna, control=None):
    return radio_ini(port, {"Source": "rigctld", "RigctldPort": rig.port, "Poll": 100, "HoldInTx": 1}, bands,
                     control=control, default_antenna=default_antenna)


@scenario
def radio_start_while_transmitting(s):
    port = s.virtual_port()
    rig = s.rigctld()
    # The radio transmits before the program starts: on a mapped band, then on one without an
    # antenna, where the default antenna is the one held.
    for freq, band, held in ((14074000, "20m", 2), (21074000, "15m", 1)):
        rig.rig("F", freq)
        rig.rig("T", 1)
        p = s.program(ini=rigctld_ini(port.near, rig, {"20m": 2}, default_antenna=1))
        p.main_window()
        # Well past the start's wait for the first reading (2 s from the source's start).
        port.expect_nothing(f"starting while transmitting on {band}", timeout=3.0)
        expect_lit(p, held, f"starting while transmitting on {band}")
        p.expect_held(held, f"held from the start on {band}")
        check(p.description(held) == HELD, f"{band}: antenna {held} says {p.description(held)!r}")
        rig.rig("T", 0)
        port.expect(bytes([held]), f"receiving on {band}: antenna {held}, once")
        port.expect_nothing(f"after antenna {held} on {band}", timeout=1.0)
        p.wait_description(held, lambda d: d == "selected", f"antenna {held} to be sent")
        p.expect_steady(held, f"antenna {held} delivered on {band}")
        no_box(p, f"starting while transmitting on {band}")
        p.menu("Exit")
        p.wait_exit()


@scenario
def radio_start_in_receive(s):
    port = s.virtual_port()
    rig = s.rigctld()
    rig.rig("F", 14074000)
    rig.rig("T", 0)
    p = s.program(ini=rigctld_ini(port.near, rig, {"20m": 2}, default_antenna=1))
    # One relay change: the band's antenna, not Default Antenna 1 before it.
    port.expect(b"\x02", "the first reading, in receive on 20m")
    p.main_window()
    port.expect_nothing("after 20m's antenna", timeout=1.0)
    expect_lit(p, 2, "started in receive on 20m")
    p.expect_steady(2, "started in receive on 20m")
    check(p.description(2) == "selected", f"antenna 2 says {p.description(2)!r}")
    p.menu("Exit")
    p.wait_exit()

    # No rigctld to ask: the wait ends at the latest 2 s after the source starts, and the
    # default antenna goes out, once, with the transmit state unknown.
    silent = free_port()
    p = s.program(ini=radio_ini(port.near, {"Source": "rigctld", "RigctldPort": silent, "Poll": 100,
                                            "HoldInTx": 1}, {"20m": 2}, default_antenna=1))
    p.main_window()
    got = port.read(1, timeout=4.0)
    waited = time.monotonic() - p.t_exec
    check(got == b"\x01", f"Default Antenna 1 within 4 s of the window without rigctld: got {got!r}")
    print(f"    Default Antenna 1 went out {waited * 1000:.0f} ms after the program was started")
    port.expect_nothing("after the default antenna without rigctld", timeout=1.0)
    expect_lit(p, 1, "without rigctld")
    check(p.description(1) == "selected, transmit state unknown", f"antenna 1 says {p.description(1)!r}")
    p.menu("Exit")
    p.wait_exit()


@scenario
def radio_adapter_back_while_transmitting(s):
    port = s.virtual_port()
    rig = s.rigctld()
    control = free_port()
    rig.rig("F", 14074000)
    p = s.program(ini=rigctld_ini(port.near, rig, {"20m": 2}, default_antenna=3, control=control))
    port.expect(b"\x02", "start on 20m")
    p.main_window()
    p.expect_steady(2, "20m's antenna delivered")
    rig.rig("T", 1)
    c = ControlClient(control)
    wait_until(lambda: "Transmitting: 1\n" in c.command("\\get_status"), 3, "the program to see the radio transmit")

    port.pull_out()
    wait_until(lambda: f"{port.near} is gone" in p.stderr(), 5, "the program to notice the adapter gone")
    port.start()  # plugged in again, under the same name, while the radio transmits
    # The adapter that came back may not have the antenna: it waits for the radio to receive.
    port.expect_nothing("the port back while transmitting", timeout=2.5)
    p.wait_description(2, lambda d: d == HELD, "antenna 2 to be held for the returned port")
    p.expect_held(2, "held for the returned port")
    rig.rig("T", 0)
    port.expect(b"\x02", "receiving: the lit antenna on the returned port, once")
    port.expect_nothing("after the lit antenna", timeout=1.0)
    p.wait_description(2, lambda d: d == "selected", "antenna 2 to be sent")
    p.expect_steady(2, "the lit antenna delivered to the returned port")
    no_box(p, "the adapter back while transmitting")
    c.close()
    p.menu("Exit")
    p.wait_exit()


@scenario
def count_hides_antennas(s):
    port = s.virtual_port()
    rig = s.rigctld()
    rig.rig("F", 14074000)
    ini = rigctld_ini(port.near, rig, {"20m": 7, "40m": 5}, default_antenna=7)
    p = s.program(ini=ini.replace("[Antenna Setup]\n", "[Antenna Setup]\nAntenna number=6\n"))
    w = p.main_window()
    wait_until(lambda: s.geometry(w)[2] == window_width(6), 5, "the stored antenna count to widen the window")

    def hidden_keys(lit, what):
        for n in (7, 8):
            p.key(str(n))
            port.expect_nothing(f'key "{n}" with six shown, {what}', timeout=0.6)
            check(p.lit_indicators(6) == lit, f'key "{n}", {what}: lit {p.lit_indicators(6)}')
            check(p.description(n) == "not selected", f'key "{n}", {what}: antenna {n} says {p.description(n)!r}')

    # Default Antenna 7 and 20m's antenna 7 lie beyond the six shown: nothing is selected.
    port.expect_nothing("start with Default Antenna 7 on 20m (antenna 7), six shown", timeout=3.0)
    check(p.lit_indicators(6) == [], f"lit at start: {p.lit_indicators(6)}")
    hidden_keys([], "nothing selected")
    p.key("3")
    port.expect(b"\x03", 'key "3"')
    expect_lit(p, 3, 'key "3"')
    hidden_keys([3], "antenna 3 selected")
    check(p.description(3) == "selected", f"antenna 3 after keys 7 and 8 says {p.description(3)!r}")
    p.key("6")
    port.expect(b"\x06", 'key "6", the last one shown')
    rig.rig("F", 7050000)
    port.expect(b"\x05", "40m")
    rig.rig("F", 14074000)
    port.expect_nothing("20m, whose antenna 7 is not shown", timeout=1.0)
    check(p.lit_indicators(6) == [5], f"after 20m: lit {p.lit_indicators(6)}")
    p.expect_steady(5, "40m's antenna kept on 20m")
    p.menu("Exit")
    p.wait_exit()
    sections = p.read_ini()
    for section, key, want in (("Antenna Setup", "Antenna number", "6"), ("Antenna Setup", "Default Antenna", "7"),
                               ("Band Antennas", "20m", "7"), ("Band Antennas", "40m", "5")):
        got = ini_value(sections, section, key)
        check(got == want, f"{section}/{key} saved as {got!r}, expected {want!r} as read")


@scenario
def radio_without_network_module(s):
    """A copy without its network module: the radio is not followed and the control port does
    not listen, and the switch works as without them."""
    port = s.virtual_port()
    rig = s.rigctld()
    control = free_port()
    p = s.program(ini=radio_ini(port.near, {"Source": "rigctld", "RigctldPort": rig.port, "Poll": 100},
                                {"20m": 1}, control=control), network_module=False)
    port.expect(b"\x03", "no reading: Default Antenna 3 after the start's wait", timeout=AFTER_START_WAIT)
    p.main_window()
    check(program_sockets(s, p.pid) == [], f"sockets without the module: {program_sockets(s, p.pid)}")
    rig.rig("F", 14074000)
    port.expect_nothing("the radio on 20m, not followed", timeout=1.0)
    p.key("2")
    port.expect(b"\x02", 'key "2"')
    expect_lit(p, 2, 'key "2"')
    no_box(p, "no network module")
    p.menu("Exit")
    p.wait_exit()
    with open(p.stderr_path) as f:
        log = f.read()
    check("no network module at" in log and os.path.join(p.dir, "tolvane-network.so") in log,
          f"the log does not say where the module was looked for: {log!r}")
    sections = p.read_ini()
    check(ini_value(sections, "Radio", "Source") == "rigctld" and ini_value(sections, "Control", "Port") == str(control),
          "the radio settings were not kept")


@scenario
def radio_exit_while_transmitting_keeps_lpt(s):
    """A parallel port with STROBE is reset at the exit, but not while the radio transmits:
    data 0 would take the antenna away under power."""
    rig = s.rigctld()
    ini = ("[Port Setup]\nPort=LPT2\nCode=0\nStrobe=1\n[Antenna Setup]\nDefault Antenna=3\n"
           f"[Radio]\nSource=rigctld\nRigctldPort={rig.port}\nPoll=100\n")
    for transmitting in (False, True):
        rig.rig("T", 0)
        p = s.program(ini=ini, lpt={1: 0x278})
        p.main_window()
        # The dummy starts on 2m, which has no antenna: the first reading lets the default out.
        wait_until(lambda: "parport1 data 4" in p.lpt_writes(), AFTER_START_WAIT, "Default Antenna 3")
        rig.rig("T", 1 if transmitting else 0)
        time.sleep(0.6)  # a few polls
        p.menu("Exit")
        p.wait_exit()
        writes = [x for x in p.lpt_writes() if x not in ("parport1 claim", "parport1 release")]
        reset = ["parport1 data 0", "parport1 control 0"]
        if transmitting:
            check(writes[-2:] == ["parport1 data 4", "parport1 control 1"],
                  f"exit while transmitting: writes {writes}, the outputs should stay as they were")
        else:
            check(writes[-4:] == ["parport1 data 4", "parport1 control 1"] + reset,
                  f"exit while receiving: writes {writes}, expected the reset at the end")


def radio_info(radio_nr, freq_10hz, transmitting=False):
    return (f'<?xml version="1.0" encoding="utf-8"?>\n<RadioInfo>\n\t<app>Logger</app>\n'
            f"\t<StationName>SHACK</StationName>\n\t<RadioNr>{radio_nr}</RadioNr>\n\t<Freq>{freq_10hz}</Freq>\n"
            f"\t<TXFreq>{freq_10hz}</TXFreq>\n\t<Mode>CW</Mode>\n"
            f"\t<IsTransmitting>{'True' if transmitting else 'False'}</IsTransmitting>\n"
            f"\t<Antenna>8</Antenna>\n\t<IsConnected>True</IsConnected>\n</RadioInfo>\n").encode()


@scenario
def radio_udp_follows_its_radio_only(s):
    port = s.virtual_port()
    udp = free_port(socket.SOCK_DGRAM)
    p = s.program(ini=radio_ini(port.near, {"Source": "UDP", "UdpPort": udp, "Radio": 1}, {"80m": 4, "20m": 2}))
    port.expect(b"\x03", "no reading: Default Antenna 3 after the start's wait", timeout=AFTER_START_WAIT)
    p.main_window()
    listening = [line for line in program_sockets(s, p.pid) if line.startswith("udp")]
    check(len(listening) == 1 and f"127.0.0.1:{udp} " in listening[0], f"UDP sockets: {listening}")

    s.send_datagram(udp, radio_info(2, 352211))
    port.expect_nothing("RadioInfo of radio 2", timeout=1.0)
    s.send_datagram(udp, radio_info(1, 352211))
    port.expect(b"\x04", "RadioInfo of radio 1 on 80m")
    s.send_datagram(udp, radio_info(2, 1407400))
    port.expect_nothing("radio 2 on 20m", timeout=1.0)
    s.send_datagram(udp, radio_info(1, 2107400))
    port.expect_nothing("radio 1 on 15m, which has no antenna", timeout=1.0)
    s.send_datagram(udp, b"<RadioInfo><RadioNr>1</RadioNr>")
    s.send_datagram(udp, radio_info(1, 1407400, transmitting=True))
    port.expect_nothing("radio 1 on 20m while transmitting", timeout=1.0)
    s.send_datagram(udp, radio_info(1, 1407400))
    port.expect(b"\x02", "radio 1 receiving on 20m")
    no_box(p, "RadioInfo")


def byte_after(port, action, what, timeout=3.0):
    """The byte that reaches the switch after action(), and how long it took (s)."""
    t = time.monotonic()
    action()
    got = port.read(1, timeout)
    took = time.monotonic() - t
    check(got != b"", f"{what}: nothing at {port.far} within {timeout} s")
    return got, took


@scenario
def radio_flrig_follows_its_vfo(s):
    # flrig's port is fixed: flrig and the program each in one network namespace of their own.
    ns = s.net_namespace()
    flrig = s.flrig(ns)
    check(flrig.call("rig.get_vfo") == "14070000", "flrig --test does not start on 14.070 MHz")
    port = s.virtual_port()
    # The file has no FlrigPort: the default, and the file gets none.
    p = s.program(ini=radio_ini(port.near, {"Source": "flrig", "Poll": 100}, {"20m": 1, "40m": 2, "80m": 4}),
                  wrap=ns.wrap)
    port.expect(b"\x01", "start on flrig's 20m: its antenna alone, not Default Antenna 3 first")
    p.main_window()
    connected = [line for line in ns.sockets(p.pid) if "ESTAB" in line]
    check(len(connected) == 1 and f"127.0.0.1:{flrig.PORT} " in connected[0] + " ",
          f"the program's connections in its namespace: {connected}")

    took = []
    for hz, band, byte in ((7074000, "40m", b"\x02"), (3573000, "80m", b"\x04"), (14074000, "20m", b"\x01")):
        got, t = byte_after(port, lambda: flrig.call("rig.set_vfoA", float(hz)), f"rig.set_vfoA on {band}")
        check(got == byte, f"{band}: expected {byte!r}, got {got!r}")
        took.append(t)
        port.expect_nothing(f"after {band}'s antenna", timeout=0.3)
    print("    rig.set_vfoA to the switch's byte: " + ", ".join(f"{t * 1000:.0f} ms" for t in took))
    flrig.call("rig.set_vfoA", 21074000.0)
    port.expect_nothing("15m has no antenna", timeout=1.0)
    flrig.call("rig.set_vfoA", 3600000.0)
    port.expect(b"\x04", "80m again")
    expect_lit(p, 4, "80m")
    # flrig --test has no PTT line: rig.set_ptt(1) reads back 1 for half a second or so, then 0
    # again. The hold is tested against a fake flrig in the unit tests.

    p.menu("Radio")
    dialog = s.window_named(p.pid, "Radio")
    where = f"flrig 127.0.0.1:{flrig.PORT}: "
    status = wait_until(lambda: [c["name"] for c in p.controls(dialog, "Radio") if c["name"].startswith(where)],
                        5, "the Radio dialog's status line", interval=0.2)
    check(status == [where + "3.600 MHz, 80m, receiving"], f"the status line says {status}")

    # flrig crashes: nothing is sent, no box, the loss is logged; back, it is followed again.
    flrig.kill()
    port.expect_nothing("flrig gone", timeout=2.0)
    check(p.alive(), "the program ended with flrig")
    wait_until(lambda: [c["name"] for c in p.controls(dialog, "Radio")
                        if c["name"].startswith(where + "offline (") and ", next try in " in c["name"]],
               5, "the status line to say offline", interval=0.2)
    s.xdotool("windowactivate", "--sync", dialog)
    s.xdotool("key", "Escape")
    wait_until(lambda: dialog not in p.boxes(), 5, "the Radio dialog to close")
    no_box(p, "flrig gone")
    flrig.start()
    # Restarted, it is on 14.070 MHz again, and 20m's antenna follows at the next try.
    check(flrig.call("rig.get_vfo") == "14070000", "flrig restarted elsewhere than 14.070 MHz")
    port.expect(b"\x01", "the restarted flrig's 20m", timeout=10)
    check([line for line in ns.sockets(p.pid) if "ESTAB" in line], "no connection to the restarted flrig")
    got, t = byte_after(port, lambda: flrig.call("rig.set_vfoA", 7074000.0), "40m after flrig's restart")
    check(got == b"\x02", f"40m after the restart: got {got!r}")
    no_box(p, "after flrig's restart")
    err = p.stderr()
    check(f"tolvane.radio: flrig 127.0.0.1:{flrig.PORT}:" in err and "trying again" in err,
          f"the loss was not logged: {err[-400:]!r}")
    p.menu("Exit")
    p.wait_exit()
    sections = p.read_ini()
    check(ini_value(sections, "Radio", "Source") == "flrig", "[Radio] Source not kept")
    check(ini_value(sections, "Radio", "FlrigPort") is None, "FlrigPort written although the file had none")


# WSJT-X sends a Status within 1 to 3 s of a change at its radio; its start takes a few more.
WSJTX_START_S = 20
WSJTX_CHANGE_S = 8


def control_status(control):
    """The control port's \\get_status as a dict."""
    c = ControlClient(control)
    try:
        reply = c.command("\\get_status")
    finally:
        c.close()
    return dict(line.split(": ", 1) for line in reply.splitlines() if ": " in line)


@scenario
def radio_wsjtx_follows_rigctld(s):
    port = s.virtual_port()
    rig = s.rigctld()
    udp = free_port(socket.SOCK_DGRAM)
    control = free_port()
    wsjtx = s.wsjtx(rig, "127.0.0.1", udp)
    p = s.program(ini=radio_ini(port.near, {"Source": "wsjtx", "WsjtxPort": udp, "WsjtxId": wsjtx.id},
                                {"2m": 4, "40m": 2, "20m": 1}, control=control, default_antenna=3))
    port.expect(b"\x03", "no WSJT-X yet: Default Antenna 3 after the start's wait", timeout=AFTER_START_WAIT)
    p.main_window()
    listening = [line for line in program_sockets(s, p.pid) if line.startswith("udp")]
    check(len(listening) == 1 and f"127.0.0.1:{udp} " in listening[0], f"UDP sockets: {listening}")
    # Another instance on the port is not the one followed.
    s.send_datagram(udp, wsjtx_status("WSJT-X", 7074000))
    port.expect_nothing("a Status of another instance", timeout=1.0)
    check(control_status(control)["Radio"] == "offline", "online before WSJT-X runs")

    # WSJT-X opens the dummy, which starts on 2m.
    wsjtx.start()
    port.expect(b"\x04", "WSJT-X's first Status: the dummy on 2m", timeout=WSJTX_START_S)
    # WSJT-X's windows may cover the program's now: its state is read from the control port.
    check(control_status(control)["Antenna"] == "4", "2m through WSJT-X: antenna 4 not lit")
    rig.rig("F", 7050000)
    port.expect(b"\x02", "rigctld set to 40m, through WSJT-X", timeout=WSJTX_CHANGE_S)
    rig.rig("F", 14074000)
    port.expect(b"\x01", "rigctld set to 20m, through WSJT-X", timeout=WSJTX_CHANGE_S)
    rig.rig("F", 14076000)
    port.expect_nothing("another frequency on 20m", timeout=4.0)
    status = control_status(control)
    check((status["Band"], status["Transmitting"], status["Radio"]) == ("20m", "0", "online"),
          f"the control port's status: {status}")

    # Its Close (sent here in its name: under the whole suite its window could not always be
    # found to close it) is offline at once, the antenna stays.
    s.send_datagram(udp, wsjtx_close(wsjtx.id))
    wait_until(lambda: control_status(control)["Radio"] == "offline", 3, "the source to go offline on WSJT-X's Close")
    status = control_status(control)
    check((status["Antenna"], status["Transmitting"]) == ("1", "?"), f"after WSJT-X's Close: {status}")
    port.expect_nothing("WSJT-X gone", timeout=1.0)
    no_box(p, "following WSJT-X")
    p.menu("Exit")
    p.wait_exit()
    sections = p.read_ini()
    radio = dict(next(keys for name, keys in sections if name == "Radio"))
    check((radio["Source"], radio["WsjtxPort"], radio["WsjtxId"]) == ("wsjtx", str(udp), wsjtx.id),
          f"[Radio] not kept: {radio}")


@scenario
def radio_wsjtx_multicast_shared(s):
    # The all-hosts group, which every interface is in already: joining it sends no membership
    # report, and WSJT-X sends on the loopback interface alone, so nothing leaves the machine.
    # The port keeps runs apart.
    group = "224.0.0.1"
    if not loopback_multicast(group):
        # The loopback interface may lack the multicast flag; root (which these tests run as) sets it.
        s.run(["ip", "link", "set", "lo", "multicast", "on"])
        check(loopback_multicast(group), f"multicast to {group} on the loopback interface does not come back")
    port = s.virtual_port()
    rig = s.rigctld()
    udp = free_port(socket.SOCK_DGRAM)
    wsjtx = s.wsjtx(rig, group, udp)
    p = s.program(ini=radio_ini(port.near, {"Source": "wsjtx", "Listen": group, "WsjtxPort": udp},
                                {"2m": 4, "40m": 2, "20m": 1}, default_antenna=3))
    port.expect(b"\x03", "no WSJT-X yet: Default Antenna 3 after the start's wait", timeout=AFTER_START_WAIT)
    p.main_window()
    listening = [line for line in program_sockets(s, p.pid) if line.startswith("udp")]
    check(len(listening) == 1 and f"0.0.0.0:{udp} " in listening[0], f"UDP sockets: {listening}")
    # Another program binds the same port after the program: only a socket shared from both
    # sides lets it.
    other = GroupListener(group, udp)
    try:
        wsjtx.start()
        port.expect(b"\x04", "WSJT-X's first Status on the group: 2m", timeout=WSJTX_START_S)
        rig.rig("F", 7050000)
        port.expect(b"\x02", "rigctld set to 40m, through WSJT-X on the group", timeout=WSJTX_CHANGE_S)
        other.wait_status(lambda i, hz: i == wsjtx.id and hz == 7050000, 3, "WSJT-X's Status on 40m")
        rig.rig("F", 14074000)
        port.expect(b"\x01", "rigctld set to 20m, through WSJT-X on the group", timeout=WSJTX_CHANGE_S)
        other.wait_status(lambda i, hz: i == wsjtx.id and hz == 14074000, 3, "WSJT-X's Status on 20m")
    finally:
        other.close()
    no_box(p, "following WSJT-X on a multicast group")
    p.menu("Exit")
    p.wait_exit()


@scenario
def radio_control_port_two_clients(s):
    port = s.virtual_port()
    control = free_port()
    p = s.program(ini=serial_ini(port.near, 3) + f"[Control]\nPort={control}\n")
    port.expect(b"\x03", "start with Default Antenna 3")
    p.main_window()
    listening = program_sockets(s, p.pid)
    check(len(listening) == 1 and f"127.0.0.1:{control} " in listening[0] and "LISTEN" in listening[0],
          f"the program's sockets: {listening}")
    check("tolvane-network.so" in loaded_libraries(p.pid), "the control port without the network module")

    a = ControlClient(control)
    b = ControlClient(control)
    check(a.command("a") == "3\nRPRT 0\n", "a: the lit antenna")
    check(b.command("A 2") == "RPRT 0\n", "b: select 2")
    port.expect(b"\x02", "selected through the control port")
    expect_lit(p, 2, "selected through the control port")
    status = a.command("\\get_status")
    check(status == "Antenna: 2\nName: \nDelivered: 1\nBand: -\nTransmitting: ?\nRadio: none\nRPRT 0\n",
          f"a: status {status!r}")
    check(a.command("\\watch 1") == "RPRT 0\n", "a: watch")
    check(b.command("\\set_antenna 4") == "RPRT 0\n", "b: select 4")
    port.expect(b"\x04", "the second selection")
    check(a.read_until(b"\n") == b"Event: Antenna 4 Delivered 1\n", "a: the event of b's selection")
    p.key("1")
    port.expect(b"\x01", 'key "1"')
    check(a.read_until(b"\n") == b"Event: Antenna 1 Delivered 1\n", 'a: the event of key "1"')
    check(b.command("A 9") == "RPRT -1\n", "b: antenna 9")
    check(b.command("foo") == "RPRT -4\n", "b: an unknown command")
    port.expect_nothing("commands that select nothing", timeout=0.5)
    check(b.command("q") == "RPRT 0\n" and b.closed(), "b: q closes")
    check(a.command("a") == "1\nRPRT 0\n", "a: still served")

    others = [ControlClient(control) for _ in range(7)]
    for c in others:
        check(c.command("a") == "1\nRPRT 0\n", "one of eight clients")
    ninth = ControlClient(control)
    check(ninth.closed() and ninth.buf == b"", "the ninth client was not closed at once")
    for c in others + [a, ninth]:
        c.close()
    no_box(p, "control port")
    p.menu("Exit")
    p.wait_exit()


@scenario
def radio_otrsp_logger_port(s):
    """A contest logger's OTRSP port through a socat pair: its AUX selects on the switch,
    ?NAME and ?AUX are answered, and the port goes and comes back."""
    port = s.virtual_port()
    logger = s.virtual_port()  # near: the program's end; far: the logger's
    p = s.program(ini=serial_ini(port.near, 2) + f"[OTRSP]\nPort={logger.near}\n")
    port.expect(b"\x02", "start with Default Antenna 2")
    p.main_window()
    logger.send(b"AUX13\r")
    port.expect(b"\x03", "AUX13 from the logger")
    expect_lit(p, 3, "AUX13 from the logger")
    logger.send(b"?NAME\r")
    logger.expect(b"TOLVANE\r", "?NAME")
    logger.send(b"?AUX1\r?AUX2\r")
    logger.expect(b"AUX13\rAUX20\r", "?AUX1 and ?AUX2")
    logger.send(b"AU")
    time.sleep(0.3)
    logger.send(b"X104\r")
    port.expect(b"\x04", "AUX104 in two pieces")
    logger.send(b"AUX25\rTX2\rRX2S\rAUX17\rAUX1\r")
    port.expect_nothing("radio 2's AUX, routing, an antenna past the four shown, no value", timeout=0.8)
    p.key("1")
    port.expect(b"\x01", 'key "1"')
    logger.send(b"AUX14\r")
    port.expect(b"\x04", "AUX14 after a key")
    no_box(p, "OTRSP")

    # The logger's pair ends and comes back under the same names.
    logger.pull_out()
    time.sleep(1.0)
    check(p.alive(), "the program ended with the logger's port")
    no_box(p, "the logger's port gone")
    logger.start()
    logger.send(b"?AUX1\r")
    logger.expect(b"AUX14\r", "?AUX1 once the port is back: the value kept", timeout=5.0)
    logger.send(b"AUX12\r")
    port.expect(b"\x02", "AUX12 once the port is back")
    expect_lit(p, 2, "AUX12 once the port is back")

    p.menu("Exit")
    p.wait_exit()
    sections = p.read_ini()
    check(ini_value(sections, "OTRSP", "Port") == logger.near, "[OTRSP] Port not kept")
    check(ini_value(sections, "OTRSP", "Radio") == "1", "[OTRSP] not written in full")
    for name in ("Radio", "Band Antennas", "Control"):
        check(not any(n == name for n, _ in sections), f"[{name}] written although the file had none")


# Stored positions and where the window must come up on the 1024 x 768 screen (four
# indicators: 138 x 77): wholly on the screen by the least move, or centred when off it.
OFF_SCREEN = [
    ("far right", 100, 5000, None),
    ("far below", 5000, 100, None),
    ("negative", -500, -900, None),
    ("partly off the right edge", 100, 1000, (SCREEN_W - window_width(4), 100)),
    ("partly below", 740, 200, (200, SCREEN_H - 77)),
    ("partly above and left", -30, -60, (0, 0)),
    ("Top at the 32-bit maximum", 2147483647, 100, None),
    ("both at the 32-bit extremes", 2147483647, -2147483648, None),
    ("both at the 32-bit minimum", -2147483648, -2147483648, None),
]


@scenario
def off_screen_positions(s):
    centred = ((SCREEN_W - window_width(4)) // 2, (SCREEN_H - 77) // 2)
    for name, top, left, expected in OFF_SCREEN:
        p = s.program(ini=f"[Program]\nTop={top}\nLeft={left}\n")
        w = p.main_window()
        want = expected or centred
        x, y, width, height = wait_until(lambda: (g := s.geometry(w))[:2] == want and g, 5,
                                         f"{name}: the window at {want}, it is at {s.geometry(w)[:2]}")
        check(0 <= x and x + width <= SCREEN_W and 0 <= y and y + height <= SCREEN_H,
              f"{name}: the window {x},{y} {width}x{height} is not wholly on the screen")
        p.menu("Exit")
        p.wait_exit()
        sections = p.read_ini()
        check((ini_value(sections, "Program", "Left"), ini_value(sections, "Program", "Top")) == tuple(map(str, want)),
              f"{name}: saved Left/Top {ini_value(sections, 'Program', 'Left')}/{ini_value(sections, 'Program', 'Top')}")


@scenario
def menu_from_the_keyboard(s):
    p = s.program()
    w = p.main_window()
    x, y, _, height = s.geometry(w)
    for key in ("shift+F10", "Menu"):
        before = set(s.visible_windows(p.pid))
        p.key(key)
        menus = wait_until(lambda: list(set(s.visible_windows(p.pid)) - before), 3, f"{key} to open the menu")
        check(len(menus) == 1, f"{key} opened {len(menus)} windows")
        mx, my, _, _ = s.geometry(menus[0])
        check((mx, my) == (x, y + height), f"{key}: the menu at {mx},{my}, expected below the window at "
              f"{x},{y + height}")
        s.xdotool("key", "Escape")
        wait_until(lambda: menus[0] not in s.visible_windows(p.pid), 3, "Escape to close the menu")
        time.sleep(0.3)
    # The whole way to Exit without the mouse.
    p.key("2")
    expect_lit(p, 2, 'key "2" after the menu')
    p.key("shift+F10")
    wait_until(lambda: p.boxes(), 3, "the menu")
    s.xdotool("key", *["Down"] * (MENU_ITEMS.index("Exit") + 1), "Return")
    p.wait_exit()
    check(ini_value(p.read_ini(), "Antenna Setup", "Default Antenna") == "1", "the settings were not saved")

@scenario
def radio_off_no_sockets_file_unchanged(s):
    port = s.virtual_port()
    first = s.program(ini=serial_ini(port.near, 2))
    port.expect(b"\x02", "the first run's start")
    first.main_window()
    first.menu("Exit")
    first.wait_exit()
    with open(first.ini, "rb") as f:
        before = f.read()

    p = s.program(ini=before.decode())
    port.expect(b"\x02", "the second run's start")
    p.main_window()
    time.sleep(1.0)
    sockets = program_sockets(s, p.pid)
    check(sockets == [], f"without radio settings the program has sockets: {sockets}")
    network = sorted(n for n in loaded_libraries(p.pid) if "network" in n.lower())
    check(network == [], f"without radio settings the program loaded {network}")
    p.key("3")
    port.expect(b"\x03", 'key "3"')
    p.key("2")
    port.expect(b"\x02", 'key "2"')
    p.menu("Exit")
    p.wait_exit()
    with open(p.ini, "rb") as f:
        after = f.read()
    check(after == before, f"the settings file changed:\n{before!r}\n{after!r}")
    check(b"[Radio]" not in after and b"[Band Antennas]" not in after and b"[Control]" not in after,
          "radio sections written")


# --- the dialogs: keys, and a small screen at scale 2 ------------------------------------

def closed(s, p, window, what, timeout=3):
    wait_until(lambda: window not in s.visible_windows(p.pid), timeout, what)


def still_open(s, p, window, what):
    time.sleep(0.5)
    check(window in s.visible_windows(p.pid), what)


@scenario
def dialog_keys(s):
    p = s.program(ini="[Antenna Setup]\nAntenna 1=Dipole\nAntenna 2=Beam\n[Port Setup]\nPort=brak\n")
    p.main_window()
    # Port setup has only OK: either key closes it.
    for key in ("Escape", "Return", "KP_Enter"):
        p.menu("Port setup")
        dialog = s.window_named(p.pid, "Port Setup")
        s.xdotool("windowactivate", "--sync", dialog)
        s.xdotool("key", key)
        closed(s, p, dialog, f"{key} to close Port setup")

    def antenna_setup():
        p.menu("Antenna setup")
        ant = s.window_named(p.pid, "Antenna setup")
        s.xdotool("windowactivate", "--sync", ant)
        return ant

    # Antenna 1's name typed over (the grid starts on it), then Escape: the edit is taken back
    # and the dialog stays; a second Escape is Cancel.
    ant = antenna_setup()
    s.xdotool("type", "--delay", 30, "Yagi")
    s.xdotool("key", "Escape")
    still_open(s, p, ant, "Escape while a name was being edited closed Antenna setup")
    s.xdotool("key", "Escape")
    closed(s, p, ant, "the second Escape to close Antenna setup")
    # Antenna 2's: Return ends the edit only, and in the grid presses no button.
    ant = antenna_setup()
    s.xdotool("key", "Down")
    s.xdotool("type", "--delay", 30, "Loop")
    s.xdotool("key", "Return")
    still_open(s, p, ant, "Return in a cell closed Antenna setup")
    s.xdotool("key", "Return")
    still_open(s, p, ant, "Return in the grid closed Antenna setup")
    s.xdotool("key", "Escape")
    closed(s, p, ant, "Escape to close Antenna setup")
    p.menu("Exit")
    p.wait_exit()
    # What the exit saved is the names as edited: the first edit taken back, the second kept
    # by Cancel as typed names always are.
    sections = p.read_ini()
    got = (ini_value(sections, "Antenna Setup", "Antenna 1"), ini_value(sections, "Antenna Setup", "Antenna 2"))
    check(got == ("Dipole", "Loop"), f"antennas 1 and 2 saved as {got}, expected ('Dipole', 'Loop')")


def dialogs_within_the_screen(s, shots, cut):
    """Every dialog and the About box of a program at scale 2 lie wholly on the screen, where
    they open today or only as far from there as the screen needs; those in cut, taller than the
    screen, are as tall as the screen (their contents scroll). Pictures of the screen with each
    one open go to shots."""
    sw, sh = s.screen_w, s.screen_h
    out = shots or os.path.join(s.tmp, "shots")
    os.makedirs(out, exist_ok=True)
    p = s.program(ini="[Antenna Setup]\nAntenna 1=Dipole\nAntenna 2=Beam\n[Port Setup]\nPort=brak\n", scale=2)
    p.main_window()
    seen = {}

    def on_screen(window, what):
        last = []

        def inside():
            g = s.frame_geometry(window)
            last[:] = [g]
            return g and g[0] >= 0 and g[1] >= 0 and g[0] + g[2] <= sw and g[1] + g[3] <= sh and g
        try:
            g = wait_until(inside, 5, what)
        except Failure:
            raise Failure(f"{what}: the window with its frame is at {last[0]} on a {sw}x{sh} screen")
        time.sleep(0.5)
        check(s.frame_geometry(window) == g, f"{what}: it moved on to {s.frame_geometry(window)} from {g}")
        return g

    for item, title, name in (("Port setup", "Port Setup", "port-setup"), ("Antenna setup", "Antenna setup",
                              "antenna-setup"), ("Radio", "Radio", "radio"), ("About", "About...", "about")):
        p.menu(item)
        window = s.window_named(p.pid, title)
        seen[name] = on_screen(window, f"{item} at scale 2")
        s.screen_shot(os.path.join(out, f"scale2-{sw}x{sh}-{name}.png"))
        if name == "radio":
            # A click on the scroll bar's trough, below its handle, pages down towards OK.
            _, _, w, h = s.geometry(window)
            before = s.screenshot(window).pixels
            s.xdotool("mousemove", "--window", window, w - 8, h - 60)
            for _ in range(3):
                s.xdotool("click", 1)
                time.sleep(0.2)
            check(s.screenshot(window).pixels != before, "the Radio dialog did not scroll")
            s.screen_shot(os.path.join(out, f"scale2-{sw}x{sh}-radio-scrolled-down.png"))
        s.run(["wmctrl", "-i", "-c", str(window)])  # the close box
        closed(s, p, window, f"{item} to close")

    # Pixels here are twice the program's; its frame's are whole pixels of these, so a program's
    # pixel may be one or two of ours off.
    x, y, w, h = seen["port-setup"]
    check(abs(x + w / 2 - sw / 2) <= 16 and abs(y + h / 2 - sh / 2) <= 16, f"Port setup not in the middle: {seen}")
    # Antenna setup opens at 673,150 (1346,300 here): past the right edge, and below the bottom
    # one when the screen is 400 high; moved back only to them.
    x, y, w, h = seen["antenna-setup"]
    check(x + w >= sw - 3 and (y == 300 if 300 + h <= sh else y + h >= sh - 3),
          f"Antenna setup not at the screen's edge: {seen}")
    # The Radio dialog (569 high at scale 1) is taller than the screen (400 or 512 high); the
    # About box is on the smaller one. Cut to the screen's height.
    for name in cut:
        check(seen[name][3] >= sh - 3, f"{name} is not as tall as the screen: {seen}")
    p.menu("Exit")
    p.wait_exit()


@scenario
def dialogs_at_scale_1(s, shots=None):
    """On a screen with room for them the dialogs open where and as large as they always did;
    pictures of each go to shots."""
    out = shots or os.path.join(s.tmp, "shots")
    os.makedirs(out, exist_ok=True)
    p = s.program(ini="[Antenna Setup]\nAntenna 1=Dipole\nAntenna 2=Beam\n[Port Setup]\nPort=brak\n")
    p.main_window()
    seen = {}
    for item, title, name in (("Port setup", "Port Setup", "port-setup"), ("Antenna setup", "Antenna setup",
                              "antenna-setup"), ("Radio", "Radio", "radio"), ("About", "About...", "about")):
        p.menu(item)
        window = s.window_named(p.pid, title)
        wait_until(lambda: s.frame_geometry(window), 5, f"{item}'s frame")
        time.sleep(0.5)  # Antenna setup fits its outer size once the frame is known
        seen[name] = s.frame_geometry(window), s.geometry(window)[2:]
        x, y, w, h = seen[name][0]
        check(x >= 0 and y >= 0 and x + w <= SCREEN_W and y + h <= SCREEN_H, f"{item} is not on the screen: {seen}")
        s.xdotool("mousemove", "--window", window, 1, 1)
        time.sleep(0.2)
        s.screenshot(window, os.path.join(out, f"scale1-{name}.png"))
        if name == "about":
            p.wait_box(title).close()
        else:
            s.run(["wmctrl", "-i", "-c", str(window)])  # the close box
            closed(s, p, window, f"{item} to close")
    check(seen["port-setup"][1] == PORT_SETUP_SIZE, f"Port setup is {seen['port-setup']}")
    check(seen["antenna-setup"][0] == (673, 150, 312, 347), f"Antenna setup is at {seen['antenna-setup']}")
    p.menu("Exit")
    p.wait_exit()


@scenario(screen=(1280, 800))
def scale_2_on_1280x800(s, shots=None):
    dialogs_within_the_screen(s, shots, cut=("radio", "about"))


@scenario(screen=(1280, 1024))
def scale_2_on_1280x1024(s, shots=None):
    dialogs_within_the_screen(s, shots, cut=("radio",))


# --- pictures for the README ----------------------------------------------------------

@scenario
def screenshots(s, shots=None):
    out = shots or os.path.join(s.tmp, "shots")
    os.makedirs(out, exist_ok=True)
    s.virtual_port()  # an entry for the COM list
    names = "".join(f"Antenna {n}={name}\n" for n, name in
                    enumerate(["Beam 20m", "Dipole 40m", "Vertical 80m", "Loop 160m", "Yagi 10m"], 1))
    rig = s.rigctld()
    radio = (f"[Radio]\nSource=rigctld\nRigctldPort={rig.port}\n[Band Antennas]\n160m=4\n80m=3\n40m=2\n20m=1\n"
             "15m=1\n10m=5\n")
    p = s.program(ini=f"[Antenna Setup]\n{names}Antenna number=4\n[Port Setup]\nPort=brak\n{radio}")
    w = p.main_window()
    taken = {}

    def shot(name, window):
        path = os.path.join(out, name)
        img = s.screenshot(window, path)
        taken[name] = (img.width, img.height)

    shot("main-window.png", w)
    p.key("3")
    p.wait_lit(3)
    time.sleep(0.2)
    shot("main-window-antenna3.png", w)

    menu = p.open_menu()
    time.sleep(0.3)
    shot("popup-menu.png", menu)
    s.xdotool("key", "Escape")
    wait_until(lambda: menu not in s.visible_windows(p.pid), 3, "the menu to close")
    p._menu_closed = time.monotonic()

    p.menu("Port setup")
    dialog = s.window_named(p.pid, "Port Setup")
    s.xdotool("windowactivate", "--sync", dialog)
    s.xdotool("mousemove", "--window", dialog, *COM_BUTTON)
    s.xdotool("click", 1)
    time.sleep(0.3)
    no_box(p, "choosing COM with a port present")
    s.xdotool("mousemove", "--window", dialog, 1, 1)
    time.sleep(0.2)
    shot("port-setup.png", dialog)

    p.menu("Antenna setup")
    ant = s.window_named(p.pid, "Antenna setup")
    time.sleep(0.3)
    shot("antenna-setup.png", ant)

    rig.rig("F", 14074000)
    p.menu("Radio")
    dialog = s.window_named(p.pid, "Radio")
    time.sleep(1.0)  # a poll or two: the status line shows the radio
    s.xdotool("mousemove", "--window", dialog, 1, 1)
    shot("radio-setup.png", dialog)

    check(taken["main-window.png"] == (138, 77), f"main window picture is {taken['main-window.png']}")
    check(taken["port-setup.png"] == PORT_SETUP_SIZE, f"port setup picture is {taken['port-setup.png']}")
    check(taken["radio-setup.png"][1] > 300, f"radio setup picture is {taken['radio-setup.png']}")
    check(taken["antenna-setup.png"][0] >= ANT_SETUP_MIN_WIDTH,
          f"antenna setup picture is {taken['antenna-setup.png']}")


# --- runner ---------------------------------------------------------------------------

def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--binary", help="the tolvane executable")
    ap.add_argument("--shim", help="the ppdev stand-in (ppdev_shim.so)")
    ap.add_argument("--shots", help="directory for the screenshots scenario's pictures")
    ap.add_argument("--keep", action="store_true", help="keep the temporary directories")
    ap.add_argument("--list", action="store_true", help="print the scenario names")
    ap.add_argument("names", nargs="*", help="scenarios to run (default: all)")
    args = ap.parse_args()
    if args.list:
        print(";".join(SCENARIOS))
        return 0
    if not args.binary:
        ap.error("--binary is needed")
    unknown = [n for n in args.names if n not in SCENARIOS]
    if unknown:
        ap.error(f"unknown scenario(s): {', '.join(unknown)}")
    # Without root the virtual ports and mounts cannot be made: say so at once rather than
    # fail after timeouts. As root everything must be there; a missing tool is a failure,
    # never a skip, so that a broken installation cannot hide the suite.
    if os.geteuid() != 0:
        print("SKIP: the end-to-end tests run as root (they make /dev links for virtual serial ports "
              "and bind mounts in private mount namespaces)", flush=True)
        return SKIP_EXIT
    missing = missing_tools()
    if missing:
        print(f"FAIL: not found: {', '.join(missing)}; script/bootstrap --test installs them", flush=True)
        return 1

    # Ended from outside (ctest's timeout, Ctrl+C) or stuck: leave through the sessions'
    # clean-up all the same.
    def interrupted(signum, _frame):
        raise Failure(f"interrupted by signal {signum}")

    def too_long(_signum, _frame):
        raise Failure(f"the scenario took longer than {SCENARIO_LIMIT_S} s")
    signal.signal(signal.SIGTERM, interrupted)
    signal.signal(signal.SIGINT, interrupted)
    signal.signal(signal.SIGALRM, too_long)

    failed = []
    for name in args.names or list(SCENARIOS):
        t = time.monotonic()
        signal.alarm(SCENARIO_LIMIT_S)
        try:
            fn = SCENARIOS[name]
            with Session(args.binary, args.shim, keep=args.keep, accessibility=True, screen=fn.screen) as s:
                try:
                    if "shots" in inspect.signature(fn).parameters:
                        fn(s, shots=args.shots)
                    else:
                        fn(s)
                except BaseException:
                    for proc, pname in s._procs:
                        if pname == "tolvane":
                            print(f"    tolvane pid {proc.pid} rc {proc.poll()}")
                    for d in sorted(os.listdir(s.tmp)):
                        err = os.path.join(s.tmp, d, "stderr.txt")
                        if os.path.exists(err) and os.path.getsize(err):
                            print(f"    {d} stderr: {open(err).read().strip()[-800:]}")
                    raise
            print(f"PASS {name} ({time.monotonic() - t:.1f} s)", flush=True)
        except Failure as e:
            failed.append(name)
            where = [f for f in traceback.extract_tb(e.__traceback__) if os.path.realpath(f.filename) == os.path.realpath(__file__)]
            line = f" (line {where[-1].lineno})" if where else ""
            print(f"FAIL {name} ({time.monotonic() - t:.1f} s){line}: {e}", flush=True)
        except Exception:
            failed.append(name)
            print(f"FAIL {name}: harness error\n{traceback.format_exc()}", flush=True)
        finally:
            signal.alarm(0)
    if failed:
        print(f"{len(failed)} scenario(s) failed: {' '.join(failed)}")
        return 1
    return 0


if __name__ == "__main__":
    tempfile.tempdir = os.environ.get("TOLVANE_E2E_TMP") or None
    sys.exit(main())
