#!/usr/bin/env python3
"""Fails when a copy of the failure reports' messages has parted from the table that the program
reports them from (IOMessages in src/console/failure.cpp).

The copies checked: the whole-run fuzz target's own expectation (tests/fuzz/whole_run_fuzz.cpp:
MessageOf, code to message, and the regular expression Report, every message), which only a timed
fuzz run would otherwise find wrong; and the reports that the user's pages quote (README.md and
node/README.md): a report line shown after "Exception EInOutError", a message quoted in backticks
or double quotes in a sentence about a message or report, and an error named by its number
("error 232", "I/O error 105."). A number named so must be one that the table gives no message,
and a message quoted must be the table's.

The fuzz target and the unit tests keep their own copies, so that none reads what it expects from
the code it checks; this test only keeps those copies and the pages in step with the table.

Usage: message_copies.py SOURCE_DIR"""
import os
import re
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from manual_lists_reports import report_of, table_messages  # noqa: E402

PAGES = ("README.md", "node/README.md")


def fuzz_copies(fuzz_cpp):
    """MessageOf's cases, {code: message}, and the messages that Report's expression names."""
    text = open(fuzz_cpp, encoding="utf-8").read()
    body = re.search(r"std::string MessageOf\(std::int32_t Code\) \{(.*?)\n\}", text, re.S)
    report = re.search(r"std::regex Report\((.*?)\);", text, re.S)
    if not body or not report:
        sys.exit(f"{fuzz_cpp}: no MessageOf or no regular expression Report found")
    cases = {int(code): message for code, message in
             re.findall(r'case (-?\d+):\s*return "([^"]*)";', body.group(1))}
    pattern = "".join(re.findall(r'"((?:[^"\\]|\\.)*)"', report.group(1)))
    names = re.search(r"\(([^()]*\|[^()]*)\)", pattern)
    if not cases or not names:
        sys.exit(f"{fuzz_cpp}: MessageOf holds no case, or Report names no messages")
    named = {name for name in names.group(1).split("|") if not name.startswith("I/O error")}
    return cases, named


def quoted_reports(page):
    """(line, what) of each report text that a page quotes: ("message", text) or ("code", N)."""
    found = []
    lines = open(page, encoding="utf-8").read().splitlines()
    for number, line in enumerate(lines, 1):
        if number > 1 and lines[number - 2].startswith("Exception EInOutError"):
            found.append((number, "message", line.strip()))
        for numbers in re.findall(r"\berror ((?:\d+)(?:(?:, | or | and )\d+)*)", line):
            found += [(number, "code", int(n)) for n in re.findall(r"\d+", numbers)]
        if re.search(r"\b(message|report)", line):
            for quoted in re.findall(r'`([A-Z][^`]*\.)`|"([A-Z][^"]*\.)"', line):
                text = quoted[0] or quoted[1]
                if not text.startswith("I/O error "):
                    found.append((number, "message", text))
    return found


def main():
    source = sys.argv[1] if len(sys.argv) > 1 else "."
    failure_cpp = f"{source}/src/console/failure.cpp"
    fuzz_cpp = f"{source}/tests/fuzz/whole_run_fuzz.cpp"
    messages = table_messages(failure_cpp)
    reports = {report_of(message) for message in messages.values()}
    faults = []

    cases, named = fuzz_copies(fuzz_cpp)
    for code, message in sorted(messages.items()):
        if cases.get(code) != report_of(message):
            faults.append(f"{fuzz_cpp}: MessageOf({code}) gives {cases.get(code)!r}, the table "
                          f"{report_of(message)!r}")
    for code in sorted(cases.keys() - messages.keys()):
        faults.append(f"{fuzz_cpp}: MessageOf({code}) gives {cases[code]!r}, which the table "
                      "does not hold")
    expected_names = set(messages.values())
    if named != expected_names:
        faults.append(f"{fuzz_cpp}: Report names {sorted(named)}, the table "
                      f"{sorted(expected_names)}")

    for page in PAGES:
        for line, kind, what in quoted_reports(f"{source}/{page}"):
            if kind == "code" and what in messages:
                faults.append(f"{page}:{line}: names error {what}, which the program reports as "
                              f"{report_of(messages[what])!r}")
            elif kind == "message" and what not in reports:
                code = re.fullmatch(r"I/O error (-?\d+)\.", what)
                if not code:
                    faults.append(f"{page}:{line}: quotes {what!r}, which is no message of the "
                                  "table")
                elif int(code.group(1)) in messages:
                    faults.append(f"{page}:{line}: quotes {what!r}, which the program reports as "
                                  f"{report_of(messages[int(code.group(1))])!r}")

    if faults:
        print(f"These copies of the messages differ from the table in {failure_cpp}:")
        for fault in faults:
            print(f"  {fault}")
        print("Change each to agree with the table (CONTRIBUTING.md, the recipe for a report's "
              "message).")
        return 1
    print(f"the fuzz target's messages and the reports quoted in {' and '.join(PAGES)} agree "
          f"with the {len(messages)} messages of the table")
    return 0


if __name__ == "__main__":
    sys.exit(main())
