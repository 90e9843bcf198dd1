#!/usr/bin/env python3
"""Fails when a page for users states the counts taken, the range of a cell or the dialogue's texts
otherwise than tests/printout.json: the manual page states them in full, and the other pages in a
clause each ("each a whole number from 1 to 99", "numbers from 0 to 19"), which must agree.

Every "from A to B" or "outside A to B" of a page (but a "byte from") must be the counts (smallest_count to
largest_count) or the range (0 to cell_range - 1), and the pages below that show the dialogue
must hold both and its prompts and heading as printed. A failure names the page and what it says.

Usage: page_facts.py SOURCE_DIR"""
import json
import os
import re
import sys

# Each page, and whether it shows the dialogue's texts.
PAGES = {
    "doc/matice.1": True,
    "README.md": True,
    "node/README.md": True,
    "web/index.html": False,
    "cmake/cpack.cmake": False,
}


def main(source):
    facts = json.load(open(os.path.join(source, "tests", "printout.json"), encoding="utf-8"))
    counts = (facts["smallest_count"], facts["largest_count"])
    cells = (0, facts["cell_range"] - 1)
    texts = [facts["row_prompt"].rstrip(), facts["col_prompt"].rstrip(), facts["heading"]]
    faults = []
    for page, shows_texts in PAGES.items():
        text = " ".join(open(os.path.join(source, page), encoding="utf-8").read().split())
        stated = {(int(a), int(b)) for a, b in re.findall(r"(?<!byte )\b(?:from|outside) (\d+) to (\d+)\b",
                                                           text)}
        for pair in sorted(stated - {counts, cells}):
            faults.append("%s: \"%d to %d\" is neither the counts taken (%d to %d) nor the range "
                          "of a cell (%d to %d)" % ((page,) + pair + counts + cells))
        for pair, what in ((counts, "the counts taken"), (cells, "the range of a cell")):
            if pair not in stated:
                faults.append("%s: states no \"from %d to %d\", %s" % ((page,) + pair + (what,)))
        for shown in texts if shows_texts else ():
            if shown not in text:
                faults.append("%s: does not show %r as printed" % (page, shown))
    for fault in faults:
        print(fault)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
