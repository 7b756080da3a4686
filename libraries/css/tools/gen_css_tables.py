#!/usr/bin/python3
"""Writes data/css_tables.inc: the CSS property and keyword name tables with the style model's ids.

Model ids are named through the style model's enumerations in libraries/edr/include/edr/style.h; every
name is checked to exist there. The tables are checked for their row counts and their order (ascending,
case-insensitive, a name before every longer name that begins with it).
Writes data/css_tables.inc and include/css/css_property_index.h beside this directory.
Regenerate with: libraries/css/tools/gen_css_tables.py
"""
import os
import re
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
STYLE_H = os.path.join(HERE, "..", "..", "edr", "include", "edr", "style.h")

PROPERTIES = """-wap-accesskey -wap-input-format -wap-input-required -wap-marquee-dir -wap-marquee-loop
-wap-marquee-speed -wap-marquee-style -wenax-textbox-vertical-align -wenax-underline azimuth background
background-attachment background-color background-image background-position background-repeat border
border-bottom border-bottom-color border-bottom-style border-bottom-width border-collapse border-color
border-left border-left-color border-left-style border-left-width border-right border-right-color
border-right-style border-right-width border-spacing border-style border-top border-top-color
border-top-style border-top-width border-width bottom caption-side clear clip color content
counter-increment counter-reset cue cue-after cue-before cursor direction display elevation empty-cells
float font font-family font-size font-size-adjust font-stretch font-style font-variant font-weight height
left letter-spacing line-height list-style list-style-image list-style-position list-style-type margin
margin-bottom margin-left margin-right margin-top marker-offset marks max-height max-width min-height
min-width opacity orphans outline outline-color outline-style outline-width overflow padding
padding-bottom padding-left padding-right padding-top page page-break-after page-break-before
page-break-inside pause pause-after pause-before pitch pitch-range play-during position quotes richness
right size speak speak-header speak-numeral speak-punctuation speech-rate stress table-layout text-align
text-anchor text-decoration text-indent text-shadow text-transform top unicode-bidi vertical-align
visibility voice-family volume white-space widows width word-spacing z-index""".split()

PROPERTY_EXCEPTIONS = {
    "-wenax-textbox-vertical-align": "WenaxTextBoxVerticalAlignment",
    "-wenax-underline": "WenaxUnderlineType",
    "-wap-accesskey": "WapAccessKey",
    "opacity": "WenaxOpacity",
    "z-index": "Zindex",
}
# Properties whose value the value stage sets itself, the shorthands, and those read and ignored.
PROPERTIES_WITHOUT_MODEL = set(
    """-wap-marquee-dir -wap-marquee-loop -wap-marquee-speed -wap-marquee-style clip background
background-position border border-bottom border-color border-left border-right border-spacing border-style
border-top border-width font list-style margin outline padding azimuth cue cue-after cue-before cursor
elevation page pause pause-after pause-before pitch pitch-range play-during richness speak speak-header
speak-numeral speak-punctuation speech-rate stress text-anchor voice-family volume""".split())

KEYWORDS = """100 200 300 400 500 600 700 800 900 absolute alternate always armenian auto avoid baseline
bidi-override blink block bold bolder both bottom capitalize center circle circle-number cjk-ideographic
close-quote collapse compact condensed crop cross dashed decimal decimal-leading-zero disc dotted double
double-accounting embed expanded extra-condensed extra-expanded false fast fixed general georgian groove
hebrew hidden hide hiragana hiragana-iroha infinite inherit inline inline-table inset inside invert italic
justify katakana katakana-iroha korean-chosung korean-ganada landscape large larger left lighter
line-through list-item lower-alpha lower-greek lower-latin lower-roman lowercase ltr marker medium middle
narrower no-close-quote no-open-quote no-repeat normal nowrap oblique open-quote outset outside overline
portrait pre relative repeat repeat-x repeat-y ridge right rtl run-in scroll semi-condensed semi-expanded
separate show single-accounting slide slow small small-caps smaller solid square static sub super table
table-caption table-cell table-column table-column-group table-footer-group table-header-group table-row
table-row-group text-bottom text-top thick thin top transparent true ultra-condensed ultra-expanded
underline upper-alpha upper-latin upper-roman uppercase visible wider x-large x-small xx-large
xx-small""".split()
KEYWORD_EXCEPTIONS = {"xx-large": "XXLarge", "xx-small": "XXSmall"}
SIZE_LIKE = set("""condensed expanded extra-condensed extra-expanded medium narrower semi-condensed
semi-expanded thick thin ultra-condensed ultra-expanded wider""".split())
BOOLEAN = {"true", "false"}
NONE_ROW_VALUES = ["ByWord", "DotDash", "DotDotDash", "Wave", "Single", "Angle", "Selection"]

CLASS_PLAIN, CLASS_SIZE, CLASS_BOOLEAN = 2, 1, 10


def camel(name):
    return "".join(w[:1].upper() + w[1:] for w in name.split("-") if w)


def sort_key(name):
    return name.lower().encode("ascii")


def check_order(names):
    for a, b in zip(names, names[1:]):
        assert sort_key(a) < sort_key(b), (a, b)


def enum_names(text, prefix):
    return set(re.findall(r"\b" + prefix + r"(\w+) =", text))


def main():
    with open(STYLE_H) as f:
        header = f.read()
    types = enum_names(header, "Edr_Style_PropertyType_")
    values = enum_names(header, "Edr_Style_PropertyValue_")

    def prop(name):
        assert name in types, "no property " + name
        return "Edr_Style_PropertyType_" + name

    def value(name):
        assert name in values, "no value " + name
        return "Edr_Style_PropertyValue_" + name

    assert len(PROPERTIES) == 133, len(PROPERTIES)
    check_order(PROPERTIES)
    prop_rows = [("None", 0, "0")]
    for name in PROPERTIES:
        if name in PROPERTIES_WITHOUT_MODEL:
            model = "0"
        else:
            model = prop(PROPERTY_EXCEPTIONS.get(name, camel(name)))
        prop_rows.append((name, 0, model))
    prop_rows.append(("_last", 0, prop("Last")))
    assert len(prop_rows) == 135

    assert len(KEYWORDS) == 151, len(KEYWORDS)
    check_order(["-wap-marquee"] + KEYWORDS)
    kinds = ["Kind_Number", "Kind_Length", "Kind_Double", "Kind_LengthRelEm", "Kind_LengthRelEx",
             "Kind_LengthRelLength", "Kind_LengthRelPixels", "Kind_Percent", "Kind_Color", "Kind_ColorIndex",
             "Kind_Palette", "Kind_Rule", "Kind_String", "Kind_Array", "Kind_PositionedOrigins",
             "Kind_Transform", "Kind_PushNonZero", "Kind_PushEvenOdd", "Kind_Tabstops", "Kind_Gradient",
             "Kind_Columns", "Kind_LineHeight", "Kind_Marquee", "Kind_Font", "Kind_LengthRelHeight",
             "Kind_Data"]
    value_rows = [("none", CLASS_PLAIN, value("None"))]
    for k in kinds:
        value_rows.append(("none", CLASS_PLAIN, value(k)))
    for v in NONE_ROW_VALUES:
        value_rows.append(("none", CLASS_PLAIN, value(v)))
    assert len(value_rows) == 34
    value_rows.append(("-wap-marquee", CLASS_PLAIN, value("Kind_Wap_Marquee")))
    for name in KEYWORDS:
        cls = CLASS_SIZE if name in SIZE_LIKE else CLASS_BOOLEAN if name in BOOLEAN else CLASS_PLAIN
        value_rows.append((name, cls, value(KEYWORD_EXCEPTIONS.get(name, camel(name)))))
    value_rows.append(("_last", 0, "0"))
    assert len(value_rows) == 187

    out = open(os.path.join(HERE, "..", "data", "css_tables.inc"), "w")
    out.write("// Generated by libraries/css/tools/gen_css_tables.py; do not edit.\n")
    out.write("// Regenerate: libraries/css/tools/gen_css_tables.py\n")
    for label, rows in (("property", prop_rows), ("value", value_rows)):
        out.write("\nconstexpr char _css_%s_strings[] =\n" % label)
        for name, _, _ in rows:
            out.write('    "%s"\n' % name)
        out.write("    ;\n")
        out.write("constexpr Css_NameRow _css_%s_data[] = {\n" % label)
        offset = 0
        for i, (name, cls, model) in enumerate(rows):
            out.write("    {%d, %d, {0, 0, 0}, %d, %s},  // %d %s\n" % (offset, len(name), cls, model, i, name))
            offset += len(name)
        out.write("};\n")
    out.close()
    out = open(os.path.join(HERE, "..", "include", "css", "css_property_index.h"), "w")
    out.write("// The CSS property indices: rows of the property table.\n")
    out.write("// Generated by libraries/css/tools/gen_css_tables.py; do not edit.\n#pragma once\n\n#include <cstdint>\n")
    out.write("\nenum CssPropertyIndex : int32_t {\n")
    for i, name in enumerate(PROPERTIES, start=1):
        out.write("  CssProp_%s = %d,\n" % (camel(name.replace("-", " ").replace(" ", "-")).replace("-", ""), i))
    out.write("};\n")
    out.close()


if __name__ == "__main__":
    main()
