#!/usr/bin/env python3
"""Lists compound files as olefile reads them, for the reader's tests to compare against.

Reads file paths from standard input, one a line, and prints for each:
  F <path> OK|REFUSED
  T <storage path>
  S <stream path> <size> <crc32 as 8 hex digits>|BAD|LOOP
Paths join names with '/'; printable ASCII stands as it is, anything else (and '/' and '\\') as \\uXXXX
per UTF-16 unit. A stream is BAD when olefile records a defect while reading it, and LOOP when its chain
comes back to a sector it has passed before the stream ends (olefile then reads the same sector again).
"""
import sys
import zlib

import olefile


def escape(name):
    out = []
    units = name.encode('utf-16-le', 'surrogatepass')
    for i in range(0, len(units), 2):
        c = units[i] | units[i + 1] << 8
        if 0x20 <= c < 0x7F and chr(c) not in '\\/':
            out.append(chr(c))
        else:
            out.append('\\u%04x' % c)
    return ''.join(out)


def chain_loops(ole, parts, size):
    entry = ole.direntries[ole._find(parts)]
    if size < ole.minisectorcutoff:
        if ole.minifat is None or not len(ole.minifat):
            ole.loadminifat()
        table, unit = ole.minifat, ole.minisectorsize
    else:
        table, unit = ole.fat, ole.sectorsize
    sect, seen = entry.isectStart, set()
    for _ in range((size + unit - 1) // unit):
        if sect in seen:
            return True
        seen.add(sect)
        if sect >= len(table):
            return False
        sect = table[sect] & 0xFFFFFFFF
    return False


def list_file(path):
    try:
        ole = olefile.OleFileIO(path)
        entries = ole.listdir(streams=True, storages=True)
    except Exception:
        print('F\t%s\tREFUSED' % path)
        return
    print('F\t%s\tOK' % path)
    for parts in entries:
        name = '/'.join(escape(p) for p in parts)
        if ole.get_type(parts) == olefile.STGTY_STORAGE:
            print('T\t%s' % name)
            continue
        size = ole.get_size(parts)
        before = len(ole.parsing_issues)
        try:
            data = ole.openstream(parts).read() if size else b''
            bad = len(ole.parsing_issues) != before or len(data) != size
        except Exception:
            bad = True
        try:
            loops = not bad and size != 0 and chain_loops(ole, parts, size)
        except Exception:
            loops = False
        mark = 'BAD' if bad else 'LOOP' if loops else '%08x' % (zlib.crc32(data) & 0xFFFFFFFF)
        print('S\t%s\t%d\t%s' % (name, size, mark))
    ole.close()


def main():
    for line in sys.stdin:
        path = line.rstrip('\n')
        if path:
            list_file(path)
    sys.stdout.flush()


if __name__ == '__main__':
    main()
