#!/usr/bin/python3
"""Writes the node records and the constant descriptors of the slide timing schema from timing_schema.txt:
include/animtiming/timing_schema.h (the node record of every element type and the declarations of the
exported descriptors) and src/timing_schema.cpp (the descriptor tables, member offsets taken from the records).

Node records: a 64-bit presence mask, then the members' fields in member order; the alternatives of a choice
(members named data.*) share one slot, a union named data; absent members are zero. Records listed under
"nomask" have no mask, and a member listed under "before-choice" is stored before its record's choice slot.
Regenerate with: libraries/animtiming/tools/gen_timing_schema.py libraries/animtiming
"""
import os
import re
import sys

KINDS = {"attribute": 0, "attribute list": 1, "inline": 2, "pointer": 3, "element list": 4}

# The value representation of every attribute type.
ATTR_CTYPES = {
    "boolean": "int32_t",
    "int": "int32_t",
    "unsignedInt": "uint32_t",
    "ST_TLTimeNodeID": "uint32_t",
    "ST_ShapeID": "uint32_t",
    "ST_Index": "uint32_t",
    "ST_DrawingElementId": "uint32_t",
    "ST_Percentage": "int32_t",
    "ST_PositivePercentage": "int32_t",
    "ST_PositiveFixedPercentage": "int32_t",
    "ST_FixedPercentage": "int32_t",
    "ST_Angle": "int32_t",
    "ST_TLTime": "Pptx_Time",
    "ST_TLTimeAnimateValueTime": "Pptx_Time",
    "string": "char *",
    "token": "char *",
    "CT_Color": "uint32_t",
    "float": "float",
    # Content the parser never fills: a word keeps the member's place.
    "ST_TLChartSubelementType": "uint32_t",
    "CT_EmbeddedWAVAudioFile": "uint32_t",
    "CT_AnimationElementChoice": "uint32_t",
    "CT_AnimationGraphicalObjectBuildProperties": "uint32_t",
}
ENUMS = [
    "ST_IterateType", "ST_TLTimeNodePresetClassType", "ST_TLTimeNodeRestartType", "ST_TLTimeNodeFillType",
    "ST_TLTimeNodeSyncType", "ST_TLTimeNodeMasterRelation", "ST_TLTimeNodeType", "ST_TLTriggerEvent",
    "ST_TLTriggerRuntimeNode", "ST_TLPreviousActionType", "ST_TLNextActionType", "ST_TLAnimateBehaviorCalcMode",
    "ST_TLAnimateBehaviorValueType", "ST_TLBehaviorAdditiveType", "ST_TLBehaviorAccumulateType",
    "ST_TLBehaviorTransformType", "ST_TLBehaviorOverrideType", "ST_TLAnimateColorSpace",
    "ST_TLAnimateColorDirection", "ST_TLAnimateEffectTransition", "ST_TLAnimateMotionBehaviorOrigin",
    "ST_TLAnimateMotionPathEditMode", "ST_TLCommandType", "ST_TLParaBuildType", "ST_TLDiagramBuildType",
    "ST_TLOleChartBuildType",
]
for e in ENUMS:
    ATTR_CTYPES[e] = "uint32_t"

MEMBER = re.compile(r"^(\d+) (\S+) (attribute list|element list|attribute|inline|pointer) (\S+)$")
EMPTY = re.compile(r"^(\d+) and (\d+) empty slots")


def read_schema(path):
    types, order, nomask, before = {}, [], set(), {}
    with open(path, encoding="utf-8") as f:
        for line in f:
            line = line.strip()
            if not line or line.startswith("#"):
                continue
            head, _, rest = line.partition(": ")
            if head == "nomask":
                nomask.update(rest.split())
                continue
            if head == "before-choice":
                t, m = rest.split()
                before[t] = m
                continue
            members = []
            for part in rest.split("; "):
                part = part.strip()
                m = EMPTY.match(part)
                if m:
                    for i in range(int(m.group(1)), int(m.group(2)) + 1):
                        members.append((i, None, 0, None))
                    continue
                m = MEMBER.match(part)
                if not m:
                    sys.exit("cannot read member %r of %s" % (part, head))
                members.append((int(m.group(1)), m.group(2), KINDS[m.group(3)], m.group(4)))
            for i, member in enumerate(members):
                if member[0] != i:
                    sys.exit("%s: member %d out of order" % (head, member[0]))
            types[head] = members
            order.append(head)
    return types, order, nomask, before


def field_decl(kind, mtype, name, types):
    if kind == 0:
        ctype = ATTR_CTYPES[mtype]
    elif kind in (1, 4):
        ctype = "Pptx_List"
    elif kind == 2:
        ctype = "Pptx_" + mtype
    else:
        ctype = "Pptx_" + mtype + " *"
    sep = "" if ctype.endswith("*") else " "
    return "%s%s%s;" % (ctype, sep, name)


def struct_body(tname, members, nomask, before, types):
    lines = []
    if tname not in nomask:
        lines.append("  uint64_t mask;")
    named = [m for m in members if m[1] is not None]
    first_field = before.get(tname)
    if first_field:
        m = next(m for m in named if m[1] == first_field)
        lines.append("  " + field_decl(m[2], m[3], m[1], types))
    choice = [m for m in named if m[1].startswith("data.")]
    union_done = False
    for m in named:
        if m[1] == first_field:
            continue
        if m[1].startswith("data."):
            if union_done:
                continue
            union_done = True
            lines.append("  union {")
            for c in choice:
                lines.append("    " + field_decl(c[2], c[3], c[1][5:], types))
            lines.append("  } data;")
            continue
        lines.append("  " + field_decl(m[2], m[3], m[1], types))
    return lines


def sort_types(types, order):
    """Records in an order where every inline member's record comes first."""
    done, out = set(), []

    def visit(t, stack):
        if t in done:
            return
        if t in stack:
            sys.exit("inline cycle through " + t)
        for m in types[t]:
            if m[2] == 2:
                visit(m[3], stack + [t])
        done.add(t)
        out.append(t)

    for t in order:
        visit(t, [])
    return out


def main():
    root = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..")
    types, order, nomask, before = read_schema(os.path.join(root, "tools", "timing_schema.txt"))
    for t, members in types.items():
        for m in members:
            if m[2] in (2, 3, 4) and m[3] not in types:
                sys.exit("%s.%s names the unknown element type %s" % (t, m[1], m[3]))
            if m[2] in (0, 1) and m[3] is not None and m[3] not in ATTR_CTYPES:
                sys.exit("%s.%s names the unknown attribute type %s" % (t, m[1], m[3]))
    attrs = [a for a in ATTR_CTYPES]
    regen = "Regenerate with: libraries/animtiming/tools/gen_timing_schema.py libraries/animtiming"

    h = []
    h.append("// The node records of the slide timing schema and its exported descriptors. Generated from")
    h.append("// tools/timing_schema.txt by tools/gen_timing_schema.py; do not edit.")
    h.append("// " + regen)
    h.append("#pragma once")
    h.append("")
    h.append("#include <cstdint>")
    h.append("")
    h.append('#include "animtiming/timing_descriptor.h"')
    h.append("")
    for t in order:
        h.append("struct Pptx_%s;" % t)
    h.append("")
    for t in sort_types(types, order):
        h.append("struct Pptx_%s {" % t)
        h.extend(struct_body(t, types[t], nomask, before, types))
        h.append("};")
    h.append("")
    h.append("// The descriptors: one per attribute type, one per element type with its member table.")
    for a in attrs:
        h.append("extern const Pptx_AttrType Pptx_AttrType_%s;" % a)
    h.append("")
    for t in order:
        h.append("extern const Pptx_ElemChild Pptx_ElemChild_%s[%d];" % (t, len(types[t])))
        h.append("extern const Pptx_ElemType Pptx_ElemType_%s;" % t)
    h.append("")

    c = []
    c.append("// The descriptor tables of the slide timing schema. Generated from tools/timing_schema.txt by")
    c.append("// tools/gen_timing_schema.py; do not edit.")
    c.append("// " + regen)
    c.append('#include "animtiming/timing_schema.h"')
    c.append("")
    c.append("#include <cstddef>")
    c.append("")
    for a in attrs:
        c.append('const Pptx_AttrType Pptx_AttrType_%s = {"%s"};' % (a, a))
    c.append("")
    for t in order:
        c.append("const Pptx_ElemChild Pptx_ElemChild_%s[%d] = {" % (t, len(types[t])))
        for (i, name, kind, mtype) in types[t]:
            if name is None:
                c.append("    {nullptr, 0, nullptr, 0},")
                continue
            prefix = "Pptx_AttrType_" if kind in (0, 1) else "Pptx_ElemType_"
            c.append('    {"%s", %d, &%s%s, offsetof(Pptx_%s, %s)},' % (name, kind, prefix, mtype, t, name))
        c.append("};")
        c.append('const Pptx_ElemType Pptx_ElemType_%s = {"%s", Pptx_ElemChild_%s, %d};' % (t, t, t, len(types[t])))
        c.append("")

    with open(os.path.join(root, "include", "animtiming", "timing_schema.h"), "w", encoding="utf-8") as f:
        f.write("\n".join(h))
    with open(os.path.join(root, "src", "timing_schema.cpp"), "w", encoding="utf-8") as f:
        f.write("\n".join(c))


if __name__ == "__main__":
    main()
