#!/usr/bin/python3
"""Builds the small fonts of the font engine's tests with fontTools.

usage: make_fonts.py OUTPUT_DIR STAMP

Each font is a TrueType font of a few box glyphs, varied in the one table a test is about; the variations
that fontTools cannot write are made by patching the saved bytes. STAMP is written last to OUTPUT_DIR/stamp.
"""
import os
import struct
import sys

from fontTools.fontBuilder import FontBuilder
from fontTools.pens.ttGlyphPen import TTGlyphPen
from fontTools.ttLib import TTCollection, newTable
from fontTools.ttLib.tables import ttProgram
from fontTools.ttLib.tables.DefaultTable import DefaultTable
from fontTools.ttLib.tables._c_m_a_p import CmapSubtable
from fontTools.ttLib.tables._g_l_y_f import Glyph, GlyphComponent

GLYPHS = [".notdef"] + ["g%d" % i for i in range(1, 40)]


def box_glyph():
    pen = TTGlyphPen(None)
    pen.moveTo((50, 0))
    pen.lineTo((50, 700))
    pen.lineTo((450, 700))
    pen.lineTo((450, 0))
    pen.closePath()
    return pen.glyph()


def builder(upem=1000, weight=400, family="Fixture", style="Regular", glyphs=GLYPHS, hmetrics=None):
    fb = FontBuilder(upem, isTTF=True)
    fb.setupGlyphOrder(list(glyphs))
    fb.setupCharacterMap({0x41 + i: glyphs[1 + i] for i in range(min(26, len(glyphs) - 1))})
    g = box_glyph()
    fb.setupGlyf({n: g for n in glyphs})
    fb.setupHorizontalMetrics(hmetrics or {n: (500 + 10 * i, 20 + i) for i, n in enumerate(glyphs)})
    fb.setupHorizontalHeader(ascent=800, descent=-200)
    fb.setupNameTable({"familyName": family, "styleName": style})
    fb.setupOS2(usWeightClass=weight, sTypoAscender=800, sTypoDescender=-200, sTypoLineGap=0, usWinAscent=800,
                usWinDescent=200)
    fb.setupPost()
    return fb


def subtable(fmt, platform, encoding, mapping, language=0):
    st = CmapSubtable.newSubtable(fmt)
    st.platformID, st.platEncID, st.language = platform, encoding, language
    st.cmap = dict(mapping)
    return st


def set_cmap(fb, *tables):
    cmap = newTable("cmap")
    cmap.tableVersion = 0
    cmap.tables = list(tables)
    fb.font["cmap"] = cmap


def table_offset(data, tag):
    count = struct.unpack_from(">H", data, 4)[0]
    for i in range(count):
        t, _s, at, length = struct.unpack_from(">4sIII", data, 12 + 16 * i)
        if t == tag:
            return at, length
    raise KeyError(tag)


def save(fb, path, patches=()):
    fb.save(path)
    with open(path, "rb") as f:
        data = bytearray(f.read())
    for tag, offset, fmt, value in patches:
        base = 0 if tag is None else table_offset(data, tag)[0]
        struct.pack_into(fmt, data, base + offset, value)
    with open(path, "wb") as f:
        f.write(data)


def raw_table(fb, tag, data):
    t = DefaultTable(tag)
    t.data = data
    fb.font[tag] = t


def kern_table(pairs, n_pairs=None, version=0, coverage=1):
    body = struct.pack(">HHHH", len(pairs) if n_pairs is None else n_pairs, 0, 0, 0)
    for left, right, value in pairs:
        body += struct.pack(">HHh", left, right, value)
    sub = struct.pack(">HHH", 0, (6 + len(body)) & 0xFFFF, coverage) + body
    return struct.pack(">HH", version, 1) + sub


def composite(parts, scale=None):
    """A composite glyph of (name, x, y) components followed by instructions; fontTools gives its components
    the flags 0x0022 or 0x0023 and the last 0x0102 or 0x0103, or with a scale 0x000A more."""
    g = Glyph()
    g.numberOfContours = -1
    g.components = []
    for name, x, y in parts:
        c = GlyphComponent()
        c.glyphName, c.x, c.y, c.flags = name, x, y, 0
        if scale is not None:
            c.transform = [[scale, 0], [0, scale]]
        g.components.append(c)
    g.program = ttProgram.Program()
    g.program.fromBytecode(b"\xb0\x00")
    return g


def composite_font(unicode_ranges=(0, 1 << 27, 0, 0), cvt=True, scale=None, parts=(("g1", 0, 0), ("g2", 300, 1000))):
    """Glyphs built of components as East-Asian fonts place them by instructions; the OS/2 ranges default to
    CJK Unified Ideographs (bit 59) alone."""
    names = [".notdef", "g1", "g2", "c1", "c2"]
    fb = builder(glyphs=names)
    box = box_glyph()
    fb.setupGlyf({".notdef": box, "g1": box, "g2": box, "c1": composite(parts, scale), "c2": composite([("g1", 0, 0)])})
    fb.setupHorizontalMetrics({n: (500, 50) for n in names})
    os2 = fb.font["OS/2"]
    os2.ulUnicodeRange1, os2.ulUnicodeRange2, os2.ulUnicodeRange3, os2.ulUnicodeRange4 = unicode_ranges
    if cvt:
        raw_table(fb, "cvt ", struct.pack(">hh", 0, 100))
    return fb


def main():
    out, stamp = sys.argv[1], sys.argv[2]
    os.makedirs(out, exist_ok=True)
    p = lambda name: os.path.join(out, name)

    # Character-map formats.
    fb = builder()
    set_cmap(fb, subtable(0, 1, 0, {c: GLYPHS[1 + (c - 0x30) % 39] for c in range(0x30, 0x100)}))
    save(fb, p("cmap0.ttf"))
    fb = builder()
    two = {0x41: "g1", 0x42: "g2", 0x8140: "g3", 0x8141: "g4", 0x8145: "g5", 0x9F40: "g6", 0x9FFC: "g7"}
    set_cmap(fb, subtable(2, 0, 3, two))
    save(fb, p("cmap2.ttf"))
    fb = builder()
    set_cmap(fb, subtable(6, 3, 1, {c: GLYPHS[1 + (c - 32) % 39] for c in range(32, 127)}))
    save(fb, p("cmap6.ttf"))
    fb = builder()
    twelve = {c: GLYPHS[1 + (c - 0x100) % 39] for c in range(0x100, 0x110)}
    twelve.update({c: GLYPHS[1 + (c - 0x4E00) % 39] for c in range(0x4E00, 0x4E05)})
    twelve[0x1F600] = "g9"
    set_cmap(fb, subtable(12, 3, 10, twelve))
    save(fb, p("cmap12.ttf"))
    fb = builder()
    set_cmap(fb, subtable(4, 3, 1, {0x41: "g1", 0x42: "g2", 0x30: "g5"}))
    save(fb, p("cmap4.ttf"))
    for fmt in (8, 10, 13):
        fb = builder()
        set_cmap(fb, subtable(12, 3, 10, {0x41: "g1"}))
        save(fb, p("cmap%d.ttf" % fmt), [(b"cmap", 12, ">H", fmt)])
    # Encoding-record choice: the fonts map the same character to different glyphs per record.
    fb = builder()
    set_cmap(fb, subtable(4, 1, 0, {0x41: "g1"}), subtable(4, 3, 1, {0x41: "g2"}), subtable(4, 0, 3, {0x41: "g3"}))
    save(fb, p("records_mac_win_uni.ttf"))
    fb = builder()
    set_cmap(fb, subtable(4, 3, 1, {0x41: "g1"}), subtable(12, 3, 10, {0x41: "g2"}))
    save(fb, p("records_bmp_ucs4.ttf"))
    fb = builder()
    set_cmap(fb, subtable(4, 0, 5, {0x41: "g1"}))
    save(fb, p("records_05.ttf"))
    fb = builder()
    set_cmap(fb, subtable(4, 3, 0, {0xF041: "g36", 0xF020: "g3"}))
    save(fb, p("symbol30.ttf"))
    fb = builder()
    set_cmap(fb, subtable(4, 3, 1, {0x41: "g1", 0xF042: "g5"}))
    save(fb, p("private_use31.ttf"))
    fb = builder()
    del fb.font["cmap"]
    save(fb, p("no_cmap.ttf"))

    # Head, sfnt version and OS/2.
    for upem in (16, 16384):
        save(builder(upem=upem), p("upem%d.ttf" % upem))
    save(builder(), p("upem15.ttf"), [(b"head", 18, ">H", 15)])
    save(builder(), p("upem16385.ttf"), [(b"head", 18, ">H", 16385)])
    save(builder(), p("xmin_above_xmax.ttf"), [(b"head", 36, ">h", 600), (b"head", 40, ">h", 100)])
    save(builder(), p("loca_format2.ttf"), [(b"head", 50, ">h", 2)])
    save(builder(), p("ttcf.ttf"), [(None, 0, ">4s", b"ttcf")])
    for w in (100, 400, 700, 900):
        save(builder(weight=w, style="Book"), p("weight%d.ttf" % w))
    fb = builder()
    fb.font["OS/2"].version = 0
    save(fb, p("os2_v0.ttf"))
    for style in ("Bold Italic", "Light Oblique", "Book"):
        save(builder(style=style), p("style_%s.ttf" % style.replace(" ", "_").lower()))

    # Composite glyphs placed by instructions, and the fonts that escape the test.
    save(composite_font(), p("cjk_composites.ttf"))
    save(composite_font(unicode_ranges=(0, 0, 0, 0)), p("cjk_composites_no_ranges.ttf"))
    save(composite_font(unicode_ranges=(1, 0, 0, 0)), p("cjk_composites_latin.ttf"))
    save(composite_font(unicode_ranges=(1, 1 << 3, 0, 0)), p("cjk_composites_letterlike.ttf"))
    save(composite_font(cvt=False), p("cjk_composites_no_cvt.ttf"))
    save(composite_font(scale=0.5), p("cjk_composites_scaled.ttf"))
    save(composite_font(parts=(("g2", 300, 10),)), p("cjk_composites_single.ttf"))
    # Glyph 1 empty, glyph 2 with an outline, for codes given per glyph.
    fb = builder(glyphs=[".notdef", "g1", "g2"])
    fb.setupGlyf({".notdef": box_glyph(), "g1": TTGlyphPen(None).glyph(), "g2": box_glyph()})
    save(fb, p("empty_then_outline.ttf"))

    # Kerning.
    fb = builder()
    raw_table(fb, "kern", kern_table([(1, 2, -100), (3, 4, 50), (5, 6, 10)]))
    save(fb, p("kern_ok.ttf"))
    fb = builder()
    raw_table(fb, "kern", kern_table([(1, 2, -100), (3, 4, 50)], n_pairs=1))
    save(fb, p("kern_short_count.ttf"))
    fb = builder()
    raw_table(fb, "kern", kern_table([(1, 2, -100)], version=1))
    save(fb, p("kern_version1.ttf"))
    fb = builder()
    raw_table(fb, "kern", kern_table([(1, 2, -100)], coverage=3))
    save(fb, p("kern_coverage3.ttf"))
    fb = builder()
    raw_table(fb, "kern", kern_table([(0x8001, 2, 9), (3, 4, 50), (1, 2, -100), (2, 1, 7)]))
    save(fb, p("kern_unsorted.ttf"))
    # 26,706 pairs: the subtable's 16-bit length wraps, and the table's own length gives the real one.
    many = [(1 + i // 200, 1 + i % 200, -(1 + i % 50)) for i in range(26706)]
    glyphs = [".notdef"] + ["g%d" % i for i in range(1, 300)]
    fb = builder(glyphs=glyphs)
    raw_table(fb, "kern", kern_table(many))
    save(fb, p("kern_wrapped.ttf"))

    # Horizontal metrics.
    fb = builder(hmetrics={n: (600, 30 + i) for i, n in enumerate(GLYPHS)})
    save(fb, p("hmtx_one_metric.ttf"))  # every advance equal: the compiler keeps one pair
    fb = builder(upem=2048, hmetrics={n: (1229, 100) for n in GLYPHS})
    save(fb, p("hmtx_2048.ttf"))

    # Names in both platforms; names too long for the room left.
    fb = builder(family="Same")
    save(fb, p("names_twice.ttf"))
    fb = builder(family="L" * 200)
    save(fb, p("names_long.ttf"))
    # A format 4 table whose search values point outside its segments.
    fb = builder()
    set_cmap(fb, subtable(4, 3, 1, {0x41: "g1", 0x42: "g2", 0x30: "g5"}))
    save(fb, p("cmap4_bad_search.ttf"), [(b"cmap", 12 + 8, ">H", 0x4000), (b"cmap", 12 + 12, ">H", 0x2000)])
    # A header announcing more metric pairs than hmtx holds, and none at all.
    fb = builder(hmetrics={n: (600, 30 + i) for i, n in enumerate(GLYPHS)})
    save(fb, p("hmtx_short.ttf"), [(b"hhea", 34, ">H", 40)])
    fb = builder(hmetrics={n: (600, 30 + i) for i, n in enumerate(GLYPHS)})
    save(fb, p("hmtx_none.ttf"), [(b"hhea", 34, ">H", 0)])

    # A collection of two members with names of their own.
    members = []
    for family in ("Fixture One", "Fixture Two"):
        fb = builder(family=family)
        path = p("member.tmp.ttf")
        fb.save(path)
        members.append(__import__("fontTools.ttLib", fromlist=["TTFont"]).TTFont(path))
    collection = TTCollection()
    collection.fonts = members
    collection.save(p("pair.ttc"))
    os.remove(p("member.tmp.ttf"))

    with open(p("stamp.tmp"), "w") as f:
        f.write(stamp)
    os.replace(p("stamp.tmp"), p("stamp"))


if __name__ == "__main__":
    main()
