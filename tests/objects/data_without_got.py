"""The program's objects reach the data that the program defines itself directly, never through
the global offset table or relative to it: nothing outside the program can take the place of its
data, so a load of its address from the table is a wasted instruction and a table entry that must
be filled at start, and an offset from the table's address (s390x's way to an object that lies at
an odd address) a load from a constant pool where one instruction would do.

Usage: python3 data_without_got.py OBJECT_OR_ARCHIVE...
READELF names the readelf to use (default readelf, which reads the objects of any machine). Lists
every relocation through the table that names data defined in the files given, and fails if there
is any.
"""

import os
import re
import subprocess
import sys

# ctest gives a target's several objects as one argument, separated by ";".
FILES = [name for argument in sys.argv[1:] for name in argument.split(";") if name]
READELF = os.environ.get("READELF", "readelf")


def readelf(*args):
    return subprocess.run([READELF, "-W"] + list(args) + FILES, capture_output=True,
                          text=True, check=True).stdout


def defined_data():
    """The names of the data objects that the files define."""
    names = set()
    for line in readelf("-s").splitlines():
        fields = line.split()
        # Num: Value Size Type Bind Vis Ndx Name
        if len(fields) >= 8 and fields[3] == "OBJECT" and fields[6] != "UND":
            names.add(fields[7])
    return names


def got_relocations():
    """(file, section, type, symbol) of every relocation whose type goes through the table."""
    found = []
    member = section = None
    for line in readelf("-r").splitlines():
        if line.startswith("File: "):
            member = line[len("File: "):]
            continue
        heading = re.match(r"Relocation section '([^']+)'", line)
        if heading:
            section = heading.group(1)
            continue
        fields = line.split()
        # Offset Info Type Symbol-value Symbol-name [+ addend]
        if len(fields) >= 5 and "GOT" in fields[2]:
            found.append((member or FILES[0], section, fields[2], fields[4]))
    return found


def main():
    if not FILES:
        sys.exit(__doc__)
    data = defined_data()
    through_got = [r for r in got_relocations() if r[3] in data]
    for member, section, kind, symbol in through_got:
        print("%s %s: %s %s" % (member, section, kind, symbol))
    print("%d relocations through the GOT to the program's own data in %s" %
          (len(through_got), " ".join(FILES)))
    sys.exit(1 if through_got else 0)


if __name__ == "__main__":
    main()
