#!/usr/bin/python3
"""Writes data/symbol_subst.inc: the rows that width calculation uses to replace symbol-font code points
(U+F000 + byte code) that no font maps by the Unicode characters they stand for.

Regenerate with: libraries/font/tools/gen_symbol_subst.py (reads Debian's xfonts-encodings).
The Dingbats and Symbol rows come from the adobe-dingbats and adobe-symbol tables (Monotype Sorts uses the
Dingbats rows); the Wingdings, Wingdings 2, Wingdings 3 and Thai rows are authored below from the published
character charts, keeping only characters that have a code point in the Basic Multilingual Plane.
"""
import gzip
import os

ENCODINGS = "/usr/share/fonts/X11/encodings"


def adobe(name):
    rows = {}
    with gzip.open(os.path.join(ENCODINGS, name + ".enc.gz"), "rt", encoding="latin-1") as f:
        inside = False
        for line in f:
            line = line.split("#")[0].strip()
            if line.startswith("STARTMAPPING"):
                inside = line.split()[1] == "unicode"
                continue
            if line.startswith("ENDMAPPING"):
                inside = False
                continue
            if inside and line.startswith("0x"):
                code, uni = (int(v, 16) for v in line.split()[:2])
                # A code listed twice keeps its first character.
                rows.setdefault(0xF000 + code, uni)
    return sorted(rows.items())


def runs(*groups):
    """Rows from (first code, [targets]) groups of consecutive codes; None leaves a code out."""
    rows = []
    for first, targets in groups:
        for i, t in enumerate(targets):
            if t is not None:
                rows.append((0xF000 + first + i, t))
    return sorted(rows)


def seq(start, n):
    return list(range(start, start + n))


WINGDINGS = runs(
    (0x21, [0x270E, 0x2702, 0x2701, None, None, None, None, 0x260E, 0x2706, 0x2709]),
    (0x36, [0x231B, 0x2328]),
    (0x3E, [0x2707, 0x270D]),
    (0x41, [0x270C]),
    (0x45, [0x261C, 0x261E, 0x261D, 0x261F, None, 0x263A, None, 0x2639, None, 0x2620]),
    (0x51, [0x2708, 0x263C, None, 0x2744]),
    (0x57, [0x2720, 0x2721, 0x262A, 0x262F, 0x0950, 0x2638]),
    (0x5D, seq(0x2648, 12)),
    (0x6C, [0x25CF, None, 0x25A0, 0x25A1, None, 0x2751, 0x2752, 0x2B27, 0x29EB, 0x25C6, 0x2756, 0x2B25, 0x2327,
            0x2353, 0x2318, 0x2740, 0x273F, 0x275D, 0x275E]),
    (0x80, [0x24EA] + seq(0x2460, 10) + [0x24FF] + seq(0x2776, 10)),
    (0x9E, [0x00B7, 0x2022, 0x25AA, 0x25CB, None, None, 0x25C9, 0x25CE, None, 0x25AA, 0x25FB, None, 0x2726, 0x2605,
            0x2736, 0x2734, 0x2739, 0x2735, None, 0x2316, 0x27E1, 0x2311, 0x2BD1, 0x272A, 0x2730]),
    (0xC3, seq(0x2BB0, 8)),
    (0xD5, [0x232B, 0x2326, 0x2B98, 0x2B9A, 0x2B99, 0x2B9B, 0x2B88, 0x2B8A, 0x2B89, 0x2B8B]),
    (0xE7, [0x2B60, 0x2B62, 0x2B61, 0x2B63, 0x2B66, 0x2B67, 0x2B69, 0x2B68, 0x21E6, 0x21E8, 0x21E7, 0x21E9, 0x2B04,
            0x21F3, 0x2B00, 0x2B01, 0x2B03, 0x2B02]),
    (0xFB, [0x2717, 0x2713, 0x2612, 0x2611]),
)

WINGDINGS2 = runs(
    (0x25, [0x2704, 0x2700]),
    (0x4F, [0x2717, 0x2713, 0x2612, 0x2611, 0x2612, 0x2612]),
    (0x5C, [0x2BBF]),
    (0x5E, [0x2E0F]),
    (0x7E, [0x24EA] + seq(0x2460, 10) + [0x24FF] + seq(0x2776, 10)),
    (0x97, [0x2022, 0x25CF]),
    (0xA3, [0x25CB, None, 0x25EF, 0x25C9]),
    (0xB8, [0x2BC0, 0x2BC1, 0x25A0, 0x2BC2]),
    (0xC5, [0x2BC3, 0x2BC4]),
    (0xCB, [0x2BC5, 0x2BC6, 0x2BC7, 0x2BC8]),
    (0xDC, [0x2BCC, 0x2BCD, 0x2BCE, 0x2BCF]),
    (0xEA, [0x2605]),
    (0xF3, [0x2BD0]),
)

WINGDINGS3 = runs(
    (0x21, [0x2190, 0x2192, 0x2191, 0x2193, 0x2196, 0x2197, 0x2199, 0x2198, 0x21E0, 0x21E2, 0x21E1, 0x21E3]),
    (0x2D, [0x2194, 0x2195]),
    (0x30, [0x21C4, 0x21C5]),
    (0x4D, [0x2B80, 0x2B81, 0x2B82, 0x2B83]),
    (0x5F, [0x2B70, 0x2B72, 0x2B71, 0x2B73, 0x2B76, 0x2B78, 0x2B7B, 0x2B7D, 0x2B64, 0x2B65, 0x2B6A, 0x2B6C, 0x2B6B,
            0x2B6D]),
    (0x6F, [0x2B8D]),
    (0x70, [0x25B2, 0x25BC, 0x25B3, 0x25BD, 0x25C0, 0x25B6, 0x25C1, 0x25B7]),
    (0x78, [0x25E3, 0x25E2, 0x25E4, 0x25E5]),
    (0x80, [0x25AD, 0x25AB]),
    (0xC5, [0x25C0, 0x25B6, 0x25B2, 0x25BC]),
    (0xD7, [0x2B9C, 0x2B9E, 0x2B9D, 0x2B9F]),
    (0xDB, [0x21E6, 0x21E8, 0x21E7, 0x21E9]),
)

# The private-use forms of the Thai marks in legacy Thai fonts, by the marks they stand for.
THAI = sorted([(0xF701, 0x0E34), (0xF702, 0x0E35), (0xF703, 0x0E36), (0xF704, 0x0E37), (0xF70A, 0x0E48),
               (0xF70B, 0x0E49), (0xF70C, 0x0E4A), (0xF70D, 0x0E4B), (0xF70E, 0x0E4C), (0xF710, 0x0E31),
               (0xF712, 0x0E47)])


def emit(f, name, rows):
    codes = [r[0] for r in rows]
    assert codes == sorted(codes) and len(set(codes)) == len(codes), name
    f.write("constexpr Font_SubstRow %s[] = {\n" % name)
    for i in range(0, len(rows), 6):
        f.write("    " + " ".join("{0x%04X, 0x%04X}," % r for r in rows[i:i + 6]) + "\n")
    f.write("};\n")


out = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "data", "symbol_subst.inc")
with open(out, "w") as f:
    f.write("// Generated by libraries/font/tools/gen_symbol_subst.py; do not edit.\n")
    f.write("// Symbol substitution rows {from, to}, sorted by the from code.\n")
    f.write("struct Font_SubstRow {\n  char16_t from;\n  char16_t to;\n};\n")
    emit(f, "kDingbatsRows", adobe("adobe-dingbats"))
    emit(f, "kSymbolRows", adobe("adobe-symbol"))
    emit(f, "kWingdingsRows", WINGDINGS)
    emit(f, "kWingdings2Rows", WINGDINGS2)
    emit(f, "kWingdings3Rows", WINGDINGS3)
    emit(f, "kThaiRows", THAI)
