#!/usr/bin/env python3
"""Writes what Python's codecs decode every byte and byte pair to, for the code-table tests.

Each fixture is an array of unsigned 16-bit little-endian values, U+FFFD where the codec rejects
the input or decodes it to something other than one BMP character.  The tests apply the engine's
own departures from these codecs themselves.  Regenerate with:

    python3 libraries/text/tools/gen_test_fixtures.py
"""

import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.join(HERE, "..", "tests", "fixtures")

# In the order of the engine's encoding ids 6 to 26 and 29.
SINGLE_BYTE = ["cp437", "cp866", "cp874", "cp1250", "cp1251", "cp1252", "cp1253", "cp1254", "cp1255",
               "cp1256", "cp1257", "cp1258", "iso8859_2", "iso8859_5", "iso8859_6", "iso8859_7", "iso8859_8",
               "iso8859_9", "iso8859_11", "koi8_r", "koi8_u", "mac_roman"]


def decode(data, codec):
    try:
        text = data.decode(codec)
    except UnicodeDecodeError:
        return 0xFFFD
    return ord(text) if len(text) == 1 and ord(text) <= 0xFFFF else 0xFFFD


def write(name, values):
    with open(os.path.join(OUT, name), "wb") as f:
        f.write(struct.pack("<%dH" % len(values), *values))
    print("wrote", name)


def main():
    os.makedirs(OUT, exist_ok=True)
    values = []
    for codec in SINGLE_BYTE:
        values += [decode(bytes([b]), codec) for b in range(0x80, 0x100)]
    write("single_byte.bin", values)
    # Every pair with a lead from 0x81 to 0xFE and a trail from 0x40 to 0xFE.
    for codec in ["cp932", "cp949", "cp950", "gb18030"]:
        write(codec + "_pairs.bin",
              [decode(bytes([lead, trail]), codec) for lead in range(0x81, 0xFF) for trail in range(0x40, 0xFF)])
    four = []
    for idx in range(39420):
        seq = bytes([idx // 12600 + 0x81, idx % 12600 // 1260 + 0x30, idx % 1260 // 10 + 0x81, idx % 10 + 0x30])
        four.append(decode(seq, "gb18030"))
    write("gb18030_four_byte.bin", four)


if __name__ == "__main__":
    main()
