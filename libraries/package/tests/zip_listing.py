#!/usr/bin/env python3
"""Lists ZIP archives as the standard library's zipfile reads them, for the ZIP tests to compare with.

Reads archive paths, one a line, from the standard input and prints for each:
    archive <path>
    refused <reason>                      when zipfile cannot open it, else
    entry <name as UTF-8 hex>             one line per entry in directory order, then
    member <size> <CRC-32 and Adler-32 hex> <name hex>   or   bad <name hex> <reason>
for each distinct name (read by name, so of two entries of one name the later one counts).
"""
import sys
import zipfile
import zlib


def fingerprint(data):
    return zlib.crc32(data) << 32 | zlib.adler32(data)


def hexname(name):
    return name.encode("utf-8", "surrogatepass").hex() or "-"


def main():
    out = sys.stdout
    for line in sys.stdin:
        path = line.rstrip("\n")
        if not path:
            continue
        out.write("archive %s\n" % path)
        try:
            archive = zipfile.ZipFile(path)
        except Exception as e:  # every refusal counts, whatever its kind
            out.write("refused %s\n" % type(e).__name__)
            continue
        with archive:
            names = [info.filename for info in archive.infolist()]
            for name in names:
                out.write("entry %s\n" % hexname(name))
            for name in dict.fromkeys(names):
                try:
                    data = archive.read(name)
                except Exception as e:
                    out.write("bad %s %s\n" % (hexname(name), type(e).__name__))
                    continue
                out.write("member %d %016x %s\n" % (len(data), fingerprint(data), hexname(name)))
    out.flush()


if __name__ == "__main__":
    main()
