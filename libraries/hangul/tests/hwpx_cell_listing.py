#!/usr/bin/python3
"""Lists the text of every paragraph inside a table of an HWPX package's sections (nested tables too), one
line each, white space runs as one space. Given a PDF's text file as well, prints only the lines that the text
lacks, white space left out on both sides and the characters whose drawn form reads back as another
character (Hangul jamo, the one-dot leader and the middle dots, Wingdings' private-use code points) left out."""
import re
import sys
import xml.etree.ElementTree as ET
import zipfile

P = '{http://www.hancom.co.kr/hwpml/2011/paragraph}'


def paragraphs(element, in_table, out):
    """The text of each paragraph below element that lies in a table, its own runs only, in document order."""
    for child in element:
        if child.tag == P + 'p' and in_table:
            pieces = []
            own_text(child, pieces)
            text = ' '.join(''.join(pieces).split())
            if text:
                out.append(text)
        paragraphs(child, in_table or child.tag == P + 'tbl', out)


def own_text(element, pieces):
    for child in element:
        if child.tag == P + 't':
            pieces.append(''.join(child.itertext()))
        elif child.tag not in (P + 'tbl', P + 'p'):
            own_text(child, pieces)


def comparable(text):
    return re.sub(r'[\s\u1100-\u11ff\u3130-\u318f\u2024\u00b7\u30fb\uff65\uf000-\uf0ff]', '', text)


def main(path, drawn=None):
    lines = []
    with zipfile.ZipFile(path) as z:
        names = sorted((n for n in z.namelist() if re.fullmatch(r'Contents/section\d+\.xml', n)),
                       key=lambda n: int(re.findall(r'\d+', n)[0]))
        for name in names:
            out = []
            paragraphs(ET.fromstring(z.read(name)), False, out)
            lines += out
    if drawn is not None:
        with open(drawn, encoding='utf-8', errors='replace') as f:
            text = comparable(f.read())
        lines = [line for line in lines if comparable(line) not in text]
    for line in lines:
        print(line)


if __name__ == '__main__':
    main(*sys.argv[1:3])
