#!/usr/bin/python3
"""Writes the seeds of the pptx_animation fuzz target (fuzz/corpus/pptx_animation/): for each corpus package
whose slides hold a p:timing, a small presentation of one master, one layout and up to three slides that carry
that package's three largest distinct p:timing elements; and a few made here (refused values, misplaced
elements, a part cut off inside p:timing, deep nesting).
Regenerate with: libraries/presentation/tools/make_timing_seeds.py ../shared/corpus fuzz/corpus/pptx_animation
"""
import io
import os
import re
import sys
import zipfile

NS = ('xmlns:p="http://schemas.openxmlformats.org/presentationml/2006/main" '
      'xmlns:a="http://schemas.openxmlformats.org/drawingml/2006/main" '
      'xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships"')
REL = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/"
TIMING = re.compile(rb"<p:timing\s*/>|<p:timing[\s>].*?</p:timing>", re.S)


def rels(items):
    out = '<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">'
    for rid, kind, target in items:
        out += '<Relationship Id="%s" Type="%s%s" Target="%s"/>' % (rid, REL, kind, target)
    return out + "</Relationships>"


def part(root, inside):
    return "<p:%s %s>%s</p:%s>" % (root, NS, inside, root)


def deck(timings):
    """timings: the bytes each slide carries after its p:cSld (the last slide may be cut off)."""
    cslds = "<p:cSld><p:spTree/></p:cSld>"
    slide_ids = "".join('<p:sldId id="%d" r:id="rIdS%d"/>' % (256 + i, i + 1) for i in range(len(timings)))
    members = [
        ("[Content_Types].xml",
         '<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types"><Default Extension="xml" '
         'ContentType="application/xml"/><Override PartName="/ppt/presentation.xml" ContentType="application/'
         'vnd.openxmlformats-officedocument.presentationml.presentation.main+xml"/></Types>'),
        ("_rels/.rels", rels([("rId1", "officeDocument", "ppt/presentation.xml")])),
        ("ppt/presentation.xml",
         part("presentation", '<p:sldMasterIdLst><p:sldMasterId id="2147483648" r:id="rIdM"/></p:sldMasterIdLst>'
                              "<p:sldIdLst>" + slide_ids + "</p:sldIdLst>")),
        ("ppt/_rels/presentation.xml.rels",
         rels([("rIdT", "theme", "theme/theme1.xml"), ("rIdM", "slideMaster", "slideMasters/slideMaster1.xml")] +
              [("rIdS%d" % (i + 1), "slide", "slides/slide%d.xml" % (i + 1)) for i in range(len(timings))])),
        ("ppt/theme/theme1.xml",
         '<a:theme xmlns:a="http://schemas.openxmlformats.org/drawingml/2006/main" name="T"><a:themeElements/></a:theme>'),
        ("ppt/slideMasters/slideMaster1.xml",
         part("sldMaster", cslds + '<p:sldLayoutIdLst><p:sldLayoutId id="2147483649" r:id="rIdL"/></p:sldLayoutIdLst>')),
        ("ppt/slideMasters/_rels/slideMaster1.xml.rels", rels([("rIdL", "slideLayout", "../slideLayouts/slideLayout1.xml")])),
        ("ppt/slideLayouts/slideLayout1.xml", part("sldLayout", cslds)),
        ("ppt/slideLayouts/_rels/slideLayout1.xml.rels", rels([("rIdM", "slideMaster", "../slideMasters/slideMaster1.xml")])),
    ]
    for i, timing in enumerate(timings):
        text = timing.decode("utf-8")
        body = part("sld", cslds + text) if not text.endswith("\0") else ("<p:sld %s>%s%s" % (NS, cslds, text[:-1]))
        members.append(("ppt/slides/slide%d.xml" % (i + 1), body))
        members.append(("ppt/slides/_rels/slide%d.xml.rels" % (i + 1),
                        rels([("rIdL", "slideLayout", "../slideLayouts/slideLayout1.xml")])))
    out = io.BytesIO()
    with zipfile.ZipFile(out, "w", zipfile.ZIP_DEFLATED) as z:
        for name, data in members:
            z.writestr(name, data)
    return out.getvalue()


def made():
    par = '<p:par><p:cTn id="%d">%s</p:cTn></p:par>'
    deep = "".join('<p:par><p:cTn><p:childTnLst>' for _ in range(100)) + "".join(
        "</p:childTnLst></p:cTn></p:par>" for _ in range(100))
    return {
        "refused-accel": [b'<p:timing><p:tnLst><p:par><p:cTn tmFilter="a" accel="120000"/></p:par></p:tnLst></p:timing>'],
        "misplaced-tmpl": [b'<p:timing><p:bldLst><p:bldP spid="4" grpId="0"><p:tmpl/></p:bldP></p:bldLst></p:timing>'],
        "cut-inside": [b'<p:timing><p:tnLst><p:par><p:cTn id="1"><p:childTnLst><p:set><p:cBhvr from="x">'
                       b'<p:attrNameLst><p:attrName>style\0'],
        "deep": [("<p:timing><p:tnLst>%s</p:tnLst></p:timing>" % deep).encode()],
        "repeated": [("<p:timing><p:tnLst>" + par % (1, '<p:childTnLst/><p:childTnLst/>') +
                      '</p:tnLst><p:tnLst/></p:timing>').encode(), b"<p:timing/>"],
    }


def main():
    corpus, out = sys.argv[1], sys.argv[2]
    os.makedirs(out, exist_ok=True)
    for directory, _, files in os.walk(corpus):
        for name in sorted(files):
            if not name.endswith(".pptx"):
                continue
            try:
                package = zipfile.ZipFile(os.path.join(directory, name))
            except zipfile.BadZipFile:
                continue
            found = set()
            for member in package.namelist():
                if re.fullmatch(r"ppt/slides/slide\d+\.xml", member):
                    found.update(TIMING.findall(package.read(member)))
            if not found:
                continue
            largest = sorted(found, key=lambda t: (-len(t), t))[:3]
            seed = re.sub(r"^poi--test-data_", "", name[:-5])[:60]
            with open(os.path.join(out, seed + ".pptx"), "wb") as f:
                f.write(deck(largest))
    for seed, timings in made().items():
        with open(os.path.join(out, seed + ".pptx"), "wb") as f:
            f.write(deck(timings))


if __name__ == "__main__":
    main()
