#!/usr/bin/env python3
"""Writes the seeds of the odt_changes fuzz target into the directory given: small ODT packages whose
tracked changes are read while changes are shown (insertions, deletions and format changes around spans,
links, notes, fields and frames, deleted lists and tables, and descriptions that are broken, repeated,
nested or name nothing).
Regenerate with: fuzz/support/odt_change_seeds.py fuzz/corpus/odt_changes"""
import os
import sys
import zipfile

NS = ('xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0" '
      'xmlns:style="urn:oasis:names:tc:opendocument:xmlns:style:1.0" '
      'xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0" '
      'xmlns:table="urn:oasis:names:tc:opendocument:xmlns:table:1.0" '
      'xmlns:draw="urn:oasis:names:tc:opendocument:xmlns:drawing:1.0" '
      'xmlns:fo="urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0" '
      'xmlns:svg="urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0" '
      'xmlns:xlink="http://www.w3.org/1999/xlink" xmlns:dc="http://purl.org/dc/elements/1.1/"')
MANIFEST = ('<manifest:manifest xmlns:manifest="urn:oasis:names:tc:opendocument:xmlns:manifest:1.0">'
            '<manifest:file-entry manifest:full-path="/" manifest:media-type="application/vnd.oasis.opendocument.text"/>'
            '<manifest:file-entry manifest:full-path="content.xml" manifest:media-type="text/xml"/>'
            '</manifest:manifest>')
AUTOMATIC = ('<style:style style:name="T1" style:family="text"><style:text-properties fo:font-weight="bold"/>'
             '</style:style>')


def write(path, body, styles=None):
    content = (f'<office:document-content {NS}><office:automatic-styles>{AUTOMATIC}</office:automatic-styles>'
               f'<office:body><office:text>{body}</office:text></office:body></office:document-content>')
    with zipfile.ZipFile(path, "w", zipfile.ZIP_STORED) as z:
        members = [("mimetype", "application/vnd.oasis.opendocument.text"), ("META-INF/manifest.xml", MANIFEST),
                   ("content.xml", content)]
        if styles is not None:
            members.append(("styles.xml", f'<office:document-styles {NS}>{styles}</office:document-styles>'))
        for name, data in members:
            z.writestr(zipfile.ZipInfo(name, date_time=(2020, 1, 1, 0, 0, 0)), data.encode("utf-8"))


def info(author="Ann", date="2020-01-02T03:04:05"):
    return f"<office:change-info><dc:creator>{author}</dc:creator><dc:date>{date}</dc:date></office:change-info>"


def region(rid, kind, inside="", author="Ann", date="2020-01-02T03:04:05"):
    return f'<text:changed-region text:id="{rid}"><text:{kind}>{info(author, date)}{inside}</text:{kind}></text:changed-region>'


def start(rid):
    return f'<text:change-start text:change-id="{rid}"/>'


def end(rid):
    return f'<text:change-end text:change-id="{rid}"/>'


def span(text, style="T1"):
    return f'<text:span text:style-name="{style}">{text}</text:span>'


def shown():
    deleted = ('<text:list><text:list-item><text:p>' + span("gone") + ' bare<text:a xlink:href="http://x/">' +
               span("link") + '</text:a></text:p></text:list-item></text:list>' +
               '<table:table><table:table-column/><table:table-row><table:table-cell><text:p>' + span("cell") +
               '</text:p></table:table-cell></table:table-row></table:table>')
    changes = ("<text:tracked-changes>" + region("i1", "insertion", author="Ann") +
               region("d1", "deletion", deleted, author="Bob") + region("f1", "format-change", author="Cy") +
               "</text:tracked-changes>")
    body = ("<text:p>Kept " + start("i1") + span("new " + span("nested") + " more") +
            '<text:a xlink:href="http://y/">' + span("in link") + "</text:a> plain" +
            span("x" + end("i1") + "y") + span("after") + '<text:change text:change-id="d1"/></text:p>' +
            "<text:p>" + start("f1") + span("styled") + span("with note<text:note text:note-class=\"footnote\">"
                                                         "<text:note-citation>1</text:note-citation><text:note-body><text:p>" +
                                                         span("note text") + "</text:p></text:note-body></text:note> on") +
            span("field <text:page-number>1</text:page-number> and <text:bookmark text:name=\"b\"/>mark") +
            '<draw:frame svg:width="1in" svg:height="1in"><draw:text-box><text:p>' + span("framed") +
            "</text:p></draw:text-box></draw:frame>" + end("f1") + "</text:p>" +
            "<text:p>" + start("nothing") + span("none") + end("nothing") + "</text:p>" +
            start("i1") + span("loose") + "<text:h>" + span("heading") + "</text:h>" + end("i1"))
    return changes + body


def hostile():
    regions = "".join(region(f"r{i}", ("insertion", "deletion", "format-change")[i % 3],
                             f"<text:p>{span(f'deleted {i}')}</text:p>" if i % 3 == 1 else "") for i in range(25))
    odd = ('<text:changed-region><text:insertion>' + info() + '</text:insertion></text:changed-region>' +
           region("dup", "insertion", author="First") + region("dup", "deletion", "<text:p>" + span("dup") + "</text:p>") +
           '<text:changed-region text:id="many"><text:deletion>' + info("D") + '</text:deletion><text:insertion>' +
           info("I") + '</text:insertion><text:format-change>' + info("F") + '</text:format-change></text:changed-region>' +
           region("bad", "insertion", date="yesterday.5") + region("frac", "deletion", "<text:p>" + span("f") + "</text:p>",
                                                                  date="2020-01-02T03:04:05.123456789") +
           region("deep", "deletion", "<text:tracked-changes>" + region("inner", "deletion", "<text:p>" + span("in") +
                                                                        "</text:p>") + "</text:tracked-changes><text:p>" +
                  start("deep") + span("self") + "</text:p>") +
           info("stray"))
    nested = "<text:span>" * 300 + "x" + "</text:span>" * 300
    links = '<text:a xlink:href="http://a/"><text:a xlink:href="http://b/">' + span("ab") + "</text:a></text:a>"
    body = ("<text:tracked-changes>" + regions + odd + "</text:tracked-changes>" +
            "<text:p>" + start("r0") + nested + links + "</text:p>" +
            "<table:table><table:table-row><table:table-cell><text:p>" + span("cell") + end("r0") +
            "</text:p></table:table-cell></table:table-row></table:table>" +
            "<text:p>" + start("many") + span("many") + start("dup") + span("dup") + end("dup") + end("many") + "</text:p>" +
            "<text:p>" + start("r2") + "<text:span>" + start("r3") + "a" + end("r2") + "</text:span>" + span("b") + "</text:p>" +
            "<text:p>" + start("r5") + "<text:tracked-changes>" + region("late", "insertion") + "</text:tracked-changes>" +
            span("after late") + start("late") + span("late") + "</text:p>" +
            "<text:tracked-changes/><text:p>" + start("r8") + span("open to the end"))
    header = ('<office:master-styles><style:master-page style:name="Standard"><style:header>'
              "<text:tracked-changes>" + region("h1", "insertion") + region("h2", "deletion", "<text:p>" + span("hd") + "</text:p>") +
              "</text:tracked-changes><text:p>" + start("h1") + span("head") + end("h1") + "</text:p>"
              "</style:header></style:master-page></office:master-styles>")
    return body + "</text:p>", header


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else "fuzz/corpus/odt_changes"
    os.makedirs(out, exist_ok=True)
    write(os.path.join(out, "shown.odt"), shown())
    body, header = hostile()
    write(os.path.join(out, "hostile.odt"), body, header)


if __name__ == "__main__":
    main()
