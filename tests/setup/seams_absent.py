#!/usr/bin/env python3
"""The shipped lumenbrook_setup.exe reads no test switch: none of the variables that the seams of
setup/win/test_seams.h read is named in it, while the seamed build names each (so the search is
known to find them). The names come from test_seams.h itself.

Usage: seams_absent.py TEST_SEAMS_H SHIPPED_EXE SEAMED_EXE
"""

import re
import sys


def main():
    header, shipped, seamed = sys.argv[1:4]
    # every wide literal given to seam_env(...) is a variable a seam reads
    names = sorted(set(re.findall(r'seam_env\(L"([A-Z0-9_]+)"\)', open(header).read())))
    if not names:
        print("no seam variables found in %s" % header)
        return 1
    shipped_bytes, seamed_bytes = open(shipped, "rb").read(), open(seamed, "rb").read()
    failed = False
    for name in names:
        wide = name.encode("utf-16-le")
        if wide in shipped_bytes:
            print("%s names %s" % (shipped, name))
            failed = True
        if wide not in seamed_bytes:
            print("%s does not name %s: the search does not find what it looks for" % (seamed, name))
            failed = True
    if not failed:
        print("%d seam variables, none in the shipped program: %s" % (len(names), " ".join(names)))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
