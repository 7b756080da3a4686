#!/usr/bin/env python3
"""Prints the cells that chart series formulas name, as an independent BIFF reader sees them. Arguments:
the file, then queries "xti:firstRow:lastRow:firstColumn:lastColumn" (or "=sheet name:..." naming the sheet
itself); for each query one line
"query<TAB>value<TAB>value..." with numbers as %.17g and texts as "s:" and the text, empty cells as "e"."""
import sys

import xlrd


def cell(sheet, r, c):
    if r >= sheet.nrows or c >= sheet.ncols:
        return "e"
    v = sheet.cell(r, c)
    if v.ctype in (xlrd.XL_CELL_NUMBER, xlrd.XL_CELL_DATE):
        return "%.17g" % v.value
    if v.ctype == xlrd.XL_CELL_TEXT:
        return "s:" + v.value.replace("\t", " ").replace("\n", " ")
    if v.ctype == xlrd.XL_CELL_BOOLEAN:
        return "%.17g" % v.value
    return "e"


def main():
    book = xlrd.open_workbook(sys.argv[1], formatting_info=True)
    for q in sys.argv[2:]:
        head, rest = q.rsplit(":", 4)[0], q.rsplit(":", 4)[1:]
        r1, r2, c1, c2 = (int(x) for x in rest)
        if head.startswith("="):
            sheet = book.sheet_by_name(head[1:])
        else:
            _, first, _ = book._externsheet_info[int(head)]
            sheet = book.sheet_by_index(first)
        values = [cell(sheet, r, c) for r in range(r1, r2 + 1) for c in range(c1, c2 + 1)]
        print("\t".join([q] + values))


main()
