#!/usr/bin/python3
"""Writes the font library of the compiled-in file system, libraries/font/library/:

- 28 packaged ".ef1" fonts: sfnt fonts whose version field is ".EF1", holding only GDEF, GPOS, GSUB, OS/2, one format 4
  cmap (platform 3 encoding 1, or encoding 0 for the symbol fonts), glyf without instructions, head, hhea,
  hmtx, loca, maxp and a format 0 kern table flattened from the source's GPOS pair kerning;
- the metric-only aliases HYJGD.ef2 and HYSMJ.ef2 from the advances of NanumGothic and NanumMyeongjo;
- psbase14.bfm, the base-14 core metrics from the URW AFM files (the packing is described in
  libraries/font/src/font_metrics.cpp);
- the font map "map".

Regenerate with: libraries/font/tools/gen_rom_fonts.py (needs Debian's python3-fonttools, fonts-liberation2,
fonts-crosextra-carlito, fonts-crosextra-caladea, fonts-urw-base35, fonts-wine, fonts-nanum and
xfonts-encodings). The sources and their licences are listed in library/README.md.
"""
import gzip
import os
import struct
import sys

from fontTools import afmLib, agl, subset
from fontTools.pens.cu2quPen import Cu2QuPen
from fontTools.pens.ttGlyphPen import TTGlyphPen
from fontTools.ttLib import TTFont, newTable
from fontTools.ttLib.tables.DefaultTable import DefaultTable
from fontTools.ttLib.tables._c_m_a_p import CmapSubtable

HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.join(HERE, "..", "library")
LIB2 = "/usr/share/fonts/truetype/liberation2"
CROS = "/usr/share/fonts/truetype/crosextra"
URW_OTF = "/usr/share/fonts/opentype/urw-base35"
URW_AFM = "/usr/share/fonts/type1/urw-base35"
WINE = "/usr/share/wine/fonts"
NANUM = "/usr/share/fonts/truetype/nanum"
ENCODINGS = "/usr/share/fonts/X11/encodings"

# Output name, source file, character map kind.
FONTS = [
    ("libsans.ef1", LIB2 + "/LiberationSans-Regular.ttf", "unicode"),
    ("libsansb.ef1", LIB2 + "/LiberationSans-Bold.ttf", "unicode"),
    ("libsansi.ef1", LIB2 + "/LiberationSans-Italic.ttf", "unicode"),
    ("libsansbi.ef1", LIB2 + "/LiberationSans-BoldItalic.ttf", "unicode"),
    ("libserif.ef1", LIB2 + "/LiberationSerif-Regular.ttf", "unicode"),
    ("libserifb.ef1", LIB2 + "/LiberationSerif-Bold.ttf", "unicode"),
    ("libserifi.ef1", LIB2 + "/LiberationSerif-Italic.ttf", "unicode"),
    ("libserifbi.ef1", LIB2 + "/LiberationSerif-BoldItalic.ttf", "unicode"),
    ("libmono.ef1", LIB2 + "/LiberationMono-Regular.ttf", "unicode"),
    ("libmonob.ef1", LIB2 + "/LiberationMono-Bold.ttf", "unicode"),
    ("libmonoi.ef1", LIB2 + "/LiberationMono-Italic.ttf", "unicode"),
    ("libmonobi.ef1", LIB2 + "/LiberationMono-BoldItalic.ttf", "unicode"),
    ("carlito.ef1", CROS + "/Carlito-Regular.ttf", "unicode"),
    ("carlitob.ef1", CROS + "/Carlito-Bold.ttf", "unicode"),
    ("carlitoi.ef1", CROS + "/Carlito-Italic.ttf", "unicode"),
    ("carlitobi.ef1", CROS + "/Carlito-BoldItalic.ttf", "unicode"),
    ("caladea.ef1", CROS + "/Caladea-Regular.ttf", "unicode"),
    ("caladeab.ef1", CROS + "/Caladea-Bold.ttf", "unicode"),
    ("caladeai.ef1", CROS + "/Caladea-Italic.ttf", "unicode"),
    ("caladeabi.ef1", CROS + "/Caladea-BoldItalic.ttf", "unicode"),
    ("nimbussansnarrow.ef1", URW_OTF + "/NimbusSansNarrow-Regular.otf", "unicode"),
    ("nimbussansnarrowb.ef1", URW_OTF + "/NimbusSansNarrow-Bold.otf", "unicode"),
    ("nimbussansnarrowi.ef1", URW_OTF + "/NimbusSansNarrow-Oblique.otf", "unicode"),
    ("nimbussansnarrowbi.ef1", URW_OTF + "/NimbusSansNarrow-BoldOblique.otf", "unicode"),
    ("t058003t.ef1", WINE + "/tahoma.ttf", "unicode"),
    ("t058006t.ef1", WINE + "/tahomabd.ttf", "unicode"),
    ("symbols.ef1", WINE + "/symbol.ttf", "symbol-bytes"),
    ("urwdings.ef1", WINE + "/wingding.ttf", "symbol"),
]

# Most kern pairs a packaged font keeps (a format 0 subtable may hold 65,535; this keeps the fonts small).
MAX_KERN_PAIRS = 26706

KEPT_TABLES = ["GDEF", "GPOS", "GSUB", "OS/2", "cmap", "glyf", "head", "hhea", "hmtx", "kern", "loca", "maxp"]


def quadratic_outlines(font):
    """Replaces CFF outlines by quadratic TrueType ones."""
    order = font.getGlyphOrder()
    glyphset = font.getGlyphSet()
    glyf = newTable("glyf")
    glyf.glyphOrder = order
    glyf.glyphs = {}
    for name in order:
        pen = TTGlyphPen(None)
        glyphset[name].draw(Cu2QuPen(pen, max_err=1.0, reverse_direction=True))
        glyf.glyphs[name] = pen.glyph()
    font["glyf"] = glyf
    font["loca"] = newTable("loca")
    maxp = font["maxp"]
    maxp.tableVersion = 0x00010000
    for field in ("maxZones", "maxTwilightPoints", "maxStorage", "maxFunctionDefs", "maxInstructionDefs",
                  "maxStackElements", "maxSizeOfInstructions", "maxComponentElements", "maxComponentDepth",
                  "maxPoints", "maxContours", "maxCompositePoints", "maxCompositeContours"):
        setattr(maxp, field, 0)
    maxp.maxZones = 1
    del font["CFF "]
    font.sfntVersion = "\x00\x01\x00\x00"
    font["head"].glyphDataFormat = 0


def kern_pairs(font):
    """Glyph pairs of the GPOS "kern" feature: the first glyph's x advance change, first value kept."""
    pairs = {}
    if "GPOS" not in font:
        return pairs
    table = font["GPOS"].table
    lookups = set()
    for record in table.FeatureList.FeatureRecord:
        if record.FeatureTag == "kern":
            lookups.update(record.Feature.LookupListIndex)
    for index in sorted(lookups):
        lookup = table.LookupList.Lookup[index]
        subtables = lookup.SubTable
        if lookup.LookupType == 9:
            subtables = [s.ExtSubTable for s in subtables if s.ExtensionLookupType == 2]
        elif lookup.LookupType != 2:
            continue
        for st in subtables:
            firsts = st.Coverage.glyphs
            if st.Format == 1:
                for first, pairset in zip(firsts, st.PairSet):
                    for record in pairset.PairValueRecord:
                        value = getattr(record.Value1, "XAdvance", 0) if record.Value1 else 0
                        pairs.setdefault((first, record.SecondGlyph), value)
            elif st.Format == 2:
                class1 = {}
                for g in firsts:
                    class1.setdefault(st.ClassDef1.classDefs.get(g, 0), []).append(g)
                class2 = {}
                for g in font.getGlyphOrder():
                    c = st.ClassDef2.classDefs.get(g, 0)
                    if c:
                        class2.setdefault(c, []).append(g)
                for c1, row in enumerate(st.Class1Record):
                    for c2, record in enumerate(row.Class2Record):
                        value = getattr(record.Value1, "XAdvance", 0) if record.Value1 else 0
                        if not value or c2 == 0:
                            continue
                        for first in class1.get(c1, []):
                            for second in class2.get(c2, []):
                                pairs.setdefault((first, second), value)
    return {k: v for k, v in pairs.items() if v}


def kern_table(font, pairs):
    order = {name: i for i, name in enumerate(font.getGlyphOrder())}
    rows = [(order[a], order[b], v) for (a, b), v in pairs.items() if a in order and b in order]
    # The pairs are held to MAX_KERN_PAIRS, leaving the smallest adjustments out.
    if len(rows) > MAX_KERN_PAIRS:
        rows = sorted(rows, key=lambda r: (-abs(r[2]), r[0], r[1]))[:MAX_KERN_PAIRS]
    rows.sort()
    body = struct.pack(">HHHH", len(rows), 0, 0, 0) + b"".join(struct.pack(">HHh", *r) for r in rows)
    # The 16-bit length of a subtable of more than 64 KB wraps; readers take the table's own length then.
    sub = struct.pack(">HHH", 0, (6 + len(body)) & 0xFFFF, 1) + body
    t = DefaultTable("kern")
    t.data = struct.pack(">HH", 0, 1) + sub
    return t, len(rows)


def make_ef1(name, source, kind):
    font = TTFont(source)
    if "CFF " in font:
        quadratic_outlines(font)
    if kind == "symbol-bytes":
        # The font's byte map becomes a Windows symbol map at U+F000 + code.
        mac = font["cmap"].getcmap(1, 0).cmap
        mapping = {0xF000 + code: glyph for code, glyph in mac.items() if code >= 0x20}
    elif kind == "symbol":
        mapping = dict(font["cmap"].getcmap(3, 0).cmap)
    else:
        mapping = {c: g for c, g in font.getBestCmap().items() if c <= 0xFFFF}
    # Pairs are kept between glyphs of the Latin, Greek and Cyrillic letters, punctuation and ligatures.
    kerned = {g for c, g in mapping.items() if c < 0x530 or 0x1E00 <= c < 0x2070 or 0xFB00 <= c < 0xFB07}
    pairs = {k: v for k, v in kern_pairs(font).items() if k[0] in kerned and k[1] in kerned}
    if not pairs and "kern" in font:
        for st in font["kern"].kernTables:
            if getattr(st, "format", None) == 0:
                pairs = dict(st.kernTable)
                break
    # Glyphs neither a character nor a substitution reaches are dropped, and with them hinting and every table
    # not kept.
    options = subset.Options()
    options.hinting = False
    # The layout tables stay, closed over the kept glyphs, so that the packaged fonts form their ligatures.
    options.layout_features = ["*"]
    options.layout_closure = True
    options.notdef_outline = True
    options.recalc_bounds = True
    options.name_IDs = []
    options.legacy_kern = False
    options.drop_tables += ["name", "post", "gasp", "FFTM", "BDF ", "EBDT", "EBLC", "VDMX",
                            "prep", "fpgm", "cvt ", "hdmx", "LTSH", "PCLT", "VORG", "DSIG", "meta", "kern"]
    kept_glyphs = sorted(set(mapping.values()))
    subsetter = subset.Subsetter(options)
    subsetter.populate(glyphs=kept_glyphs)
    subsetter.subset(font)
    glyph_names = set(font.getGlyphOrder())
    cmap = newTable("cmap")
    cmap.tableVersion = 0
    st = CmapSubtable.newSubtable(4)
    st.platformID, st.platEncID, st.language = 3, 0 if kind.startswith("symbol") else 1, 0
    st.cmap = {c: g for c, g in mapping.items() if g in glyph_names}
    cmap.tables = [st]
    font["cmap"] = cmap
    table, count = kern_table(font, {k: v for k, v in pairs.items() if k[0] in glyph_names and k[1] in glyph_names})
    if count:
        font["kern"] = table
    for tag in list(font.keys()):
        if tag not in KEPT_TABLES and tag != "GlyphOrder":
            del font[tag]
    path = os.path.join(OUT, name)
    font.save(path)
    with open(path, "r+b") as f:
        f.write(b".EF1")
    return count


def make_ef2(name, source, families, names):
    font = TTFont(source)
    upem = font["head"].unitsPerEm
    cmap = font.getBestCmap()
    hmtx = font["hmtx"]
    os2, hhea = font["OS/2"], font["hhea"]
    to_em = lambda v: int(v * 16384 / upem)
    per_mille = lambda v: int(round(v * 1000 / upem))
    # The rows: the characters below U+3000 the font maps, in order, the first 215 of them.
    codes = [c for c in sorted(cmap) if 0x20 <= c < 0x3000][:215]
    rows = [(0, 1000, 0)] + [(c, per_mille(hmtx[cmap[c]][0]), per_mille(hmtx[cmap[c]][1])) for c in codes]
    block = b"".join(f.encode("utf-8") + b"\0" for f in families)
    own = names.encode("utf-8")
    header = b"EF2\0" + struct.pack("<iiiiiiiiIII", 3, 0, to_em(font["post"].underlinePosition),
                                     to_em(font["post"].underlineThickness), to_em(hhea.ascent),
                                     to_em(hhea.ascent), to_em(hhea.descent), per_mille(os2.xAvgCharWidth),
                                     min(codes), max(codes), 1000 | (len(rows) << 16))
    header += struct.pack("<II", os2.ulCodePageRange1, os2.ulCodePageRange2)
    data = header + struct.pack("<I", len(block)) + block + struct.pack("<I", len(own)) + own
    data += b"".join(struct.pack("<HHH", c, a & 0xFFFF, l & 0xFFFF) for c, a, l in rows)
    with open(os.path.join(OUT, name), "wb") as f:
        f.write(data)
    return len(rows) - 1


# ---------------------------------------------------------------------------------------------------------
# Base-14 metrics.
# ---------------------------------------------------------------------------------------------------------

def encoding_table(name):
    rows = {}
    with gzip.open(os.path.join(ENCODINGS, name + ".enc.gz"), "rt", encoding="latin-1") as f:
        inside = False
        for line in f:
            line = line.split("#")[0].strip()
            if line.startswith("STARTMAPPING"):
                inside = line.split()[1] == "unicode"
            elif line.startswith("ENDMAPPING"):
                inside = False
            elif inside and line.startswith("0x"):
                code, uni = (int(v, 16) for v in line.split()[:2])
                rows.setdefault(code, uni)
    return rows


def latin_codes(afm):
    """Width per Unicode code, and name to code, of a Latin AFM by its glyph names."""
    widths, names = {}, {}
    for name, (_code, width, _box) in afm._chars.items():
        text = agl.toUnicode(name)
        if len(text) != 1 or ord(text) > 0xFFFF:
            continue
        widths.setdefault(ord(text), width)
        names[name] = ord(text)
    return widths, names


def symbol_codes(afm, table):
    widths = {}
    for _name, (code, width, _box) in afm._chars.items():
        if code < 0:
            continue
        for c in (code, 0xF000 + code, table.get(code)):
            if c is not None:
                widths.setdefault(c, width)
    return widths


def nibbles_for(values, base):
    out = []
    previous = base
    for v in values:
        step = v - previous
        assert step >= 0
        if step < 15:
            out.append(step)
        else:
            out.append(15)
            while True:
                byte = min(step, 255)
                out += [byte >> 4, byte & 15]
                step -= byte
                if byte != 255:
                    break
        previous = v
    if len(out) % 2:
        out.append(0)
    return bytes(out[i] << 4 | out[i + 1] for i in range(0, len(out), 2))


def range_map(codes):
    rows = []
    for position, c in enumerate(codes):
        if rows and codes[position - 1] == c - 1:
            continue
        if rows:
            rows.append((codes[position - 1] + 1, 0xFFFF))
        rows.append((c, position))
    if codes and codes[-1] < 0xFFFF:
        rows.append((codes[-1] + 1, 0xFFFF))
    cleaned = []
    for r in rows:
        if cleaned and cleaned[-1][0] == r[0]:
            cleaned[-1] = r
        else:
            cleaned.append(r)
    return cleaned


def make_bfm():
    afm = lambda n: afmLib.AFM(os.path.join(URW_AFM, n + ".afm"))
    latin_fonts = {  # directory entries of the width and kern blocks, in the file's order
        7: "NimbusRoman-Regular", 9: "NimbusRoman-Italic", 11: "NimbusRoman-Bold", 13: "NimbusRoman-BoldItalic",
        15: "NimbusSans-Regular", 17: "NimbusSans-Bold"}
    latin = {}
    for entry, name in latin_fonts.items():
        a = afm(name)
        widths, names = latin_codes(a)
        kerns = {}
        for (left, right), value in a._kerning.items():
            if left in names and right in names and value:
                kerns.setdefault((names[left], names[right]), value)
        latin[entry] = (widths, kerns)
    symbol = symbol_codes(afm("StandardSymbolsPS"), encoding_table("adobe-symbol"))
    dingbats = symbol_codes(afm("D050000L"), encoding_table("adobe-dingbats"))
    latin_map_codes = sorted(set().union(*(w for w, _k in latin.values())))
    symbol_map_codes = sorted(symbol)
    dingbat_map_codes = sorted(dingbats)
    all_widths = sorted({600} | {v for w, _k in latin.values() for v in w.values()} | set(symbol.values()) |
                        set(dingbats.values()))
    width_index = {w: i for i, w in enumerate(all_widths)}
    kern_codes = sorted({c for _w, k in latin.values() for pair in k for c in pair})
    kern_values = sorted({v for _w, k in latin.values() for v in k.values()})
    value_index = {v: i + 1 for i, v in enumerate(kern_values)}
    code_index = {c: i for i, c in enumerate(kern_codes)}
    row_bits = (len(kern_codes) + 31) // 32 * 32
    bitmap = bytearray(row_bits * len(kern_codes) // 8)
    for _w, kerns in latin.values():
        for (a, b) in kerns:
            bit = code_index[a] * row_bits + code_index[b]
            bitmap[bit // 8] |= 0x80 >> (bit % 8)
    set_bits = [i for i in range(len(bitmap) * 8) if bitmap[i // 8] & (0x80 >> (i % 8))]
    pack_index = lambda values, wide: b"".join(struct.pack("<H" if wide else "<B", v) for v in values)
    wide_widths, wide_kerns = len(all_widths) > 255, len(kern_values) > 255

    def width_block(codes, widths):
        return pack_index([width_index[widths.get(c, 600)] for c in codes], wide_widths)

    entries = [None] * 21
    entries[0] = (len(all_widths), nibbles_for(all_widths, 0), False)
    entries[1] = (len(kern_values), struct.pack("<h", kern_values[0]) + nibbles_for(kern_values, kern_values[0]), False)
    entries[2] = (len(bitmap), bytes(bitmap), True)
    entries[3] = (len(kern_codes), nibbles_for(kern_codes, 0), False)
    for i, codes in ((4, latin_map_codes), (5, symbol_map_codes), (6, dingbat_map_codes)):
        rows = range_map(codes)
        entries[i] = (len(rows), b"".join(struct.pack("<HH", *r) for r in rows), False)
    for entry, (widths, kerns) in latin.items():
        entries[entry] = (len(latin_map_codes) * (2 if wide_widths else 1), width_block(latin_map_codes, widths), True)
        index = []
        for bit in set_bits:
            a, b = kern_codes[bit // row_bits], kern_codes[bit % row_bits]
            index.append(value_index.get(kerns[(a, b)], 0) if (a, b) in kerns else 0)
        entries[entry + 1] = (len(index) * (2 if wide_kerns else 1), pack_index(index, wide_kerns), True)
    entries[19] = (len(symbol_map_codes) * (2 if wide_widths else 1), width_block(symbol_map_codes, symbol), True)
    entries[20] = (len(dingbat_map_codes) * (2 if wide_widths else 1), width_block(dingbat_map_codes, dingbats), True)
    import zlib
    header_size = 4 + 6 * 21
    blobs, directory = b"", b""
    for length, data, packed in entries:
        stored = zlib.compress(data, 9) if packed else data
        assert length <= 0xFFFF and len(stored) <= 0xFFFF
        directory += struct.pack("<HHH", length, len(stored), header_size + len(blobs))
        blobs += stored
    total = header_size + len(blobs)
    assert total <= 0xFFFF, total
    with open(os.path.join(OUT, "psbase14.bfm"), "wb") as f:
        f.write(struct.pack("<HH", total, header_size) + directory + blobs)
    return len(kern_codes), len(kern_values), len(all_widths), total


def main():
    sys.path.insert(0, HERE)
    import map_lines
    os.makedirs(OUT, exist_ok=True)
    for name, source, kind in FONTS:
        pairs = make_ef1(name, source, kind)
        print("%-24s %7d bytes, %d kern pairs" % (name, os.path.getsize(os.path.join(OUT, name)), pairs))
    print("HYJGD.ef2 rows", make_ef2("HYJGD.ef2", NANUM + "/NanumGothic.ttf", ["Dotum", "k-gothic", "lang-ko_kr"],
                                      "한양중고딕:중고딕"))
    print("HYSMJ.ef2 rows", make_ef2("HYSMJ.ef2", NANUM + "/NanumMyeongjo.ttf", ["Batang", "k-batang", "lang-ko_kr"],
                                      "한양신명조:신명조"))
    print("psbase14.bfm: %d kerning codes, %d kern values, %d widths, %d bytes" % make_bfm())
    with open(os.path.join(OUT, "map"), "w", encoding="utf-8") as f:
        f.write(map_lines.text())


if __name__ == "__main__":
    main()
