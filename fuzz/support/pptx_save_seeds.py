#!/usr/bin/env python3
"""Writes the seeds of the pptx_save fuzz target into the directory given: small PPTX packages of stored
members whose slides reach each step of the slide rewrite (nested groups, alternate content with a p14
choice and a fallback, a graphic frame holding shapes, a table, links kept and internal, bullets, spacing,
line breaks, what follows the shape tree, and the transforms, fills and lines of shapes and pictures).
Regenerate with: fuzz/support/pptx_save_seeds.py fuzz/corpus/pptx_save"""
import os
import sys
import zipfile

NS = ('xmlns:p="http://schemas.openxmlformats.org/presentationml/2006/main" '
      'xmlns:a="http://schemas.openxmlformats.org/drawingml/2006/main" '
      'xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships"')
REL = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/"
MC = 'xmlns:mc="http://schemas.openxmlformats.org/markup-compatibility/2006"'
P14 = 'xmlns:p14="http://schemas.microsoft.com/office/powerpoint/2010/main"'


def write(path, members):
    with zipfile.ZipFile(path, "w", zipfile.ZIP_STORED) as z:
        for name, data in members:
            info = zipfile.ZipInfo(name, date_time=(2020, 1, 1, 0, 0, 0))
            z.writestr(info, data.encode("utf-8"))


def rels(entries):
    out = '<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">'
    for e in entries:
        mode = ' TargetMode="External"' if len(e) > 3 else ""
        out += '<Relationship Id="%s" Type="%s%s" Target="%s"%s/>' % (e[0], REL, e[1], e[2], mode)
    return out + "</Relationships>"


def shape(n, paragraphs):
    return ('<p:sp><p:nvSpPr><p:cNvPr id="%d" name="S%d"/><p:cNvSpPr/><p:nvPr/></p:nvSpPr><p:spPr><a:xfrm>'
            '<a:off x="%d" y="0"/><a:ext cx="914400" cy="457200"/></a:xfrm><a:prstGeom prst="rect"><a:avLst/>'
            '</a:prstGeom></p:spPr><p:txBody><a:bodyPr wrap="square" anchor="ctr"/><a:lstStyle/>%s</p:txBody>'
            '</p:sp>') % (n, n, n * 100000, paragraphs)


def group(n, members):
    return ('<p:grpSp><p:nvGrpSpPr><p:cNvPr id="%d" name="G%d"/><p:cNvGrpSpPr/><p:nvPr/></p:nvGrpSpPr>'
            '<p:grpSpPr><a:xfrm><a:off x="0" y="0"/><a:ext cx="1" cy="1"/><a:chOff x="0" y="0"/>'
            '<a:chExt cx="1" cy="1"/></a:xfrm></p:grpSpPr>%s</p:grpSp>') % (n, n, members)


def run(text, props='lang="en-US"', inner=""):
    return '<a:r><a:rPr %s>%s</a:rPr><a:t>%s</a:t></a:r>' % (props, inner, text)


def slide(shapes, after=""):
    return ('<p:sld %s><p:cSld><p:spTree><p:nvGrpSpPr><p:cNvPr id="1" name=""/><p:cNvGrpSpPr/><p:nvPr/>'
            '</p:nvGrpSpPr><p:grpSpPr/>%s</p:spTree>%s</p:cSld><p:clrMapOvr><a:masterClrMapping/></p:clrMapOvr>'
            '</p:sld>') % (NS, shapes, after)


def package(slides):
    types = ['<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>',
             '<Default Extension="xml" ContentType="application/xml"/>',
             '<Override PartName="/ppt/presentation.xml" ContentType="application/vnd.openxmlformats-'
             'officedocument.presentationml.presentation.main+xml"/>']
    pres_rels = [("rId1", "theme", "theme/theme1.xml")]
    ids = ""
    members = []
    for k, (xml, slide_rels) in enumerate(slides, 1):
        types.append('<Override PartName="/ppt/slides/slide%d.xml" ContentType="application/vnd.openxmlformats-'
                     'officedocument.presentationml.slide+xml"/>' % k)
        pres_rels.append(("rId%d" % (k + 1), "slide", "slides/slide%d.xml" % k))
        ids += '<p:sldId id="%d" r:id="rId%d"/>' % (255 + k, k + 1)
        members.append(("ppt/slides/slide%d.xml" % k, xml))
        if slide_rels:
            members.append(("ppt/slides/_rels/slide%d.xml.rels" % k, rels(slide_rels)))
    theme = ('<a:theme xmlns:a="http://schemas.openxmlformats.org/drawingml/2006/main" name="T"><a:themeElements>'
             '<a:clrScheme name="C"><a:dk1><a:srgbClr val="000000"/></a:dk1><a:lt1><a:srgbClr val="FFFFFF"/>'
             '</a:lt1></a:clrScheme></a:themeElements></a:theme>')
    return [("[Content_Types].xml", '<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">'
             + "".join(types) + "</Types>"),
            ("_rels/.rels", rels([("rId1", "officeDocument", "ppt/presentation.xml")])),
            ("ppt/presentation.xml", '<p:presentation %s><p:sldIdLst>%s</p:sldIdLst><p:sldSz cx="9144000" '
             'cy="6858000"/></p:presentation>' % (NS, ids)),
            ("ppt/_rels/presentation.xml.rels", rels(pres_rels)),
            ("ppt/theme/theme1.xml", theme)] + members


def main():
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    bullets = ('<a:p><a:pPr marL="342900" indent="-342900" algn="just"><a:lnSpc><a:spcPct val="90000"/></a:lnSpc>'
               '<a:spcBef><a:spcPts val="600"/></a:spcBef><a:buClr><a:schemeClr val="accent1"><a:lumMod val="75000"/>'
               '</a:schemeClr></a:buClr><a:buSzPct val="80000"/><a:buFont typeface="Arial"/><a:buChar char="&#8226;"/>'
               '</a:pPr>' + run("One &amp; two", 'lang="en-US" b="1" i="1" u="sng" strike="sngStrike" cap="all" '
                                'sz="2400" baseline="30000"', '<a:solidFill><a:srgbClr val="FF0000"/></a:solidFill>'
                                '<a:latin typeface="+mn-lt"/><a:ea typeface="MS Gothic"/>') +
               '<a:br><a:rPr lang="en-US"/></a:br>' + run("three") + '<a:endParaRPr lang="en-US"/></a:p>'
               '<a:p><a:pPr lvl="1"><a:buAutoNum type="arabicPeriod"/></a:pPr>' + run("four") + '</a:p>'
               '<a:p><a:pPr><a:buNone/></a:pPr>' + run("five") + '</a:p>')
    links = ('<a:p>' + run("kept", inner='<a:hlinkClick r:id="rId2"/>') +
             run("next", inner='<a:hlinkClick r:id="" action="ppaction://hlinkshowjump?jump=nextslide"/>') +
             run("jump", inner='<a:hlinkClick r:id="rId3" action="ppaction://hlinksldjump"/>') + '</a:p>')
    alternate = ('<mc:AlternateContent %s><mc:Choice %s Requires="p14">%s</mc:Choice><mc:Fallback>%s</mc:Fallback>'
                 '</mc:AlternateContent>') % (MC, P14, shape(20, '<a:p>' + run("chosen") + '</a:p>'),
                                              shape(21, '<a:p>' + run("fallback") + '</a:p>'))
    frame = ('<p:graphicFrame><p:nvGraphicFramePr><p:cNvPr id="30" name="F"/><p:cNvGraphicFramePr/><p:nvPr/>'
             '</p:nvGraphicFramePr><p:xfrm><a:off x="0" y="0"/><a:ext cx="1" cy="1"/></p:xfrm>%s</p:graphicFrame>'
             ) % (shape(31, '<a:p>' + run("inside") + '</a:p>') * 3)
    cells = "".join('<a:tc><a:txBody><a:bodyPr/><a:lstStyle/><a:p>%s</a:p></a:txBody><a:tcPr/></a:tc>' % run(t)
                    for t in ("a1", "b1"))
    table = ('<p:graphicFrame><p:nvGraphicFramePr><p:cNvPr id="40" name="T"/><p:cNvGraphicFramePr><a:graphicFrameLocks '
             'noGrp="1"/></p:cNvGraphicFramePr><p:nvPr/></p:nvGraphicFramePr><p:xfrm><a:off x="0" y="0"/><a:ext '
             'cx="1828800" cy="740664"/></p:xfrm><a:graphic><a:graphicData uri="http://schemas.openxmlformats.org/'
             'drawingml/2006/table"><a:tbl><a:tblPr firstRow="1"/><a:tblGrid><a:gridCol w="914400"/><a:gridCol '
             'w="914400"/></a:tblGrid><a:tr h="370332">%s</a:tr><a:tr h="370332">%s</a:tr></a:tbl></a:graphicData>'
             '</a:graphic></p:graphicFrame>') % (cells, cells.replace("1<", "2<"))
    after = '<p:custDataLst><p:tags r:id="rId9"/></p:custDataLst><p:extLst><p:ext uri="{X}"/></p:extLst>'
    def styled(n, xfrm, fill, line, geometry='<a:prstGeom prst="rect"><a:avLst/></a:prstGeom>'):
        return ('<p:sp><p:nvSpPr><p:cNvPr id="%d" name="S%d"/><p:cNvSpPr/><p:nvPr/></p:nvSpPr><p:spPr>%s%s%s%s'
                '</p:spPr></p:sp>') % (n, n, xfrm, geometry, fill, line)
    turned = '<a:xfrm rot="5400000" flipH="1" flipV="true"><a:off x="-12" y="7"/><a:ext cx="3" cy="914401"/></a:xfrm>'
    plain = '<a:xfrm><a:off x="0" y="0"/><a:ext cx="914400" cy="914400"/></a:xfrm>'
    fills = [
        '<a:solidFill><a:srgbClr val="00ff00"><a:alpha val="33333"/></a:srgbClr></a:solidFill>',
        '<a:solidFill><a:scrgbClr r="0" g="50000" b="100000"><a:alpha val="50000"/></a:scrgbClr></a:solidFill>',
        '<a:solidFill><a:prstClr val="red"/></a:solidFill>',
        '<a:solidFill><a:sysClr val="windowText" lastClr="000000"/></a:solidFill>',
        '<a:solidFill><a:schemeClr val="accent2"><a:lumMod val="60000"/><a:lumOff val="40000"/><a:alpha '
        'val="20000"/></a:schemeClr></a:solidFill>',
        '<a:gradFill rotWithShape="0"><a:gsLst><a:gs pos="0"><a:srgbClr val="FF0000"/></a:gs><a:gs pos="100000">'
        '<a:schemeClr val="accent1"/></a:gs></a:gsLst><a:lin ang="2700000" scaled="1"/></a:gradFill>',
        '<a:noFill/>',
        '<a:blipFill><a:blip r:embed="rId7"/><a:stretch><a:fillRect/></a:stretch></a:blipFill>',
    ]
    lines = ['<a:ln w="12700"><a:solidFill><a:srgbClr val="0000FF"/></a:solidFill><a:prstDash val="lgDashDot"/>'
             '<a:headEnd type="arrow" w="lg" len="sm"/><a:tailEnd type="oval"/></a:ln>',
             '<a:ln><a:noFill/></a:ln>', '<a:ln w="9525"><a:solidFill><a:schemeClr val="tx1"/></a:solidFill>'
             '<a:prstDash val="solid"/></a:ln>', '']
    freeform = ('<a:custGeom><a:avLst/><a:gdLst/><a:ahLst/><a:cxnLst/><a:rect l="0" t="0" r="r" b="b"/><a:pathLst>'
                '<a:path w="100" h="100"><a:moveTo><a:pt x="0" y="0"/></a:moveTo><a:lnTo><a:pt x="100" y="0"/>'
                '</a:lnTo><a:cubicBezTo><a:pt x="100" y="50"/><a:pt x="50" y="100"/><a:pt x="0" y="100"/>'
                '</a:cubicBezTo><a:close/></a:path></a:pathLst></a:custGeom>')
    styledShapes = "".join(styled(50 + i, turned if i % 2 else plain, f, lines[i % len(lines)])
                           for i, f in enumerate(fills))
    styledShapes += styled(60, "", "", "", "")  # a placeholder's empty properties
    styledShapes += styled(61, turned, fills[0], lines[0], freeform)
    picture = ('<p:pic><p:nvPicPr><p:cNvPr id="70" name="P"/><p:cNvPicPr/><p:nvPr/></p:nvPicPr><p:blipFill><a:blip '
               'r:embed="rId7"/><a:stretch><a:fillRect/></a:stretch></p:blipFill><p:spPr>%s<a:prstGeom prst="rect">'
               '<a:avLst/></a:prstGeom>%s</p:spPr></p:pic>') % (turned, lines[0])
    seeds = {
        "transforms-fills-lines.pptx": [(slide(styledShapes + group(80, picture)),
                                         [("rId7", "image", "../media/missing.png")])],
        "shapes-and-groups.pptx": [(slide(shape(2, bullets) + group(3, shape(4, links) + group(5, shape(6, '<a:p/>')))
                                          , after),
                                    [("rId1", "slideLayout", "../slideLayouts/none.xml"),
                                     ("rId2", "hyperlink", "http://example.com/a?b=1&amp;c=2", "External"),
                                     ("rId3", "slide", "slide2.xml")]),
                                   (slide(alternate + frame), None)],
        "table-and-empty.pptx": [(slide(table + shape(7, "")), None), (slide(""), None),
                                 ('<p:sld %s><p:cSld/></p:sld>' % NS, None)],
    }
    for name, slides in seeds.items():
        write(os.path.join(out, name), package(slides))


if __name__ == "__main__":
    main()
