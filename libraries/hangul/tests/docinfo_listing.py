#!/usr/bin/python3
"""Lists the DocInfo stream of an HWP file: the number of records of each table kind after the ID mappings
("count TAG N", faces only up to the languages' total) and then each face name ("face NAME")."""
import sys
import zlib

import olefile

from hwp_listing import records

TABLE_TAGS = range(18, 26)


def main(path):
    ole = olefile.OleFileIO(path)
    header = ole.openstream('FileHeader').read()
    data = ole.openstream('DocInfo').read()
    if int.from_bytes(header[36:40], 'little') & 1:
        data = zlib.decompressobj(-15).decompress(data)
    counts = None
    tally = {tag: 0 for tag in TABLE_TAGS}
    names = []
    for tag, _, body in records(data):
        if counts is None:
            if tag == 17:
                counts = [int.from_bytes(body[i:i + 4], 'little') for i in range(0, len(body), 4)]
            continue
        if tag == 19:
            if len(names) >= sum(counts[1:8]):
                continue
            length = int.from_bytes(body[1:3], 'little')
            names.append(body[3:3 + 2 * length].decode('utf-16-le'))
        if tag in tally:
            tally[tag] += 1
    for tag in TABLE_TAGS:
        print('count', tag, tally[tag] if tag != 22 or counts[10] != 0 else 0)
    for name in names:
        print('face', name)


if __name__ == '__main__':
    main(sys.argv[1])
