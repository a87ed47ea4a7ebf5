#!/usr/bin/env python3
"""Generates the engine's two built-in watermark run tables (engine/api/watermark_tables.inc).

The watermark is the word IRIS in bold capitals, tiled over the 640 x 480 frame in parallel rows that
run diagonally (rotated by the 3-4-5 angle, about 37 degrees, with integer arithmetic only, so the
output never depends on the platform's floating point). The pattern is then touched up by a few
single-pixel edits at the ends of runs, away from the frame's side columns, until it meets the
engine's fixed sizes:

  streamed-frame table  31602 values (15801 skip/run pairs), 51051 marked pixels
  grey-image table      31606 values (15803 pairs), the same pixels with the rows in reverse order

Each table is the run-length code of the pattern in its buffer's row order: pairs (skip, run) of
pixels, read from the first pixel of the buffer on; a run may continue over a row end. The grey image
is stored top row first and the streamed frame bottom row first, so the frame table codes the pattern
with its rows reversed. The two tables differ in length only through two places where a run at the
right edge of one row continues at the left edge of the next in frame order but not in grey order.

Usage: tools/gen_watermark.py [--check]   (--check: compare with the file instead of writing it;
any other argument is refused with exit status 2)
"""

import argparse
import os
import sys

WIDTH, HEIGHT = 640, 480
WORD = "IRIS"
FRAME_VALUES, GREY_VALUES, MARKED_PIXELS = 31602, 31606, 51051

GLYPHS = {
    "I": ["#####",
          "..#..",
          "..#..",
          "..#..",
          "..#..",
          "..#..",
          "#####"],
    "R": ["####.",
          "#...#",
          "#...#",
          "####.",
          "#.#..",
          "#..#.",
          "#...#"],
    "S": [".####",
          "#....",
          "#....",
          ".###.",
          "....#",
          "....#",
          "####."],
}

# Layout in glyph cells. A cell is CELL/5 pixels wide along the rotated axes.
CELL = 12            # 2.4 px cells: strokes 2 to 3 px wide, letters about 12 x 17 px
LETTER_GAP = 1       # blank cells between letters
WORD_GAP = 6         # blank cells between repeats of the word on one row
LINE_GAP = 6         # blank cells between rows of words
ROW_SHIFT = 18       # cells each row of words is shifted against the one before (staggered rows)

# Where the two extra runs that cross a row end are placed (picture rows, top row 0).
WRAP_ROWS = (160, 320)


def word_cells():
    """The word as rows of booleans, letters separated by LETTER_GAP blank columns."""
    rows = []
    for r in range(7):
        row = []
        for i, letter in enumerate(WORD):
            if i:
                row += [False] * LETTER_GAP
            row += [c == "#" for c in GLYPHS[letter][r]]
        rows.append(row)
    return rows


def base_pattern():
    """The tiled, rotated word as a list of HEIGHT rows of WIDTH booleans (picture order, top row 0)."""
    cells = word_cells()
    word_width = len(cells[0])
    period_u = word_width + WORD_GAP
    period_v = 7 + LINE_GAP
    picture = []
    for y in range(HEIGHT):
        row = []
        for x in range(WIDTH):
            # Rotation by the angle whose cosine is 4/5 and sine 3/5, in fifths of a pixel.
            u = 4 * x + 3 * y
            v = -3 * x + 4 * y
            cu, cv = u // CELL, v // CELL
            line = cv // period_v
            cu += line * ROW_SHIFT
            iu, iv = cu % period_u, cv % period_v
            row.append(iu < word_width and iv < 7 and cells[iv][iu])
        picture.append(row)
    return picture


def run_length(rows):
    """(skip, run) pairs of the marked pixels of `rows` taken one after the other."""
    pairs = []
    skip = run = 0
    for row in rows:
        for marked in row:
            if marked:
                run += 1
            elif run:
                pairs.append((skip, run))
                skip, run = 1, 0
            else:
                skip += 1
    if run:
        pairs.append((skip, run))
    return pairs


def row_runs(row):
    """Runs within one row as (start, end) with end exclusive."""
    runs, x = [], 0
    while x < WIDTH:
        if row[x]:
            start = x
            while x < WIDTH and row[x]:
                x += 1
            runs.append((start, x))
        else:
            x += 1
    return runs


def counts(picture):
    return sum(map(sum, picture)), sum(len(row_runs(r)) for r in picture)


def touch_up(picture):
    """Meets the fixed sizes: side columns cleared, two row-end crossings placed in frame order,
    then single-pixel edits at run ends (away from the sides) until the pixel and run counts fit."""
    for row in picture:
        row[0] = row[1] = row[WIDTH - 2] = row[WIDTH - 1] = False
    # In frame order (rows reversed) picture row y + 1 comes right before picture row y, so a run
    # ending at the right edge of row y + 1 continues at the left edge of row y. In grey order the
    # two pixels are a whole row apart and stay separate runs.
    for y in WRAP_ROWS:
        picture[y + 1][WIDTH - 1] = True
        picture[y][0] = True

    crossings = len(WRAP_ROWS)
    target_runs = FRAME_VALUES // 2 + crossings  # per-row runs before the crossings join
    assert GREY_VALUES // 2 == target_runs

    # Edits start in the middle of the frame and move outwards row by row, at most one per row,
    # so that they scatter instead of gathering in one corner.
    order = []
    for k in range(HEIGHT):
        y = HEIGHT // 2 + ((k + 1) // 2 if k % 2 else -(k // 2))
        if 2 <= y < HEIGHT - 2 and all(y not in (w, w + 1) for w in WRAP_ROWS):
            order.append(y)

    def inner(start, end):
        return start >= 3 and end <= WIDTH - 3

    pixels, runs = counts(picture)
    for y in order:
        row = picture[y]
        if runs < target_runs:
            # One more run: split a long run by clearing its second pixel (pixels - 1).
            for start, end in row_runs(row):
                if inner(start, end) and end - start >= 4:
                    row[start + 1] = False
                    pixels, runs = pixels - 1, runs + 1
                    break
        elif runs > target_runs:
            # One run fewer: close a one-pixel gap between two runs (pixels + 1).
            spans = row_runs(row)
            for (s0, e0), (s1, e1) in zip(spans, spans[1:]):
                if inner(s0, e1) and s1 - e0 == 1:
                    row[e0] = True
                    pixels, runs = pixels + 1, runs - 1
                    break
        elif pixels < MARKED_PIXELS:
            # One more pixel: lengthen a run to the right where a gap of at least two follows.
            spans = row_runs(row) + [(WIDTH, WIDTH)]
            for (s0, e0), (s1, _) in zip(spans, spans[1:]):
                if inner(s0, e0) and s1 - e0 >= 3 and e0 < WIDTH - 3:
                    row[e0] = True
                    pixels += 1
                    break
        elif pixels > MARKED_PIXELS:
            # One pixel fewer: shorten a run of at least three from the right.
            for start, end in row_runs(row):
                if inner(start, end) and end - start >= 3:
                    row[end - 1] = False
                    pixels -= 1
                    break
        else:
            break
    assert (pixels, runs) == (MARKED_PIXELS, target_runs), (pixels, runs, MARKED_PIXELS, target_runs)
    assert counts(picture) == (pixels, runs)


def tables():
    picture = base_pattern()
    touch_up(picture)
    grey = run_length(picture)
    frame = run_length(picture[::-1])
    for pairs, values in ((frame, FRAME_VALUES), (grey, GREY_VALUES)):
        assert 2 * len(pairs) == values, (2 * len(pairs), values)
        assert sum(r for _, r in pairs) == MARKED_PIXELS
        assert sum(s + r for s, r in pairs) <= WIDTH * HEIGHT
    return frame, grey


def emit(name, pairs):
    values = [v for pair in pairs for v in pair]
    lines = [f"const std::uint32_t {name}[{len(values)}] = {{"]
    for i in range(0, len(values), 16):
        lines.append("    " + ", ".join(str(v) for v in values[i:i + 16]) + ",")
    lines.append("};")
    return "\n".join(lines)


def source():
    frame, grey = tables()
    return "\n".join([
        "// Generated by tools/gen_watermark.py; do not edit. The word IRIS, tiled diagonally.",
        "// Pairs (skip, run) of pixels over 640 x 480, read from the first pixel of the buffer on.",
        "// Streamed frames are stored bottom row first, grey images top row first.",
        "",
        emit("kStreamedFrameWatermarkRuns", frame),
        "",
        emit("kGreyImageWatermarkRuns", grey),
        "",
    ])


def main():
    parser = argparse.ArgumentParser(
        description="Writes engine/api/watermark_tables.inc, the engine's two watermark run tables.")
    parser.add_argument("--check", action="store_true",
                        help="compare the file with the generator's output instead of writing it "
                             "(exit 0 when equal, 1 when not)")
    args = parser.parse_args()  # anything else: a usage message and exit status 2, nothing written

    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    path = os.path.join(root, "engine", "api", "watermark_tables.inc")
    text = source()
    if args.check:
        with open(path, encoding="ascii") as f:
            same = f.read() == text
        print("up to date" if same else f"{path} differs from the generator's output")
        return 0 if same else 1
    # Written beside the file and renamed over it, so the tables are never left half written.
    temp = path + ".tmp"
    with open(temp, "w", encoding="ascii") as f:
        f.write(text)
    os.replace(temp, path)
    print(f"wrote {path}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
