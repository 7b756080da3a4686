#!/usr/bin/env python3
"""Prints the series of a chart part as its caches hold them, one line each: name|values|categories.
The name is the first cached text under c:tx (else its c:v, else "Series" and the series' number); values
stand at their idx positions with zeros before and between them; categories are numbers under a format code,
else texts, and end at the first point without text. The chart test compares the chart's series with it.
Usage: hwpx_chart_listing.py PART"""
import sys
import xml.etree.ElementTree as ET

C = "{http://schemas.openxmlformats.org/drawingml/2006/chart}"
KINDS = ["barChart", "bar3DChart", "lineChart", "line3DChart", "pieChart", "pie3DChart", "area3DChart",
         "areaChart", "bubbleChart", "doughnutChart", "ofPieChart", "radarChart", "scatterChart", "stockChart",
         "surface3DChart", "surfaceChart"]
CACHES = {C + "numCache", C + "numLit", C + "strCache", C + "strLit"}


def first_cache(node):
    for element in node.iter():
        if element is not node and element.tag in CACHES:
            return element
    return None


def number(text):
    return "%g" % float(text)


def series_line(ser, n):
    name = None
    tx = ser.find(C + "tx")
    if tx is not None:
        cache = first_cache(tx)
        v = cache.find(C + "pt/" + C + "v") if cache is not None else None
        if v is None:
            v = tx.find(C + "v")
        if v is not None and v.text:
            name = v.text
    if name is None:
        name = "Series%d" % n
    values = []
    node = ser.find(C + "val")
    if node is None:
        node = ser.find(C + "yVal")
    cache = first_cache(node) if node is not None else None
    if cache is not None:
        for p in cache.findall(C + "pt"):
            idx = int(p.get("idx"))
            while len(values) < idx:
                values.append("0")
            values.append(number(p.find(C + "v").text))
    categories = []
    node = ser.find(C + "cat")
    if node is None:
        node = ser.find(C + "xVal")
    cache = first_cache(node) if node is not None else None
    if cache is not None:
        numeric = cache.find(C + "formatCode") is not None
        for p in cache.findall(C + "pt"):
            v = p.find(C + "v")
            if v is None or v.text is None:
                break
            categories.append(number(v.text) if numeric else "'" + v.text + "'")
    return "%s|%s|%s" % (name, ",".join(values), ",".join(categories))


def main():
    root = ET.parse(sys.argv[1]).getroot()
    plot = root.find(C + "chart/" + C + "plotArea")
    groups = [g for g in plot if g.tag[len(C):] in KINDS]
    first = min(groups, key=lambda g: KINDS.index(g.tag[len(C):]))
    at = groups.index(first)
    n = 0
    for group in groups[at:] + groups[:at]:
        for ser in group.findall(C + "ser"):
            n += 1
            print(series_line(ser, n))


main()
