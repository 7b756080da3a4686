#!/usr/bin/env python3
"""Lists the tag id of every element of the header and section parts of HWPX packages, in spine order.

The ids come from the namespace slots' sorted name lists and the parts' own xmlns declarations, which bind a
prefix from the element on for the rest of the import (no scoping; one prefix per slot and one slot per
prefix). Output: "file <path>" then "<id in hex> <qualified name>" per element.
"""
import os
import re
import sys
import zipfile
import xml.etree.ElementTree as ET
import xml.parsers.expat

# The maker's URI prefix is the library's setting, read from its header.
_HEADER = os.path.join(os.path.dirname(__file__), "..", "include", "hangul", "hwpx_parser.h")
MAKER = re.search(r'Owpml_MakerUriPrefix = "([^"]*)"', open(_HEADER, encoding="utf-8").read()).group(1)
URIS = [
    MAKER + "/hwpml/2011/app", MAKER + "/hwpml/2011/core", MAKER + "/hwpml/2011/head",
    MAKER + "/hwpml/2011/history", MAKER + "/hwpml/2011/hpf", MAKER + "/hwpml/2011/master-page",
    MAKER + "/hwpml/2011/paragraph", MAKER + "/hwpml/2011/section", MAKER + "/hwpml/2011/version",
    MAKER + "/hwpml/2016/paragraph", "http://purl.org/dc/elements/1.1/", MAKER + "/hwpml/2016/ooxmlchart",
    MAKER + "/hwpml/2016/HwpUnitChar", "http://www.idpf.org/2007/opf/", "http://www.idpf.org/2007/ops",
    "urn:oasis:names:tc:opendocument:xmlns:config:1.0",
]
NAMES = {
    0: "CaretPosition HWPApplicationSetting",
    1: "color endPt fillBrush gradation img intent left next prev pt pt0 pt1 pt2 pt3 right rotMatrix scaMatrix "
       "startPt transMatrix winBrush",
    2: "align autoSpacing backSlash beginNum bold border borderFill borderFills bottomBorder breakSetting bullet "
       "bullets charPr charProperties compatibleDocument diagonal docOption font fontRef fontface fontfaces head "
       "heading italic leftBorder lineSpacing margin numbering numberings offset paraHead paraPr paraProperties "
       "ratio refList relSz rightBorder slash spacing strikeout style styles tabProperties topBorder "
       "trackchageConfig underline",
    6: "arc autoNum autoNumFormat case cellAddr cellMargin cellSpan cellSz chart colPr colSz container ctrl curSz "
       "curve default drawText effects ellipse endNotePr equation flip footNotePr footer fwSpace grid header "
       "imgClip imgDim imgRect inMargin line lineBreak lineNumberShape lineShape lineseg linesegarray margin "
       "markpenBegin markpenEnd newNum noteLine noteSpacing numbering offset orgSz outMargin p pageBorderFill "
       "pageNum pagePr pic placement polygon pos rect renderingInfo rotationInfo run script secPr seg shadow "
       "shapeComment startNum subList switch sz t tab tbl tc textMargin tr visibility",
    7: "sec",
    8: "HCFVersion",
    11: "area3DChart areaChart axId axPos backWall bar3DChart barChart barDir bubble3D bubbleChart builtInUnit cat "
        "catAx chart chartSpace custUnit dLblPos dLbls dPt delete depthPercent dispUnits doughnutChart explosion f "
        "firstSliceAng formatCode gapWidth gradFill grouping h hPercent hiLowLines idx invertIfNegative layout "
        "legend legendPos line3DChart lineChart ln logBase majorGridlines majorTickMark majorUnit manualLayout "
        "marker max min noFill numCache numFmt numLit numRef ofPieChart orientation overlap perspective pie3DChart "
        "pieChart plotArea pt ptCount rAngAx radarChart radarStyle rich rotX rotY scaling scatterChart "
        "scatterStyle ser shape showBubbleSize showCatName showLeaderLines showLegendKey showPercent showSerName "
        "showVal spPr stockChart strCache strLit strRef style surface3DChart surfaceChart symbol tickLblPos title "
        "tx txPr upDownBars userShapes v val valAx varyColors view3D w x xMode xVal y yMode yVal",
    13: "item itemref language manifest meta metadata package spine title",
    15: "configItem configItemSet",
}
LISTS = {slot: text.split() for slot, text in NAMES.items()}
ANY = 0x10000000


def declare(prefixes, attributes):
    for name, value in attributes.items():
        if name == "xmlns":
            prefix = ""
        elif name.startswith("xmlns:"):
            prefix = name[6:]
        else:
            continue
        if value not in URIS:
            continue
        slot = URIS.index(value)
        for other in range(16):
            if other != slot and prefixes[other] == prefix:
                prefixes[other] = None
        prefixes[slot] = prefix


def tag_id(prefixes, qname):
    prefix, _, local = qname.rpartition(":")
    if ":" not in qname:
        prefix, local = "", qname
    for slot in range(16):
        if prefixes[slot] == prefix:
            names = LISTS.get(slot, [])
            return slot << 24 | names.index(local) if local in names else ANY
    return ANY


def spine(package):
    opf = "{http://www.idpf.org/2007/opf/}"
    root = ET.fromstring(package.read("Contents/content.hpf"))
    items = {}
    for item in root.iter(opf + "item"):
        items.setdefault(item.get("id"), item.get("href"))
    return [(ref.get("idref"), items.get(ref.get("idref"))) for ref in root.iter(opf + "itemref")]


def main(paths):
    for path in paths:
        print("file", path)
        package = zipfile.ZipFile(path)
        prefixes = [None] * 16
        for ident, href in spine(package):
            if href is None or not (ident == "header" or ident.startswith("section")):
                continue
            parser = xml.parsers.expat.ParserCreate()
            parser.ordered_attributes = False

            def start(name, attributes):
                declare(prefixes, attributes)
                print("%08x %s" % (tag_id(prefixes, name), name))

            parser.StartElementHandler = start
            parser.Parse(package.read(href), True)


if __name__ == "__main__":
    main(sys.argv[1:])
