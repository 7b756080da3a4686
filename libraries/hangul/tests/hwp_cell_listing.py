#!/usr/bin/python3
"""Lists the text of every paragraph inside a table control of an HWP file (cells and captions, nested tables
too), one line each, white space runs as one space; files without tables list nothing."""
import os
import sys

import olefile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from hwp_listing import records, section_streams  # noqa: E402
from hwp_text_listing import paragraph_text  # noqa: E402

TABLE_ID = b' lbt'


def main(path):
    ole = olefile.OleFileIO(path)
    for _, data in section_streams(ole):
        tables = []  # the levels of the open table controls
        for tag, level, body in records(data):
            while tables and level <= tables[-1]:
                tables.pop()
            if tag == 71 and body[:4] == TABLE_ID:
                tables.append(level)
            elif tag == 67 and tables:
                text = paragraph_text(body)
                if text:
                    print(text)


if __name__ == '__main__':
    main(sys.argv[1])
