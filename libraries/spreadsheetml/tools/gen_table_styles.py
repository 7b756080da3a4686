#!/usr/bin/python3
"""Writes data/table_styles.inc: the built-in table and pivot styles as constant tables.

The source is the preset table-style document published with ECMA-376 Part 1 (presetTableStyles.xml: 60 table
and 84 pivot styles, each with its own differential formats), as Debian's libapache-poi-java ships it inside
poi-ooxml.jar. Only the build of this file needs that package: apt-get install libapache-poi-java.
Regenerate with: libraries/spreadsheetml/tools/gen_table_styles.py > libraries/spreadsheetml/data/table_styles.inc

Every font, fill, line, border and differential format is kept once, numbered in the order it first appears
when the styles are walked by id (tables, then pivots); the element lists refer to the shared formats.
"""
import re
import sys
import xml.etree.ElementTree as ET
import zipfile
from decimal import Decimal

JAR = "/usr/share/java/poi-ooxml.jar"
MEMBER = "org/apache/poi/xssf/usermodel/presetTableStyles.xml"

ELEMENT_TYPES = [
    "wholeTable", "pageFieldLabels", "pageFieldValues", "firstColumnStripe", "secondColumnStripe",
    "firstRowStripe", "secondRowStripe", "lastColumn", "firstColumn", "headerRow", "totalRow",
    "firstHeaderCell", "lastHeaderCell", "firstTotalCell", "lastTotalCell", "firstSubtotalColumn",
    "secondSubtotalColumn", "thirdSubtotalColumn", "blankRow", "firstSubtotalRow", "secondSubtotalRow",
    "thirdSubtotalRow", "firstColumnSubheading", "secondColumnSubheading", "thirdColumnSubheading",
    "firstRowSubheading", "secondRowSubheading", "thirdRowSubheading",
]
LINE_STYLES = {"thin": 1, "medium": 2, "dashed": 3, "dotted": 4, "thick": 5, "double": 6, "hair": 7}
# Edges in the order of a border row: bottom, top, left, right, inside vertical, inside horizontal.
EDGES = ["bottom", "top", "left", "right", "vertical", "horizontal"]
PAIRS = 13
TINT_CHARS = 9
# The line of an edge element without a style, in the second light colour.
EMPTY_LINE = (0, 2, "")
EMPTY_EDGE = "empty"


def style_id(name):
    """The id of a style name: the order in which the tables below hold the styles of one kind."""
    m = re.fullmatch(r"(Table|Pivot)Style(Medium|Light|Dark)(\d+)", name)
    pivot, kind, n = m.group(1) == "Pivot", m.group(2), int(m.group(3))
    if kind == "Medium":
        return pivot, 28 - n
    if kind == "Light":
        return pivot, (56 if pivot else 49) - n
    return pivot, (84 if pivot else 60) - n


def tint(colour):
    """The tint as decimal text cut to nine characters, empty for none."""
    t = colour.get("tint")
    if t is None:
        return ""
    return format(Decimal(t), "f")[:TINT_CHARS]


def theme(colour):
    return int(colour.get("theme"))


class Numbering:
    def __init__(self):
        self.rows = []
        self.index = {}

    def __call__(self, key):
        if key not in self.index:
            self.index[key] = len(self.rows)
            self.rows.append(key)
        return self.index[key]


def main():
    with zipfile.ZipFile(JAR) as jar:
        root = ET.fromstring(jar.read(MEMBER))
    styles = {}
    for style in root:
        styles[style_id(style.tag)] = style
    assert len(styles) == 144, len(styles)
    fonts, fills, lines, borders, dxfs = Numbering(), Numbering(), Numbering(), Numbering(), Numbering()
    elems = {False: [], True: []}
    for pivot in (False, True):
        count = 84 if pivot else 60
        for sid in range(count):
            style = styles[(pivot, sid)]
            own = []
            for dxf in style.find("dxfs"):
                font = fill = border = -1
                f = dxf.find("font")
                if f is not None:
                    c = f.find("color")
                    font = fonts((0 if f.find("b") is not None else -1, theme(c), tint(c)))
                p = dxf.find("fill/patternFill")
                if p is not None:
                    c = p.find("bgColor")
                    fg = p.find("fgColor")
                    assert (theme(c), tint(c)) == (theme(fg), tint(fg))
                    fill = fills((theme(c), tint(c)))
                b = dxf.find("border")
                if b is not None:
                    # Lines are numbered in the order the document gives the edges.
                    found = {}
                    for e in b:
                        if e.get("style") is None:
                            # An edge given without a line: the unspecified line, numbered after all others.
                            found[e.tag] = EMPTY_EDGE
                        else:
                            c = e.find("color")
                            found[e.tag] = lines((LINE_STYLES[e.get("style")], theme(c), tint(c)))
                    row = [found.get(edge, -1) for edge in EDGES]
                    border = borders(tuple(row))
                own.append(dxfs((font, fill, border)))
            table = style.find("tableStyles/tableStyle")
            assert table.get("name") == style.tag
            pairs = []
            for element in table:
                # The document numbers a table style's formats from 1 and a pivot style's from 0.
                k = int(element.get("dxfId")) - (0 if pivot else 1)
                assert 0 <= k < len(own), (style.tag, k)
                pairs.append((ELEMENT_TYPES.index(element.get("type")), own[k]))
            assert len(pairs) <= PAIRS
            elems[pivot].append(pairs + [(-1, -1)] * (PAIRS - len(pairs)))
    empty = lines(EMPTY_LINE)
    borders.rows = [tuple(empty if v == EMPTY_EDGE else v for v in row) for row in borders.rows]
    assert (len(fonts.rows), len(fills.rows), len(lines.rows)) == (32, 48, 88), \
        (len(fonts.rows), len(fills.rows), len(lines.rows))
    assert (len(borders.rows), len(dxfs.rows)) == (331, 672), (len(borders.rows), len(dxfs.rows))

    out = sys.stdout
    w = out.write
    w("// Generated by libraries/spreadsheetml/tools/gen_table_styles.py from presetTableStyles.xml of\n")
    w("// libapache-poi-java; do not edit. Regenerate: libraries/spreadsheetml/tools/gen_table_styles.py > "
      "libraries/spreadsheetml/data/table_styles.inc\n")
    w("// %d table styles, %d pivot styles, %d formats, %d borders, %d lines, %d fonts, %d fills.\n" %
      (len(elems[False]), len(elems[True]), len(dxfs.rows), len(borders.rows), len(lines.rows), len(fonts.rows),
       len(fills.rows)))

    def style_rows(name, rows):
        w("constexpr TableStyleRow %s[%d] = {\n" % (name, len(rows)))
        for row in rows:
            w("    {{" + ", ".join("{%d, %d}" % p for p in row) + "}},\n")
        w("};\n")

    style_rows("defTableStyleElems", elems[False])
    style_rows("defPivotStyleElems", elems[True])
    w("constexpr TableDxfRow defTableDxfs[%d] = {\n" % len(dxfs.rows))
    for i in range(0, len(dxfs.rows), 6):
        w("    " + " ".join("{%d, %d, %d}," % d for d in dxfs.rows[i:i + 6]) + "\n")
    w("};\n")
    w("constexpr TableBorderRow defTableBorders[%d] = {\n" % len(borders.rows))
    for i in range(0, len(borders.rows), 4):
        w("    " + " ".join("{{%s}}," % ", ".join(str(v) for v in b) for b in borders.rows[i:i + 4]) + "\n")
    w("};\n")
    w("constexpr TableFontRow defTableFonts[%d] = {\n" % len(fonts.rows))
    for f in fonts.rows:
        w('    {%d, %d, "%s"},\n' % f)
    w("};\n")
    w("constexpr TableFillRow defTableFills[%d] = {\n" % len(fills.rows))
    for f in fills.rows:
        w('    {%d, "%s"},\n' % f)
    w("};\n")
    w("constexpr TableLineRow defTableLines[%d] = {\n" % len(lines.rows))
    for l in lines.rows:
        w('    {%d, %d, "%s"},\n' % l)
    w("};\n")


if __name__ == "__main__":
    main()
