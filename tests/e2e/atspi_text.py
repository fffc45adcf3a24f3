#!/usr/bin/python3
"""Prints the text of a program's message box, read through the accessibility interface (AT-SPI).

    atspi_text.py --pid PID --title TITLE [--geometry X,Y,W,H] [--timeout S]
    atspi_text.py --pid PID --title TITLE --tree    # every control of that window
    atspi_text.py --check     # exit 0 when pyatspi can be loaded

The box is a window of process PID titled TITLE; when several are shown, the one nearest to
the X window's geometry. Its text is the names of its labels, one line each, printed as JSON. With --tree, every control
in the window instead, in order, each with its role, name, description and states.
Exit 1, with the reason on stderr, when no such box shows within the timeout.

Run with Debian's /usr/bin/python3, which python3-pyatspi installs for, in a process of its
own per box: the AT-SPI library connects once, to the bus of the session it starts in.
"""

import argparse
import json
import sys
import time


def labels(accessible, pyatspi):
    found = []
    for child in accessible:
        if child is None:
            continue
        if child.getRole() == pyatspi.ROLE_LABEL and child.name:
            found.append(child.name)
        else:
            found += labels(child, pyatspi)
    return found


def tree(accessible, pyatspi, depth=0):
    found = []
    for child in accessible:
        if child is None:
            continue
        found.append({"depth": depth, "role": child.getRoleName(), "name": child.name,
                      "description": child.description,
                      "states": sorted(pyatspi.stateToString(s) for s in child.getState().getStates())})
        found += tree(child, pyatspi, depth + 1)
    return found


def boxes(pid, title, pyatspi):
    """(extents, accessible) of the shown windows of pid titled title."""
    found = []
    desktop = pyatspi.Registry.getDesktop(0)
    desktop.clearCache()  # nothing runs the library's event loop, so nothing else refreshes it
    for app in desktop:
        if app is None or app.get_process_id() != pid:
            continue
        for window in app:
            if window is not None and window.name == title and window.getState().contains(pyatspi.STATE_SHOWING):
                e = window.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
                found.append(((e.x, e.y, e.width, e.height), window))
    return found


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--check", action="store_true")
    ap.add_argument("--pid", type=int)
    ap.add_argument("--title")
    ap.add_argument("--geometry", help="X,Y,W,H of the box's X window")
    ap.add_argument("--tree", action="store_true", help="every control, not the labels' text")
    ap.add_argument("--timeout", type=float, default=3.0)
    args = ap.parse_args()
    import pyatspi
    if args.check:
        return 0 if hasattr(pyatspi, "Registry") else 1
    near = [int(v) for v in args.geometry.split(",")] if args.geometry else None
    end = time.monotonic() + args.timeout
    seen = "no window of the process with that title"
    while True:
        try:
            found = boxes(args.pid, args.title, pyatspi)
        except Exception as e:  # the application or the registry is not there (yet)
            found, seen = [], f"AT-SPI error: {e}"
        if near:
            found.sort(key=lambda f: sum(abs(a - b) for a, b in zip(f[0], near)))
        if found and args.tree:
            print(json.dumps({"tree": tree(found[0][1], pyatspi), "extents": found[0][0]}))
            return 0
        if found:
            text = labels(found[0][1], pyatspi)
            if text:
                print(json.dumps({"text": "\n".join(text), "extents": found[0][0]}))
                return 0
            seen = f"a window titled {args.title!r} without text"
        if time.monotonic() > end:
            print(f"after {args.timeout:.1f} s: {seen}", file=sys.stderr)
            return 1
        time.sleep(0.05)


if __name__ == "__main__":
    sys.exit(main())
