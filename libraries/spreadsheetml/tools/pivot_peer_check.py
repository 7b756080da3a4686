#!/usr/bin/env python3
"""Checks the import of a pivot table that another office suite wrote.

Writes a flat ODS workbook with a data-pilot table (its output cells included), has the office suite of
scripts/install-peers convert it to XLSX, reads the pivot table part's location, fields and items the way the
importer derives its grid record, and runs the XLSX pivot test on the converted file against that record.
Then converts the workbook with qzconvert, checks the PDF with qpdf, and compares the fill under the
header-row and grand-total-row texts (found with pdftotext -bbox, drawn with pdftoppm) with the fills the
test resolved for the style the part names.

usage: pivot_peer_check.py BUILD_DIR WORK_DIR
"""
import os
import re
import subprocess
import sys
import xml.etree.ElementTree as ET
import zipfile

NS = {"m": "http://schemas.openxmlformats.org/spreadsheetml/2006/main"}
TOLERANCE = 12

SOURCE = [("Region", "Product", "Sales"), ("East", "Apples", 10), ("East", "Pears", 20), ("West", "Apples", 30),
          ("West", "Pears", 40), ("North", "Apples", 5), ("North", "Plums", 7)]
# The data pilot's output at Pivot.B3, as the office suite shows it.
OUTPUT = [["Sum - Sales", "Product", "", "", ""], ["Region", "Apples", "Pears", "Plums", "Total Result"],
          ["East", 10, 20, "", 30], ["North", 5, "", 7, 12], ["West", 30, 40, "", 70],
          ["Total Result", 45, 60, 7, 112]]


def cell(v):
    if v == "":
        return "<table:table-cell/>"
    if isinstance(v, int):
        return f'<table:table-cell office:value-type="float" office:value="{v}"><text:p>{v}</text:p></table:table-cell>'
    return f'<table:table-cell office:value-type="string"><text:p>{v}</text:p></table:table-cell>'


def flat_ods():
    data = "".join("<table:table-row>" + "".join(cell(v) for v in r) + "</table:table-row>" for r in SOURCE)
    pivot = "<table:table-row><table:table-cell/></table:table-row>" * 2 + "".join(
        "<table:table-row><table:table-cell/>" + "".join(cell(v) for v in r) + "</table:table-row>" for r in OUTPUT)
    return f'''<?xml version="1.0" encoding="UTF-8"?>
<office:document xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0"
 xmlns:table="urn:oasis:names:tc:opendocument:xmlns:table:1.0" xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0"
 office:version="1.2" office:mimetype="application/vnd.oasis.opendocument.spreadsheet"><office:body><office:spreadsheet>
<table:table table:name="Data">{data}</table:table><table:table table:name="Pivot">{pivot}</table:table>
<table:data-pilot-tables><table:data-pilot-table table:name="DP1" table:target-range-address="Pivot.B3:Pivot.F8"
 table:grand-total="both" table:show-filter-button="false"><table:source-cell-range table:cell-range-address="Data.A1:Data.C7"/>
<table:data-pilot-field table:source-field-name="Region" table:orientation="row" table:used-hierarchy="-1"/>
<table:data-pilot-field table:source-field-name="Product" table:orientation="column" table:used-hierarchy="-1"/>
<table:data-pilot-field table:source-field-name="Sales" table:orientation="data" table:function="sum" table:used-hierarchy="-1"/>
<table:data-pilot-field table:source-field-name="" table:is-data-layout-field="true" table:orientation="row" table:used-hierarchy="-1"/>
</table:data-pilot-table></table:data-pilot-tables></office:spreadsheet></office:body></office:document>'''


def ref_to(text):
    m = re.fullmatch(r"([A-Z]+)(\d+)(?::([A-Z]+)(\d+))?", text)
    col = lambda s: sum((ord(ch) - 64) * 26 ** i for i, ch in enumerate(reversed(s))) - 1
    r0, c0 = int(m.group(2)) - 1, col(m.group(1))
    r1, c1 = (int(m.group(4)) - 1, col(m.group(3))) if m.group(3) else (r0, c0)
    return r0, c0, r1, c1


def level(d):
    return d if d < 3 else (1 if d % 2 else 2)


def derive(part):
    """The grid record the definition gives: location, flags, fields, and the data, grand and blank items."""
    root = ET.fromstring(part)
    loc = root.find("m:location", NS).attrib
    fr, fc, lr, lc = ref_to(loc["ref"])
    fhr = int(loc.get("firstHeaderRow", 0))
    fhr = fhr - 1 if fhr > 0 else fhr
    fdr, fdc = int(loc.get("firstDataRow", 0)), int(loc.get("firstDataCol", 0))
    compact_off = root.get("compact", "").startswith("0")
    outline_on = root.get("outline", "").startswith("1")
    form = 0 if not compact_off else (1 if outline_on else 2)
    flags = 0x24
    if root.get("rowGrandTotals", "").startswith("0"):
        flags &= ~0x20
    if root.get("colGrandTotals", "").startswith("0"):
        flags &= ~0x04
    info = root.find("m:pivotTableStyleInfo", NS)
    for key, bit in (("showColStripes", 1), ("showColHeaders", 0x40), ("showLastColumn", 4), ("showRowStripes", 8),
                     ("showRowHeaders", 0x80)):
        if info is not None and info.get(key) == "1":
            flags |= bit
    count = lambda name: int(root.find(f"m:{name}", NS).get("count", 0)) if root.find(f"m:{name}", NS) is not None else 0
    rf, cf, df = count("rowFields"), count("colFields"), count("dataFields")
    ch, tr = {0: [], 1: [], 2: []}, {0: [], 1: [], 2: []}
    for k in range(cf):
        if fr + fhr + 1 + k <= lr:
            ch[level(k)] += [(fr + fhr + 1 + k - fr, c - fc) for c in range(fc + fdc, lc + 1)]
    if form == 2:
        for k in range(rf - 1):
            tr[level(k)] += [(r - fr, k) for r in range(fr + fdr, lr + 1)]
    rh, blank, gtc, gtr = {0: [], 1: [], 2: []}, [], [], []
    for kind in ("rowItems", "colItems"):
        items = root.find(f"m:{kind}", NS)
        for index, item in enumerate(items if items is not None else []):
            t, d = item.get("t", "data"), int(item.get("r", 0))
            p = (fr + fdr + index - fr) if kind == "rowItems" else (fc + fdc + index - fc)
            if t == "grand":
                (gtr if kind == "rowItems" else gtc).append(p)
            elif t == "blank":
                blank.append((p, d))
            elif t == "data" and kind == "rowItems" and form != 2 and d + 1 != rf:
                rh[level(d)].append(p)
            elif t != "data":
                raise SystemExit(f"subtotal items are not derived here: {t}")
    cells = lambda pairs: "".join(f"({r},{c})" for r, c in sorted(pairs))
    lines = lambda values: ",".join(str(v) for v in values)
    out = []
    for lv in range(3):
        for name, text in ((f"ch{lv}", cells(ch[lv])), (f"rh{lv}", lines(rh[lv])), (f"tr{lv}", cells(tr[lv]))):
            if text:
                out.append(f"{name}={text}")
    for name, text in (("blank", cells(blank)), ("gtc", lines(gtc)), ("gtr", lines(gtr))):
        if text:
            out.append(f"{name}={text}")
    page = (int(loc.get("rowPageCount", 0)), int(loc.get("colPageCount", 0)))
    return (f"range={fr},{fc}:{lr},{lc} options={flags} form={form} header={fhr} data={fdr},{fdc} "
            f"page={page[0]},{page[1]} fields={rf},{cf},{df} lists={' '.join(out)}"), info.get("name")


def read_ppm(path):
    with open(path, "rb") as f:
        data = f.read()
    parts = re.match(rb"P6\s+(\d+)\s+(\d+)\s+(\d+)\s", data)
    w, h = int(parts.group(1)), int(parts.group(2))
    return w, h, data[parts.end():]


def fill_under(word, page, pdf, work, scale):
    """The most common colour in the box of the word's first occurrence on the page."""
    bbox = subprocess.run(["pdftotext", "-f", str(page), "-l", str(page), "-bbox", pdf, "-"], capture_output=True,
                          text=True, check=True).stdout
    m = re.search(r'<word xMin="([\d.]+)" yMin="([\d.]+)" xMax="([\d.]+)" yMax="([\d.]+)">' + re.escape(word) + "<",
                  bbox)
    if m is None:
        raise SystemExit(f"no {word!r} on page {page}")
    x0, y0, x1, y1 = (float(v) * scale / 72 for v in m.groups())
    base = os.path.join(work, "page")
    subprocess.run(["pdftoppm", "-f", str(page), "-l", str(page), "-r", str(scale), "-singlefile", pdf, base],
                   check=True)
    w, h, pixels = read_ppm(base + ".ppm")
    counts = {}
    for y in range(int(y0), min(int(y1) + 1, h)):
        for x in range(int(x0), min(int(x1) + 1, w)):
            rgb = tuple(pixels[(y * w + x) * 3:(y * w + x) * 3 + 3])
            counts[rgb] = counts.get(rgb, 0) + 1
    return max(counts, key=counts.get), m.groups()


def main():
    build, work = sys.argv[1], sys.argv[2]
    os.makedirs(work, exist_ok=True)
    fods = os.path.join(work, "pilot.fods")
    with open(fods, "w") as f:
        f.write(flat_ods())
    subprocess.run(["soffice", "--headless", "--convert-to", "xlsx", "--outdir", work, fods], check=True,
                   capture_output=True)
    xlsx = os.path.join(work, "pilot.xlsx")
    with zipfile.ZipFile(xlsx) as z:
        part = z.read("xl/pivotTables/pivotTable1.xml")
    record, style = derive(part)
    grand_items = b'<i t="grand"' in part
    print("derived:", record)
    print("style:", style)
    fills = os.path.join(work, "fills.txt")
    env = dict(os.environ, QZ_PIVOT_PEER_XLSX=xlsx, QZ_PIVOT_PEER_RECORD=record, QZ_PIVOT_PEER_FILLS=fills,
               QZ_PIVOT_PEER_SHEET="1")
    test = subprocess.run([os.path.join(build, "libraries/spreadsheetml/spreadsheetml_tests"),
                           "--gtest_filter=XlsxPivots.PeerConvertedWorkbook"], env=env, capture_output=True, text=True)
    print(test.stdout[-600:] if test.returncode else "grid record: equal")
    if test.returncode:
        raise SystemExit(1)
    expected = dict(line.split("=") for line in open(fills).read().split())
    pdf = os.path.join(work, "pilot.pdf")
    subprocess.run([os.path.join(build, "host/qzconvert"), xlsx, pdf], check=True)
    check = subprocess.run(["qpdf", "--check", pdf], capture_output=True, text=True)
    print("qpdf --check:", "passed" if check.returncode == 0 else check.stdout)
    failed = check.returncode != 0
    # The pivot sheet is the second page: "Region" heads the rows in the header row, the first "Total" is
    # the grand-total row's label.
    for word, element in (("Region", "header"), ("Sum", "header"), ("Total", "grand")):
        want = tuple(int(expected[element][i:i + 2], 16) for i in (0, 2, 4))
        if element == "grand" and not grand_items:
            # Without grand items in the part nothing marks the grand-total row: it keeps the sheet's white.
            want = (255, 255, 255)
        got, box = fill_under(word, 2, pdf, work, 144)
        diff = max(abs(a - b) for a, b in zip(got, want))
        print(f"{word} ({element}) at {box}: drawn {got}, style {want}, difference {diff}")
        failed |= diff > TOLERANCE
    raise SystemExit(1 if failed else 0)


if __name__ == "__main__":
    main()
