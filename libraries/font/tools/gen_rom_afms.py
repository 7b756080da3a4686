#!/usr/bin/python3
"""Writes libraries/font/library/afms/: the AFM metric files of the base-14 fonts under their base-14 names,
from the URW base-35 metrics that Debian ships, and the note "mustread.html" on where they come from.

Each file keeps the font's header, the characters of the Latin-1 range and of its built-in encoding (every
character of the symbol and dingbat fonts) and the kerning pairs between the characters kept, so that the
files stay the size of the classic base-14 metrics.

Regenerate with: libraries/font/tools/gen_rom_afms.py (needs Debian's fonts-urw-base35).
"""
import os

HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.join(HERE, "..", "library", "afms")
URW_AFM = "/usr/share/fonts/type1/urw-base35"

# Base-14 file name, URW source, whether every character is kept.
FONTS = [
    ("courier.afm", "NimbusMonoPS-Regular", False),
    ("courier-bold.afm", "NimbusMonoPS-Bold", False),
    ("courier-oblique.afm", "NimbusMonoPS-Italic", False),
    ("courier-boldoblique.afm", "NimbusMonoPS-BoldItalic", False),
    ("helvetica.afm", "NimbusSans-Regular", False),
    ("helvetica-bold.afm", "NimbusSans-Bold", False),
    ("helvetica-oblique.afm", "NimbusSans-Italic", False),
    ("helvetica-boldoblique.afm", "NimbusSans-BoldItalic", False),
    ("times-roman.afm", "NimbusRoman-Regular", False),
    ("times-bold.afm", "NimbusRoman-Bold", False),
    ("times-italic.afm", "NimbusRoman-Italic", False),
    ("times-bolditalic.afm", "NimbusRoman-BoldItalic", False),
    ("symbol.afm", "StandardSymbolsPS", True),
    ("zapfdingbats.afm", "D050000L", True),
]

# The glyph names of Latin-1 beyond what the fonts' own encoding reaches.
LATIN1 = set("""
exclamdown cent sterling currency yen brokenbar section dieresis copyright ordfeminine guillemotleft
logicalnot hyphen registered macron degree plusminus twosuperior threesuperior acute mu paragraph
periodcentered cedilla onesuperior ordmasculine guillemotright onequarter onehalf threequarters questiondown
Agrave Aacute Acircumflex Atilde Adieresis Aring AE Ccedilla Egrave Eacute Ecircumflex Edieresis Igrave
Iacute Icircumflex Idieresis Eth Ntilde Ograve Oacute Ocircumflex Otilde Odieresis multiply Oslash Ugrave
Uacute Ucircumflex Udieresis Yacute Thorn germandbls agrave aacute acircumflex atilde adieresis aring ae
ccedilla egrave eacute ecircumflex edieresis igrave iacute icircumflex idieresis eth ntilde ograve oacute
ocircumflex otilde odieresis divide oslash ugrave uacute ucircumflex udieresis yacute thorn ydieresis
quotesingle grave minus
""".split())

# Characters outside Latin-1 that the Windows Latin code page reaches.
WINDOWS_EXTRAS = {
    "Euro", "quotesinglbase", "florin", "quotedblbase", "ellipsis", "dagger", "daggerdbl", "circumflex",
    "perthousand", "Scaron", "guilsinglleft", "OE", "Zcaron", "quoteleft", "quoteright", "quotedblleft",
    "quotedblright", "bullet", "endash", "emdash", "tilde", "trademark", "scaron", "guilsinglright", "oe",
    "zcaron", "Ydieresis", "fi", "fl", "Lslash", "lslash", "dotlessi", "fraction",
}


def field(line, key):
    parts = [p.strip() for p in line.split(";")]
    for p in parts:
        if p.startswith(key + " "):
            return p[len(key) + 1:]
    return None


def reduce(source, keep_all):
    with open(os.path.join(URW_AFM, source + ".afm"), encoding="latin-1") as f:
        lines = f.read().splitlines()
    header, chars, kerns, kept = [], [], [], set()
    section = "header"
    for line in lines:
        if line.startswith("StartCharMetrics"):
            section = "chars"
            continue
        if line.startswith("EndCharMetrics"):
            section = "after"
            continue
        if line.startswith("StartKernPairs"):
            section = "kerns"
            continue
        if line.startswith("EndKernPairs"):
            section = "after"
            continue
        if section == "header":
            header.append(line)
        elif section == "chars" and line.startswith("C "):
            code = int(line.split()[1])
            name = field(line, "N")
            if keep_all or code >= 0 or name in LATIN1 or name in WINDOWS_EXTRAS:
                chars.append(line)
                kept.add(name)
        elif section == "kerns" and line.startswith("KPX "):
            _, a, b, _value = line.split()
            if a in kept and b in kept:
                kerns.append(line)
    out = header + ["StartCharMetrics %d" % len(chars)] + chars + ["EndCharMetrics"]
    if kerns:
        out += ["StartKernData", "StartKernPairs %d" % len(kerns)] + kerns + ["EndKernPairs", "EndKernData"]
    out.append("EndFontMetrics")
    return "\n".join(out) + "\n", len(chars), len(kerns)


NOTE = """<!DOCTYPE html>
<html><head><meta charset="utf-8"><title>Base-14 font metrics</title></head>
<body>
<h1>Base-14 font metrics</h1>
<p>The AFM files of this directory give the metrics of the fourteen standard PDF fonts under their
standard names. They are reduced from the metrics of the URW base-35 fonts (Nimbus Sans, Nimbus Roman,
Nimbus Mono PS, Standard Symbols PS and D050000L), Copyright (URW)++ Design &amp; Development, as packaged
by Debian in fonts-urw-base35, and are distributed under the same terms: the GNU Affero General Public
License version 3 with the font exception. The full licence text is kept with the library's font licences.</p>
<p>Each file keeps the characters of the Latin-1 range and of the font's built-in encoding and the kerning
pairs between them.</p>
</body></html>
"""


def main():
    os.makedirs(OUT, exist_ok=True)
    for name, source, keep_all in FONTS:
        text, chars, kerns = reduce(source, keep_all)
        with open(os.path.join(OUT, name), "w", encoding="latin-1", newline="\n") as f:
            f.write(text)
        print("%-26s %6d bytes, %d characters, %d kerning pairs" % (name, len(text), chars, kerns))
    with open(os.path.join(OUT, "mustread.html"), "w", encoding="utf-8", newline="\n") as f:
        f.write(NOTE)


if __name__ == "__main__":
    main()
