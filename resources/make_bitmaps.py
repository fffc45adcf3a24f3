#!/usr/bin/env python3
"""Writes the twelve indicator bitmaps as XPM files beside this script.

Pixel characters: 0 black, 7 silver, 8 grey, A lime, F white.
Run it again after changing a shape: python3 resources/make_bitmaps.py
"""
from pathlib import Path

COLOURS = {
    "0": "#000000",
    "7": "#C0C0C0",
    "8": "#808080",
    "A": "#00FF00",
    "F": "#FFFFFF",
}

NLG = [
    "7777777777777777777777",
    "7777777700000077777777",
    "77777700FFFFFF00777777",
    "777700FF00000077007777",
    "7770FF00AAAAAA00770777",
    "7770F0AAAAAAAAAA070777",
    "770F0AAAFFAAAAAAA07077",
    "770F0AAFFAAAAAAAA07077",
    "70F0AAFFAAAAAAAAAA0807",
    "70F0AAFAAAAAAAAAAA0807",
    "70F0AAAAAAAAAAAAAA0807",
    "70F0AFFAAAAAAAAAAA0807",
    "70F0AFFAAAAAAAAAAA0807",
    "70F0AAAAAAAAAAAAAA0807",
    "77070AAAAAAAAAAAA08077",
    "77070AAAAAAAAAAAA08077",
    "777070AAAAAAAAAA080777",
    "77707700AAAAAA00880777",
    "7777007700000088007777",
    "7777770088888800777777",
    "7777777700000077777777",
    "7777777777777777777777",
]

NSM = [
    "7777777777777777",
    "7777700000077777",
    "77770FFFFF707777",
    "7770FF0000770777",
    "770FF0AAAA077077",
    "70FF0FAFAAA07807",
    "70F0AAFAAAAA0807",
    "70F0AFAAAAAA0807",
    "70F0AAAAAAAA0807",
    "70F0AAAAAAAA0807",
    "70770AAAAAA08807",
    "770770AAAA088077",
    "7770770000880777",
    "7777088888807777",
    "7777700000077777",
    "7777777777777777",
]

# name: (width, height, silver margin, white highlight {row: columns})
RECTANGLES = {
    "NSQSM": (16, 16, 1, {5: [6, 7, 8], 6: [5, 6], 7: [5]}),
    "NSQLG": (22, 22, 2, {6: [8, 9], 7: [7, 8], 8: [6, 7], 9: [6]}),
    "NVT": (16, 22, 2, {6: [7, 8], 7: [6, 7], 8: [6], 9: [6]}),
    "NHZ": (22, 16, 2, {6: [7, 8, 9], 7: [6, 7], 8: [6]}),
}


def paint_ring(grid, ring, top_left, bottom_right):
    """One ring of pixels, `ring` pixels in from the edge. The top and bottom rows
    run the full width, so they own the corners."""
    h, w = len(grid), len(grid[0])
    r0, r1, c0, c1 = ring, h - 1 - ring, ring, w - 1 - ring
    for r in range(r0 + 1, r1):
        grid[r][c0] = top_left
        grid[r][c1] = bottom_right
    for c in range(c0, c1 + 1):
        grid[r0][c] = top_left
        grid[r1][c] = bottom_right


def rectangle(width, height, margin, highlight):
    grid = [["A"] * width for _ in range(height)]
    rings = ["7"] * margin + ["0", "gap", "0"]
    for ring, colour in enumerate(rings):
        if colour == "gap":
            paint_ring(grid, ring, "7", "8")
        else:
            paint_ring(grid, ring, colour, colour)
    for row, columns in highlight.items():
        for column in columns:
            assert grid[row][column] == "A", "highlight outside the body"
            grid[row][column] = "F"
    return ["".join(row) for row in grid]


def raised(rows):
    """The bordered twin: the outer ring becomes a raised frame."""
    grid = [list(row) for row in rows]
    paint_ring(grid, 0, "F", "8")
    return ["".join(row) for row in grid]


def xpm(name, rows):
    width, height = len(rows[0]), len(rows)
    assert all(len(row) == width for row in rows)
    assert all(ch in COLOURS for row in rows for ch in row)
    lines = [f'"{width} {height} {len(COLOURS)} 1",']
    lines += [f'"{ch} c {value}",' for ch, value in COLOURS.items()]
    lines += [f'"{row}",' for row in rows]
    lines[-1] = lines[-1].rstrip(",")
    return "/* XPM */\nstatic const char *const " + name + "[] = {\n" + "\n".join(lines) + "\n};\n"


def main():
    frameless = {"NSM": NSM, "NLG": NLG}
    for name, (w, h, margin, highlight) in RECTANGLES.items():
        frameless[name] = rectangle(w, h, margin, highlight)
    here = Path(__file__).resolve().parent
    for name, rows in frameless.items():
        assert all(ch == "7" for ch in rows[0] + rows[-1] + "".join(r[0] + r[-1] for r in rows))
        (here / f"{name}.xpm").write_text(xpm(name, rows))
        twin = "B" + name[1:]
        (here / f"{twin}.xpm").write_text(xpm(twin, raised(rows)))


if __name__ == "__main__":
    main()
