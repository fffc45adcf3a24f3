"""Where the program puts what the end-to-end tests click, look at and measure.

The program places its controls from one table, src/core/layout/Layout.txt, which the
constructors read as layout/Layout.h; this module reads the same table when imported, so that
a control moved there is moved here too. All positions are in the coordinates of the window's
client area (xdotool mousemove --window).
"""

import os
import re
from collections import namedtuple

TABLE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "src", "core", "layout", "Layout.txt")

# A control's row: its place and size in its parent (None where it sizes itself) and the
# right edge its caption may grow to (None when it never grows).
Place = namedtuple("Place", "x y width height right_edge")

_NAME = r"[A-Za-z][A-Za-z0-9]*"
_VALUE = r"(-|[0-9]+)"
_RULE = re.compile(rf"^({_NAME})\s+({_NAME})\s*=\s*(-?[0-9]+)$")
_ROW = re.compile(rf"^({_NAME})\s+({_NAME})\s+{_VALUE}\s+{_VALUE}\s+{_VALUE}\s+{_VALUE}(?:\s+([0-9]+))?$")


def read_table(path):
    """The table as {window: {control: Place}} and {window: {rule: value}}; read as
    cmake/Layout.cmake reads it, and refused where that would refuse it."""
    places, rules, seen = {}, {}, set()
    with open(path, encoding="utf-8") as f:
        for n, line in enumerate(f, 1):
            line = line.split("#", 1)[0].strip()
            if not line:
                continue
            rule, row = _RULE.match(line), _ROW.match(line)
            if rule:
                window, name, value = rule.groups()
                entry, table = int(value), rules
            elif row:
                window, name, *values, right = row.groups()
                x, y, width, height = (None if v == "-" else int(v) for v in values)
                if (x is None) != (y is None) or (width is None) != (height is None) or x is width is None:
                    raise ValueError(f"{path}:{n}: a place (x y), a size (width height) or both, not {line!r}")
                if right is not None and (x is None or width is None):
                    raise ValueError(f"{path}:{n}: a right edge needs the control's place and size")
                entry = Place(x, y, width, height, None if right is None else int(right))
                table = places
            else:
                raise ValueError(f"{path}:{n}: neither a control's row nor a rule's number: {line!r}")
            # The header names a right edge <control>RightEdge.
            names = [name] + ([name + "RightEdge"] if table is places and entry.right_edge is not None else [])
            for each in names:
                if (window, each) in seen:
                    raise ValueError(f"{path}:{n}: {window} {each} is in the table twice")
                seen.add((window, each))
            table.setdefault(window, {})[name] = entry
    return places, rules


PLACES, RULES = read_table(TABLE)

# --- the main window: TForm1, Form1 in the table ------------------------------------------------

_FORM = PLACES["Form1"]
_FORM_RULES = RULES["Form1"]

# Room for four indicators.
INITIAL_SIZE = (_FORM["Window"].width, _FORM["Window"].height)
INITIAL_COUNT = 4


def window_width(count):
    """TForm1::WindowWidthForCount: WidthBase + Step * count."""
    return _FORM_RULES["WidthBase"] + _FORM_RULES["Step"] * count


def indicator_centre(n):
    """Centre of indicator n: Panel1 inside the window's border, Ant<n> one Step right of
    Ant<n-1>, at the size of the LEDLarge shape."""
    ant, border, step = _FORM["Ant1"], _FORM_RULES["Border"], _FORM_RULES["Step"]
    return (border + ant.x + step * (n - 1) + ant.width // 2, border + ant.y + ant.height // 2)


# On Panel1, left of the first digit label and above the first indicator: a press here is a
# press on the window's background.
BACKGROUND_SPOT = (5, 5)

# PopupMenu1's actions in the order they are added; the separators between them are not
# reached by the arrow keys.
MENU_ITEMS = ["Always on top", "Antenna setup", "Port setup", "Radio", "About", "Exit"]

# --- port setup: TFPortSetup, PortSetup in the table --------------------------------------------

_PORT = PLACES["PortSetup"]

PORT_SETUP_SIZE = (_PORT["Window"].width, _PORT["Window"].height)
# RadioButton4 ("COM") in GroupBox2: a point on its caption.
COM_BUTTON = (_PORT["GroupBox2"].x + _PORT["RadioButton4"].x + 10, _PORT["GroupBox2"].y + _PORT["RadioButton4"].y + 8)
# ComboBox1 (the COM list): its drop-down arrow at the right end.
COM_LIST_ARROW = (_PORT["ComboBox1"].x + _PORT["ComboBox1"].width - 8, _PORT["ComboBox1"].y + 10)

# --- antenna setup: TFAntSetup, AntSetup in the table -------------------------------------------

# Outer is the size with its frame, which FitOuterSize() in src/core/dialogs/AntSetup.cpp takes
# off; what remains holds the grid and the buttons, with a pixel to spare past the rightmost.
ANT_SETUP_MIN_WIDTH = max(p.x + p.width for name, p in PLACES["AntSetup"].items()
                          if name != "Outer" and p.width is not None) + 1

# --- message boxes: src/core/dialogs/Boxes.cpp, ShowBox ----------------------------------------

# A QMessageBox with an icon and one button, laid out by Qt, not by the program: the text lies
# right of the icon and above the button row. Where the box reader looks for its ink.
BOX_TEXT_LEFT = 50
BOX_TEXT_ABOVE_BOTTOM = 50
