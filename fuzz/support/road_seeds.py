#!/usr/bin/env python3
"""Writes the package seeds of the whole-road fuzz targets into the corpus directory given: small XLSX,
PPTX, ODT and HWPX files of stored members, each holding the parts a real document of its kind holds (styles,
masters, themes, tables, lists, shapes, pictures, notes) in a few hundred bytes apiece, so that the
package mutator finds the XML it changes and every run stays short.
Regenerate with: fuzz/support/road_seeds.py fuzz/corpus"""
import os
import struct
import sys
import zipfile
import zlib


def png():
    """A 2 by 2 RGB picture."""
    def chunk(kind, body):
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))
    rows = b"".join(b"\0" + b"\xff\x00\x00\x00\x00\xff" for _ in range(2))
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", 2, 2, 8, 2, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b""))


def write(path, members):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with zipfile.ZipFile(path, "w", zipfile.ZIP_STORED) as z:
        for name, data in members:
            info = zipfile.ZipInfo(name, date_time=(2020, 1, 1, 0, 0, 0))
            z.writestr(info, data if isinstance(data, bytes) else data.encode("utf-8"))


# ---- OOXML -------------------------------------------------------------------------------------------------

PKG = "http://schemas.openxmlformats.org/package/2006"
REL = "http://schemas.openxmlformats.org/officeDocument/2006/relationships"
MAIN_A = "http://schemas.openxmlformats.org/drawingml/2006/main"
SSML = "http://schemas.openxmlformats.org/spreadsheetml/2006/main"
PML = "http://schemas.openxmlformats.org/presentationml/2006/main"
CT = "application/vnd.openxmlformats-officedocument."


def types(overrides, defaults=()):
    s = f'<Types xmlns="{PKG}/content-types"><Default Extension="xml" ContentType="application/xml"/>'
    s += '<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>'
    for ext, kind in defaults:
        s += f'<Default Extension="{ext}" ContentType="{kind}"/>'
    for part, kind in overrides:
        s += f'<Override PartName="{part}" ContentType="{CT}{kind}"/>'
    return s + "</Types>"


def rels(*items):
    s = f'<Relationships xmlns="{PKG}/relationships">'
    for rid, kind, target, *mode in items:
        extra = ' TargetMode="External"' if mode else ""
        s += f'<Relationship Id="{rid}" Type="{REL}/{kind}" Target="{target}"{extra}/>'
    return s + "</Relationships>"


THEME = (f'<a:theme xmlns:a="{MAIN_A}" name="T"><a:themeElements><a:clrScheme name="C">'
         '<a:dk1><a:sysClr val="windowText" lastClr="000000"/></a:dk1><a:lt1><a:sysClr val="window" lastClr="FFFFFF"/></a:lt1>'
         '<a:dk2><a:srgbClr val="1F497D"/></a:dk2><a:lt2><a:srgbClr val="EEECE1"/></a:lt2>'
         '<a:accent1><a:srgbClr val="4F81BD"/></a:accent1><a:accent2><a:srgbClr val="C0504D"/></a:accent2>'
         '<a:accent3><a:srgbClr val="9BBB59"/></a:accent3><a:accent4><a:srgbClr val="8064A2"/></a:accent4>'
         '<a:accent5><a:srgbClr val="4BACC6"/></a:accent5><a:accent6><a:srgbClr val="F79646"/></a:accent6>'
         '<a:hlink><a:srgbClr val="0000FF"/></a:hlink><a:folHlink><a:srgbClr val="800080"/></a:folHlink></a:clrScheme>'
         '<a:fontScheme name="F"><a:majorFont><a:latin typeface="Cambria"/><a:ea typeface=""/><a:cs typeface=""/>'
         '</a:majorFont><a:minorFont><a:latin typeface="Calibri"/><a:ea typeface=""/><a:cs typeface=""/></a:minorFont>'
         '</a:fontScheme><a:fmtScheme name="M"><a:fillStyleLst><a:solidFill><a:schemeClr val="phClr"/></a:solidFill>'
         '<a:gradFill><a:gsLst><a:gs pos="0"><a:schemeClr val="phClr"><a:tint val="50000"/></a:schemeClr></a:gs>'
         '<a:gs pos="100000"><a:schemeClr val="phClr"><a:shade val="80000"/></a:schemeClr></a:gs></a:gsLst>'
         '<a:lin ang="5400000" scaled="1"/></a:gradFill><a:solidFill><a:schemeClr val="phClr"/></a:solidFill>'
         '</a:fillStyleLst><a:lnStyleLst><a:ln w="9525"><a:solidFill><a:schemeClr val="phClr"/></a:solidFill></a:ln>'
         '<a:ln w="25400"><a:solidFill><a:schemeClr val="phClr"/></a:solidFill></a:ln><a:ln w="38100">'
         '<a:solidFill><a:schemeClr val="phClr"/></a:solidFill></a:ln></a:lnStyleLst><a:effectStyleLst>'
         '<a:effectStyle><a:effectLst/></a:effectStyle><a:effectStyle><a:effectLst/></a:effectStyle><a:effectStyle>'
         '<a:effectLst/></a:effectStyle></a:effectStyleLst><a:bgFillStyleLst><a:solidFill><a:schemeClr val="phClr"/>'
         '</a:solidFill><a:solidFill><a:schemeClr val="phClr"><a:tint val="40000"/></a:schemeClr></a:solidFill>'
         '<a:solidFill><a:schemeClr val="phClr"/></a:solidFill></a:bgFillStyleLst></a:fmtScheme></a:themeElements>'
         '</a:theme>')


def xlsx(out):
    styles = (f'<styleSheet xmlns="{SSML}"><numFmts count="2"><numFmt numFmtId="164" formatCode="0.00%"/>'
              '<numFmt numFmtId="165" formatCode="yyyy\\-mm\\-dd;@"/></numFmts><fonts count="3"><font><sz val="11"/>'
              '<name val="Calibri"/></font><font><b/><i/><u/><sz val="14"/><color rgb="FFC00000"/><name val="Arial"/>'
              '</font><font><strike/><sz val="8"/><color theme="4" tint="-0.25"/><name val="Courier New"/></font></fonts>'
              '<fills count="3"><fill><patternFill patternType="none"/></fill><fill><patternFill patternType="gray125"/>'
              '</fill><fill><patternFill patternType="solid"><fgColor rgb="FFFFFF00"/><bgColor indexed="64"/>'
              '</patternFill></fill></fills><borders count="2"><border><left/><right/><top/><bottom/><diagonal/></border>'
              '<border diagonalUp="1"><left style="thin"><color auto="1"/></left><right style="double"><color indexed="10"/>'
              '</right><top style="medium"/><bottom style="dashed"/><diagonal style="thin"/></border></borders>'
              '<cellStyleXfs count="1"><xf numFmtId="0" fontId="0" fillId="0" borderId="0"/></cellStyleXfs>'
              '<cellXfs count="6"><xf numFmtId="0" fontId="0" fillId="0" borderId="0" xfId="0"/>'
              '<xf numFmtId="164" fontId="1" fillId="2" borderId="1" xfId="0" applyNumberFormat="1"/>'
              '<xf numFmtId="165" fontId="2" fillId="0" borderId="0" xfId="0" applyNumberFormat="1"/>'
              '<xf numFmtId="0" fontId="0" fillId="0" borderId="1" xfId="0"><alignment horizontal="center" '
              'vertical="center" wrapText="1"/></xf><xf numFmtId="4" fontId="1" fillId="0" borderId="0" xfId="0">'
              '<alignment textRotation="45" indent="2" horizontal="right"/></xf><xf numFmtId="49" fontId="0" fillId="2" '
              'borderId="0" xfId="0"><alignment horizontal="fill" shrinkToFit="1"/></xf></cellXfs>'
              '<cellStyles count="1"><cellStyle name="Normal" xfId="0" builtinId="0"/></cellStyles>'
              '<dxfs count="1"><dxf><font><b/></font><fill><patternFill><bgColor rgb="FF00FF00"/></patternFill></fill>'
              '</dxf></dxfs></styleSheet>')
    strings = (f'<sst xmlns="{SSML}" count="4" uniqueCount="4"><si><t>Name</t></si><si><t xml:space="preserve">'
               ' Long text that runs past its cell into the empty cells beside it </t></si><si><r><rPr><b/>'
               '<color rgb="FF0000FF"/></rPr><t>Rich</t></r><r><t xml:space="preserve"> text</t></r></si>'
               '<si><t>wrapped text in a merged cell</t><rPh sb="0" eb="1"><t>x</t></rPh></si></sst>')
    workbook = (f'<workbook xmlns="{SSML}" xmlns:r="{REL}"><workbookPr date1904="0"/><bookViews><workbookView '
                'activeTab="0"/></bookViews><sheets><sheet name="First" sheetId="1" r:id="rId1"/>'
                '<sheet name="Second" sheetId="2" r:id="rId2"/><sheet name="Hidden" sheetId="3" state="hidden" '
                'r:id="rId3"/></sheets><definedNames><definedName name="Area">First!$A$1:$C$4</definedName>'
                '<definedName name="_xlnm.Print_Area" localSheetId="0">First!$A$1:$F$9</definedName>'
                '</definedNames><calcPr calcId="0"/></workbook>')
    first = (f'<worksheet xmlns="{SSML}" xmlns:r="{REL}"><sheetPr><tabColor rgb="FFFF0000"/></sheetPr>'
             '<dimension ref="A1:F9"/><sheetViews><sheetView workbookViewId="0" showGridLines="1"><pane ySplit="1" '
             'topLeftCell="A2" state="frozen"/></sheetView></sheetViews><sheetFormatPr defaultRowHeight="15"/>'
             '<cols><col min="1" max="1" width="20" customWidth="1"/><col min="3" max="4" width="5" hidden="1"/>'
             '<col min="5" max="5" width="12" style="3"/></cols><sheetData>'
             '<row r="1" ht="30" customHeight="1"><c r="A1" t="s"><v>0</v></c><c r="B1" t="s" s="1"><v>2</v></c>'
             '<c r="C1" t="b"><v>1</v></c><c r="D1" t="e"><v>#DIV/0!</v></c></row>'
             '<row r="2"><c r="A2" t="s"><v>1</v></c><c r="E2" s="1"><v>0.125</v></c><c r="F2" s="2"><v>43831</v></c></row>'
             '<row r="3" hidden="1"><c r="A3"><v>3</v></c></row>'
             '<row r="4"><c r="A4"><f>SUM(A3,E2)*2</f><v>6.25</v></c><c r="B4" t="str"><f>CONCATENATE("a",A1)</f>'
             '<v>aName</v></c><c r="C4"><f t="shared" ref="C4:C6" si="0">A4+1</f><v>7.25</v></c>'
             '<c r="D4" t="inlineStr"><is><t>inline</t></is></c><c r="E4" s="4"><v>-1234567.891</v></c></row>'
             '<row r="5"><c r="C5"><f t="shared" si="0"/><v>8.25</v></c><c r="E5" s="5"><v>1e+300</v></c></row>'
             '<row r="6"><c r="C6"><f t="shared" si="0"/></c></row>'
             '<row r="8" ht="45" customHeight="1"><c r="B8" s="3" t="s"><v>3</v></c></row></sheetData>'
             '<mergeCells count="1"><mergeCell ref="B8:D9"/></mergeCells><conditionalFormatting sqref="E2:E5">'
             '<cfRule type="cellIs" dxfId="0" priority="1" operator="greaterThan"><formula>0</formula></cfRule>'
             '</conditionalFormatting><hyperlinks><hyperlink ref="A1" r:id="rId1"/><hyperlink ref="A2" '
             'location="Second!A1"/></hyperlinks><pageMargins left="0.5" right="0.5" top="0.75" bottom="0.75" '
             'header="0.3" footer="0.3"/><pageSetup orientation="landscape" scale="90"/><headerFooter>'
             '<oddHeader>&amp;L&amp;D&amp;CPage &amp;P of &amp;N&amp;R&amp;A</oddHeader></headerFooter>'
             '<drawing r:id="rId2"/></worksheet>')
    second = (f'<worksheet xmlns="{SSML}"><sheetViews><sheetView workbookViewId="0" rightToLeft="1"/></sheetViews>'
              '<sheetData><row r="1"><c r="A1"><v>1</v></c><c r="Z40"><v>2</v></c></row><row r="40">'
              '<c r="Z40"><v>3</v></c></row></sheetData></worksheet>')
    hidden = f'<worksheet xmlns="{SSML}"><sheetData/></worksheet>'
    xdr = "http://schemas.openxmlformats.org/drawingml/2006/spreadsheetDrawing"
    drawing = (f'<xdr:wsDr xmlns:xdr="{xdr}" xmlns:a="{MAIN_A}" xmlns:r="{REL}"><xdr:twoCellAnchor>'
               '<xdr:from><xdr:col>6</xdr:col><xdr:colOff>0</xdr:colOff><xdr:row>1</xdr:row><xdr:rowOff>0</xdr:rowOff>'
               '</xdr:from><xdr:to><xdr:col>8</xdr:col><xdr:colOff>0</xdr:colOff><xdr:row>5</xdr:row><xdr:rowOff>0'
               '</xdr:rowOff></xdr:to><xdr:sp><xdr:nvSpPr><xdr:cNvPr id="2" name="Box"/><xdr:cNvSpPr/></xdr:nvSpPr>'
               '<xdr:spPr><a:prstGeom prst="roundRect"><a:avLst/></a:prstGeom><a:solidFill><a:schemeClr val="accent2"/>'
               '</a:solidFill><a:ln w="12700"><a:prstDash val="dash"/></a:ln></xdr:spPr><xdr:txBody><a:bodyPr/>'
               '<a:p><a:r><a:rPr sz="1200" b="1"/><a:t>Note</a:t></a:r></a:p></xdr:txBody></xdr:sp><xdr:clientData/>'
               '</xdr:twoCellAnchor><xdr:oneCellAnchor><xdr:from><xdr:col>1</xdr:col><xdr:colOff>0</xdr:colOff>'
               '<xdr:row>10</xdr:row><xdr:rowOff>0</xdr:rowOff></xdr:from><xdr:ext cx="400000" cy="300000"/><xdr:pic>'
               '<xdr:nvPicPr><xdr:cNvPr id="3" name="Pic"/><xdr:cNvPicPr/></xdr:nvPicPr><xdr:blipFill>'
               '<a:blip r:embed="rId1"/><a:stretch><a:fillRect/></a:stretch></xdr:blipFill><xdr:spPr>'
               '<a:prstGeom prst="rect"><a:avLst/></a:prstGeom></xdr:spPr></xdr:pic><xdr:clientData/>'
               '</xdr:oneCellAnchor></xdr:wsDr>')
    write(os.path.join(out, "xlsx_road", "workbook.xlsx"), [
        ("[Content_Types].xml", types([("/xl/workbook.xml", "spreadsheetml.sheet.main+xml"),
                                       ("/xl/worksheets/sheet1.xml", "spreadsheetml.worksheet+xml"),
                                       ("/xl/worksheets/sheet2.xml", "spreadsheetml.worksheet+xml"),
                                       ("/xl/worksheets/sheet3.xml", "spreadsheetml.worksheet+xml"),
                                       ("/xl/styles.xml", "spreadsheetml.styles+xml"),
                                       ("/xl/sharedStrings.xml", "spreadsheetml.sharedStrings+xml"),
                                       ("/xl/theme/theme1.xml", "theme+xml"),
                                       ("/xl/drawings/drawing1.xml", "drawing+xml")], [("png", "image/png")])),
        ("_rels/.rels", rels(("rId1", "officeDocument", "xl/workbook.xml"))),
        ("xl/workbook.xml", workbook),
        ("xl/_rels/workbook.xml.rels", rels(("rId1", "worksheet", "worksheets/sheet1.xml"),
                                            ("rId2", "worksheet", "worksheets/sheet2.xml"),
                                            ("rId3", "worksheet", "worksheets/sheet3.xml"),
                                            ("rId4", "styles", "styles.xml"), ("rId5", "sharedStrings", "sharedStrings.xml"),
                                            ("rId6", "theme", "theme/theme1.xml"))),
        ("xl/styles.xml", styles),
        ("xl/sharedStrings.xml", strings),
        ("xl/theme/theme1.xml", THEME),
        ("xl/worksheets/sheet1.xml", first),
        ("xl/worksheets/_rels/sheet1.xml.rels", rels(("rId1", "hyperlink", "http://example.com/", "External"),
                                                     ("rId2", "drawing", "../drawings/drawing1.xml"))),
        ("xl/worksheets/sheet2.xml", second),
        ("xl/worksheets/sheet3.xml", hidden),
        ("xl/drawings/drawing1.xml", drawing),
        ("xl/drawings/_rels/drawing1.xml.rels", rels(("rId1", "image", "../media/image1.png"))),
        ("xl/media/image1.png", png()),
    ])
    # The least a workbook needs: no styles, no shared strings, one sheet of inline text.
    write(os.path.join(out, "xlsx_road", "bare.xlsx"), [
        ("[Content_Types].xml", types([("/xl/workbook.xml", "spreadsheetml.sheet.main+xml")])),
        ("_rels/.rels", rels(("rId1", "officeDocument", "xl/workbook.xml"))),
        ("xl/workbook.xml", f'<workbook xmlns="{SSML}" xmlns:r="{REL}"><sheets><sheet name="S" sheetId="1" '
                            'r:id="rId1"/></sheets></workbook>'),
        ("xl/_rels/workbook.xml.rels", rels(("rId1", "worksheet", "sheet.xml"))),
        ("xl/sheet.xml", f'<worksheet xmlns="{SSML}"><sheetData><row><c t="inlineStr"><is><t>a</t></is></c><c>'
                         '<v>2</v></c></row><row r="3"><c r="B3"><f>A1*2</f></c></row></sheetData></worksheet>'),
    ])


def pptx(out):
    ns = f'xmlns:a="{MAIN_A}" xmlns:r="{REL}" xmlns:p="{PML}"'
    ph = lambda i, kind, name, extra="": (f'<p:nvSpPr><p:cNvPr id="{i}" name="{name}"/><p:cNvSpPr/><p:nvPr>'
                                          f'<p:ph type="{kind}"{extra}/></p:nvPr></p:nvSpPr>')
    xfrm = lambda x, y, cx, cy, turn="": f'<a:xfrm{turn}><a:off x="{x}" y="{y}"/><a:ext cx="{cx}" cy="{cy}"/></a:xfrm>'
    master = (f'<p:sldMaster {ns}><p:cSld><p:bg><p:bgPr><a:solidFill><a:schemeClr val="bg2"/></a:solidFill>'
              '<a:effectLst/></p:bgPr></p:bg><p:spTree><p:nvGrpSpPr><p:cNvPr id="1" name=""/><p:cNvGrpSpPr/><p:nvPr/>'
              '</p:nvGrpSpPr><p:grpSpPr/><p:sp>' + ph(2, "title", "Title") + '<p:spPr>' +
              xfrm(457200, 274638, 8229600, 1143000) + '<a:prstGeom prst="rect"><a:avLst/></a:prstGeom></p:spPr>'
              '<p:txBody><a:bodyPr anchor="ctr"/><a:p><a:r><a:t>Master title</a:t></a:r></a:p></p:txBody></p:sp>'
              '<p:sp>' + ph(3, "body", "Body", ' idx="1"') + '<p:spPr>' + xfrm(457200, 1600200, 8229600, 4525963) +
              '</p:spPr><p:txBody><a:bodyPr><a:normAutofit/></a:bodyPr><a:p><a:r><a:t>Body</a:t></a:r></a:p></p:txBody>'
              '</p:sp><p:sp>' + ph(4, "sldNum", "Number", ' idx="12"') + '<p:spPr>' + xfrm(6553200, 6356350, 2133600, 365125) +
              '</p:spPr><p:txBody><a:bodyPr/><a:p><a:fld id="{00000000-0000-0000-0000-000000000001}" type="slidenum">'
              '<a:t>&lt;#&gt;</a:t></a:fld></a:p></p:txBody></p:sp></p:spTree></p:cSld><p:clrMap bg1="lt1" tx1="dk1" '
              'bg2="lt2" tx2="dk2" accent1="accent1" accent2="accent2" accent3="accent3" accent4="accent4" '
              'accent5="accent5" accent6="accent6" hlink="hlink" folHlink="folHlink"/><p:sldLayoutIdLst>'
              '<p:sldLayoutId id="2147483649" r:id="rId1"/></p:sldLayoutIdLst><p:txStyles><p:titleStyle>'
              '<a:lvl1pPr algn="ctr"><a:defRPr sz="4400"><a:solidFill><a:schemeClr val="tx1"/></a:solidFill>'
              '<a:latin typeface="+mj-lt"/></a:defRPr></a:lvl1pPr></p:titleStyle><p:bodyStyle><a:lvl1pPr marL="342900" '
              'indent="-342900"><a:buFont typeface="Arial"/><a:buChar char="&#8226;"/><a:defRPr sz="3200"/></a:lvl1pPr>'
              '<a:lvl2pPr marL="742950" indent="-285750"><a:buAutoNum type="arabicPeriod"/><a:defRPr sz="2800"/>'
              '</a:lvl2pPr></p:bodyStyle><p:otherStyle><a:lvl1pPr><a:defRPr sz="1800"/></a:lvl1pPr></p:otherStyle>'
              '</p:txStyles></p:sldMaster>')
    layout = (f'<p:sldLayout {ns} type="titleAndBody"><p:cSld name="Title and body"><p:spTree><p:nvGrpSpPr>'
              '<p:cNvPr id="1" name=""/><p:cNvGrpSpPr/><p:nvPr/></p:nvGrpSpPr><p:grpSpPr/><p:sp>' +
              ph(2, "title", "Title") + '<p:spPr/><p:txBody><a:bodyPr/><a:p><a:endParaRPr/></a:p></p:txBody></p:sp>'
              '<p:sp>' + ph(3, "body", "Body", ' idx="1"') + '<p:spPr/><p:txBody><a:bodyPr/><a:p><a:endParaRPr/></a:p>'
              '</p:txBody></p:sp></p:spTree></p:cSld><p:clrMapOvr><a:masterClrMapping/></p:clrMapOvr></p:sldLayout>')
    table = ('<p:graphicFrame><p:nvGraphicFramePr><p:cNvPr id="6" name="Table"/><p:cNvGraphicFramePr/><p:nvPr/>'
             '</p:nvGraphicFramePr><p:xfrm><a:off x="457200" y="4800000"/><a:ext cx="4000000" cy="740000"/></p:xfrm>'
             '<a:graphic><a:graphicData uri="http://schemas.openxmlformats.org/drawingml/2006/table"><a:tbl>'
             '<a:tblPr firstRow="1" bandRow="1"/><a:tblGrid><a:gridCol w="2000000"/><a:gridCol w="2000000"/></a:tblGrid>'
             '<a:tr h="370000"><a:tc gridSpan="2"><a:txBody><a:bodyPr/><a:p><a:r><a:t>Spanned</a:t></a:r></a:p>'
             '</a:txBody><a:tcPr><a:solidFill><a:srgbClr val="DDEEFF"/></a:solidFill></a:tcPr></a:tc><a:tc hMerge="1">'
             '<a:txBody><a:bodyPr/><a:p/></a:txBody><a:tcPr/></a:tc></a:tr><a:tr h="370000"><a:tc><a:txBody><a:bodyPr/>'
             '<a:p><a:r><a:t>1</a:t></a:r></a:p></a:txBody><a:tcPr><a:lnB w="12700"><a:solidFill><a:srgbClr val="FF0000"/>'
             '</a:solidFill></a:lnB></a:tcPr></a:tc><a:tc><a:txBody><a:bodyPr/><a:p><a:r><a:t>2</a:t></a:r></a:p>'
             '</a:txBody><a:tcPr anchor="ctr"/></a:tc></a:tr></a:tbl></a:graphicData></a:graphic></p:graphicFrame>')
    slide1 = (f'<p:sld {ns}><p:cSld><p:spTree><p:nvGrpSpPr><p:cNvPr id="1" name=""/><p:cNvGrpSpPr/><p:nvPr/>'
              '</p:nvGrpSpPr><p:grpSpPr/><p:sp>' + ph(2, "title", "Title") + '<p:spPr/><p:txBody><a:bodyPr/><a:p><a:r>'
              '<a:rPr lang="en-US" i="1"><a:hlinkClick r:id="rId2"/></a:rPr><a:t>A linked title</a:t></a:r></a:p>'
              '</p:txBody></p:sp><p:sp>' + ph(3, "body", "Body", ' idx="1"') + '<p:spPr/><p:txBody><a:bodyPr/>'
              '<a:p><a:r><a:t>First point</a:t></a:r></a:p><a:p><a:pPr lvl="1"/><a:r><a:rPr b="1" u="sng" baseline="30000"/>'
              '<a:t>Second level</a:t></a:r><a:br/><a:r><a:t>after a break</a:t></a:r></a:p><a:p><a:pPr algn="r">'
              '<a:buNone/></a:pPr><a:r><a:rPr sz="1000" strike="sngStrike"><a:solidFill><a:schemeClr val="accent1">'
              '<a:lumMod val="75000"/></a:schemeClr></a:solidFill></a:rPr><a:t>right, small</a:t></a:r></a:p>'
              '</p:txBody></p:sp><p:sp><p:nvSpPr><p:cNvPr id="4" name="Shape"/><p:cNvSpPr/><p:nvPr/></p:nvSpPr>'
              '<p:spPr>' + xfrm(5000000, 1700000, 1800000, 1200000, ' rot="1800000" flipH="1"') +
              '<a:prstGeom prst="wedgeRoundRectCallout"><a:avLst><a:gd name="adj1" fmla="val -20000"/></a:avLst>'
              '</a:prstGeom><a:gradFill rotWithShape="1"><a:gsLst><a:gs pos="0"><a:srgbClr val="FFFF00"/></a:gs>'
              '<a:gs pos="100000"><a:srgbClr val="FF0000"><a:alpha val="50000"/></a:srgbClr></a:gs></a:gsLst>'
              '<a:path path="circle"/></a:gradFill><a:ln w="38100" cmpd="dbl"><a:solidFill><a:srgbClr val="000080"/>'
              '</a:solidFill><a:prstDash val="lgDashDot"/><a:headEnd type="triangle"/></a:ln></p:spPr><p:style>'
              '<a:lnRef idx="2"><a:schemeClr val="accent1"/></a:lnRef><a:fillRef idx="1"><a:schemeClr val="accent1"/>'
              '</a:fillRef><a:effectRef idx="0"><a:schemeClr val="accent1"/></a:effectRef><a:fontRef idx="minor">'
              '<a:schemeClr val="lt1"/></a:fontRef></p:style><p:txBody><a:bodyPr vert="vert270" wrap="square"/>'
              '<a:p><a:pPr algn="ctr"/><a:r><a:t>Turned</a:t></a:r></a:p></p:txBody></p:sp><p:grpSp><p:nvGrpSpPr>'
              '<p:cNvPr id="5" name="Group"/><p:cNvGrpSpPr/><p:nvPr/></p:nvGrpSpPr><p:grpSpPr><a:xfrm><a:off x="6000000" '
              'y="4000000"/><a:ext cx="2000000" cy="2000000"/><a:chOff x="0" y="0"/><a:chExt cx="1000" cy="1000"/>'
              '</a:xfrm></p:grpSpPr><p:cxnSp><p:nvCxnSpPr><p:cNvPr id="7" name="Line"/><p:cNvCxnSpPr/><p:nvPr/>'
              '</p:nvCxnSpPr><p:spPr>' + xfrm(0, 0, 1000, 500) + '<a:prstGeom prst="line"><a:avLst/></a:prstGeom>'
              '<a:ln w="19050"><a:solidFill><a:srgbClr val="00AA00"/></a:solidFill><a:tailEnd type="arrow" w="lg"/>'
              '</a:ln></p:spPr></p:cxnSp><p:sp><p:nvSpPr><p:cNvPr id="8" name="Free"/><p:cNvSpPr/><p:nvPr/></p:nvSpPr>'
              '<p:spPr>' + xfrm(0, 500, 1000, 500) + '<a:custGeom><a:pathLst><a:path w="100" h="100"><a:moveTo>'
              '<a:pt x="0" y="100"/></a:moveTo><a:cubicBezTo><a:pt x="30" y="0"/><a:pt x="70" y="0"/><a:pt x="100" y="100"/>'
              '</a:cubicBezTo><a:arcTo wR="50" hR="50" stAng="0" swAng="10800000"/><a:close/></a:path></a:pathLst>'
              '</a:custGeom><a:pattFill prst="dkDnDiag"><a:fgClr><a:srgbClr val="000000"/></a:fgClr><a:bgClr>'
              '<a:srgbClr val="FFFFFF"/></a:bgClr></a:pattFill></p:spPr></p:sp></p:grpSp><p:pic><p:nvPicPr>'
              '<p:cNvPr id="9" name="Picture" descr="two by two"/><p:cNvPicPr/><p:nvPr/></p:nvPicPr><p:blipFill>'
              '<a:blip r:embed="rId3"/><a:srcRect l="10000" t="10000"/><a:stretch><a:fillRect/></a:stretch></p:blipFill>'
              '<p:spPr>' + xfrm(457200, 3800000, 900000, 900000) + '<a:prstGeom prst="ellipse"><a:avLst/></a:prstGeom>'
              '</p:spPr></p:pic>' + table + '</p:spTree></p:cSld><p:clrMapOvr><a:masterClrMapping/></p:clrMapOvr>'
              '</p:sld>')
    slide2 = (f'<p:sld {ns} show="1"><p:cSld><p:bg><p:bgPr><a:blipFill><a:blip r:embed="rId2"/><a:tile tx="0" '
              'ty="0" sx="50000" sy="50000"/></a:blipFill><a:effectLst/></p:bgPr></p:bg><p:spTree><p:nvGrpSpPr>'
              '<p:cNvPr id="1" name=""/><p:cNvGrpSpPr/><p:nvPr/></p:nvGrpSpPr><p:grpSpPr/><p:sp>' + ph(2, "title", "Title") +
              '<p:spPr/><p:txBody><a:bodyPr><a:normAutofit fontScale="50000" lnSpcReduction="20000"/></a:bodyPr><a:p>'
              '<a:r><a:t>Only a title, on a tiled background, with a long line that wraps over the width of the box '
              'it stands in</a:t></a:r></a:p></p:txBody></p:sp><p:sp>' + ph(3, "sldNum", "Number", ' idx="12"') +
              '<p:spPr/><p:txBody><a:bodyPr/><a:p><a:fld id="{00000000-0000-0000-0000-000000000002}" type="slidenum">'
              '<a:t>2</a:t></a:fld></a:p></p:txBody></p:sp></p:spTree></p:cSld><p:clrMapOvr><a:overrideClrMapping '
              'bg1="dk1" tx1="lt1" bg2="dk2" tx2="lt2" accent1="accent1" accent2="accent2" accent3="accent3" '
              'accent4="accent4" accent5="accent5" accent6="accent6" hlink="hlink" folHlink="folHlink"/></p:clrMapOvr>'
              '</p:sld>')
    notes = (f'<p:notes {ns}><p:cSld><p:spTree><p:nvGrpSpPr><p:cNvPr id="1" name=""/><p:cNvGrpSpPr/><p:nvPr/>'
             '</p:nvGrpSpPr><p:grpSpPr/><p:sp>' + ph(2, "body", "Notes", ' idx="1"') + '<p:spPr/><p:txBody><a:bodyPr/>'
             '<a:p><a:r><a:t>Speaker notes</a:t></a:r></a:p></p:txBody></p:sp></p:spTree></p:cSld></p:notes>')
    presentation = (f'<p:presentation {ns}><p:sldMasterIdLst><p:sldMasterId id="2147483648" r:id="rId1"/>'
                    '</p:sldMasterIdLst><p:sldIdLst><p:sldId id="256" r:id="rId2"/><p:sldId id="257" r:id="rId3"/>'
                    '</p:sldIdLst><p:sldSz cx="9144000" cy="6858000" type="screen4x3"/><p:notesSz cx="6858000" '
                    'cy="9144000"/><p:defaultTextStyle><a:lvl1pPr><a:defRPr sz="1800"><a:latin typeface="+mn-lt"/>'
                    '</a:defRPr></a:lvl1pPr></p:defaultTextStyle></p:presentation>')
    write(os.path.join(out, "pptx_road", "slides.pptx"), [
        ("[Content_Types].xml", types([("/ppt/presentation.xml", "presentationml.presentation.main+xml"),
                                       ("/ppt/slideMasters/slideMaster1.xml", "presentationml.slideMaster+xml"),
                                       ("/ppt/slideLayouts/slideLayout1.xml", "presentationml.slideLayout+xml"),
                                       ("/ppt/slides/slide1.xml", "presentationml.slide+xml"),
                                       ("/ppt/slides/slide2.xml", "presentationml.slide+xml"),
                                       ("/ppt/notesSlides/notesSlide1.xml", "presentationml.notesSlide+xml"),
                                       ("/ppt/theme/theme1.xml", "theme+xml")], [("png", "image/png")])),
        ("_rels/.rels", rels(("rId1", "officeDocument", "ppt/presentation.xml"))),
        ("ppt/presentation.xml", presentation),
        ("ppt/_rels/presentation.xml.rels", rels(("rId1", "slideMaster", "slideMasters/slideMaster1.xml"),
                                                 ("rId2", "slide", "slides/slide1.xml"),
                                                 ("rId3", "slide", "slides/slide2.xml"),
                                                 ("rId4", "theme", "theme/theme1.xml"))),
        ("ppt/slideMasters/slideMaster1.xml", master),
        ("ppt/slideMasters/_rels/slideMaster1.xml.rels", rels(("rId1", "slideLayout", "../slideLayouts/slideLayout1.xml"),
                                                              ("rId2", "theme", "../theme/theme1.xml"))),
        ("ppt/slideLayouts/slideLayout1.xml", layout),
        ("ppt/slideLayouts/_rels/slideLayout1.xml.rels", rels(("rId1", "slideMaster", "../slideMasters/slideMaster1.xml"))),
        ("ppt/slides/slide1.xml", slide1),
        ("ppt/slides/_rels/slide1.xml.rels", rels(("rId1", "slideLayout", "../slideLayouts/slideLayout1.xml"),
                                                  ("rId2", "hyperlink", "http://example.com/", "External"),
                                                  ("rId3", "image", "../media/image1.png"),
                                                  ("rId4", "notesSlide", "../notesSlides/notesSlide1.xml"))),
        ("ppt/slides/slide2.xml", slide2),
        ("ppt/slides/_rels/slide2.xml.rels", rels(("rId1", "slideLayout", "../slideLayouts/slideLayout1.xml"),
                                                  ("rId2", "image", "../media/image1.png"))),
        ("ppt/notesSlides/notesSlide1.xml", notes),
        ("ppt/theme/theme1.xml", THEME),
        ("ppt/media/image1.png", png()),
    ])


# ---- OpenDocument -----------------------------------------------------------------------------------------

ODF = {
    "office": "urn:oasis:names:tc:opendocument:xmlns:office:1.0",
    "style": "urn:oasis:names:tc:opendocument:xmlns:style:1.0",
    "text": "urn:oasis:names:tc:opendocument:xmlns:text:1.0",
    "table": "urn:oasis:names:tc:opendocument:xmlns:table:1.0",
    "draw": "urn:oasis:names:tc:opendocument:xmlns:drawing:1.0",
    "fo": "urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0",
    "svg": "urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0",
    "xlink": "http://www.w3.org/1999/xlink",
}
ODF_NS = " ".join(f'xmlns:{k}="{v}"' for k, v in ODF.items())


def odt(out):
    manifest = ('<manifest:manifest xmlns:manifest="urn:oasis:names:tc:opendocument:xmlns:manifest:1.0" '
                'manifest:version="1.2"><manifest:file-entry manifest:full-path="/" '
                'manifest:media-type="application/vnd.oasis.opendocument.text"/><manifest:file-entry '
                'manifest:full-path="content.xml" manifest:media-type="text/xml"/><manifest:file-entry '
                'manifest:full-path="styles.xml" manifest:media-type="text/xml"/><manifest:file-entry '
                'manifest:full-path="Pictures/p.png" manifest:media-type="image/png"/></manifest:manifest>')
    styles = (f'<office:document-styles {ODF_NS} office:version="1.2"><office:styles><style:default-style '
              'style:family="paragraph"><style:text-properties style:font-name="Liberation Serif" fo:font-size="12pt"/>'
              '</style:default-style><style:style style:name="Standard" style:family="paragraph"/><style:style '
              'style:name="Heading_20_1" style:display-name="Heading 1" style:family="paragraph" '
              'style:parent-style-name="Standard" style:next-style-name="Standard" style:default-outline-level="1">'
              '<style:paragraph-properties fo:margin-top="12pt" fo:keep-with-next="always"/><style:text-properties '
              'fo:font-size="18pt" fo:font-weight="bold"/></style:style><text:list-style style:name="Numbers">'
              '<text:list-level-style-number text:level="1" style:num-format="1" style:num-suffix="."/>'
              '<text:list-level-style-number text:level="2" style:num-format="a" style:num-suffix=")" '
              'text:display-levels="2"/></text:list-style></office:styles><office:automatic-styles><style:page-layout '
              'style:name="PL"><style:page-layout-properties fo:page-width="14cm" fo:page-height="10cm" '
              'fo:margin-top="1cm" fo:margin-bottom="1cm" fo:margin-left="1.5cm" fo:margin-right="1.5cm" '
              'style:print-orientation="landscape" fo:background-color="#f0f0ff"><style:columns fo:column-count="1"/>'
              '</style:page-layout-properties><style:header-style><style:header-footer-properties fo:min-height="0.5cm"/>'
              '</style:header-style><style:footer-style><style:header-footer-properties fo:min-height="0.5cm"/>'
              '</style:footer-style></style:page-layout></office:automatic-styles><office:master-styles>'
              '<style:master-page style:name="Standard" style:page-layout-name="PL"><style:header><text:p>Header '
              '<text:page-number text:select-page="current">1</text:page-number> of <text:page-count>1</text:page-count>'
              '</text:p></style:header><style:footer><text:p><text:date>2020-01-01</text:date></text:p></style:footer>'
              '</style:master-page></office:master-styles></office:document-styles>')
    content = (f'<office:document-content {ODF_NS} office:version="1.2"><office:font-face-decls/>'
               '<office:automatic-styles><style:style style:name="P1" style:family="paragraph" '
               'style:parent-style-name="Standard"><style:paragraph-properties fo:text-align="center" '
               'fo:border="0.5pt solid #000000" fo:padding="0.1cm" fo:background-color="#ffff00" '
               'fo:text-indent="-0.5cm" fo:margin-left="1cm" fo:line-height="150%"><style:tab-stops><style:tab-stop '
               'style:position="3cm" style:type="right" style:leader-text="."/></style:tab-stops>'
               '</style:paragraph-properties></style:style><style:style style:name="P2" style:family="paragraph">'
               '<style:paragraph-properties fo:break-before="page"/></style:style><style:style style:name="T1" '
               'style:family="text"><style:text-properties fo:font-style="italic" fo:color="#c00000" '
               'style:text-underline-style="solid" style:text-position="super 58%" fo:font-variant="small-caps"/>'
               '</style:style><style:style style:name="Tbl" style:family="table"><style:table-properties '
               'style:width="10cm" table:align="center"/></style:style><style:style style:name="Col" '
               'style:family="table-column"><style:table-column-properties style:column-width="5cm"/></style:style>'
               '<style:style style:name="Cell" style:family="table-cell"><style:table-cell-properties '
               'fo:border="0.5pt solid #0000ff" fo:background-color="#e0e0e0" style:vertical-align="middle"/>'
               '</style:style><style:style style:name="Sect" style:family="section"><style:section-properties>'
               '<style:columns fo:column-count="2" fo:column-gap="0.5cm"/></style:section-properties></style:style>'
               '<style:style style:name="G1" style:family="graphic"><style:graphic-properties draw:fill="solid" '
               'draw:fill-color="#99ccff" svg:stroke-color="#003366" draw:stroke="dash" svg:stroke-width="0.05cm" '
               'style:wrap="parallel"/></style:style></office:automatic-styles><office:body><office:text>'
               '<text:h text:style-name="Heading_20_1" text:outline-level="1">A heading</text:h>'
               '<text:p text:style-name="P1">Centred in a box,<text:tab/>tabbed <text:span text:style-name="T1">raised '
               'italics</text:span><text:line-break/>after a line break, a <text:a xlink:type="simple" '
               'xlink:href="http://example.com/">link</text:a>, a soft&#173;hyphen and a note<text:note text:id="n1" '
               'text:note-class="footnote"><text:note-citation>1</text:note-citation><text:note-body><text:p>The '
               'note.</text:p></text:note-body></text:note>.<text:s text:c="3"/>end.</text:p>'
               '<text:list text:style-name="Numbers"><text:list-item><text:p>One</text:p><text:list><text:list-item>'
               '<text:p>One a</text:p></text:list-item></text:list></text:list-item><text:list-item><text:p>Two</text:p>'
               '</text:list-item></text:list><table:table table:name="T" table:style-name="Tbl"><table:table-column '
               'table:style-name="Col" table:number-columns-repeated="2"/><table:table-header-rows><table:table-row>'
               '<table:table-cell table:style-name="Cell" table:number-columns-spanned="2" office:value-type="string">'
               '<text:p>Spanned head</text:p></table:table-cell><table:covered-table-cell/></table:table-row>'
               '</table:table-header-rows><table:table-row><table:table-cell table:style-name="Cell" '
               'office:value-type="float" office:value="1.5"><text:p>1.5</text:p></table:table-cell><table:table-cell>'
               '<table:table><table:table-column/><table:table-row><table:table-cell><text:p>nested</text:p>'
               '</table:table-cell></table:table-row></table:table></table:table-cell></table:table-row></table:table>'
               '<text:p text:style-name="P2">On a new page: <draw:frame draw:name="Pic" text:anchor-type="as-char" '
               'svg:width="1cm" svg:height="1cm"><draw:image xlink:href="Pictures/p.png" xlink:type="simple"/>'
               '</draw:frame> and a <draw:rect draw:style-name="G1" text:anchor-type="paragraph" svg:x="2cm" svg:y="0cm" '
               'svg:width="3cm" svg:height="1.5cm"><text:p>boxed</text:p></draw:rect><draw:ellipse draw:style-name="G1" '
               'text:anchor-type="char" svg:x="6cm" svg:y="0cm" svg:width="2cm" svg:height="1cm"/><draw:frame '
               'draw:name="Box" text:anchor-type="paragraph" svg:width="4cm" svg:height="2cm" svg:x="0cm" svg:y="2cm">'
               '<draw:text-box><text:p>In a text box</text:p></draw:text-box></draw:frame></text:p>'
               '<text:section text:name="S" text:style-name="Sect"><text:p>Two columns of text that go on long enough '
               'to wrap over more than one line in each of the columns of this section.</text:p></text:section>'
               '<text:table-of-content text:name="TOC"><text:index-body><text:p>A heading<text:tab/>1</text:p>'
               '</text:index-body></text:table-of-content></office:text></office:body></office:document-content>')
    write(os.path.join(out, "odt_road", "text.odt"), [
        ("mimetype", "application/vnd.oasis.opendocument.text"),
        ("META-INF/manifest.xml", manifest),
        ("styles.xml", styles),
        ("content.xml", content),
        ("Pictures/p.png", png()),
    ])


# ---- HWPX -------------------------------------------------------------------------------------------------

def hwpx(out):
    maker = "http://www.hancom.co.kr/hwpml/2011"
    ns = f'xmlns:hh="{maker}/head" xmlns:hc="{maker}/core" xmlns:hp="{maker}/paragraph" xmlns:hs="{maker}/section"'
    header = (f'<hh:head {ns} version="1.4" secCnt="1"><hh:beginNum page="1" footnote="1" endnote="1" pic="1" tbl="1" '
              'equation="1"/><hh:refList><hh:fontfaces itemCnt="2"><hh:fontface lang="HANGUL" fontCnt="1"><hh:font '
              'id="0" face="Batang" type="TTF"/></hh:fontface><hh:fontface lang="LATIN" fontCnt="1"><hh:font id="0" '
              'face="Arial" type="TTF"/></hh:fontface></hh:fontfaces><hh:borderFills itemCnt="2"><hh:borderFill id="1"/>'
              '<hh:borderFill id="2"><hh:leftBorder type="SOLID" width="0.12 mm" color="#000000"/><hh:rightBorder '
              'type="DASH" width="0.4 mm" color="#FF0000"/><hh:topBorder type="DOUBLE_SLIM" width="0.5 mm" '
              'color="#0000FF"/><hh:bottomBorder type="SOLID" width="0.12 mm" color="#000000"/><hc:fillBrush>'
              '<hc:winBrush faceColor="#FFFFCC" hatchColor="#000000" alpha="0"/></hc:fillBrush></hh:borderFill>'
              '</hh:borderFills><hh:charProperties itemCnt="2"><hh:charPr id="0" height="1000" textColor="#000000" '
              'borderFillIDRef="1"><hh:fontRef hangul="0" latin="0"/><hh:ratio hangul="100" latin="100"/>'
              '<hh:spacing hangul="0" latin="0"/></hh:charPr><hh:charPr id="1" height="1600" textColor="#C00000" '
              'shadeColor="#FFFF00"><hh:fontRef hangul="0" latin="0"/><hh:bold/><hh:italic/><hh:underline type="BOTTOM" '
              'shape="SOLID" color="#000000"/><hh:strikeout shape="SOLID" color="#000000"/><hh:supscript/></hh:charPr>'
              '</hh:charProperties><hh:tabProperties itemCnt="1"><hh:tabPr id="0" autoTabLeft="0" autoTabRight="0"/>'
              '</hh:tabProperties><hh:numberings itemCnt="1"><hh:numbering id="1" start="1"><hh:paraHead level="1" '
              'numFormat="DIGIT" align="LEFT">^1.</hh:paraHead></hh:numbering></hh:numberings><hh:paraProperties '
              'itemCnt="2"><hh:paraPr id="0" tabPrIDRef="0"><hh:align horizontal="JUSTIFY" vertical="BASELINE"/>'
              '<hh:heading type="NONE" idRef="0" level="0"/><hh:margin><hc:intent value="0" unit="HWPUNIT"/><hc:left '
              'value="0" unit="HWPUNIT"/><hc:right value="0" unit="HWPUNIT"/><hc:prev value="0" unit="HWPUNIT"/>'
              '<hc:next value="0" unit="HWPUNIT"/></hh:margin><hh:lineSpacing type="PERCENT" value="160" '
              'unit="HWPUNIT"/></hh:paraPr><hh:paraPr id="1" tabPrIDRef="0"><hh:align horizontal="CENTER"/>'
              '<hh:heading type="NUMBER" idRef="1" level="0"/><hh:margin><hc:intent value="-1000" unit="HWPUNIT"/>'
              '<hc:left value="2000" unit="HWPUNIT"/></hh:margin><hh:lineSpacing type="FIXED" value="1500" '
              'unit="HWPUNIT"/><hh:border borderFillIDRef="2"/></hh:paraPr></hh:paraProperties><hh:styles itemCnt="1">'
              '<hh:style id="0" type="PARA" name="Normal" engName="Normal" paraPrIDRef="0" charPrIDRef="0" '
              'nextStyleIDRef="0"/></hh:styles></hh:refList></hh:head>')
    run = lambda text, char=0: f'<hp:run charPrIDRef="{char}"><hp:t>{text}</hp:t></hp:run>'
    para = lambda body, pr=0, extra="": f'<hp:p paraPrIDRef="{pr}" styleIDRef="0"{extra}>{body}</hp:p>'

    def cell(text, col, row, colspan=1, rowspan=1):
        return (f'<hp:tc borderFillIDRef="2"><hp:subList vertAlign="CENTER">{para(run(text))}</hp:subList>'
                f'<hp:cellAddr colAddr="{col}" rowAddr="{row}"/><hp:cellSpan colSpan="{colspan}" rowSpan="{rowspan}"/>'
                '<hp:cellSz width="6000" height="1500"/><hp:cellMargin left="510" right="510" top="141" bottom="141"/>'
                '</hp:tc>')
    table = ('<hp:run charPrIDRef="0"><hp:tbl id="10" rowCnt="2" colCnt="2" cellSpacing="0" borderFillIDRef="1" '
             'repeatHeader="1"><hp:sz width="12000" height="3000"/><hp:pos treatAsChar="0" vertRelTo="PARA" '
             'horzRelTo="PARA" horzAlign="CENTER" vertOffset="0" horzOffset="0"/><hp:outMargin left="0" right="0" '
             'top="0" bottom="0"/><hp:inMargin left="510" right="510" top="141" bottom="141"/><hp:tr>' +
             cell("spanned", 0, 0, 2) + '</hp:tr><hp:tr>' + cell("a", 0, 1) + cell("b", 1, 1) + '</hp:tr></hp:tbl>'
             '</hp:run>')
    sec_pr = ('<hp:run charPrIDRef="0"><hp:secPr textDirection="HORIZONTAL" spaceColumns="1134" tabStop="8000">'
              '<hp:startNum pageStartsOn="BOTH" page="0"/><hp:pagePr landscape="NARROWLY" width="42000" height="30000" '
              'gutterType="LEFT_ONLY"><hp:margin header="2000" footer="2000" gutter="0" left="4000" right="4000" '
              'top="3000" bottom="3000"/></hp:pagePr><hp:footNotePr><hp:autoNumFormat type="DIGIT" suffixChar=")"/>'
              '<hp:noteLine length="-1" type="SOLID" width="0.12 mm" color="#000000"/><hp:numbering type="CONTINUOUS" '
              'newNum="1"/><hp:placement place="EACH_COLUMN" beneathText="0"/></hp:footNotePr></hp:secPr><hp:ctrl>'
              '<hp:colPr type="NEWSPAPER" layout="LEFT" colCount="1" sameSz="1" sameGap="0"/></hp:ctrl><hp:ctrl>'
              '<hp:header id="1" applyPageType="BOTH"><hp:subList vertAlign="TOP">' + para(run("Header ") +
              '<hp:run charPrIDRef="0"><hp:ctrl><hp:autoNum num="1" numType="PAGE"><hp:autoNumFormat type="DIGIT"/>'
              '</hp:autoNum></hp:ctrl></hp:run>') + '</hp:subList></hp:header></hp:ctrl><hp:ctrl><hp:footer id="2" '
              'applyPageType="BOTH"><hp:subList vertAlign="BOTTOM">' + para(run("Footer")) + '</hp:subList></hp:footer>'
              '</hp:ctrl><hp:ctrl><hp:pageNum pos="BOTTOM_CENTER" formatType="DIGIT" sideChar="-"/></hp:ctrl><hp:t>'
              'First</hp:t></hp:run>')
    note = ('<hp:run charPrIDRef="0"><hp:ctrl><hp:footNote number="1"><hp:subList>' + para(run("A footnote")) +
            '</hp:subList></hp:footNote></hp:ctrl></hp:run>')
    rect = ('<hp:run charPrIDRef="0"><hp:rect id="20" zOrder="1" textWrap="SQUARE" ratio="20"><hp:sz width="8000" '
            'widthRelTo="ABSOLUTE" height="4000" heightRelTo="ABSOLUTE"/><hp:pos treatAsChar="0" vertRelTo="PARA" '
            'horzRelTo="COLUMN" vertOffset="0" horzOffset="2000"/><hp:outMargin left="0" right="0" top="0" bottom="0"/>'
            '<hp:offset x="0" y="0"/><hp:orgSz width="8000" height="4000"/><hp:curSz width="0" height="0"/>'
            '<hp:flip horizontal="0" vertical="0"/><hp:rotationInfo angle="15" centerX="4000" centerY="2000"/>'
            '<hp:renderingInfo><hc:transMatrix e1="1" e5="1"/><hc:scaMatrix e1="1" e5="1"/><hc:rotMatrix e1="1" e5="1"/>'
            '</hp:renderingInfo><hp:lineShape color="#003366" width="100" style="DASH"/><hc:fillBrush>'
            '<hc:winBrush faceColor="#99CCFF" hatchColor="#000000" alpha="0"/></hc:fillBrush><hp:drawText '
            'lastWidth="8000"><hp:subList vertAlign="CENTER">' + para(run("in a box")) + '</hp:subList>'
            '<hp:textMargin left="283" right="283" top="283" bottom="283"/></hp:drawText><hc:pt0 x="0" y="0"/>'
            '<hc:pt1 x="8000" y="0"/><hc:pt2 x="8000" y="4000"/><hc:pt3 x="0" y="4000"/></hp:rect></hp:run>')
    section = (f'<hs:sec {ns}>' + para(sec_pr) + para(run("Bold, raised and coloured", 1) + note + run(" then plain")) +
               para(run("A numbered paragraph in a border, wide enough to wrap onto a second line of its own."), 1) +
               para(table) + para(rect + run("after the box")) + para(run("On the next page"), 0, ' pageBreak="1"') +
               '</hs:sec>')
    package = ('<opf:package xmlns:opf="http://www.idpf.org/2007/opf/"><opf:manifest><opf:item id="header" '
               'href="Contents/header.xml" media-type="application/xml"/><opf:item id="section0" '
               'href="Contents/section0.xml" media-type="application/xml"/></opf:manifest><opf:spine><opf:itemref '
               'idref="header"/><opf:itemref idref="section0"/></opf:spine></opf:package>')
    write(os.path.join(out, "hwpx_road", "text.hwpx"), [
        ("mimetype", "application/hwp+zip"),
        ("META-INF/container.xml", '<ocf:container xmlns:ocf="urn:oasis:names:tc:opendocument:xmlns:container">'
                                   '<ocf:rootfiles><ocf:rootfile full-path="Contents/content.hpf" '
                                   'media-type="application/hwpml-package+xml"/></ocf:rootfiles></ocf:container>'),
        ("version.xml", f'<hv:HCFVersion xmlns:hv="{maker}/version" major="5" minor="1" micro="1" appVersion="seed"/>'),
        ("settings.xml", f'<ha:HWPApplicationSetting xmlns:ha="{maker}/app"><ha:CaretPosition listIDRef="0" '
                         'paraIDRef="0" pos="0"/></ha:HWPApplicationSetting>'),
        ("Contents/content.hpf", package),
        ("Contents/header.xml", header),
        ("Contents/section0.xml", section),
    ])


def main():
    out = sys.argv[1]
    for make in (xlsx, pptx, odt, hwpx):
        make(out)


if __name__ == "__main__":
    main()
