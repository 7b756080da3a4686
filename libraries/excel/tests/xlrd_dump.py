#!/usr/bin/env python3
"""Prints what an independent BIFF reader sees in each XLS file given: the sheets, the font and XF
counts, every cell, the shared strings, the notes and the hyperlinks, in the line format the XLS
importer's corpus tests compare against."""
import sys

import xlrd


def text(s):
    return s.replace("\\", "\\\\").replace("\n", "\\n").replace("\r", "\\r").replace("\t", "\\t")


def number(v):
    return "%.17g" % v


def dump(path, out):
    out.write("file\t%s\n" % path)
    try:
        book = xlrd.open_workbook(path, formatting_info=True, on_demand=True)
    except Exception as e:  # an error is an answer of its own
        out.write("error\t%s\n" % type(e).__name__)
        return
    out.write("counts\t%d\t%d\n" % (len(book.font_list), len(book.xf_list)))
    for i, name in enumerate(book._sheet_names):
        out.write("sheet\t%d\t%s\t%d\n" % (i, text(name), book._sheet_visibility[i]))
    for i, s in enumerate(book._sharedstrings or []):
        out.write("sst\t%d\t%s\n" % (i, text(s)))
    for index in range(book.nsheets):
        sh = book.sheet_by_index(index)
        for r in range(sh.nrows):
            types = sh.row_types(r)
            # Padded rows of a large sheet hold nothing: they are passed over at once.
            if not any(types) and not any(sh._cell_xf_indexes[r]):
                continue
            for c in range(sh.row_len(r)):
                if types[c] == xlrd.XL_CELL_EMPTY:
                    continue
                cell = sh.cell(r, c)
                kind = cell.ctype
                xf = sh.cell_xf_index(r, c)
                if kind == xlrd.XL_CELL_EMPTY:
                    continue
                if kind == xlrd.XL_CELL_BLANK or (kind == xlrd.XL_CELL_TEXT and cell.value == ""):
                    value = "b\t"
                elif kind == xlrd.XL_CELL_TEXT:
                    value = "s\t" + text(cell.value)
                elif kind in (xlrd.XL_CELL_NUMBER, xlrd.XL_CELL_DATE):
                    value = "n\t" + number(cell.value)
                elif kind == xlrd.XL_CELL_BOOLEAN:
                    value = "t\t%d" % int(cell.value)
                else:
                    value = "e\t%d" % cell.value
                out.write("cell\t%d\t%d\t%d\t%s\t%d\n" % (index, r, c, value, xf))
        for (r, c), note in sorted(sh.cell_note_map.items()):
            out.write("note\t%d\t%d\t%d\n" % (index, r, c))
        for link in sh.hyperlink_list:
            url = link.url_or_path or ""
            out.write("link\t%d\t%d\t%d\t%s\n" % (index, link.frowx, link.fcolx, text(url.rstrip("\0"))))


def main():
    for path in sys.argv[1:]:
        dump(path, sys.stdout)


if __name__ == "__main__":
    main()
