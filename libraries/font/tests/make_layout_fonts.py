#!/usr/bin/python3
"""Builds the small fonts of the OpenType layout tests with fontTools' feaLib: one font per case, each
with glyphs for a to z, space, "!", a few Arabic letters and their forms, and the case's features.

Usage: make_layout_fonts.py OUTDIR STAMP (writes OUTDIR/<case>.ttf and OUTDIR/stamp).
"""
import os
import struct
import sys

from fontTools.feaLib.builder import addOpenTypeFeaturesFromString
from fontTools.fontBuilder import FontBuilder
from fontTools.pens.ttGlyphPen import TTGlyphPen
from fontTools.ttLib import TTFont
from fontTools.ttLib.tables import otTables

LETTERS = [chr(c) for c in range(ord("a"), ord("z") + 1)]
ARABIC = {"beh": 0x0628, "lam": 0x0644, "alef": 0x0627, "fatha": 0x064E, "zwj": 0x200D}
EXTRA = ["f_i", "f_f_i", "a.alt", "a.alt2", "beh.init", "beh.medi", "beh.fina", "x.one", "x.two", "lam_alef"]

BASE = """
languagesystem DFLT dflt;
languagesystem latn dflt;
languagesystem arab dflt;
@marks = [fatha zwj];
table GDEF { GlyphClassDef , , @marks, ; } GDEF;
"""

CASES = {
    # f and i join to one glyph; the i becomes a deleted glyph.
    "liga": "feature liga { sub f i by f_i; sub f f i by f_f_i; } liga;",
    # "deva" and "dev2" both listed: only "deva"'s lookups run.
    "deva": """
languagesystem deva dflt;
languagesystem dev2 dflt;
lookup DevaOnly { sub a by b; } DevaOnly;
lookup Dev2Only { sub c by d; } Dev2Only;
feature akhn { script deva; lookup DevaOnly; script dev2; lookup Dev2Only; } akhn;
""",
    # One lookup named by "init" and then by "liga": the last feature sets where it applies.
    "initliga": """
lookup Shared { sub a by b; } Shared;
feature init { lookup Shared; } init;
feature liga { lookup Shared; } liga;
""",
    # feaLib sorts features by tag; this font's feature list is put in reverse order after the build.
    "ligainit": """
lookup Shared { sub a by b; } Shared;
feature init { lookup Shared; } init;
feature liga { lookup Shared; } liga;
""",
    # Stylistic sets and character variants never apply.
    "ssxx": "feature ss10 { sub a by b; } ss10; feature cv05 { sub c by d; } cv05; feature mark { sub e by f; } mark;",
    # One glyph into two, and into none.
    "multiple": "feature ccmp { sub a by b c; sub d by NULL; } ccmp;",
    "alternate": "feature liga { sub a from [a.alt a.alt2]; } liga;",
    # The first matching chain rule wins.
    "chain": """
lookup ToX1 { sub x by x.one; } ToX1;
lookup ToX2 { sub x by x.two; } ToX2;
feature liga { sub a x' lookup ToX1 b; sub a x' lookup ToX2; } liga;
""",
    # Arabic joining forms.
    "arabic": """
feature init { sub beh by beh.init; } init;
feature medi { sub beh by beh.medi; } medi;
feature fina { sub beh by beh.fina; } fina;
feature rlig { lookupflag IgnoreMarks; sub lam alef by lam_alef; } rlig;
""",
    # An extension lookup whose second subtable is of another type (joined after the build).
    "extension": """
lookup Single { sub a by b; subtable; sub c by d; } Single;
feature liga { lookup Single; } liga;
""",
    # A GDEF glyph class definition of no glyphs (emptied after the build).
    "classdef0": "feature liga { sub f i by f_i; } liga;",
    # "medi" alone: never at a Latin letter, but at a neutral character.
    "medi": "feature medi { sub a by b; sub exclam by c; } medi;",
    # Positioning: a single adjustment, and one through an extension lookup.
    "possingle": """
feature mark { pos a <100 -50 200 300>; } mark;
lookup Ext useExtension { pos c <-100 0 0 0>; } Ext;
feature mark { lookup Ext; } mark;
""",
    # A mark on a base; a second mark stays where it is, for the base coverage does not cover the first.
    "posbase": """
markClass fatha <anchor 0 600> @TOP;
feature mark { pos base beh <anchor 500 700> mark @TOP; } mark;
""",
    # A mark on a ligature goes to its first component.
    "posligature": """
feature rlig { lookupflag IgnoreMarks; sub lam alef by lam_alef; } rlig;
markClass fatha <anchor 0 600> @TOP;
feature mark { pos ligature lam_alef <anchor 100 800> mark @TOP ligComponent <anchor 900 800> mark @TOP; } mark;
""",
    # Mark on mark with an absent anchor on the second class.
    "posmkmk": """
markClass fatha <anchor 0 600> @TOP;
markClass zwj <anchor 0 100> @LOW;
feature mkmk { pos mark fatha <anchor 50 900> mark @TOP <anchor NULL> mark @LOW; } mkmk;
""",
    # Chaining context: x moves only between a and b.
    "poschain": "feature mark { pos a x' <100 0 0 0> b; } mark;",
    # A mark-to-base subtable of format 2, which does not exist (made after the build).
    "posbadformat": """
markClass fatha <anchor 0 600> @TOP;
feature mark { pos base beh <anchor 500 700> mark @TOP; } mark;
""",
    # Lookups under "kern" only, and a pair adjustment under an applied feature: neither moves anything.
    "poskern": "feature kern { pos a b -100; pos c <100 0 0 0>; } kern;",
    "pospair": "feature mark { pos a b -100; } mark; feature mkmk { pos c <100 0 0 0>; } mkmk;",
}


def make_font(features):
    names = [".notdef", "space", "exclam"] + LETTERS + list(ARABIC) + EXTRA
    fb = FontBuilder(1000, isTTF=True)
    fb.setupGlyphOrder(names)
    cmap = {0x20: "space", 0x21: "exclam"}
    cmap.update({ord(c): c for c in LETTERS})
    cmap.update({cp: n for n, cp in ARABIC.items()})
    fb.setupCharacterMap(cmap)
    pen = TTGlyphPen(None)
    pen.moveTo((0, 0))
    pen.lineTo((0, 500))
    pen.lineTo((400, 500))
    pen.closePath()
    glyph = pen.glyph()
    fb.setupGlyf({n: glyph for n in names})
    fb.setupHorizontalMetrics({n: (500, 0) for n in names})
    fb.setupHorizontalHeader(ascent=800, descent=-200)
    fb.setupNameTable({"familyName": "Layout Test", "styleName": "Regular"})
    fb.setupOS2()
    fb.setupPost()
    addOpenTypeFeaturesFromString(fb.font, BASE + features)
    return fb.font


def reverse_features(font):
    table = font["GSUB"].table
    records = table.FeatureList.FeatureRecord
    n = len(records)
    table.FeatureList.FeatureRecord = list(reversed(records))
    for script in table.ScriptList.ScriptRecord:
        systems = [script.Script.DefaultLangSys] + [r.LangSys for r in script.Script.LangSysRecord]
        for ls in systems:
            if ls is not None:
                ls.FeatureIndex = sorted(n - 1 - i for i in ls.FeatureIndex)


def to_extension(lookup):
    """Wraps every subtable of the lookup in an extension subtable."""
    wrapped = []
    for sub in lookup.SubTable:
        ext = otTables.ExtensionSubst()
        ext.Format = 1
        ext.ExtensionLookupType = lookup.LookupType
        ext.ExtSubTable = sub
        wrapped.append(ext)
    lookup.LookupType = 7
    lookup.SubTable = wrapped


def second_extension_to_ligature(path):
    """Makes the second extension subtable of the first GSUB lookup claim type 4."""
    data = bytearray(open(path, "rb").read())
    count = struct.unpack(">H", data[4:6])[0]
    for i in range(count):
        tag, _, offset, _ = struct.unpack(">4sIII", data[12 + 16 * i:28 + 16 * i])
        if tag == b"GSUB":
            gsub = offset
    lookup_list = gsub + struct.unpack(">H", data[gsub + 8:gsub + 10])[0]
    lookup = lookup_list + struct.unpack(">H", data[lookup_list + 2:lookup_list + 4])[0]
    second = lookup + struct.unpack(">H", data[lookup + 8:lookup + 10])[0]
    data[second + 2:second + 4] = struct.pack(">H", 4)
    open(path, "wb").write(bytes(data))


def first_subtable_format(path, table, fmt):
    """Gives the first subtable of the table's first lookup another format number."""
    data = bytearray(open(path, "rb").read())
    count = struct.unpack(">H", data[4:6])[0]
    for i in range(count):
        tag, _, offset, _ = struct.unpack(">4sIII", data[12 + 16 * i:28 + 16 * i])
        if tag == table:
            start = offset
    lookup_list = start + struct.unpack(">H", data[start + 8:start + 10])[0]
    lookup = lookup_list + struct.unpack(">H", data[lookup_list + 2:lookup_list + 4])[0]
    first = lookup + struct.unpack(">H", data[lookup + 6:lookup + 8])[0]
    data[first:first + 2] = struct.pack(">H", fmt)
    open(path, "wb").write(bytes(data))


def main():
    out, stamp = sys.argv[1], sys.argv[2]
    os.makedirs(out, exist_ok=True)
    for name, features in CASES.items():
        font = make_font(features)
        if name == "ligainit":
            reverse_features(font)
        if name == "classdef0":
            font["GDEF"].table.GlyphClassDef.classDefs = {}
        path = os.path.join(out, name + ".ttf")
        font.save(path)
        if name == "extension":
            font = TTFont(path)
            to_extension(font["GSUB"].table.LookupList.Lookup[0])
            font.save(path)
            second_extension_to_ligature(path)
        if name == "posbadformat":
            first_subtable_format(path, b"GPOS", 2)
    with open(os.path.join(out, "stamp"), "w") as f:
        f.write(stamp)


if __name__ == "__main__":
    main()
