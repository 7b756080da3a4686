#!/usr/bin/env python3
"""Writes data/attributes.inc: the attribute table (161 rows: name, kind, id), the value table (68 rows: name,
value word) and, per attribute id, the tags that honour it (the look-up matrix's bits).

Run from the library directory: python3 tools/gen_attributes.py > data/attributes.inc
"""
import re
import sys

sys.path.insert(0, __file__.rsplit("/", 1)[0])
from gen_default_rules import TAGS  # noqa: E402

ROWS = """0 "None" [1], 1 "abbr" [9], 2 "above" [9], 3 "accept" [9], 4 "accept-charset" [9], 5 "accesskey" [6],
6 "action" [8], 7 "align" [2], 8 "alink" [3], 9 "alt" [9], 10 "archive" [9], 11 "autocomplete" [2], 12 "axis" [9],
13 "background" [8], 14 "behavior" [2], 15 "below" [0], 16 "bgcolor" [3], 17 "blink" [0], 18 "border" [1],
19 "bordercolor" [3], 20 "bordercolordark" [3], 21 "bordercolorlight" [3], 22 "cellpadding" [1],
23 "cellspacing" [1], 24 "char" [6], 25 "charoff" [1], 26 "charset" [9], 27 "checked" [2], 28 "cite" [8],
29 "class" [9], 30 "classid" [8], 31 "clear" [2], 32 "clip" [0], 33 "code" [9], 34 "codebase" [8],
35 "codetype" [9], 36 "color" [3], 37 "cols" [6], 38 "colspan" [6], 39 "compact" [2], 40 "content" [9],
41 "controls" [0], 42 "coords" [9], 43 "data" [8], 44 "datetime" [9], 45 "declare" [2], 46 "defer" [2],
47 "dir" [2], 48 "direction" [2], 49 "disabled" [2], 50 "dynsrc" [0], 51 "encoding" [9], 52 "enctype" [9],
53 "event" [9], 54 "face" [9], 55 "flashvars" [0], 56 "for" [9], 57 "frame" [9], 58 "frameborder" [2],
59 "frames" [0], 60 "framespacing" [0], 61 "gutter" [0], 62 "headers" [9], 63 "height" [6], 64 "hidden" [0],
65 "href" [8], 66 "hreflang" [9], 67 "hspace" [1], 68 "http-equiv" [9], 69 "id" [9], 70 "ie" [9], 71 "ismap" [2],
72 "label" [9], 73 "lang" [9], 74 "language" [9], 75 "left" [0], 76 "leftmargin" [0], 77 "link" [3],
78 "longdesc" [8], 79 "loop" [6], 80 "lowsrc" [0], 81 "marginheight" [1], 82 "marginwidth" [1],
83 "maxlength" [6], 84 "mayscript" [0], 85 "media" [9], 86 "method" [2], 87 "multiple" [2], 88 "n" [0],
89 "name" [9], 90 "nohref" [2], 91 "noresize" [2], 92 "noshade" [2], 93 "notab" [2], 94 "nowrap" [2],
95 "object" [9], 96 "onabort" [9], 97 "onblur" [9], 98 "onchange" [9], 99 "onclick" [9], 100 "ondblclick" [9],
101 "onerror" [9], 102 "onfocus" [9], 103 "onkeydown" [9], 104 "onkeypress" [9], 105 "onkeyup" [9],
106 "onload" [9], 107 "onmousedown" [9], 108 "onmousemove" [9], 109 "onmouseout" [9], 110 "onmouseover" [9],
111 "onmouseup" [9], 112 "onreset" [9], 113 "onselect" [9], 114 "onsubmit" [9], 115 "onunload" [9],
116 "palette" [0], 117 "pluginspace" [0], 118 "profile" [8], 119 "prompt" [9], 120 "readonly" [2], 121 "rel" [9],
122 "rev" [9], 123 "rows" [6], 124 "rowspan" [6], 125 "rules" [2], 126 "scheme" [9], 127 "scope" [2],
128 "scrollamount" [0], 129 "scrolldelay" [0], 130 "scrolling" [2], 131 "selected" [2], 132 "shape" [2],
133 "size" [9], 134 "span" [6], 135 "src" [8], 136 "standby" [9], 137 "start" [6], 138 "style" [9],
139 "summary" [9], 140 "tabindex" [6], 141 "taborder" [0], 142 "target" [9], 143 "text" [3], 144 "title" [9],
145 "top" [0], 146 "topmargin" [0], 147 "type" [9], 148 "units" [0], 149 "usemap" [8], 150 "valign" [2],
151 "value" [9], 152 "valuetype" [2], 153 "version" [9], 154 "visible" [0], 155 "vlink" [3], 156 "vspace" [0],
157 "width" [1], 158 "wrap" [0], 159 "zindex" [6], 160 "_last" [1]"""

NONE_WORDS = [0, 1, 2, 4, 5, 6, 7, 8, 9, 13, 15, 16, 17, 18, 19, 20, 21, 22, 24, 25, 26]
VALUES = """"1" 27, "0" 28, "above" 29, "all" 30, "auto" 31, "baseline" 32, "below" 33, "border" 34, "bottom" 35,
"box" 36, "button" 37, "center" 38, "char" 39, "checked" 40, "compact" 41, "data" 42, "declare" 43, "defer" 44,
"disabled" 45, "get" 46, "hsides" 47, "ismap" 48, "justify" 49, "left" 50, "lhs" 51, "ltr" 52, "middle" 53,
"multiple" 54, "no" 55, "nohref" 56, "noresize" 57, "noshade" 58, "nowrap" 59, "object" 60, "post" 61,
"readonly" 62, "ref" 63, "reset" 64, "rhs" 65, "right" 66, "rtl" 67, "submit" 68, "top" 69, "void" 70,
"vsides" 71, "yes" 72"""

EV = """A ABBR ACRONYM ADDRESS AREA B BIG BLINK BLOCKQUOTE BUTTON CAPTION CENTER CITE CODE COL COLGROUP DD DFN DIR
DIV DL DT EM FIELDSET FORM H1 H2 H3 H4 H5 H6 HR I IMAGE IMG INPUT KBD LABEL LEGEND LI LINK MAP MENU NOFRAMES
NOSCRIPT OBJECT OL OPTGROUP OPTION P PRE Q S SAMP SELECT SMALL SPAN STRIKE STRONG SUB SUP TABLE TBODY TD
TEXTAREA TFOOT TH THEAD TR TT U UL VAR""".split()

MATRIX = """
onclick, ondblclick, onkeydown, onkeypress, onkeyup, onmousedown, onmousemove, onmouseout, onmouseover, onmouseup | EV
class | EV APPLET BDO BODY BR FONT FRAME FRAMESET IFRAME ILAYER ISINDEX LAYER MARQUEE MULTICOL
style | EV APPLET BODY BR FONT FRAME FRAMESET IFRAME ILAYER ISINDEX LAYER MARQUEE MULTICOL
id | EV APPLET BASEFONT BDO BODY BR FONT FRAME FRAMESET HTML IFRAME ISINDEX MARQUEE PARAM SCRIPT
title | EV APPLET BDO BODY BR FONT FRAME FRAMESET IFRAME ISINDEX MARQUEE STYLE
lang | EV BDO FONT HTML ISINDEX MARQUEE META STYLE
dir | EV BDO BODY FONT HTML ISINDEX MARQUEE META STYLE -AREA -FORM -HR
align | ABBR ACRONYM APPLET B BIG BLINK CAPTION CENTER CITE CODE COL COLGROUP DFN DIV EM EMBED H1 H2 H3 H4 H5 H6 HR I IFRAME IMAGE IMG INPUT KBD LEGEND MARQUEE OBJECT P PRE S SAMP SMALL STRIKE STRONG SUB SUP TABLE TBODY TD TFOOT TH THEAD TR TT U VAR
abbr, axis, colspan, headers, rowspan, scope | TD TH
above, below, clip, left, top, visible, zindex | ILAYER LAYER
alink, leftmargin, link, text, topmargin, vlink | BODY
controls, dynsrc, ismap, lowsrc, onabort, onerror | IMAGE IMG
accept-charset, enctype, method, onreset, onsubmit | FORM
cellpadding, cellspacing, frame, rules, summary | TABLE
classid, codetype, data, declare, standby | OBJECT
flashvars, hidden, palette, pluginspace, units | EMBED
behavior, direction, scrollamount, scrolldelay | MARQUEE
code, mayscript, object | APPLET
content, http-equiv, scheme | META
encoding, version | ?XML
defer, event, language | SCRIPT
noresize | FRAME
noshade | HR
nohref | AREA
checked, maxlength | INPUT
multiple | SELECT
selected | OPTION
gutter | MULTICOL
framespacing | FRAMESET
wrap | TEXTAREA
n | NEXTID
prompt | ISINDEX
clear | BR
valuetype | PARAM
ie | !--[IF ![IF
accept, autocomplete | FORM INPUT
accesskey | A AREA BUTTON INPUT LABEL LEGEND TEXTAREA
action | FORM ISINDEX
alt | APPLET AREA IMAGE IMG INPUT
archive, codebase | APPLET OBJECT
background | BODY ILAYER LAYER TABLE TD TH
bgcolor | BODY ILAYER LAYER MARQUEE TABLE TD TH TR
border | EMBED FRAMESET IMAGE IMG INPUT OBJECT TABLE
bordercolor | FRAME FRAMESET TABLE TD TH TR
bordercolordark, bordercolorlight | TABLE TD TH TR
char, charoff | COL COLGROUP TBODY TD TFOOT TH THEAD TR
charset | A LINK META SCRIPT
cite | BLOCKQUOTE Q
color | BASEFONT FONT HR
cols | FRAMESET MULTICOL TABLE TEXTAREA
compact | DD DL DT OL UL
coords | A AREA
disabled | BUTTON INPUT OPTGROUP OPTION SELECT TEXTAREA
face | BASEFONT FONT
for | LABEL SCRIPT
frameborder | FRAME FRAMESET IFRAME
height | APPLET EMBED IFRAME IMAGE IMG INPUT MARQUEE OBJECT TABLE TD TH TR
href | A AREA BASE LINK
hreflang, rel, rev | A LINK
hspace | APPLET EMBED IMAGE IMG MARQUEE OBJECT TABLE
vspace | APPLET EMBED IMAGE IMG MARQUEE OBJECT TABLE
label | OPTGROUP OPTION
longdesc | FRAME IFRAME IMAGE IMG
loop | IMAGE IMG MARQUEE
marginheight, marginwidth | BODY FRAME IFRAME
media | LINK STYLE
name | A APPLET BASEFONT BUTTON EMBED FORM FRAME IFRAME ILAYER IMAGE IMG INPUT LAYER MAP META OBJECT PARAM SELECT TEXTAREA
notab | AREA INPUT OBJECT
nowrap | DIV HR OBJECT TABLE TD TH TR
onblur | A AREA BUTTON INPUT LABEL SELECT TEXTAREA
onchange | INPUT SELECT TEXTAREA
onfocus | A BUTTON INPUT LABEL SELECT TEXTAREA
onload, onunload | BODY FRAMESET
onselect | INPUT OPTGROUP OPTION SELECT TEXTAREA
readonly | INPUT TEXTAREA
rows | FRAMESET TEXTAREA
scrolling | FRAME IFRAME
shape | A AREA OBJECT
size | BASEFONT FONT HR INPUT SELECT
span | COL COLGROUP
src | EMBED FRAME IFRAME ILAYER IMAGE IMG INPUT LAYER SCRIPT
start | IMAGE IMG OL
tabindex | A AREA BUTTON INPUT SELECT TEXTAREA
taborder | AREA INPUT
target | A AREA BASE FORM INPUT LINK
type | A APPLET BUTTON EMBED INPUT LI LINK OBJECT OL PARAM SCRIPT STYLE UL
usemap | IMAGE IMG INPUT OBJECT
valign | CAPTION COL COLGROUP TABLE TBODY TD TFOOT TH THEAD TR
value | BUTTON INPUT LI OPTION PARAM
width | APPLET COL COLGROUP EMBED HR IFRAME ILAYER IMAGE IMG INPUT LAYER MARQUEE MULTICOL OBJECT PRE TABLE TD TH
"""
NO_TAG = ["None", "blink", "datetime", "frames", "profile"]


def main():
    rows = [(int(i), n, int(k)) for i, n, k in re.findall(r'(\d+) "([^"]+)" \[(\d+)\]', ROWS)]
    assert len(rows) == 161 and all(r[0] == i for i, r in enumerate(rows))
    names = [r[1] for r in rows]
    assert names[1:160] == sorted(names[1:160]), "rows 1 to 159 sorted"
    values = [("None", w) for w in NONE_WORDS] + [(n, int(w)) for n, w in re.findall(r'"([^"]+)" (\d+)', VALUES)]
    values = values[:21] + sorted(values[21:]) + [("_last", 0)]
    assert len(values) == 68
    honoured = {}
    for line in filter(None, (l.strip() for l in MATRIX.splitlines())):
        attrs, tags = (s.strip() for s in line.split("|"))
        on = set()
        for t in tags.split():
            if t == "EV":
                on |= {TAGS.index(x) + 1 for x in EV}
            elif t.startswith("-"):
                on.discard(TAGS.index(t[1:]) + 1)
            else:
                on.add(TAGS.index(t) + 1)
        for a in (s.strip() for s in attrs.split(",")):
            assert a in names and a not in honoured, a
            honoured[a] = sorted(on)
    missing = [n for n in names[:160] if n not in honoured and n not in NO_TAG]
    assert not missing, missing
    out = sys.stdout
    out.write("// Generated by tools/gen_attributes.py: do not edit.\n")
    text = "".join(names)
    out.write(f'const char kAttributeNames[] = "{text}";\n')
    out.write("const Css_NameRow kAttributeRows[161] = {\n")
    offset = 0
    for i, n, k in rows:
        out.write(f"    {{{offset}, {len(n)}, {{0, 0, 0}}, {k}, {i}}},  // {n}\n")
        offset += len(n)
    out.write("};\n")
    vtext = "".join(v[0] for v in values)
    out.write(f'const char kValueNames[] = "{vtext}";\n')
    out.write("const Css_NameRow kValueRows[68] = {\n")
    offset = 0
    for n, w in values:
        out.write(f"    {{{offset}, {len(n)}, {{0, 0, 0}}, 0, {w}}},  // {n}\n")
        offset += len(n)
    out.write("};\n")
    out.write("// The look-up matrix: per attribute id, 15 bytes with bit (t mod 8) of byte t / 8 set for each tag t\n")
    out.write("// that honours it.\n")
    out.write("const uint8_t kHonoured[160][15] = {\n")
    total = 0
    for i in range(160):
        row = [0] * 15
        for t in honoured.get(names[i], []):
            row[t // 8] |= 1 << (t % 8)
            total += 1
        cells = ", ".join("0x%02X" % b for b in row)
        out.write(f"    {{{cells}}},  // {names[i]}\n")
    out.write("};\n")
    out.write(f"constexpr int kHonouredBits = {total};\n")


if __name__ == "__main__":
    main()
