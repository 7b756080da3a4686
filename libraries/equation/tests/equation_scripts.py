#!/usr/bin/env python3
"""Prints the equation scripts of Hangul documents, one a line as hexadecimal UTF-8: from HWP files the
equation-edit records of the body text streams, from HWPX files the hp:script elements of the sections."""
import re
import struct
import sys
import zipfile
import zlib

import olefile

EQEDIT = 16 + 72


def hwp_scripts(path):
    ole = olefile.OleFileIO(path)
    compressed = ole.openstream("FileHeader").read()[36] & 1
    for entry in ole.listdir():
        if entry[0] != "BodyText":
            continue
        data = ole.openstream(entry).read()
        if compressed:
            data = zlib.decompress(data, -15)
        i = 0
        while i + 4 <= len(data):
            header = struct.unpack("<I", data[i:i + 4])[0]
            i += 4
            tag, size = header & 0x3FF, header >> 20
            if size == 0xFFF:
                size = struct.unpack("<I", data[i:i + 4])[0]
                i += 4
            body = data[i:i + size]
            i += size
            if tag == EQEDIT and len(body) >= 6:
                n = struct.unpack("<H", body[4:6])[0]
                yield body[6:6 + 2 * n].decode("utf-16le")


def hwpx_scripts(path):
    with zipfile.ZipFile(path) as z:
        for name in z.namelist():
            if re.match(r"Contents/section\d+\.xml$", name):
                text = z.read(name).decode("utf-8")
                for m in re.finditer(r"<hp:script>(.*?)</hp:script>", text, re.S):
                    s = m.group(1)
                    s = s.replace("&lt;", "<").replace("&gt;", ">").replace("&quot;", '"').replace("&amp;", "&")
                    yield s


for path in sys.argv[1:]:
    scripts = hwpx_scripts(path) if path.endswith(".hwpx") else hwp_scripts(path)
    for s in scripts:
        print(s.encode("utf-8").hex())
