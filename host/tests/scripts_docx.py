#!/usr/bin/python3
"""A word-processing document of Hindi, pointed Hebrew and Arabic with harakat, and the check of the text
extracted from its PDF.

  scripts_docx.py make OUT.docx    writes the document (python3-docx)
  scripts_docx.py check TEXT       compares pdftotext's TEXT with the document's lines: each source line's
                                   characters (as a multiset, after compatibility normalisation, which reads
                                   presentation forms as their letters) must appear on one extracted line.
"""
import collections
import sys
import unicodedata

LINES = [
    ("\u0939\u093f\u0928\u094d\u0926\u0940 \u092d\u093e\u0937\u093e \u092e\u0947\u0902 \u0915\u094d\u0937\u0924"
     "\u094d\u0930\u093f\u092f \u0914\u0930 \u092a\u094d\u0930\u0947\u092e \u0930\u094d\u0915", "Noto Sans Devanagari", False),
    ("\u05e9\u05c1\u05b8\u05dc\u05d5\u05b9\u05dd \u05e2\u05b2\u05dc\u05b5\u05d9\u05db\u05b6\u05dd \u05d1\u05bc\u05b0"
     "\u05e8\u05b5\u05d0\u05e9\u05c1\u05b4\u05d9\u05ea", "Noto Sans Hebrew", True),
    ("\u0628\u0650\u0633\u0652\u0645\u0650 \u0627\u0644\u0644\u0651\u064e\u0647\u0650 \u0627\u0644\u0631\u0651\u064e"
     "\u062d\u0652\u0645\u064e\u0670\u0646\u0650 \u0627\u0644\u0631\u0651\u064e\u062d\u0650\u064a\u0645\u0650",
     "Noto Naskh Arabic", True),
]


def make(path):
    import docx
    from docx.oxml.ns import qn
    from docx.shared import Pt

    document = docx.Document()
    for text, font, rtl in LINES:
        paragraph = document.add_paragraph()
        run = paragraph.add_run(text)
        run.font.name = font
        run.font.size = Pt(14)
        properties = run._element.get_or_add_rPr()
        fonts = properties.find(qn("w:rFonts"))
        fonts.set(qn("w:cs"), font)
        fonts.set(qn("w:hAnsi"), font)
        if rtl:
            properties.append(properties.makeelement(qn("w:rtl"), {}))
            paragraph._p.get_or_add_pPr().append(paragraph._p.makeelement(qn("w:bidi"), {}))
    document.save(path)


def letters(text):
    return collections.Counter(c for c in unicodedata.normalize("NFKC", text)
                               if not c.isspace() and unicodedata.category(c) != "Cf")


def check(path):
    extracted = [letters(line) for line in open(path, encoding="utf-8").read().splitlines() if line.strip()]
    failed = False
    for text, _, _ in LINES:
        want = letters(text)
        missing = min((want - got for got in extracted), key=lambda m: sum(m.values()), default=want)
        if missing:
            print("missing %s from %s" % (sorted(missing), text))
            failed = True
    return 1 if failed else 0


if __name__ == "__main__":
    if sys.argv[1] == "make":
        make(sys.argv[2])
    else:
        sys.exit(check(sys.argv[2]))
