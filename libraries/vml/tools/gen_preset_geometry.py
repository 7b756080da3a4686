#!/usr/bin/python3
"""Compiles the DrawingML preset shape definitions into the bytecode tables of data/preset_geometry.inc.

The source is the preset shape document published with ECMA-376 Part 1 (presetShapeDefinitions.xml, 187
presets) as Debian's libapache-poi-java ships it inside poi.jar; only regenerating needs that package. The
Office Art type names come from src/escher_shapetypes.cpp.
Regenerate with: libraries/vml/tools/gen_preset_geometry.py > libraries/vml/data/preset_geometry.inc
Check that the committed file is current: libraries/vml/tools/gen_preset_geometry.py --check FILE

Encoding (the interpreter in src/escher_metadata.cpp reads it):
- shape_header[i]: bits 0-4 adjust count, bits 5-15 first own constant in shape_const, bits 16-31 the byte
  offset of the program in shape_commands.
- program: u8 formula count F; one argument byte per adjust default; F formulas (operator byte with the
  operator in bits 4-7 and, in bits 2, 1, 0, whether the first, second, third argument is an argument byte
  rather than a guide reference; then the argument bytes); the text-rectangle record (a byte of four 2-bit
  codes, left in bits 6-7, right 4-5, top 2-3, bottom 0-1: 0 absent, 1 guide, 2 argument byte; then the
  bytes of the present edges in the order left, right, top, bottom); the paths (a flags byte: fill mode in
  bits 0-2, stroked bit 3, a width byte follows bit 4, a height byte follows bit 5; the commands, each a byte
  with the command in bits 4-7 and in bits 3-0 (bits 1-0 for two arguments) whether each of the first four
  arguments is an argument byte, the first argument in the highest bit; a command of six arguments has a
  second flags byte after its fourth argument whose bits 1 and 0 serve its fifth and sixth; then 0x60 when
  another path follows or 0x70 after the last).
- argument bytes: 0-67 shared_const, 68-228 the preset's own constants, 229-233 the shorter side over 1, 6,
  8, 16, 32; 234-244 the width over 1, 2, 2, 3, 4, 5, 6, 8, 12, 32, 1; 245-254 the height over 1, 2, 2, 3, 4,
  5, 6, 8, 10, 1; 255 zero.
"""
import math
import os
import re
import sys
import xml.etree.ElementTree as ET
import zipfile

JAR = "/usr/share/java/poi.jar"
MEMBER = "org/apache/poi/sl/draw/geom/presetShapeDefinitions.xml"
HERE = os.path.dirname(os.path.abspath(__file__))
SHAPETYPES = os.path.join(HERE, "..", "src", "escher_shapetypes.cpp")

SHARED_CONST = [
    21600000, 21599999, 16200000, 10800000, 5400000, 3600000, 2700000, 1800000, 1142319, 400000, 200000, 112963,
    112500, 105146, 100000, 92388, 75000, 73490, 64977, 62500, 50000, 48123, 38268, 37500, 33333, 29289, 25000,
    23520, 21600, 20000, 18750, 16667, 12500, 11760, 10800, 10000, 8333, 2000, 1000, 600, 500, 300, 100, 32, 20,
    16, 14, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0, -1, -8333, -16667, -20833, -38333, -46667, -5400000,
    -10800000]
assert len(SHARED_CONST) == 68
OWN_FIRST = 68
OWN_MAX = 229 - 68

OPERATORS = ["*/", "+-", "+/", "?:", "abs", "at2", "cat2", "cos", "max", "min", "mod", "pin", "sat2", "sin", "sqrt",
             "tan"]
assert OPERATORS == sorted(OPERATORS)
OP_ARGS = [3, 3, 3, 3, 1, 2, 3, 2, 2, 2, 3, 3, 3, 2, 1, 2]

# The size names and the argument byte of each.
SIZE_BYTES = {
    "ss": 229, "ssd6": 230, "ssd8": 231, "ssd16": 232, "ssd32": 233,
    "w": 234, "hc": 235, "wd2": 236, "wd3": 237, "wd4": 238, "wd5": 239, "wd6": 240, "wd8": 241, "wd12": 242,
    "wd32": 243, "r": 244,
    "h": 245, "vc": 246, "hd2": 247, "hd3": 248, "hd4": 249, "hd5": 250, "hd6": 251, "hd8": 252, "hd10": 253,
    "b": 254,
}
# The angle and edge names that are constants.
CONST_NAMES = {"l": 0, "t": 0, "cd2": 10800000, "cd4": 5400000, "3cd4": 16200000, "cd8": 2700000,
               "3cd8": 8100000, "5cd8": 13500000, "7cd8": 18900000, "cd3": 7200000}

COMMANDS = {"moveTo": 0, "lnTo": 1, "arcTo": 2, "close": 3, "quadBezTo": 4, "cubicBezTo": 5}
CMD_ARGS = [2, 2, 4, 0, 4, 6]
FILL_MODES = {"none": 0, "norm": 1, "lighten": 2, "lightenLess": 3, "darken": 4, "darkenLess": 5}


def local(tag):
    return tag.split("}")[-1]


def child(e, name):
    for c in e:
        if local(c.tag) == name:
            return c
    return None


def load_definitions(jar):
    with zipfile.ZipFile(jar) as z:
        root = ET.fromstring(z.read(MEMBER))
    assert len(root) == 187, len(root)
    return root


def preset_order(root):
    """The preset index: the position of a name among the names sorted case-insensitively."""
    names = sorted((local(e.tag) for e in root), key=str.lower)
    return names, {local(e.tag): e for e in root}


def office_art_names():
    src = open(SHAPETYPES, encoding="utf-8").read()
    body = re.search(r"kShapeNames\[\]\s*=\s*\{(.*?)\};", src, re.S).group(1)
    names = re.findall(r'"([^"]*)"', body)
    assert len(names) == 203, len(names)
    return names


class Compiler:
    def __init__(self, shape):
        self.shape = shape
        self.own = []
        self.guides = {}
        self.code = bytearray()

    def own_byte(self, value):
        if value in SHARED_CONST:
            return SHARED_CONST.index(value)
        if value not in self.own:
            self.own.append(value)
        k = self.own.index(value)
        assert k < OWN_MAX, "too many constants"
        return OWN_FIRST + k

    def operand(self, text):
        """(is an argument byte, byte)."""
        if text in self.guides:
            return False, self.guides[text]
        if text in SIZE_BYTES:
            return True, SIZE_BYTES[text]
        if text in CONST_NAMES:
            return True, self.own_byte(CONST_NAMES[text])
        if re.fullmatch(r"-?\d+", text):
            return True, self.own_byte(int(text))
        raise ValueError("unknown operand %r" % text)

    def compile(self):
        av = child(self.shape, "avLst")
        gd = child(self.shape, "gdLst")
        adjusts = [g for g in av] if av is not None else []
        formulas = [g for g in gd] if gd is not None else []
        assert len(adjusts) <= 8
        assert len(adjusts) + len(formulas) <= 256
        out = self.code
        out.append(len(formulas))
        for i, g in enumerate(adjusts):
            op, value = g.get("fmla").split()
            assert op == "val"
            arg, byte = self.operand(value)
            assert arg
            out.append(byte)
            self.guides[g.get("name")] = i
        for i, g in enumerate(formulas):
            parts = g.get("fmla").split()
            if parts[0] == "val":
                # A plain value is its sum with two zeros.
                parts = ["+-", parts[1], "0", "0"]
            op = OPERATORS.index(parts[0])
            # One formula of the published document carries a stray fourth operand, which readers ignore.
            args = parts[1:1 + OP_ARGS[op]]
            assert len(args) == OP_ARGS[op], g.get("fmla")
            bits, bytes_ = 0, []
            for k, a in enumerate(args):
                is_arg, byte = self.operand(a)
                if is_arg:
                    bits |= 1 << (2 - k)
                bytes_.append(byte)
            out.append(op << 4 | bits)
            out.extend(bytes_)
            # Defined after its own formula: a formula never names itself.
            self.guides[g.get("name")] = len(adjusts) + i
        rect = child(self.shape, "rect")
        codes, rect_bytes = 0, []
        if rect is not None:
            for shift, edge in ((6, "l"), (4, "r"), (2, "t"), (0, "b")):
                is_arg, byte = self.operand(rect.get(edge))
                codes |= (2 if is_arg else 1) << shift
                rect_bytes.append(byte)
        out.append(codes)
        out.extend(rect_bytes)
        paths = list(child(self.shape, "pathLst"))
        for n, path in enumerate(paths):
            flags = FILL_MODES[path.get("fill", "norm")]
            if path.get("stroke", "true") not in ("false", "0"):
                flags |= 8
            extra = []
            for bit, attr in ((16, "w"), (32, "h")):
                if path.get(attr) is not None:
                    flags |= bit
                    is_arg, byte = self.operand(path.get(attr))
                    assert is_arg
                    extra.append(byte)
            out.append(flags)
            out.extend(extra)
            for cmd in path:
                name = local(cmd.tag)
                c = COMMANDS[name]
                if name == "arcTo":
                    args = [cmd.get("wR"), cmd.get("hR"), cmd.get("stAng"), cmd.get("swAng")]
                else:
                    args = []
                    for pt in cmd:
                        args += [pt.get("x"), pt.get("y")]
                assert len(args) == CMD_ARGS[c], name
                enc = [self.operand(a) for a in args]
                first = enc[:4]
                bits = 0
                for k, (is_arg, _) in enumerate(first):
                    if is_arg:
                        bits |= 1 << (len(first) - 1 - k)
                out.append(c << 4 | bits)
                out.extend(b for _, b in first)
                if len(enc) > 4:
                    rest = enc[4:]
                    bits2 = 0
                    for k, (is_arg, _) in enumerate(rest):
                        if is_arg:
                            bits2 |= 1 << (len(rest) - 1 - k)
                    out.append(bits2)
                    out.extend(b for _, b in rest)
            out.append(0x70 if n == len(paths) - 1 else 0x60)
        return len(adjusts), len(formulas), len(paths)


def decode(program, adjusts):
    """Reads a program back: (formula count, path count, commands per path, bytes used)."""
    p = 0
    f = program[p]
    p += 1 + adjusts
    for _ in range(f):
        op = program[p] >> 4
        assert program[p] & 8 == 0
        p += 1 + OP_ARGS[op]
    codes = program[p]
    p += 1
    for shift in (6, 4, 2, 0):
        c = (codes >> shift) & 3
        assert c != 3
        if c:
            p += 1
    paths, commands = 0, []
    while True:
        flags = program[p]
        assert flags & 0xC0 == 0 and flags & 7 <= 5
        p += 1 + bool(flags & 16) + bool(flags & 32)
        n = 0
        while program[p] <= 0x5F:
            c = program[p] >> 4
            p += 1 + min(CMD_ARGS[c], 4)
            if CMD_ARGS[c] > 4:
                p += 1 + CMD_ARGS[c] - 4
            n += 1
        paths += 1
        commands.append(n)
        end = program[p]
        p += 1
        if end >> 4 == 7:
            return f, paths, commands, p


def c_array(out, ctype, name, values, per_line, fmt):
    out.append("constexpr %s %s[] = {" % (ctype, name))
    for i in range(0, len(values), per_line):
        out.append("    " + ", ".join(fmt(v) for v in values[i:i + per_line]) + ",")
    out.append("};")


def generate(jar):
    root = load_definitions(jar)
    names, by_name = preset_order(root)
    header, commands, consts = [], bytearray(), []
    for name in names:
        shape = by_name[name]
        comp = Compiler(shape)
        a, f, npaths = comp.compile()
        offset = len(commands)
        first = len(consts)
        assert offset < 65536 and first < 2048
        header.append(a | first << 5 | offset << 16)
        commands += comp.code
        consts += comp.own
        # Read the program back and hold it against its definition.
        df, dpaths, dcommands, used = decode(comp.code, a)
        assert used == len(comp.code), name
        gd = child(shape, "gdLst")
        assert df == (len(gd) if gd is not None else 0), name
        pl = list(child(shape, "pathLst"))
        assert dpaths == len(pl) == npaths, name
        assert dcommands == [len(list(p)) for p in pl], name

    # The Office Art type map.
    types = office_art_names()
    lower = {n.lower(): i for i, n in enumerate(names)}
    exceptions = {12: "star5", 13: "rightArrow", 178: "callout3", 179: "accentCallout3", 180: "borderCallout3",
                  181: "accentBorderCallout3", 202: "rect"}
    no_preset = {18, 129}
    mapping = []
    for t, n in enumerate(types):
        if t in no_preset:
            mapping.append(255)
        elif t in exceptions:
            mapping.append(lower[exceptions[t].lower()])
        else:
            mapping.append(lower.get(n.lower(), 255))

    # The text-rectangle type map of types 3 to 188.
    text_minus = {13, 20, 61, 91, 101, 102, 103, 104, 105, 109, 178, 179, 180, 181, 187} | set(range(32, 53))
    text_to = {18: "irregularSeal1", 75: "frame", 129: "flowChartOfflineStorage", 58: "irregularSeal1",
               59: "irregularSeal1", 60: "irregularSeal1", 92: "irregularSeal1"}
    text_map = []
    for t in range(3, 189):
        if t in text_minus:
            text_map.append(-1)
        elif t in text_to:
            text_map.append(lower[text_to[t].lower()])
        else:
            m = mapping[t]
            text_map.append(-1 if m == 255 else m)

    capital = [n[0].upper() + n[1:] for n in names]
    packed, offsets = "", []
    for n in capital:
        offsets.append(len(packed))
        packed += n + "\0"

    out = []
    out.append("// Generated by libraries/vml/tools/gen_preset_geometry.py from presetShapeDefinitions.xml of")
    out.append("// libapache-poi-java; do not edit. Regenerate: libraries/vml/tools/gen_preset_geometry.py > "
               "libraries/vml/data/preset_geometry.inc")
    out.append("// %d presets, %d program bytes, %d own constants." % (len(names), len(commands), len(consts)))
    out.append("namespace escher_presets {")
    out.append("constexpr int32_t kPresetCount = %d;" % len(names))
    c_array(out, "uint32_t", "shape_header", header, 6, lambda v: "0x%08X" % v)
    c_array(out, "uint8_t", "shape_commands", list(commands), 20, lambda v: "0x%02X" % v)
    c_array(out, "int32_t", "shape_const", consts, 8, str)
    c_array(out, "int32_t", "shared_const", SHARED_CONST, 8, str)
    c_array(out, "uint8_t", "mapping", mapping, 20, str)
    c_array(out, "int32_t", "textRectMap", text_map, 20, str)
    out.append("constexpr char drawingmlInbuiltName[] =")
    line = ""
    for n in capital:
        piece = '"%s\\0"' % n
        if len(line) + len(piece) > 110:
            out.append("    " + line)
            line = ""
        line += piece
    out.append("    " + line + ";")
    out.append("struct DataTableEntry {")
    out.append("  int32_t index;")
    out.append("  int32_t nameOffset;")
    out.append("};")
    c_array(out, "DataTableEntry", "DrawingML_Shape_DataTable",
            [(i, o) for i, o in enumerate(offsets)] + [(len(names), -1)], 6, lambda v: "{%d, %d}" % v)
    out.append("}  // namespace escher_presets")
    out.append("const char *const Escher_Metadata_shapeTypes[Escher_Metadata_PresetCount] = {")
    for i in range(0, len(names), 6):
        out.append("    " + ", ".join('"%s"' % n for n in names[i:i + 6]) + ",")
    out.append("};")
    return "\n".join(out) + "\n"


def main():
    checking = len(sys.argv) == 3 and sys.argv[1] == "--check"
    if checking and not os.path.exists(JAR):
        sys.stderr.write("%s is not installed (scripts/install-deps)\n" % JAR)
        sys.exit(77)
    text = generate(JAR)
    if checking:
        with open(sys.argv[2], encoding="utf-8") as f:
            if f.read() != text:
                sys.stderr.write("%s is not what the generator makes\n" % sys.argv[2])
                sys.exit(1)
        return
    sys.stdout.write(text)


if __name__ == "__main__":
    main()
