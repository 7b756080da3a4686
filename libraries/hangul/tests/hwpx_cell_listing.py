#!/usr/bin/python3
"""Lists the text of every paragraph inside a table of an HWPX package's sections (nested tables too), one
line each, white space runs as one space."""
import re
import sys
import xml.etree.ElementTree as ET
import zipfile

P = '{http://www.hancom.co.kr/hwpml/2011/paragraph}'


def main(path):
    with zipfile.ZipFile(path) as z:
        names = sorted((n for n in z.namelist() if re.fullmatch(r'Contents/section\d+\.xml', n)),
                       key=lambda n: int(re.findall(r'\d+', n)[0]))
        for name in names:
            root = ET.fromstring(z.read(name))
            for tbl in root.iter(P + 'tbl'):
                for tc in tbl.iter(P + 'tc'):
                    for p in tc.iter(P + 'p'):
                        text = ''.join(t.text or '' for t in p.iter(P + 't'))
                        text = ' '.join(text.split())
                        if text:
                            print(text)


if __name__ == '__main__':
    main(sys.argv[1])
