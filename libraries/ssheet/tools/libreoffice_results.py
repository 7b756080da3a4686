#!/usr/bin/env python3
"""Has LibreOffice compute the function cases that the engine's comparison test evaluates.

Writes a flat ODS with the data cells and one formula per case, converts it to XLSX with
`soffice --headless --convert-to xlsx` (scripts/install-peers installs it) and writes each data cell and
each formula's <f> text with its cached value to libraries/ssheet/tests/data/libreoffice_results.tsv.

Regenerate: python3 libraries/ssheet/tools/libreoffice_results.py
"""

import html
import os
import re
import subprocess
import sys
import tempfile
import zipfile

HERE = os.path.dirname(os.path.abspath(__file__))
OUTPUT = os.path.join(HERE, "..", "tests", "data", "libreoffice_results.tsv")

# The data cells the formulas read: (cell, kind, value) with kind n number, s text, b boolean, e error.
DATA = [
    ("A1", "n", "1"), ("A2", "n", "3"), ("A3", "n", "5"),
    ("B1", "s", "abc"), ("B2", "s", "2"), ("B3", "b", "TRUE"),
    ("C1", "n", "65"), ("C3", "n", "2.5"),
    ("D1", "n", "1"), ("D2", "n", "2"), ("D3", "n", "3"),
    ("E1", "s", "a"), ("E2", "s", "b"), ("E3", "s", "c"),
    ("C4", "e", "#N/A"), ("C5", "e", "#DIV/0!"),
    ("A4", "n", "-100"), ("A5", "n", "50"), ("A6", "n", "-20"), ("A7", "n", "60"),
    ("D4", "s", "apple"), ("D5", "s", "banana"), ("D6", "s", "cherry"),
]

# One formula per line, in column H; the data lies in columns A to E. The boolean words are written as
# calls, as the XLSX export writes a literal TRUE as 1.
CASES = """
AND(TRUE(),1)
AND(TRUE(),0)
AND("x")
AND(B1)
AND(B1,TRUE())
OR("x")
OR(0,0.5)
OR(B1)
NOT(0)
NOT(2)
ISERR(C4)
ISERROR(C4)
ISERR(C5)
ISBLANK(C2)
ISNUMBER(A1)
ISNUMBER(B2)
ISTEXT(B1)
ISREF(A1)
ISREF(1)
TYPE("a")
TYPE(TRUE())
TYPE(C2)
TYPE(1/0)
ISERROR(1/0)
ISERR(SQRT(-1))
ISERROR(1/0+1)
TYPE(C5)
TYPE(A1)
LEN(12.5)
LEN(1E+21)
LEN(-12)
LEN(C2)
LEN(TRUE())
LOWER("AbC")
UPPER("abc")
PROPER("hello wORLD 2nd")
MID("abcdef",3,2)
MID("abcdef",7,1)
MID("abcdef",5,4)
LEFT("abc",5)
LEFT(1234,2)
LEFT("abc")
RIGHT(TRUE())
RIGHT("abc",2)
LEFT(C2,2)
RIGHT(C2)
REPT("ab",3)
REPT("ab",0)
REPT("ab",C3)
REPT(7,2)
REPT(C2,2)
REPLACE("abcdef",3,2,"X")
REPLACE("abcdef",10,2,"X")
SUBSTITUTE("aaa","aa","b")
SUBSTITUTE("aaa","aa","b",2)
SUBSTITUTE("abc","x","y")
SEARCH("B","abc")
FIND("B","abc")
FIND("b","abcb",3)
SEARCH("b","abc",0)
TRIM("  a   b ")
CLEAN("a" & CHAR(9) & "b")
CHAR(65)
CHAR(C1)
CODE("A")
CONCATENATE(1.5,TRUE())
"a"&1/3
"a"&C2
CONCATENATE("a",C2,"b")
DOLLAR(-1234.567)
DOLLAR(1234.567,0)
FIXED(1234.567,-2)
FIXED(1/3)
FIXED(1E+20)
FIXED(2.5,0)
EXACT("a","A")
T("x")
T(1)
AVERAGE(1,,3)
AVERAGE(A1:A3)
AVERAGE(B2,2)
AVERAGE(TRUE(),3)
MEDIAN(3,1,2,10)
MODE(1,2,2,3,3)
MODE(5,6,7)
MAX(C2)
MIN(A1:A3)
STDEV(5)
VAR(5)
VARP(5)
STDEVP("1","2")
STDEV("1","2")
STDEV(A1:A3)
VARP(A1:A3)
COUNT(1,"2","x",TRUE())
COUNT(A1:B3)
COUNTA(A1:C3)
COUNTBLANK(A1:C3)
SUMIF(A1,1)
SUMIF(B3,TRUE(),A2)
COUNTIF(A1,1)
BIN2DEC(1010)
BIN2DEC(12)
BIN2OCT(111,4)
BIN2HEX(11111111)
DEC2BIN(5)
DEC2BIN(-1)
DEC2BIN(513)
DEC2BIN(512)
DEC2BIN(5,2)
DEC2OCT(-1)
DEC2HEX(-1)
DEC2HEX(255,4)
HEX2DEC("ff")
HEX2DEC("FFFFFFFF")
HEX2DEC("1G")
HEX2BIN("1FF")
OCT2BIN(777)
OCT2DEC(17)
DELTA(2,2)
DELTA(1,2)
GESTEP(5,4)
GESTEP(4,5)
ROMAN(1999)
ROMAN(1999,1)
ROMAN(1999,2)
ROMAN(1999,3)
ROMAN(1999,4)
ROMAN(499,2)
ROMAN(45,1)
ROMAN(3888)
ROMAN(4000)
ROMAN(0.5)
ROMAN(10,5)
DATE(1900,3,1)
DATE(99,1,1)
DATE(2020,13,1)
DATE(2020,0,1)
DATE(2020,1,0)
DATE(10000,1,1)
DATE(9999,12,31)
DAY(61)
MONTH(44197)
YEAR(43800)
WEEKDAY(1)
WEEKDAY(61)
WEEKDAY(43835,2)
WEEKDAY(43835,3)
WEEKDAY(43835,11)
WEEKDAY(43835,16)
WEEKDAY(1,4)
TIME(25,0,0)
TIME(12,30,15)
TIME(0,-1,0)
HOUR(0.99999)
MINUTE(0.99999)
SECOND(0.99999)
HOUR(0.999999)
HOUR(0.75)
DATEVALUE("2020-01-05")
TIMEVALUE("14:30")
ADDRESS(2,3)
ADDRESS(2,3,4)
ADDRESS(2,3,1,FALSE())
ADDRESS(0,3,4,FALSE())
ADDRESS(2,3,1,TRUE(),"My Sheet")
VLOOKUP(2.5,D1:E3,1)
VLOOKUP(2,D1:E3,2)
VLOOKUP(0,D1:E3,2)
VLOOKUP(2,D1:E3,3)
VLOOKUP(2.5,D1:E3,2,FALSE())
VLOOKUP(2,D1:E3,2,FALSE())
VLOOKUP(2.5,D1:E3,2,0)
VLOOKUP(2,D1:E3,2,0)
HLOOKUP(2,D1:E3,2,0)
HLOOKUP(2,D1:E3,2)
MATCH("b*",D4:D6,0)
MATCH(4,A1:A3)
MATCH(4,A1:A3,0)
ISERROR(MATCH(4,A1:A3,0))
ISERR(MATCH(4,A1:A3,0))
CHOOSE(2,"a","b")
PMT(0.1,2,100)
PMT(0,4,100)
PMT(0.1,0,100)
PV(0.1,2,-1210/21)
FV(0.1,2,0,-100)
NPER(0.1,-1210/21,100)
RATE(2,-1210/21,100)
NPV(0.1,100,100)
IRR(A4:A5)
IRR(A1:A3)
MIRR(A4:A7,0.1,0.12)
SLN(1000,100,5)
SYD(1000,100,5,1)
DDB(1000,100,5,1)
DDB(1000,100,5,6)
""".strip().splitlines()


def column_name(index):
    name = ""
    index += 1
    while index:
        index, r = divmod(index - 1, 26)
        name = chr(65 + r) + name
    return name


def cell_xml(kind, value):
    if kind == "n":
        return '<table:table-cell office:value-type="float" office:value="%s"/>' % value
    if kind == "b":
        return '<table:table-cell office:value-type="boolean" office:boolean-value="%s"/>' % value.lower()
    if kind == "e":
        return '<table:table-cell table:formula="msoxl:=%s"/>' % {"#N/A": "NA()", "#DIV/0!": "1/0"}[value]
    return '<table:table-cell office:value-type="string"><text:p>%s</text:p></table:table-cell>' % html.escape(value)


def flat_ods():
    grid = {}
    for cell, kind, value in DATA:
        m = re.match(r"([A-Z]+)(\d+)", cell)
        grid[(int(m.group(2)) - 1, ord(m.group(1)) - 65)] = cell_xml(kind, value)
    for i, formula in enumerate(CASES):
        grid[(i, 7)] = '<table:table-cell table:formula="msoxl:=%s"/>' % html.escape(formula, quote=True)
    rows = max(r for r, _ in grid) + 1
    out = []
    for r in range(rows):
        cells = [grid.get((r, c), "<table:table-cell/>") for c in range(8)]
        out.append("<table:table-row>%s</table:table-row>" % "".join(cells))
    return (
        '<?xml version="1.0" encoding="UTF-8"?>\n'
        '<office:document xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0" '
        'xmlns:table="urn:oasis:names:tc:opendocument:xmlns:table:1.0" '
        'xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0" '
        'xmlns:of="urn:oasis:names:tc:opendocument:xmlns:of:1.2" '
        'xmlns:msoxl="http://schemas.microsoft.com/office/excel/formula" office:version="1.2" '
        'office:mimetype="application/vnd.oasis.opendocument.spreadsheet">'
        '<office:body><office:spreadsheet><table:table table:name="Sheet1">%s</table:table>'
        "</office:spreadsheet></office:body></office:document>\n" % "".join(out)
    )


def cached_results(xlsx):
    with zipfile.ZipFile(xlsx) as z:
        sheet = z.read("xl/worksheets/sheet1.xml").decode("utf-8")
    results = []
    for m in re.finditer(r'<c r="([A-Z]+\d+)"([^>]*)>(.*?)</c>', sheet):
        body = m.group(3)
        t = re.search(r' t="(\w+)"', m.group(2))
        f = re.search(r"<f[^>]*>(.*?)</f>", body)
        if f is None:
            continue
        v = re.search(r"<v>(.*?)</v>", body)
        kind = {"str": "s", "b": "b", "e": "e"}.get(t.group(1) if t else "n", "n")
        value = html.unescape(v.group(1)) if v else ""
        if kind == "b":
            value = "TRUE" if value == "1" else "FALSE"
        results.append((html.unescape(f.group(1)), kind, value))
    return results


def main():
    with tempfile.TemporaryDirectory() as work:
        source = os.path.join(work, "cases.fods")
        with open(source, "w", encoding="utf-8") as f:
            f.write(flat_ods())
        subprocess.run(
            ["soffice", "-env:UserInstallation=file://%s/profile" % work, "--headless", "--convert-to", "xlsx",
             "--outdir", work, source],
            check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=300)
        results = cached_results(os.path.join(work, "cases.xlsx"))
    # The error cells of the data are formulas too.
    results = [r for r in results if r[0] not in ("NA()", "1/0")]
    if len(results) != len(CASES):
        sys.exit("expected %d formulas, the workbook holds %d" % (len(CASES), len(results)))
    with open(OUTPUT, "w", encoding="utf-8") as out:
        out.write("# Made by libraries/ssheet/tools/libreoffice_results.py: data cells, then formulas with the\n"
                  "# value LibreOffice cached (n number, s text, b boolean, e error).\n")
        for cell, kind, value in DATA:
            out.write("cell\t%s\t%s\t%s\n" % (cell, kind, value))
        for formula, kind, value in results:
            out.write("formula\t%s\t%s\t%s\n" % (formula, kind, value))


if __name__ == "__main__":
    main()
