#!/usr/bin/env python3
"""Fails when the manual page's list of failure reports and the program's tables disagree.

The report's message comes from the table of messages in src/console/failure.cpp; a code without a
row there is reported as "I/O error N." The codes that a failed read or write gives are those of
src/platform/error_codes.h; the streams and the number reader set codes of their own
(src/console/text_streams.h, src/dialogue/console_input.h). The manual page (doc/matice.1) lists
each report as an item of its DIAGNOSTICS. Both ways are checked: every message of the table and
the report of every code must be there, so a row or a code added to the tables fails here until the
page tells the user what it means; and every item there must be a report the program can give, so
an item left behind by a code that moved, such as "I/O error 19." beside the message that code
now has, fails too.

This reads the tables it checks the page against; the tests of the reports themselves keep their
own expected texts.

Usage: manual_lists_reports.py SOURCE_DIR"""
import re
import sys


def table_messages(failure_cpp):
    """The rows of the message table: {status: message}."""
    text = open(failure_cpp, encoding="utf-8").read()
    table = re.search(r"IOMessages\[\]\s*=\s*\{(.*?)\};", text, re.S)
    if not table:
        sys.exit(f"{failure_cpp}: no table IOMessages[] found")
    rows = re.findall(r'\{\s*(-?\d+)\s*,\s*u"([^"]*)"\s*\}', table.group(1))
    if not rows:
        sys.exit(f"{failure_cpp}: IOMessages[] holds no row")
    return {int(status): message for status, message in rows}


def error_codes(error_codes_h):
    """The codes that a failed call is reported with: each returned, and each constant."""
    text = open(error_codes_h, encoding="utf-8").read()
    codes = re.findall(r"\breturn\s+(\d+)\s*;", text)
    codes += re.findall(r"constexpr\s+std::uint32_t\s+\w+\s*=\s*(\d+)\s*;", text)
    if not codes:
        sys.exit(f"{error_codes_h}: no code found")
    return sorted({int(code) for code in codes})


def status_codes(*headers):
    """The codes that the streams and the number reader set themselves: their int32 constants."""
    codes = []
    for header in headers:
        text = open(header, encoding="utf-8").read()
        codes += re.findall(r"constexpr\s+std::int32_t\s+\w+\s*=\s*(\d+)\s*;", text)
    if not codes:
        sys.exit(f"{', '.join(headers)}: no status code found")
    return sorted({int(code) for code in codes})


def listed_reports(manual):
    """The items of the DIAGNOSTICS section's lists, as their .It lines give them."""
    text = open(manual, encoding="utf-8").read()
    section = re.search(r"^\.Sh DIAGNOSTICS\n(.*?)(?=^\.Sh |\Z)", text, re.S | re.M)
    if not section:
        sys.exit(f"{manual}: no section DIAGNOSTICS")
    return {item.strip() for item in re.findall(r"^\.It (.*)$", section.group(1), re.M)}


def report_of(message):
    """The message as the report's second line shows it: with a period at its end."""
    return message if message.endswith(".") else message + "."


def main():
    source = sys.argv[1] if len(sys.argv) > 1 else "."
    failure_cpp = f"{source}/src/console/failure.cpp"
    error_codes_h = f"{source}/src/platform/error_codes.h"
    status_headers = (f"{source}/src/console/text_streams.h",
                      f"{source}/src/dialogue/console_input.h")
    manual = f"{source}/doc/matice.1"
    messages = table_messages(failure_cpp)
    listed = listed_reports(manual)
    # Every report the program can give, each with where it comes from.
    reports = {}
    for status, message in sorted(messages.items()):
        reports.setdefault(report_of(message), f"status {status}, the table in {failure_cpp}")
    for code in error_codes(error_codes_h):
        report = report_of(messages.get(code, f"I/O error {code}"))
        reports.setdefault(report, f"code {code}, {error_codes_h}")
    for code in status_codes(*status_headers):
        report = report_of(messages.get(code, f"I/O error {code}"))
        reports.setdefault(report, f"code {code}, {' or '.join(status_headers)}")
    missing = [f'"{report}" ({origin})' for report, origin in reports.items()
               if report not in listed]
    stale = sorted(listed - reports.keys())
    if missing:
        print(f"{manual} lists no item for these reports in DIAGNOSTICS:")
        for line in missing:
            print(f"  {line}")
        print("Add each, with what it means to the user, as an .It of the section's list.")
    if stale:
        print(f"{manual} lists in DIAGNOSTICS these items, which no table gives as a report:")
        for item in stale:
            print(f'  "{item}"')
        print(f"Remove each, or give the message or code in {failure_cpp} or {error_codes_h}.")
    if missing or stale:
        return 1
    print(f"{manual} lists, and only lists, the {len(reports)} reports of the tables: the "
          f"{len(messages)} messages and the report of every code")
    return 0


if __name__ == "__main__":
    sys.exit(main())
