#!/usr/bin/python3
"""Lists the records of every section stream of an HWP file: one line "SectionN tag level size" each."""
import sys
import zlib

import olefile


def records(data):
    """Every whole record of a stream: tag, level and body; a cut record ends the list."""
    at = 0
    while at + 4 <= len(data):
        word = int.from_bytes(data[at:at + 4], 'little')
        size = word >> 20
        at += 4
        if size == 0xFFF:
            if at + 4 > len(data):
                return
            size = int.from_bytes(data[at:at + 4], 'little')
            at += 4
        if at + size > len(data):
            return
        yield word & 0x3FF, (word >> 10) & 0x3FF, data[at:at + size]
        at += size


def section_streams(ole):
    """The name and the inflated bytes of every section stream of an open HWP file, in section order."""
    header = ole.openstream('FileHeader').read()
    compressed = int.from_bytes(header[36:40], 'little') & 1
    sections = sorted((e for e in ole.listdir() if len(e) == 2 and e[0] == 'BodyText'),
                      key=lambda e: int(e[1][len('Section'):]))
    for entry in sections:
        data = ole.openstream(entry).read()
        if compressed:
            data = zlib.decompressobj(-15).decompress(data)
        yield entry[1], data


def main(path):
    for name, data in section_streams(olefile.OleFileIO(path)):
        for tag, level, body in records(data):
            print(name, tag, level, len(body))


if __name__ == '__main__':
    main(sys.argv[1])
