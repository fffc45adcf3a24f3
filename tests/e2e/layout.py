"""Where the program puts what the end-to-end tests click, look at and measure.

The program places its controls itself, at fixed positions; each value here names the code
that places it, so that a control moved there is moved here too. All positions are in the
coordinates of the window's client area (xdotool mousemove --window).
"""

# --- the main window: src/app/MainWindow.cpp, TForm1::TForm1 ------------------------------

# resize(kInitialWidth, kInitialHeight): room for four indicators.
INITIAL_SIZE = (136, 77)
INITIAL_COUNT = 4


def window_width(count):
    """TForm1::WindowWidthForCount: resize(10 + 32 * count, height())."""
    return 10 + 32 * count


def indicator_centre(n):
    """Centre of indicator n: Panel1->setGeometry(1, 1, ...), Ant<n>->move(8 + 32 * (n - 1), 24),
    22x22 (the LEDLarge shape, LedShape() in src/controls/LedImage.cpp)."""
    return (1 + 8 + 32 * (n - 1) + 11, 1 + 24 + 11)


# On Panel1, left of the first digit label (Label<n>->setGeometry(16 + 32 * (n - 1), 8, 8, 13))
# and above the first indicator: a press here is a press on the window's background.
BACKGROUND_SPOT = (5, 5)

# PopupMenu1's actions in the order they are added; the separators between them are not
# reached by the arrow keys.
MENU_ITEMS = ["Always on top", "Antenna setup", "Port setup", "Radio", "About", "Exit"]

# --- port setup: src/dialogs/PortSetup.cpp, TFPortSetup::TFPortSetup -----------------------

# setFixedSize(200, 219).
PORT_SETUP_SIZE = (200, 219)
# RadioButton4 ("COM") at 56,16 (49x17) in GroupBox2 at 24,8: a point on its caption.
COM_BUTTON = (24 + 56 + 10, 8 + 16 + 8)
# ComboBox1 (the COM list) at 24,72, 73x21: its drop-down arrow at the right end.
COM_LIST_ARROW = (24 + 73 - 8, 72 + 10)

# --- antenna setup: src/dialogs/AntSetup.h, TFAntSetup::OuterSize -------------------------

# 312 wide with its frame, which FitOuterSize() in src/dialogs/AntSetup.cpp takes off; what
# remains holds the grid (Anteny at 8,8, 289 wide) and the buttons (up to x 299).
ANT_SETUP_MIN_WIDTH = 300

# --- message boxes: src/dialogs/Boxes.cpp, ShowBox ----------------------------------------

# A QMessageBox with an icon and one button, laid out by Qt, not by the program: the text lies
# right of the icon and above the button row. Where the box reader looks for its ink.
BOX_TEXT_LEFT = 50
BOX_TEXT_ABOVE_BOTTOM = 50
