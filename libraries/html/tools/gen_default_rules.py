#!/usr/bin/env python3
"""Writes data/default_rules.inc: the property settings of the tags' default rules and, per tag id, the list
of settings that make its rule (118 rows of 23 bytes: the tag id, up to 22 setting indexes, 0xFF).

Run from the library directory: python3 tools/gen_default_rules.py > data/default_rules.inc
"""
import sys

TAGS = """!--[IF ![CDATA ![ENDIF ![ENDIF]-- ![IF ![IGNORE ![INCLUDE !DOCTYPE ?XML ]] A ABBR ACRONYM ADDRESS APPLET
AREA B BASE BASEFONT BDO BIG BLINK BLOCKQUOTE BODY BR BUTTON CAPTION CENTER CITE CODE COL COLGROUP DD DEL DFN DIR
DIV DL DT EM EMBED WENAXFH WENAXSECTION WENAXWIDGET FIELDSET FONT FORM FRAME FRAMESET H1 H2 H3 H4 H5 H6 HEAD HR
HTML I IFRAME ILAYER IMAGE IMG INPUT INS ISINDEX KBD LABEL LAYER LEGEND LI LINK MAP MARQUEE MENU META MULTICOL
NEXTID NOBR NOEMBED NOFRAMES NOLAYER NOSCRIPT OBJECT OL OPTGROUP OPTION P PARAM PLAINTEXT PRE Q S SAMP SCRIPT
SELECT SMALL SPAN STRIKE STRONG STYLE SUB SUP TABLE TBODY TD TEXTAREA TFOOT TH THEAD TITLE TR TT U UL VAR
XMP""".split()
assert len(TAGS) == 117

# Settings: K keyword (value name), L length (16.16 inches), E em-relative length, C colour 0xRRGGBBAA,
# T text ("monospace" only).
MARGINS_EM = lambda em: f"MarginTop E{em}; MarginBottom E{em}; MarginLeft L0; MarginRight L0"
BORDERS_INSET = ("BorderTopStyle KInset; BorderBottomStyle KInset; BorderLeftStyle KInset; BorderRightStyle KInset; "
                 "BorderTopColor C0x808080FF; BorderBottomColor C0x808080FF; BorderLeftColor C0x808080FF; "
                 "BorderRightColor C0x808080FF")
BORDER_WIDTHS = ("BorderTopWidth L682; BorderBottomWidth L682; BorderLeftWidth L682; BorderRightWidth L682")
CONTROL_MARGINS = "MarginTop L1365; MarginBottom L1365; MarginLeft L1365; MarginRight L1365"
MONO_PRE = "Display KBlock; FontFamily Tmonospace; WhiteSpace KPre; WenaxTabstopWidth L78506"
LIST = "PaddingLeft L27306"
HEADING = lambda size, em: (f"Display KBlock; {'FontSize L%d; ' % size if size else ''}FontWeight KBold; "
                            + MARGINS_EM(em))

RULES = {
    "![CDATA": "Display KNone",
    "![IGNORE": "Display KNone",
    "![INCLUDE": "Display KNone",
    "ABBR": "FontVariant KSmallCaps; LetterSpacing E6553",
    "ACRONYM": "FontVariant KSmallCaps; LetterSpacing E6553",
    "ADDRESS": "Display KBlock; FontStyle KItalic",
    "APPLET": "Display KBlock",
    "B": "FontWeight KBold",
    "BDO": "UnicodeBidi KBidiOverride",
    "BIG": "FontSize KLarger",
    "BLINK": "TextDecoration KBlink",
    "BLOCKQUOTE": "Display KBlock; MarginTop E87381; MarginBottom E87381; MarginLeft L27306; MarginRight L27306",
    "BODY": ("Display KBlock; MarginTop L10240; MarginBottom L10240; MarginLeft L6144; MarginRight L6144; "
             "BackgroundColor C0xFFFFFFFF; WenaxBackgroundOrigin KPage"),
    "BR": "WenaxBreak KBreakLine",
    "BUTTON": "Display KWenaxGUI",
    "CAPTION": "Display KTableCaption; TextAlign KCenter",
    "CENTER": "Display KBlock; TextAlign KCenter",
    "CITE": "FontStyle KItalic",
    "CODE": "FontFamily Tmonospace",
    "COL": "Display KTableColumn",
    "COLGROUP": "Display KTableColumnGroup",
    "DD": "Display KBlock; MarginLeft L27306",
    "DEL": "TextDecoration KLineThrough",
    "DFN": "FontStyle KItalic",
    "DIR": "Display KBlock; " + MARGINS_EM(87381) + "; " + LIST,
    "DIV": "Display KBlock",
    "DL": "Display KBlock; " + MARGINS_EM(87381),
    "DT": "Display KBlock",
    "EM": "FontStyle KItalic",
    "EMBED": "Display KWenaxInlineScale",
    "WENAXFH": "Display KWenaxFramesHorizontal",
    "WENAXWIDGET": "Display KInherit; FontSize L7281",
    "FIELDSET": ("Display KBlock; " + BORDERS_INSET + "; " + MARGINS_EM(87381) + "; " + BORDER_WIDTHS),
    "FORM": "Display KBlock",
    "FRAME": "Display KWenaxInlineExpand",
    "FRAMESET": "Display KWenaxFramesVertical",
    "H1": HEADING(21845, 43690),
    "H2": HEADING(16384, 54395),
    "H3": HEADING(14563, 65536),
    "H4": HEADING(0, 87381),
    "H5": HEADING(9102, 109226),
    "H6": HEADING(7281, 152917),
    "HEAD": "Display KNone",
    "HR": ("Display KBlock; " + BORDERS_INSET + "; MarginTop L4778; MarginBottom L4778; " + BORDER_WIDTHS
           + "; MarginLeft KAuto; MarginRight KAuto"),
    "I": "FontStyle KItalic",
    "IFRAME": "Display KWenaxInlineScale",
    "IMAGE": "Display KWenaxInlineScale",
    "IMG": "Display KWenaxInlineScale",
    "INPUT": "FontSize L9102; " + CONTROL_MARGINS + "; Display KWenaxGUI",
    "INS": "WenaxUnderlineType KUnderline",
    "ISINDEX": "Display KWenaxGUI",
    "KBD": "FontFamily Tmonospace",
    "LEGEND": ("Display KBlock; BorderBottomStyle KInset; BorderBottomColor C0x808080FF; MarginBottom L4778; "
               "BorderBottomWidth L682; FontWeight KBold"),
    "LI": "Display KListItem",
    "MARQUEE": "Display KKind_Wap_Marquee; Overflow KHidden",
    "MENU": "Display KBlock; " + MARGINS_EM(87381) + "; " + LIST,
    "NOBR": "WhiteSpace KNowrap",
    "NOFRAMES": "Display KBlock",
    "NOSCRIPT": "Display KBlock",
    "OL": ("Display KBlock; ListStyleType KDecimal; " + MARGINS_EM(87381) + "; " + LIST
           + "; CounterReset KListItem; ListStylePosition KOutside"),
    "OPTGROUP": CONTROL_MARGINS + "; Display KWenaxGUI",
    "OPTION": CONTROL_MARGINS + "; Display KWenaxGUI",
    "P": "Display KBlock; " + MARGINS_EM(87381),
    "PARAM": "Display KNone",
    "PLAINTEXT": MONO_PRE,
    "PRE": MONO_PRE,
    "S": "TextDecoration KLineThrough",
    "SAMP": "FontFamily Tmonospace",
    "SELECT": "FontSize L9102; " + CONTROL_MARGINS + "; Display KWenaxGUI",
    "SMALL": "FontSize KSmaller",
    "SPAN": "Display KInline",
    "STRIKE": "TextDecoration KLineThrough",
    "STRONG": "FontWeight KBold",
    "SUB": "VerticalAlign KSub",
    "SUP": "VerticalAlign KSuper",
    "TABLE": "Display KTable; BorderSpacingX L682; BorderSpacingY L682; WenaxCellPadding L682",
    "TBODY": "Display KTableRowGroup",
    "TD": "Display KTableCell; BackgroundColor KInherit; BackgroundImage KInherit; WhiteSpace KNormal",
    "TEXTAREA": "Display KWenaxGUI",
    "TFOOT": "Display KTableFooterGroup",
    "TH": ("Display KTableCell; TextAlign KCenter; FontWeight KBold; BackgroundColor KInherit; "
           "BackgroundImage KInherit"),
    "THEAD": "Display KTableHeaderGroup",
    "TR": "Display KTableRow",
    "TT": "FontFamily Tmonospace",
    "U": "WenaxUnderlineType KUnderline",
    "UL": ("Display KBlock; " + MARGINS_EM(87381) + "; " + LIST
           + "; ListStyleType KDisc; CounterReset KListItem; ListStylePosition KOutside"),
    "VAR": "FontStyle KItalic",
    "XMP": MONO_PRE,
}
EXPECTED_RULES = 88

KIND = {"N": 1, "K": 2, "T": 3, "L": 4, "E": 5, "C": 6}


def main():
    assert len(RULES) == EXPECTED_RULES, len(RULES)
    settings = []
    index = {}
    rows = []
    for tag_id, name in enumerate(TAGS, start=1):
        entries = []
        text = RULES.get(name, "")
        for item in filter(None, (s.strip() for s in text.split(";"))):
            prop, value = item.split(" ", 1)
            key = (prop, value)
            if key not in index:
                index[key] = len(settings)
                settings.append(key)
            entries.append(index[key])
        assert len(entries) <= 22, name
        rows.append((tag_id, name, entries))
    assert len(settings) < 255
    out = sys.stdout
    out.write("// Generated by tools/gen_default_rules.py: do not edit.\n")
    out.write(f"// {len(settings)} settings; {len(rows) + 1} rows, {EXPECTED_RULES} of them with a rule.\n")
    out.write("const Html_CssProperty Html_CssProperties[] = {\n")
    for prop, value in settings:
        kind = value[0]
        body = value[1:]
        if kind == "K":
            v = f"Edr_Style_PropertyValue_{body}"
        elif kind == "T":
            assert body == "monospace"
            v = "0"
        elif kind == "C":
            v = body
        else:
            v = body
        out.write(f"    {{Edr_Style_PropertyType_{prop}, {KIND[kind]}, static_cast<uint32_t>({v})}},\n")
    out.write("};\n\n")
    out.write(f"const int32_t Html_CssPropertyCount = {len(settings)};\n")
    out.write(f"const int32_t Html_CssRuleCount = {EXPECTED_RULES};\n\n")
    out.write("const uint8_t Html_CssQuickSelectors[Html_TagRows][23] = {\n")
    out.write("    {0, 0xFF},\n")
    for tag_id, name, entries in rows:
        cells = ", ".join(str(e) for e in [tag_id] + entries + ["0xFF"])
        out.write(f"    {{{cells}}},  // {name}\n")
    out.write("};\n")


if __name__ == "__main__":
    main()
