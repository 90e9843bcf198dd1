"""What the end-to-end tests know of the program's output, in one place, and how a difference is
told.

The printout (the heading, the width of a cell, the line end) and the prompts are the tests' own
statement of them in tests/printout.json, which every suite reads, never the program's, so that a
change to what the user sees fails the tests until that file agrees. A difference is told with
what was compared, both sizes and the line and column where the two first part."""

import json
import os
import re
import subprocess

# The seed_search program (built beside the tests, from the tests' model of the generator): with
# it, a printout of 8 or more cells must be, byte for byte, the generator's from one seed.
SEED_SEARCH = os.environ.get("MATICE_SEED_SEARCH", "")

# Failures show the test's own line, not the frames of this module.
__unittest = True

FACTS_FILE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "printout.json")
with open(FACTS_FILE, encoding="utf-8") as _facts_file:
    FACTS = json.load(_facts_file)
LINE_END = FACTS["line_end"].encode()
ROW_PROMPT = FACTS["row_prompt"].encode()
COL_PROMPT = FACTS["col_prompt"].encode()
PROMPTS = ROW_PROMPT + COL_PROMPT
HEADING = FACTS["heading"].encode() + LINE_END
CELL_WIDTH = FACTS["cell_width"]  # characters of a printed cell: its number, right-aligned
CELL_RANGE = FACTS["cell_range"]
LARGEST_COUNT = FACTS["largest_count"]  # the largest count of rows or columns taken
# The tests' table of the generator (tests/generator.json): seeds and the values they draw.
with open(os.path.join(os.path.dirname(FACTS_FILE), "generator.json"), encoding="utf-8") as _table:
    GENERATOR = json.load(_table)


def cell(value):
    """A cell as printed."""
    return b"%*d" % (CELL_WIDTH, value)


def row_size(cols):
    """The bytes of a printed row of cols cells, its line end included."""
    return CELL_WIDTH * cols + len(LINE_END)


def printout_size(rows, cols):
    """The bytes of the printout of a rows x cols matrix, its heading included."""
    return len(HEADING) + rows * row_size(cols)


def difference(what, got, expected):
    """None when got equals expected; else a line that names what was compared and where the two
    part: "standard output 39,455 bytes, expected 29,654; the first difference at line 3,
    column 4; from column 1: got b'...', expected b'...'", with the bytes of each from up to 16
    before there. Lines end at LF and are counted from 1."""
    if got == expected:
        return None
    at = next((i for i, (a, b) in enumerate(zip(got, expected)) if a != b),
              min(len(got), len(expected)))
    line = got.count(b"\n", 0, at) + 1
    line_start = got.rfind(b"\n", 0, at) + 1
    start = max(line_start, at - 16)  # a few bytes before, from the same line
    return "%s %s bytes, expected %s; the first difference at line %d, column %d; from column " \
        "%d: got %r, expected %r" % (what, format(len(got), ","), format(len(expected), ","), line,
                                     at - line_start + 1, start - line_start + 1,
                                     got[start:start + 40], expected[start:start + 40])


def assert_same(test, what, got, expected):
    """Fails test with difference()'s line unless got equals expected."""
    told = difference(what, got, expected)
    if told:
        test.fail(told)


def laid_out(numbers, rows, cols):
    """The printout of a rows x cols matrix of these numbers, its heading included."""
    numbers = list(numbers) + [0] * (rows * cols - len(numbers))
    return HEADING + b"".join(
        b"".join(cell(n) for n in numbers[r * cols:(r + 1) * cols]) + LINE_END for r in range(rows))


def dialogue_difference(data, rows, cols):
    """None when data is a whole dialogue of one answer each: the prompts and the printout of a
    rows x cols matrix of cells in range; else what differs, as difference() tells it."""
    numbers = [int(n) for n in re.findall(rb"-?[0-9]+", data[len(PROMPTS + HEADING):])]
    told = difference("the dialogue", data, PROMPTS + laid_out(numbers, rows, cols))
    if not told and not all(0 <= n < CELL_RANGE for n in numbers):
        told = "the dialogue: a cell outside 0 to %d: %r" % (CELL_RANGE - 1, numbers)
    return told


def check_printout(test, data, rows, cols, case=None):
    """data is the heading and a rows x cols block of cells in range (expected.py gives their
    layout). Its numbers, whatever their layout, are laid out as the tests expect, and the two
    compared, so that a failure names the case and the first place the layout differs."""
    case = case or "%d×%d" % (rows, cols)
    numbers = [int(n) for n in re.findall(rb"-?[0-9]+", data[len(HEADING):])]
    assert_same(test, "%s: the printout" % case, data, laid_out(numbers, rows, cols))
    test.assertTrue(all(0 <= n < CELL_RANGE for n in numbers),
                    "%s: a cell outside 0 to %d: %r" % (case, CELL_RANGE - 1, numbers))
    if SEED_SEARCH and rows * cols >= 8:
        drawn = seeds_drawing(numbers[:12], rows * cols)
        test.assertTrue(any(laid_out(values, rows, cols) == data for values in drawn.values()),
                        "%s: the cells are not the generator's from one seed" % case)


def seeds_drawing(values, count):
    """Every seed whose first draws are these values (8 or more), with the first count values it
    draws, as seed_search finds them: {seed: [value, ...]}."""
    lines = subprocess.run([SEED_SEARCH, str(CELL_RANGE), str(count)] + [str(n) for n in values],
                           capture_output=True, check=True, timeout=60).stdout.splitlines()
    return {int(line.split()[0]): [int(n) for n in line.split()[1:]] for line in lines}


if __name__ == "__main__":
    # python3 tests/e2e/expected.py FILE ROWS COLS: fails, saying what differs, unless FILE holds
    # a whole dialogue of those counts (for the checks of a package's program in a shell script).
    import sys
    with open(sys.argv[1], "rb") as dialogue_file:
        told = dialogue_difference(dialogue_file.read(), int(sys.argv[2]), int(sys.argv[3]))
    if told:
        sys.exit(told)
