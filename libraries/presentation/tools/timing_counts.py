#!/usr/bin/python3
"""Writes tests/fixtures/timing_counts.tsv: for every slide part of the corpus's PPTX packages whose p:timing is
present, how many par, seq, set, anim, animEffect, animMotion and animScale elements that p:timing holds and
how many cTn elements outside p:cmd, p:audio and p:video, as xmllint counts them.
Regenerate with: libraries/presentation/tools/timing_counts.py ../shared/corpus libraries/presentation/tests/fixtures
"""
import os
import re
import subprocess
import sys
import tempfile
import zipfile

ELEMENTS = ["par", "seq", "set", "anim", "animEffect", "animMotion", "animScale"]


def count(path, xpath):
    out = subprocess.run(["xmllint", "--xpath", "count(%s)" % xpath, path], capture_output=True, text=True)
    return int(float(out.stdout.strip() or "0"))


def main():
    corpus, fixtures = sys.argv[1], sys.argv[2]
    timing = "(//*[local-name()='timing'])[1]"
    rows = []
    for directory, _, files in os.walk(corpus):
        for name in sorted(files):
            if not name.endswith(".pptx"):
                continue
            full = os.path.join(directory, name)
            try:
                package = zipfile.ZipFile(full)
            except zipfile.BadZipFile:
                continue
            for part in sorted(package.namelist(), key=lambda p: [int(x) if x.isdigit() else x for x in re.split(r"(\d+)", p)]):
                if not re.fullmatch(r"ppt/slides/slide\d+\.xml", part):
                    continue
                data = package.read(part)
                if b"<p:timing" not in data:
                    continue
                with tempfile.NamedTemporaryFile(suffix=".xml") as f:
                    f.write(data)
                    f.flush()
                    counts = [count(f.name, "%s//*[local-name()='%s']" % (timing, e)) for e in ELEMENTS]
                    counts.append(count(f.name, "%s//*[local-name()='cTn'][not(ancestor::*[local-name()='cmd' or "
                                              "local-name()='audio' or local-name()='video'])]" % timing))
                rows.append([os.path.relpath(full, corpus), "/" + part] + [str(c) for c in counts])
    rows.sort()
    with open(os.path.join(fixtures, "timing_counts.tsv"), "w", encoding="utf-8") as out:
        out.write("# package\tpart\t" + "\t".join(ELEMENTS) + "\tcTn\n")
        for r in rows:
            out.write("\t".join(r) + "\n")


if __name__ == "__main__":
    main()
