#!/usr/bin/env python3
"""Writes the seeds of the docx_save fuzz target into the directory given: small DOCX packages of stored
members whose parts reach each writer of the save (sections with headers and footers, footnotes and
endnotes, comments, numbering, fields, bookmarks, links, tracked changes, breaks and symbols).
Regenerate with: fuzz/support/docx_save_seeds.py fuzz/corpus/docx_save"""
import os
import sys
import zipfile

W = 'xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main" ' \
    'xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships"'
REL = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/"
MAIN = "application/vnd.openxmlformats-officedocument.wordprocessingml."


def write(path, members):
    with zipfile.ZipFile(path, "w", zipfile.ZIP_STORED) as z:
        for name, data in members:
            info = zipfile.ZipInfo(name, date_time=(2020, 1, 1, 0, 0, 0))
            z.writestr(info, data.encode("utf-8"))


def package(body, parts=()):
    """A package with styles and settings around the body; parts: (name, kind, content type, xml)."""
    types = ['<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>',
             '<Default Extension="xml" ContentType="application/xml"/>',
             '<Override PartName="/word/document.xml" ContentType="%sdocument.main+xml"/>' % MAIN,
             '<Override PartName="/word/styles.xml" ContentType="%sstyles+xml"/>' % MAIN,
             '<Override PartName="/word/settings.xml" ContentType="%ssettings+xml"/>' % MAIN]
    rels = ['<Relationship Id="rId1" Type="%sstyles" Target="styles.xml"/>' % REL,
            '<Relationship Id="rId2" Type="%ssettings" Target="settings.xml"/>' % REL,
            '<Relationship Id="rId3" Type="%shyperlink" Target="http://example.com/a%%20b" '
            'TargetMode="External"/>' % REL]
    members = []
    for i, (name, kind, ctype, xml) in enumerate(parts):
        types.append('<Override PartName="/word/%s" ContentType="%s%s+xml"/>' % (name, MAIN, ctype))
        rels.append('<Relationship Id="rId%d" Type="%s%s" Target="%s"/>' % (10 + i, REL, kind, name))
        members.append(("word/" + name, xml))
    return [("[Content_Types].xml",
             '<?xml version="1.0" encoding="UTF-8"?><Types xmlns="http://schemas.openxmlformats.org/'
             'package/2006/content-types">' + "".join(types) + "</Types>"),
            ("_rels/.rels",
             '<?xml version="1.0" encoding="UTF-8"?><Relationships xmlns="http://schemas.openxmlformats.org/'
             'package/2006/relationships"><Relationship Id="rId1" Type="%sofficeDocument" '
             'Target="word/document.xml"/></Relationships>' % REL),
            ("word/_rels/document.xml.rels",
             '<?xml version="1.0" encoding="UTF-8"?><Relationships xmlns="http://schemas.openxmlformats.org/'
             'package/2006/relationships">' + "".join(rels) + "</Relationships>"),
            ("word/document.xml", '<?xml version="1.0" encoding="UTF-8"?><w:document %s><w:body>%s</w:body>'
             '</w:document>' % (W, body)),
            ("word/styles.xml", '<?xml version="1.0" encoding="UTF-8"?><w:styles %s><w:style w:type="paragraph" '
             'w:default="1" w:styleId="Normal"><w:name w:val="Normal"/></w:style><w:style w:type="character" '
             'w:styleId="Sym"><w:name w:val="Sym"/><w:rPr><w:rFonts w:ascii="Symbol"/></w:rPr></w:style>'
             '</w:styles>' % W),
            ("word/settings.xml", '<?xml version="1.0" encoding="UTF-8"?><w:settings %s><w:trackRevisions/>'
             '</w:settings>' % W)] + members


SECT = ('<w:sectPr><w:headerReference w:type="default" r:id="rId10"/><w:footerReference w:type="default" '
        'r:id="rId11"/><w:pgSz w:w="12240" w:h="15840"/><w:pgMar w:top="1440" w:right="1440" w:bottom="1440" '
        'w:left="1440" w:header="720" w:footer="720"/><w:pgNumType w:fmt="lowerRoman" w:start="3"/>'
        '<w:cols w:num="2" w:space="720"/><w:titlePg/><w:docGrid w:type="lines" w:linePitch="360"/></w:sectPr>')


def main(out):
    os.makedirs(out, exist_ok=True)
    header = '<?xml version="1.0" encoding="UTF-8"?><w:hdr %s><w:p><w:r><w:t>Head</w:t></w:r></w:p></w:hdr>' % W
    footer = ('<?xml version="1.0" encoding="UTF-8"?><w:ftr %s><w:p><w:fldSimple w:instr="PAGE"><w:r><w:t>1</w:t>'
              '</w:r></w:fldSimple></w:p></w:ftr>' % W)
    write(os.path.join(out, "sections.docx"), package(
        '<w:p><w:pPr><w:sectPr><w:pgSz w:w="15840" w:h="12240"/><w:type w:val="nextPage"/></w:sectPr></w:pPr>'
        '<w:r><w:t>One</w:t></w:r></w:p><w:p><w:r><w:t>Two</w:t><w:br w:type="page"/><w:t>Three</w:t></w:r></w:p>'
        + SECT,
        [("header1.xml", "header", "header", header), ("footer1.xml", "footer", "footer", footer)]))
    notes = ('<?xml version="1.0" encoding="UTF-8"?><w:footnotes %s><w:footnote w:type="separator" w:id="-1"><w:p>'
             '<w:r><w:separator/></w:r></w:p></w:footnote><w:footnote w:id="1"><w:p><w:r><w:footnoteRef/></w:r>'
             '<w:r><w:t xml:space="preserve"> A note.</w:t></w:r></w:p></w:footnote></w:footnotes>' % W)
    comments = ('<?xml version="1.0" encoding="UTF-8"?><w:comments %s><w:comment w:id="0" w:author="A" '
                'w:date="2020-01-01T00:00:00Z"><w:p><w:r><w:t>Said</w:t></w:r></w:p></w:comment></w:comments>' % W)
    write(os.path.join(out, "notes-comments.docx"), package(
        '<w:p><w:commentRangeStart w:id="0"/><w:r><w:t>Noted</w:t></w:r><w:commentRangeEnd w:id="0"/><w:r>'
        '<w:commentReference w:id="0"/></w:r><w:r><w:footnoteReference w:id="1"/></w:r></w:p>',
        [("footnotes.xml", "footnotes", "footnotes", notes), ("comments.xml", "comments", "comments", comments)]))
    numbering = ('<?xml version="1.0" encoding="UTF-8"?><w:numbering %s><w:abstractNum w:abstractNumId="0">'
                 '<w:multiLevelType w:val="hybridMultilevel"/><w:lvl w:ilvl="0"><w:start w:val="1"/><w:numFmt '
                 'w:val="decimal"/><w:lvlText w:val="%%1."/><w:lvlJc w:val="left"/><w:pPr><w:ind w:left="720" '
                 'w:hanging="360"/></w:pPr></w:lvl></w:abstractNum><w:num w:numId="1"><w:abstractNumId w:val="0"/>'
                 '<w:lvlOverride w:ilvl="0"><w:startOverride w:val="5"/></w:lvlOverride></w:num></w:numbering>' % W)
    write(os.path.join(out, "lists-fields.docx"), package(
        '<w:p><w:pPr><w:numPr><w:ilvl w:val="0"/><w:numId w:val="1"/></w:numPr><w:tabs><w:tab w:val="left" '
        'w:pos="720"/></w:tabs><w:spacing w:before="120" w:after="120"/><w:jc w:val="both"/></w:pPr><w:bookmarkStart '
        'w:id="0" w:name="mark"/><w:r><w:t>Item</w:t></w:r><w:bookmarkEnd w:id="0"/></w:p><w:p><w:r><w:fldChar '
        'w:fldCharType="begin"/></w:r><w:r><w:instrText xml:space="preserve"> HYPERLINK "http://example.com" '
        '</w:instrText></w:r><w:r><w:fldChar w:fldCharType="separate"/></w:r><w:r><w:t>link</w:t></w:r><w:r>'
        '<w:fldChar w:fldCharType="end"/></w:r><w:hyperlink r:id="rId3"><w:r><w:t>out</w:t></w:r></w:hyperlink>'
        '<w:hyperlink w:anchor="mark"><w:r><w:t>in</w:t></w:r></w:hyperlink></w:p>',
        [("numbering.xml", "numbering", "numbering", numbering)]))
    write(os.path.join(out, "revisions-symbols.docx"), package(
        '<w:p><w:ins w:id="1" w:author="A" w:date="2020-01-01T00:00:00Z"><w:r><w:t>new</w:t></w:r></w:ins><w:del '
        'w:id="2" w:author="B"><w:r><w:delText>old</w:delText></w:r></w:del><w:r><w:rPr><w:rStyle w:val="Sym"/><w:b/>'
        '<w:color w:val="FF0000"/><w:sz w:val="28"/><w:u w:val="double"/><w:shd w:val="clear" w:fill="FFFF00"/>'
        '</w:rPr><w:t>abc</w:t></w:r><w:r><w:t xml:space="preserve">a&#9;b&#8209;c&#173;d</w:t><w:tab/><w:cr/>'
        '<w:br w:clear="all"/></w:r></w:p>'))


if __name__ == "__main__":
    main(sys.argv[1])
