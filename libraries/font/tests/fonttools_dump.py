#!/usr/bin/python3
"""Dumps what the font engine must read from font files, computed from fontTools by the loader's rules.

usage: fonttools_dump.py OUTPUT_DIR STAMP FONT... (or @LISTFILE with one path a line)

For every font file one text file OUTPUT_DIR/<name>.dump (name: the path with '/' as '_') holding, per
member of the file, the values the engine's loader gives: units per em, glyph count, style attributes,
the names string, ascent and descent in 1/16384 em, the chosen cmap kind, the chosen subtable's mapping of
every BMP code unit as runs, the scaled advances and bearings of every glyph and the scaled kern pairs.
A file the loader refuses is written with the error code it gives. STAMP is written to OUTPUT_DIR/stamp
last, so that a later run can tell the dumps are current.
"""
import multiprocessing
import os
import struct
import sys

from fontTools.ttLib import TTFont, TTCollection

KNOWN = {b"CFF ", b"GDEF", b"GPOS", b"GSUB", b"OS/2", b"cmap", b"cvt ", b"ffhm", b"ffst", b"glyf", b"head",
         b"hhea", b"hmtx", b"kern", b"loca", b"maxp", b"name", b"sloc"}
VERSIONS = {0x00010000, 0x4F54544F, 0x74727565, 0x2E454631}


def scale(v, upem):
    q = abs(v) * 16384 // upem
    return q if v >= 0 else -q


def clamp(v, lo, hi):
    return lo if v < lo else hi if v > hi else v


def encoding_code(platform, encoding):
    if platform == 0:
        return 59 if encoding == 5 else 62
    return {(1, 0): 60, (3, 0): 61, (3, 1): 63, (3, 10): 64}.get((platform, encoding), 59)


def directory(data, offset):
    version, count = struct.unpack_from(">IH", data, offset)
    if version not in VERSIONS:
        raise LoadError(2309)
    tables = {}
    for i in range(count):
        tag, _sum, at, length = struct.unpack_from(">4sIII", data, offset + 12 + 16 * i)
        if tag in KNOWN:
            tables[tag] = (at, length)
    return tables


class LoadError(Exception):
    def __init__(self, code):
        super().__init__(code)
        self.code = code


def table(data, tables, tag):
    at, length = tables.get(tag, (0, 0))
    return data[at:at + length]


def weight_bits(w):
    limits = [150, 250, 350, 450, 550, 650, 750, 850]
    k = 0
    while k < 8 and w >= limits[k]:
        k += 1
    return k


def name_text(raw, platform):
    if platform == 1:
        text = raw.decode("mac_roman")
    else:
        text = raw[: len(raw) // 2 * 2].decode("utf-16-be", errors="surrogatepass")
    text = text.split("\0")[0]
    out = "".join("\ufffd" if 0xD800 <= ord(ch) <= 0xDFFF else ch for ch in text)
    return out.encode("utf-8", errors="surrogatepass")[:511]


def characteristics(data, tables):
    names = b""
    attrs = 3
    name = table(data, tables, b"name")
    if not name:
        return names, attrs
    _fmt, count, string_offset = struct.unpack_from(">HHH", name, 0)
    for i in range(count):
        platform, encoding, _lang, nid, length, off = struct.unpack_from(">6H", name, 6 + 12 * i)
        if not ((platform == 1 and encoding == 0) or (platform == 3 and encoding <= 1)):
            continue
        if nid not in (1, 2, 4, 6):
            continue
        n = min(length, 512)
        at = string_offset + off
        if at > len(name) or n > len(name) - at:
            continue
        text = name_text(name[at:at + n], platform)
        if nid == 2:
            if b"Italic" in text:
                attrs |= 0x100
            if b"Oblique" in text:
                attrs |= 0x200
            weight = None
            if b"Light" in text:
                weight = 1
            elif b"Bold" in text:
                weight = 6
            else:
                for k in range(9):
                    if b"W%d" % (k + 1) in text:
                        weight = k
                        break
            if weight is not None:
                attrs = (attrs & ~0xF) | weight
        else:
            piece = text.lstrip(b"\t\n\v\f\r \xa0").replace(b":", b";")
            sep = 1 if names else 0
            if len(names) + len(piece) + sep + 1 <= 255:
                names = names + (b":" if sep else b"") + piece
    return names, attrs


def dump_member(path, data, offset, preferred, kind, font):
    tables = directory(data, offset)
    has = lambda t: tables.get(t, (0, 0))[1] != 0
    present = lambda t: t in tables and tables[t] != (0, 0)
    if not has(b"head") or not has(b"maxp") or not has(b"hhea") or not (has(b"glyf") or has(b"CFF ")):
        raise LoadError(2317)
    if present(b"sloc"):
        raise LoadError(2317 if not (present(b"cmap") and present(b"ffst") and present(b"ffhm")) else 2309)
    if present(b"ffst") or present(b"ffhm") or not present(b"hmtx"):
        raise LoadError(2317)
    if not present(b"CFF ") and not present(b"loca"):
        raise LoadError(2317)
    head = table(data, tables, b"head")
    upem = struct.unpack_from(">H", head, 18)[0]
    xmin, ymin, xmax, ymax = struct.unpack_from(">4h", head, 36)
    loc = struct.unpack_from(">h", head, 50)[0]
    if upem < 16 or upem > 16384 or xmin > xmax or ymin > ymax or loc not in (0, 1):
        raise LoadError(2305)
    glyphs = struct.unpack_from(">H", table(data, tables, b"maxp"), 4)[0]
    cmap = table(data, tables, b"cmap")
    _v, records = struct.unpack_from(">HH", cmap, 0)
    if records == 0:
        raise LoadError(2308)
    best, best_code, best_index = 59, 59, -1
    for i in range(records):
        platform, encoding, _off = struct.unpack_from(">HHI", cmap, 4 + 8 * i)
        code = encoding_code(platform, encoding)
        priority = 70 if code == preferred else code
        if code != 59 and priority > best:
            best, best_code, best_index = priority, code, i
    if best_index < 0:
        raise LoadError(2308)
    hhea = table(data, tables, b"hhea")
    ascender, descender, line_gap = struct.unpack_from(">3h", hhea, 4)
    ascent, descent, gap = scale(ascender, upem), scale(descender, upem), scale(line_gap, upem)
    attrs = 0
    os2 = table(data, tables, b"OS/2")
    if os2:
        weight = struct.unpack_from(">h", os2, 4)[0]
        attrs = weight_bits(weight)
        fs_selection = struct.unpack_from(">H", os2, 62)[0]
        typo_asc, typo_desc, typo_gap, win_asc, win_desc = struct.unpack_from(">3h2H", os2, 68)
        codepage = struct.unpack_from(">I", os2, 78)[0] if len(os2) - 78 >= 8 else 0
        a, d, g = ascent, descent, gap
        wa, wd = scale(win_asc, upem), scale(win_desc, upem)
        if (codepage >> 16) & 0x3E:
            ascent, descent = wa, -wd
        elif fs_selection & 0x80:
            ascent, descent = scale(typo_asc, upem) + scale(typo_gap, upem), scale(typo_desc, upem)
        elif wa == a and -wd == d:
            ascent, descent = wa + g, d
        elif wa + wd >= g + a - d:
            ascent, descent = wa, -wd
        else:
            ascent, descent = a - d + g - wd, -wd
    box = [scale(v, upem) for v in (xmin, ymin, xmax, ymax)]
    if box[0] >= box[2] or box[1] >= box[3]:
        box = [-9312, -5024, 33232, 16496]
    if descent >= ascent:
        ascent, descent = box[3], box[1]
    names = b""
    if kind != 45:
        names, attrs = characteristics(data, tables)

    out = ["member %d" % offset, "upem %d" % upem, "glyphs %d" % glyphs, "attrs %d" % attrs,
           "names " + names.hex(), "ascent %d" % ascent, "descent %d" % descent, "cmapkind %d" % best_code]
    sub = font["cmap"].tables[best_index]
    pairs = sorted((c, font.getGlyphID(n)) for c, n in sub.cmap.items() if c <= 0xFFFF)
    runs = []
    for c, g in pairs:
        if g == 0:
            continue
        if runs and runs[-1][0] + runs[-1][2] == c and runs[-1][1] + runs[-1][2] == g:
            runs[-1][2] += 1
        else:
            runs.append([c, g, 1])
    out.append("cmap " + " ".join("%d,%d,%d" % tuple(r) for r in runs))
    hmtx = font["hmtx"]
    order = font.getGlyphOrder()
    widths = []
    for gid in range(glyphs):
        adv, lsb = hmtx.metrics.get(order[gid], (0, 0)) if gid < len(order) else (0, 0)
        widths.append("%d,%d" % (clamp(adv * 16384 // upem, 0, 65535), clamp(scale(lsb, upem), -32768, 32767)))
    out.append("hmtx " + " ".join(widths))
    kerns = []
    if "kern" in font and font["kern"].version == 0:
        for sub in font["kern"].kernTables:
            if getattr(sub, "version", 0) == 0 and getattr(sub, "format", None) == 0 and sub.coverage == 1:
                for (left, right), value in sub.kernTable.items():
                    kerns.append("%d,%d,%d" % (font.getGlyphID(left), font.getGlyphID(right),
                                               clamp(scale(value, upem), -32768, 32767)))
                break
    out.append("kern " + " ".join(kerns))
    return out


def dump(args):
    path, output = args
    ext = os.path.splitext(path)[1].lower()
    kind = {".ttf": 46, ".ttc": 47, ".otf": 54, ".ef1": 45}[ext]
    lines = ["file " + path]
    try:
        with open(path, "rb") as f:
            data = f.read()
        if kind == 47:
            count = struct.unpack_from(">I", data, 8)[0]
            if count > 40:
                raise LoadError(2325)
            offsets = struct.unpack_from(">%dI" % count, data, 12)
            collection = TTCollection(path, lazy=True)
            members = [(o, collection.fonts[i], 58) for i, o in enumerate(offsets)]
        else:
            members = [(0, TTFont(path, lazy=True), 62)]
        body = []
        for offset, font, preferred in members:
            body += dump_member(path, data, offset, preferred, kind, font)
        lines += ["status 0"] + body
    except LoadError as e:
        lines.append("status %d" % e.code)
    with open(output + ".tmp", "w") as f:
        f.write("\n".join(lines) + "\n")
    os.replace(output + ".tmp", output)


def main():
    out_dir, stamp, fonts = sys.argv[1], sys.argv[2], sys.argv[3:]
    if len(fonts) == 1 and fonts[0].startswith("@"):
        with open(fonts[0][1:]) as f:
            fonts = [line.rstrip("\n") for line in f if line.strip()]
    os.makedirs(out_dir, exist_ok=True)
    jobs = [(p, os.path.join(out_dir, p.strip("/").replace("/", "_") + ".dump")) for p in fonts]
    with multiprocessing.Pool() as pool:
        for _ in pool.imap_unordered(dump, jobs, chunksize=4):
            pass
    with open(os.path.join(out_dir, "stamp.tmp"), "w") as f:
        f.write(stamp)
    os.replace(os.path.join(out_dir, "stamp.tmp"), os.path.join(out_dir, "stamp"))


if __name__ == "__main__":
    main()
