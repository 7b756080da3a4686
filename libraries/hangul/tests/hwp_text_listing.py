#!/usr/bin/python3
"""Lists the text of every top-level paragraph of an HWP file, one line each (control blocks left out, tabs
and other control units as spaces, white space runs as one space), then the lines of its PrvText stream
after a line "PrvText" when it has one."""
import os
import re
import sys

import olefile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from hwp_listing import records, section_streams  # noqa: E402

BLOCKS = {2, 3, 4, 8, 9, 11, 16, 17, 18, 21, 22, 23}


def paragraph_text(body):
    units = [int.from_bytes(body[i:i + 2], 'little') for i in range(0, len(body) - 1, 2)]
    out = []
    i = 0
    while i < len(units):
        u = units[i]
        if u in BLOCKS:
            close = i + 1
            while close < len(units) and units[close] != u:
                close += 1
            if u == 9:
                out.append(' ')
            i = close + 1
            continue
        if u < 32:
            out.append(' ')
        elif 0xF000 <= u <= 0xF0FF:
            out.append(chr(u & 0xFF))
        else:
            out.append(chr(u))
        i += 1
    text = ''.join(out).encode('utf-16', 'surrogatepass').decode('utf-16', 'replace')
    return ' '.join(text.split())


def main(path):
    ole = olefile.OleFileIO(path)
    for _, data in section_streams(ole):
        for tag, level, body in records(data):
            if tag == 67 and level == 1:
                text = paragraph_text(body)
                if text:
                    print(text)
    if ole.exists('PrvText'):
        print('PrvText')
        preview = ole.openstream('PrvText').read().decode('utf-16-le', 'replace')
        for line in preview.splitlines():
            line = ' '.join(re.sub(r'<[^<>]*>', ' ', line).split())
            if line:
                print(line)


if __name__ == '__main__':
    main(sys.argv[1])
