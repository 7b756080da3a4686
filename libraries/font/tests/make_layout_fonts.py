#!/usr/bin/python3
"""Builds the small fonts of the OpenType layout tests with fontTools' feaLib: one font per case, each
with glyphs for a to z, space, "!", a few Arabic letters and their forms, and the case's features.

Usage: make_layout_fonts.py OUTDIR STAMP (writes OUTDIR/<case>.ttf and OUTDIR/stamp).
"""
import os
import sys

from fontTools.feaLib.builder import addOpenTypeFeaturesFromString
from fontTools.fontBuilder import FontBuilder
from fontTools.pens.ttGlyphPen import TTGlyphPen

LETTERS = [chr(c) for c in range(ord("a"), ord("z") + 1)]
ARABIC = {"beh": 0x0628, "lam": 0x0644, "alef": 0x0627, "fatha": 0x064E, "zwj": 0x200D}
EXTRA = ["f_i", "f_f_i", "a.alt", "a.alt2", "beh.init", "beh.medi", "beh.fina", "x.one", "x.two", "lam_alef"]

BASE = """
languagesystem DFLT dflt;
languagesystem latn dflt;
languagesystem arab dflt;
@marks = [fatha];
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
    # "medi" alone: never at a Latin letter, but at a neutral character.
    "medi": "feature medi { sub a by b; sub exclam by c; } medi;",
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


def main():
    out, stamp = sys.argv[1], sys.argv[2]
    os.makedirs(out, exist_ok=True)
    for name, features in CASES.items():
        font = make_font(features)
        if name == "ligainit":
            reverse_features(font)
        font.save(os.path.join(out, name + ".ttf"))
    with open(os.path.join(out, "stamp"), "w") as f:
        f.write(stamp)


if __name__ == "__main__":
    main()
