// The debug dump of documents, objects, style sheets, rules and properties.
#include "edr/dump.h"

#include <cstring>
#include <unordered_map>

#include "edr/annotations.h"
#include "edr/edr-locks.h"
#include "edr/notes.h"
#include "edr/privdata.h"
#include "edr/style.h"
#include "edr/stylerule.h"
#include "edr/stylesheet.h"
#include "edr/toc.h"
#include "edr_record.h"
#include "pal/list.h"
#include "pal/mem.h"
#include "pal/ustr.h"
#include "services_internal.h"
#include "text/uconv.h"
#include "text/ustrdict.h"
#include "text/ustrutil.h"
#include "url/url.h"
#include "wasp/bitmap.h"

namespace {

// Separates the header data from the sheets, and follows every rule that Edr_Style_dumpSheet
// prints.
constexpr const char *kRuleLine = "-----------------------------------------------------\n";
constexpr const char *kEqualsLine = "=====================================================\n";

// Indexed by the type held in an object's header, so the order must follow the object type
// enumeration. Type 1 is "Group" and type 10, the last, is "Bitmap".
constexpr const char *kObjectTypeNames[] = {"Null",        "Group",       "Path",        "Text",
                                            "View",        "Style",       "ImageUrl",    "CompactText",
                                            "CompactPath", "CompactTable", "Bitmap"};

// Indexed by the manager number in the header. Entry 0 is null because dumpGroup prints a manager
// only when the number is not zero. Four bits can hold 13 to 15 as well, which have no entry, so
// dumpGroup tests the range first.
constexpr const char *kManagerNames[] = {nullptr,           "Widget", "Fieldset", "BrowserPlugin", "Form",
                                         "Script",          "TOCEntry", "Annotation", "AnnotationPopup",
                                         "Link",            "Drawing",  "NoteReference", "PptxAnimation"};

// Indexed by the handler's type, 0 to 29. A new name needs the matching upper bound in dumpGroup
// raised with it.
constexpr const char *kEventNames[] = {
    "Edr_Event_Load",      "Edr_Event_Unload",       "Edr_Event_Abort",      "Edr_Event_Error",
    "Edr_Event_Select",    "Edr_Event_Change",       "Edr_Event_Submit",     "Edr_Event_Reset",
    "Edr_Event_Focus",     "Edr_Event_Blur",         "Edr_Event_Resize",     "Edr_Event_Scroll",
    "Edr_Event_KeyDown",   "Edr_Event_KeyPress",     "Edr_Event_KeyUp",      "Edr_Event_MouseDown",
    "Edr_Event_MouseOver", "Edr_Event_MouseMove",    "Edr_Event_MouseUp",    "Edr_Event_MouseOut",
    "Edr_Event_Click",     "Edr_Event_DblClick",     "Edr_Event_FocusIn",    "Edr_Event_FocusOut",
    "Edr_Event_Activate",  "Edr_Event_Addition",     "Edr_Event_Modification", "Edr_Event_Removal",
    "Edr_Event_HardFocusGain", "Edr_Event_HardFocusLose"};

// Entry n names bit n of a selector's pseudo mask, so the order is that of the bits.
// Edr_Style_dumpRule loops over exactly these 11 bits.
constexpr const char *kPseudoNames[] = {":first-child", ":first-line", ":first-letter", ":link",
                                        ":visited",     ":hover",      ":active",       ":focus",
                                        ":lang",        ":before",     ":after"};

// Indexed by the transform's kind, 0 for "Alpha" up to 27 for "Tint". printColorIndex checks the
// same bounds before it reads the table.
constexpr const char *kTransformNames[] = {
    "Alpha", "AlphaMod",   "AlphaOff", "Blue",         "BlueMod", "BlueOff", "Complement",
    "Gamma", "Gray",       "Green",    "GreenMod",     "GreenOff", "Hue",    "HueMod",
    "HueOff", "Inverse",   "InverseGamma", "Lum",      "LumMod",  "LumOff",  "Red",
    "RedMod", "RedOff",    "Sat",      "SatMod",       "SatOff",  "Shade",   "Tint"};

// The index is the low three bits of a tab stop's flags. Those bits reach 7 but the names stop at
// 5, so the reader checks the range.
constexpr const char *kTabAlignmentNames[] = {"Left", "Centered", "Right", "Decimal", "Bar", "List"};
constexpr const char *kTabLeaderNames[] = {"None", "Dotted", "Hyphenated", "SingleLine", "HeavyLine"};

// Layout of the header word: the type in bits 0 to 3, the reference count in bits 4 to 19, the
// manager in bits 23 to 26 and the private data flag in bit 28. For example 0x03000021 gives type
// 1 (Group), count 2 and manager 6 (TOCEntry).
constexpr uint32_t kTypeMask = 0xF;
constexpr uint32_t kCountShift = 4;
constexpr uint32_t kCountMask = 0xFFFF;
constexpr uint32_t kManagerShift = 23;
constexpr uint32_t kManagerMask = 0xF;
constexpr uint32_t kHasPrivData = 1u << 28;

// Converts 16.16 fixed point to a double, so 98304 becomes 1.5. A double holds every 32-bit value
// divided by 65536 exactly.
double fix(int32_t v) { return v / 65536.0; }

void spaces(FILE *f, int32_t n) {
  if (n > 0) ufprintfchar(f, "%*s", static_cast<int>(n), "");
}

// The dictionary hands out a string that this function must free once it is printed. Without a
// dictionary the atom prints as nothing, which happens for the selectors of a rule nested in a
// property value.
void printAtom(FILE *f, Ustrdict *dict, uint32_t atom) {
  char *s = dict != nullptr ? Ustrdict_getStringChar(dict, atom) : nullptr;
  ufprintfchar(f, "%s", s != nullptr ? s : "");
  Pal_Mem_free(s);
}

// Prints the index and alpha in hex, then follows the linked transforms in order. A transform of
// kind 26 with parameter 500 adds ", transformShade: 500".
void printColorIndex(FILE *f, const Edr_Style_ColorIndex *ci) {
  ufprintfchar(f, "colorIndex: idx=%x, alpha=%x", static_cast<unsigned>(ci->index), static_cast<unsigned>(ci->alpha));
  for (const Edr_Style_ColorTransform *t = ci->transforms; t != nullptr; t = t->next) {
    const char *name = t->kind >= 0 && t->kind <= 27 ? kTransformNames[t->kind] : "INVALID!";
    ufprintfchar(f, ", transform%s: %d", name, t->parameter);
  }
}

void printColor(FILE *f, const Edr_Style_Color &c) {
  ufprintfchar(f, "color = (%x,%x,%x/%x)", static_cast<unsigned>(c.r), static_cast<unsigned>(c.g),
               static_cast<unsigned>(c.b), static_cast<unsigned>(c.a));
}

// Text with its double quotes escaped.
void printQuoted(FILE *f, const char16_t *text, int64_t length) {
  ufprintfchar(f, "\"");
  // The length counts 16-bit units, so a character outside the basic plane goes out as two
  // separate units. Null text gives an empty pair of quotes whatever the length is.
  for (int64_t i = 0; text != nullptr && i < length; i++) {
    char16_t u = text[i];
    if (u == u'"')
      ufprintfchar(f, "\\\"");
    else
      ufprintfchar(f, "%C", static_cast<int>(u));
  }
  ufprintfchar(f, "\"");
}

// The property's value field is the tag that says which member of data may be read; reading
// another member would misinterpret the bits. Each case for a tagged kind returns, so the code
// after the switch sees just the tags without a case. The names and indent arguments matter only
// to a nested rule.
void printValue(const Edr_Style_Property *p, FILE *f, int names, int32_t indent) {
  uint16_t v = p->value;
  switch (v) {
    case Edr_Style_PropertyValue_Kind_Number:
      ufprintfchar(f, "(num = %d <0x%x>)", p->data.number, static_cast<unsigned>(p->data.number));
      return;
    case Edr_Style_PropertyValue_Kind_Length:
      ufprintfchar(f, "(len = %f)", fix(p->data.number));
      return;
    case Edr_Style_PropertyValue_Kind_LengthRelEm:
      ufprintfchar(f, "(rel len em = %f)", fix(p->data.number));
      return;
    case Edr_Style_PropertyValue_Kind_LengthRelEx:
      ufprintfchar(f, "(rel len ex = %f)", fix(p->data.number));
      return;
    case Edr_Style_PropertyValue_Kind_LengthRelLength:
      ufprintfchar(f, "(rel len = %f)", fix(p->data.number));
      return;
    case Edr_Style_PropertyValue_Kind_Percent:
      ufprintfchar(f, "(percent = %f)", fix(p->data.number));
      return;
    case Edr_Style_PropertyValue_Kind_Double:
      if (p->data.dbl != nullptr)
        ufprintfchar(f, "(dbl = %f)", *p->data.dbl);
      else
        ufprintfchar(f, "(dbl = NULL)");
      return;
    case Edr_Style_PropertyValue_Kind_Color:
      ufprintfchar(f, "(");
      printColor(f, p->data.color);
      ufprintfchar(f, ")");
      return;
    case Edr_Style_PropertyValue_Kind_ColorIndex:
      ufprintfchar(f, "(");
      printColorIndex(f, &p->data.colorIndex);
      ufprintfchar(f, ")");
      return;
    // The colours are reached through Edr_Style_Palette_colors and print as eight hex digits each,
    // in the order red, green, blue, alpha. A null palette prints "( )".
    case Edr_Style_PropertyValue_Kind_Palette: {
      ufprintfchar(f, "( ");
      const auto *palette = static_cast<const Edr_Style_Palette *>(p->data.pointer);
      if (palette != nullptr) {
        const Edr_Style_Color *c = Edr_Style_Palette_colors(palette);
        for (int32_t i = 0; i < palette->count; i++)
          ufprintfchar(f, "%02X%02X%02X%02X ", static_cast<unsigned>(c[i].r), static_cast<unsigned>(c[i].g),
                       static_cast<unsigned>(c[i].b), static_cast<unsigned>(c[i].a));
      }
      ufprintfchar(f, ")");
      return;
    }
    // The nested rule goes back through Edr_Style_dumpRule, which calls this function again for
    // its properties. No dictionary is at hand here, so its selector atoms print empty. The extra
    // 4 of indent sets it off from the property that holds it.
    case Edr_Style_PropertyValue_Kind_Rule:
      ufprintfchar(f, "_Rule:");
      if (p->data.pointer != nullptr)
        Edr_Style_dumpRule(nullptr, static_cast<const Edr_StyleRule *>(p->data.pointer), names, indent + 4, 0, f);
      return;
    case Edr_Style_PropertyValue_Kind_String:
      ufprintfchar(f, "(string ");
      printQuoted(f, p->data.string.text, p->data.string.text != nullptr ? p->data.string.length : 0);
      ufprintfchar(f, ")");
      return;
    case Edr_Style_PropertyValue_Kind_Array: {
      const auto *block = static_cast<const Edr_Style_ArrayBlock *>(p->data.pointer);
      int64_t count = block != nullptr ? block->count : 0, size = block != nullptr ? block->size : 0;
      ufprintfchar(f, "(array: elements %d, element size %d\n", static_cast<int>(count), static_cast<int>(size));
      // The elements lie directly behind the block header, packed with no gaps, so element i
      // starts at byte i * size. With two elements of 4 bytes they start at 0 and 4.
      const auto *bytes = reinterpret_cast<const uint8_t *>(block + 1);
      for (int64_t i = 0; block != nullptr && i < count; i++) {
        ufprintfchar(f, "{");
        // Bytes print in memory order, not as numbers: on a little-endian machine a 32-bit 1 shows
        // as {01000000}.
        for (int64_t j = 0; j < size; j++) ufprintfchar(f, "%02x", static_cast<unsigned>(bytes[i * size + j]));
        ufprintfchar(f, "}");
      }
      ufprintfchar(f, ")");
      return;
    }
    case Edr_Style_PropertyValue_Kind_PositionedOrigins:
      ufprintfchar(f, "(%s %f,%f)", "_PositionedOrigins", fix(p->data.position[0]), fix(p->data.position[1]));
      return;
    case Edr_Style_PropertyValue_Kind_Transform: {
      const auto *m = static_cast<const Edr_Style_Matrix *>(p->data.pointer);
      Edr_Style_Matrix zero{};
      // A missing matrix prints as six zeros, unlike a missing gradient, columns, line height or
      // marquee, which print as a bad value.
      if (m == nullptr) m = &zero;
      ufprintfchar(f, "(%s a:%.2f, b:%.2f, c:%.2f, d:%.2f, x:%.2f, y:%.2f)", "_Transform", fix(m->a), fix(m->b),
                   fix(m->c), fix(m->d), fix(m->x), fix(m->y));
      return;
    }
    case Edr_Style_PropertyValue_Kind_PushNonZero:
    case Edr_Style_PropertyValue_Kind_PushEvenOdd: {
      const Edr_GraphicsServices *g = EDR_SERVICE(graphics);
      const auto *path = static_cast<const Wasp_Path *>(p->data.pointer);
      // The element count comes from the graphics service. When the path, the service or its
      // function is missing, the line still prints with 0 elements.
      int32_t elements = path != nullptr && g != nullptr && g->pathElementCount != nullptr ? g->pathElementCount(path) : 0;
      ufprintfchar(f, "(%s path with %d elements)", Edr_Style_valueString(v), elements);
      return;
    }
    case Edr_Style_PropertyValue_Kind_Tabstops: {
      const auto *tabs = static_cast<const Edr_Style_Tabstops *>(p->data.pointer);
      int32_t count = tabs != nullptr ? tabs->count : 0;
      ufprintfchar(f, "(number = %d", count);
      for (int32_t i = 0; i < count; i++) {
        const Edr_Style_Tabstop &t = Edr_Style_Tabstops_stops(tabs)[i];
        // The flags pack the alignment in bits 0 to 2 and the leader in bits 3 to 5. Flags of 10
        // give alignment 2 and leader 1, printed as Right and Dotted.
        unsigned alignment = t.flags & 7u, leader = (t.flags >> 3) & 7u;
        ufprintfchar(f, ", (%f/%s/%s)", fix(t.position), alignment <= 5 ? kTabAlignmentNames[alignment] : "INVALID!",
                     leader <= 4 ? kTabLeaderNames[leader] : "INVALID!");
      }
      ufprintfchar(f, ")");
      return;
    }
    case Edr_Style_PropertyValue_Kind_Gradient: {
      const auto *g = static_cast<const Edr_Style_Gradient *>(p->data.pointer);
      if (g == nullptr) {
        ufprintfchar(f, "[bad value:%x]", static_cast<unsigned>(v));
        return;
      }
      ufprintfchar(f, "(units = %d, spreadMethod = %d", g->units, g->spread);
      // The same array means different things for each shape: linear and square read four numbers,
      // radial reads five. A shape other than these three prints no geometry, but its stops still
      // follow.
      const int32_t *q = g->geometry;
      if (g->shape == Edr_Style_GradientShape_Linear)
        ufprintfchar(f, ", [linear: x1 = %f, y1 = %f, x2 = %f, y2 = %f]", fix(q[0]), fix(q[1]), fix(q[2]), fix(q[3]));
      else if (g->shape == Edr_Style_GradientShape_Square)
        ufprintfchar(f, ", [square: cx = %f, cy = %f, rx = %f, ry = %f]", fix(q[0]), fix(q[1]), fix(q[2]), fix(q[3]));
      else if (g->shape == Edr_Style_GradientShape_Radial)
        ufprintfchar(f, ", [radial: cx = %f, cy = %f, r = %f, fx = %f, fy = %f]", fix(q[0]), fix(q[1]), fix(q[2]),
                     fix(q[3]), fix(q[4]));
      const Edr_Style_GradientStop *stops = Edr_Style_Gradient_stops(g);
      for (int32_t i = 0; i < g->count; i++) {
        ufprintfchar(f, ", stops[%d] = ", i);
        ufprintfchar(f, "(%f, ", fix(stops[i].position));
        // A stop holds either a palette index with transforms or a plain colour, and isIndex tells
        // which of the two members is valid.
        if (stops[i].isIndex)
          printColorIndex(f, &stops[i].c.colorIndex);
        else
          printColor(f, stops[i].c.color);
        ufprintfchar(f, ")");
      }
      ufprintfchar(f, ")");
      return;
    }
    case Edr_Style_PropertyValue_Kind_Columns: {
      const auto *c = static_cast<const Edr_Style_Columns *>(p->data.pointer);
      if (c == nullptr) {
        ufprintfchar(f, "[bad value:%x]", static_cast<unsigned>(v));
        return;
      }
      ufprintfchar(f, "(number = %d", c->count);
      ufprintfchar(f, ", flags = (%s/%s)", (c->flags & edr_style_columns::kEqualSpacing) != 0 ? "EqualSpacing" : "none",
                   (c->flags & edr_style_columns::kLineBetween) != 0 ? "LineBetween" : "none");
      ufprintfchar(f, ", width = %f", fix(c->width));
      // There is one width and space pair for each column, so the count bounds this loop as well
      // as being printed.
      const Edr_Style_ColumnPair *pairs = Edr_Style_Columns_pairs(c);
      for (int32_t i = 0; i < c->count; i++) ufprintfchar(f, ", (%f/%f)", fix(pairs[i].width), fix(pairs[i].space));
      ufprintfchar(f, ")");
      return;
    }
    case Edr_Style_PropertyValue_Kind_LineHeight: {
      const auto *lh = static_cast<const Edr_Style_LineHeight *>(p->data.pointer);
      if (lh == nullptr) {
        ufprintfchar(f, "[bad value:%x]", static_cast<unsigned>(v));
        return;
      }
      ufprintfchar(f, "(Type = ");
      // The kind decides how the fixed point value is labelled; for the relative kind it is a
      // percentage. The leading is printed after it for every kind, even an invalid one.
      switch (lh->kind) {
        case Edr_Style_LineHeight_Absolute:
          ufprintfchar(f, "Absolute (%f)", fix(lh->value));
          break;
        case Edr_Style_LineHeight_Relative:
          ufprintfchar(f, "Relative (percent = %f)", fix(lh->value));
          break;
        case Edr_Style_LineHeight_AtLeast:
          ufprintfchar(f, "At least (%f)", fix(lh->value));
          break;
        case Edr_Style_LineHeight_Spacing:
          ufprintfchar(f, "Spacing (%f)", fix(lh->value));
          break;
        default:
          ufprintfchar(f, "INVALID!");
          break;
      }
      ufprintfchar(f, ", leading = (percent = %f) )", fix(lh->leading));
      return;
    }
    case Edr_Style_PropertyValue_Kind_Marquee: {
      const auto *m = static_cast<const Edr_Style_Marquee *>(p->data.pointer);
      if (m == nullptr) {
        ufprintfchar(f, "[bad value:%x]", static_cast<unsigned>(v));
        return;
      }
      if (m->behaviour == 0)
        ufprintfchar(f, "behavior=scroll, ");
      else if (m->behaviour == 1)
        ufprintfchar(f, ", behavior=alternate, ");
      else if (m->behaviour == 2)
        ufprintfchar(f, ", behavior=slide, ");
      static constexpr const char *kDirections[] = {"direction=left, ", "direction=right, ", "direction=up, ",
                                                     "direction=down, "};
      // A direction outside 0 to 3 is left out rather than reported, and so is a behaviour outside
      // 0 to 2. The amount, delay and loop count print regardless.
      if (m->direction >= 0 && m->direction <= 3) ufprintfchar(f, "%s", kDirections[m->direction]);
      ufprintfchar(f, "scroll amount=%d, ", m->amount);
      ufprintfchar(f, "scroll delay=%d, ", m->delay);
      ufprintfchar(f, "loop=%d ", m->loop);
      return;
    }
    default:
      break;
  }
  // These tags carry no data that needs formatting, so the name of the value is the whole output.
  // Any other tag that reaches this point is printed in hex as a bad value.
  if (v == Edr_Style_PropertyValue_None || v == Edr_Style_PropertyValue_Kind_LengthRelPixels ||
      (v >= Edr_Style_PropertyValue_Kind_Font && v < Edr_Style_PropertyValue_Last))
    ufprintfchar(f, "%s", Edr_Style_valueString(v));
  else
    ufprintfchar(f, "[bad value:%x]", static_cast<unsigned>(v));
}

// The state of one document dump: the stream, the choices and the numbers of the group rules that the
// shared table does not hold.
struct DumpState {
  Edr *doc;
  FILE *f;
  // Compared by address with each object that is dumped; the match gets "****" before its type
  // name. It is also handed on to child documents, so it may lie inside an expanded view.
  Edr_Object *highlighted;
  int expandViews;
  int referenceCounts;
  // Besides addresses, this turns on the numeric group type and the pointer to an object's private
  // data.
  int addresses;
  // Maps a rule's address to its place in order of first visit, counting from 0. numberRules fills
  // it, and printRuleRef reads it later to refer back to the rule by number.
  std::unordered_map<const Edr_StyleRule *, int32_t> attrNumbers;
  // Counted apart from the attribute rules, so attr 0 and inline 0 are separate entries, told
  // apart by their label.
  std::unordered_map<const Edr_StyleRule *, int32_t> inlineNumbers;
};

// Finds a rule by address, not by content, and returns its position or -1. The position equals the
// number in the "[shared:...]" lines, so a reference can be looked up there. The scan is linear
// and runs for each rule reference, so its cost grows with groups times shared rules.
int32_t sharedIndex(const Edr *doc, const Edr_StyleRule *rule) {
  for (int32_t i = 0; i < doc->sharedRuleCount; i++)
    if (doc->sharedRules[i].rule == rule) return i;
  return -1;
}

// True for every document type but HTML. HTML documents therefore show their properties as "Prop
// #n", the others by type name.
int propertyNames(Edr *doc) { return doc->docType != Edr_Style_PropertyValue_Html; }

// Numbers, in tree order, the attribute style rules and inline style rules that are not shared, printing
// each under its number.
void numberRules(DumpState &s, Edr_Object *obj) {
  // Walks depth first through the child, next and parent links, without recursion, so a deep tree
  // uses no extra stack. For a root with children A and B, where A holds a1 and a2, the order is
  // root, A, a1, a2, B.
  for (Edr_Object *o = obj; o != nullptr;) {
    if ((Edr_Object_loadHeader(o) & kTypeMask) == Edr_ObjectType_Group) {
      Edr_GroupData *g = Edr_getGroupData(o);
      if (Edr_GroupOptional *x = g->extras; x != nullptr) {
        // Shared rules are skipped because they are listed under their shared number. The lookup
        // in the map keeps a rule used by several groups from being printed and numbered twice.
        if (x->attributeStyleRule != nullptr && sharedIndex(s.doc, x->attributeStyleRule) < 0 &&
            s.attrNumbers.find(x->attributeStyleRule) == s.attrNumbers.end()) {
          // The size is taken before the rule is inserted, so the first rule gets 0 and the
          // numbers run without gaps.
          int32_t n = static_cast<int32_t>(s.attrNumbers.size());
          s.attrNumbers[x->attributeStyleRule] = n;
          ufprintfchar(s.f, "[attr:%04d]: ", n);
          Edr_Style_dumpRule(s.doc->dictionary, x->attributeStyleRule, propertyNames(s.doc), 0, 1, s.f);
        }
        if (x->inlineStyleRule != nullptr && sharedIndex(s.doc, x->inlineStyleRule) < 0 &&
            s.inlineNumbers.find(x->inlineStyleRule) == s.inlineNumbers.end()) {
          int32_t n = static_cast<int32_t>(s.inlineNumbers.size());
          s.inlineNumbers[x->inlineStyleRule] = n;
          ufprintfchar(s.f, "%*s[inline:%04d]: ", 0, "", n);
          Edr_Style_dumpRule(s.doc->dictionary, x->inlineStyleRule, propertyNames(s.doc), 0, 1, s.f);
        }
      }
      // Descend first. A group without children, or an object that is not a group, falls through
      // to the search for a sibling.
      if (g->firstChild != nullptr) {
        o = g->firstChild;
        continue;
      }
    }
    // Up until a next sibling, stopping at the walk's start.
    while (o != nullptr && o != obj && o->next == nullptr) o = o->parent;
    // Coming back to the start ends the walk, so the siblings of the start itself are not visited.
    // The caller steps through the unattached list for that reason.
    if (o == nullptr || o == obj) break;
    o = o->next;
  }
}

// inChain: the caller found the object in its parent's child chain.
void dumpObjectWith(DumpState &s, Edr_Object *obj, int32_t indent, bool inChain = false);

void dumpItems(FILE *f, List *list) {
  for (List_Item *item = list != nullptr ? list->head : nullptr; item != nullptr; item = item->next) {
    const auto *a = static_cast<const Edr_AttributeItem *>(item->data);
    // The value is read as text below, which this code does only for items of kind 0; other kinds
    // are passed over.
    if (a == nullptr || a->kind != 0) continue;
    ufprintfchar(f, " %S='%S'", a->name != nullptr ? a->name : u"",
                 a->value != nullptr ? static_cast<const char16_t *>(a->value) : u"");
  }
  // Printed even when the list is null or has no item of kind 0, so the end of the list is always
  // marked.
  ufprintfchar(f, " :ends ");
}

void printRuleRef(DumpState &s, const char *label, const Edr_StyleRule *rule,
                  const std::unordered_map<const Edr_StyleRule *, int32_t> &numbers) {
  // The shared table comes first, as numberRules leaves shared rules out of the maps.
  int32_t shared = sharedIndex(s.doc, rule);
  if (shared >= 0) {
    ufprintfchar(s.f, " %s:(shared)%04d ", label, shared);
    return;
  }
  auto it = numbers.find(rule);
  // -1 stands for a rule that numberRules did not meet, as when one object is dumped through
  // Edr_dumpObject, where the maps are empty.
  ufprintfchar(s.f, " %s:%04d ", label, it != numbers.end() ? it->second : -1);
}

// Prints the group's own data on the line begun by dumpObjectWith, then goes into its children two
// columns deeper. The two functions call each other, so the stack depth follows the depth of the
// tree. The extras may be null, and everything read from them is guarded by that test.
void dumpGroup(DumpState &s, Edr_Object *obj, int32_t indent) {
  FILE *f = s.f;
  Edr *doc = s.doc;
  Edr_GroupData *g = Edr_getGroupData(obj);
  Edr_GroupOptional *x = g->extras;
  ufprintfchar(f, " type ");
  // A named group shows as "name:type"; the name appears once more below as an attribute of its
  // own.
  if (x != nullptr && x->name != 0) {
    printAtom(f, doc->dictionary, x->name);
    ufprintfchar(f, ":");
  }
  printAtom(f, doc->dictionary, g->groupType);
  if (s.addresses) ufprintfchar(f, " (%d)", static_cast<int>(g->groupType));
  if (x != nullptr) {
    if (x->customAttributes != nullptr) {
      ufprintfchar(f, " custom props: ");
      dumpItems(f, x->customAttributes);
    }
    if (x->fullPropertyList != nullptr) {
      ufprintfchar(f, " full props: ");
      dumpItems(f, x->fullPropertyList);
    }
    if (x->attributeRule != nullptr) {
      ufprintfchar(f, " props='");
      // The copy lets the selectors be dropped from the output without changing the document's
      // rule. It is shallow: the property nodes are still those of the original, so they must not
      // be altered or freed through it.
      Edr_StyleRule plain = *x->attributeRule;
      plain.selectors = nullptr;
      Edr_Style_dumpRule(doc->dictionary, &plain, propertyNames(doc), 0, 0, f);
      ufprintfchar(f, "' ");
    }
    if (x->attributeStyleRule != nullptr) printRuleRef(s, "attr", x->attributeStyleRule, s.attrNumbers);
    if (x->inlineStyleRule != nullptr) printRuleRef(s, "inline", x->inlineStyleRule, s.inlineNumbers);
  }
  // The names form an array ended by a zero atom, so a first entry of 0 means there are none and
  // the heading is left out.
  if (g->styleNames != nullptr && g->styleNames[0] != 0) {
    ufprintfchar(f, " styles");
    for (const uint32_t *n = g->styleNames; *n != 0; n++) {
      ufprintfchar(f, " ");
      printAtom(f, doc->dictionary, *n);
    }
  }
  if (x != nullptr) {
    if (x->id != 0) {
      ufprintfchar(f, " id='");
      printAtom(f, doc->dictionary, x->id);
      ufprintfchar(f, "'");
    }
    if (x->name != 0) {
      ufprintfchar(f, " name='");
      printAtom(f, doc->dictionary, x->name);
      ufprintfchar(f, "'");
    }
    if (x->target != 0) {
      ufprintfchar(f, " target='");
      printAtom(f, doc->dictionary, x->target);
      ufprintfchar(f, "'");
    }
    if (x->hyperlink != nullptr) ufprintfchar(f, " href='%U'", x->hyperlink);
    if (x->altText != nullptr) ufprintfchar(f, " alt='%S'", x->altText);
  }
  if ((Edr_Object_loadHeader(obj) & kHasPrivData) != 0) {
    // The description belongs to this function, which frees it after printing. A null description
    // is shown as "Unknown".
    char *text = Edr_Obj_getPrivDataDump(doc, obj);
    ufprintfchar(f, " privData=");
    if (s.addresses) {
      void *data = nullptr;
      Edr_Internal_Obj_getPrivData(doc, obj, &data);
      ufprintfchar(f, "0x%x", static_cast<unsigned>(reinterpret_cast<uintptr_t>(data)));
    }
    ufprintfchar(f, "(%s)", text != nullptr ? text : "Unknown");
    Pal_Mem_free(text);
  }
  uint32_t manager = (Edr_Object_loadHeader(obj) >> kManagerShift) & kManagerMask;
  if (manager != 0) {
    ufprintfchar(f, " manager=%s", manager <= 12 ? kManagerNames[manager] : "Unknown");
    // Manager 6 is the TOCEntry of the name table. Its details are dumped only when the group
    // holds manager data.
    if (manager == 6 && g->managerData != nullptr) Edr_dumpTocObject(f, doc, obj, 80);
  }
  if (x != nullptr && x->eventHandlers != nullptr) {
    ufprintfchar(f, "%*sEvent Handlers:\n", static_cast<int>(indent), "");
    // A type outside 0 to 29 prints a fixed text instead of indexing past the table. The name is
    // padded to 19 columns so that the capture notes line up; longer names push them to the right.
    for (auto *h = static_cast<Edr_EventHandlerNode *>(x->eventHandlers); h != nullptr; h = h->next) {
      const char *name = h->type >= 0 && h->type <= 29 ? kEventNames[h->type] : "Invalid_event_type ";
      ufprintfchar(f, "%*s%-19s[%scapture] : '%S'\n", static_cast<int>(indent + 2), "", name, h->capture ? "" : "no ",
                   h->text != nullptr ? h->text : u"");
    }
  }
  for (Edr_Object *c = g->firstChild; c != nullptr; c = c->next) {
    // A child that names another parent ends the loop, since its next link cannot be relied on to
    // stay within this group. The message goes to stderr, so the dump itself just lacks the
    // remaining children.
    if (c->parent != obj) {
      ufprintfchar(stderr, "Object is not linked into tree correctly(1)%p!=%p.\n", static_cast<void *>(c->parent),
                   static_cast<void *>(obj));
      break;
    }
    // Passing true spares the callee a search from the first child for each object. With 1000
    // children such searches would take about 500,000 steps in all.
    dumpObjectWith(s, c, indent + 2, true);
  }
}

void dumpObjectWith(DumpState &s, Edr_Object *obj, int32_t indent, bool inChain) {
  FILE *f = s.f;
  uint32_t header = Edr_Object_loadHeader(obj);
  uint32_t type = header & kTypeMask;
  ufprintfchar(f, "\n");
  // Each object starts its line with a newline and does not end it, so whatever prints next must
  // begin a new line itself.
  ufprintfchar(f, obj == s.highlighted ? "%*s****%s," : "%*s%s,", static_cast<int>(indent), "",
               Edr_getObjectTypeName(type));
  if (s.addresses) ufprintfchar(f, "@%p", static_cast<void *>(obj));
  uint32_t count = (header >> kCountShift) & kCountMask;
  if (s.referenceCounts && count != 0) ufprintfchar(f, " refcount = %u", count);

  // Checks the links between an object and its parent group before going on. An object met in the
  // chain that has a next sibling needs no check, as the caller has just reached it from there.
  // The last one in the chain starts the search at itself, which leaves only the lastChild test.
  // An object passed in directly is looked for from the first child. Objects without a parent, or
  // whose parent is not a group, are not checked.
  if (Edr_Object *parent = obj->parent; !(inChain && obj->next != nullptr) && parent != nullptr &&
                                        (Edr_Object_loadHeader(parent) & kTypeMask) == Edr_ObjectType_Group) {
    Edr_GroupData *pg = Edr_getGroupData(parent);
    Edr_Object *c = inChain ? obj : pg->firstChild;
    while (c != nullptr && c != obj) c = c->next;
    // The type name is already in the dump by now; returning here leaves out the object's content
    // and its children.
    if (c == nullptr) {
      ufprintfchar(stderr, "Object is not linked into tree correctly(1)%p!=%p.\n", static_cast<void *>(parent),
                   static_cast<void *>(obj));
      return;
    }
    // An object with no next sibling must be the one its group records as lastChild. If not, the
    // two ends of the chain disagree and the object is not dumped further.
    if (obj->next == nullptr && pg->lastChild != obj) {
      ufprintfchar(stderr, "Object is not linked into group correctly(2) %p!=%p.\n", static_cast<void *>(pg->lastChild),
                   static_cast<void *>(obj));
      return;
    }
  }

  switch (type) {
    case Edr_ObjectType_Group:
      dumpGroup(s, obj, indent);
      break;
    case Edr_ObjectType_Path: {
      const Edr_GraphicsServices *g = EDR_SERVICE(graphics);
      // Paths are printed by the graphics service. When it is absent, the line shows the type name
      // alone.
      if (g != nullptr && g->pathDump != nullptr) g->pathDump(f, static_cast<const Wasp_Path *>(Edr_getPathData(obj)));
      break;
    }
    case Edr_ObjectType_Text: {
      Edr_TextData *t = Edr_getTextData(obj);
      ufprintfchar(f, " '");
      // The characters are passed with their count, so the dump does not depend on a terminator. A
      // null or empty text prints as two quotes.
      if (t->characters != nullptr && t->count > 0)
        Ustring_dumpN(f, t->characters, static_cast<size_t>(t->count), u'\'');
      ufprintfchar(f, "'");
      break;
    }
    case Edr_ObjectType_View: {
      Edr_ViewData *v = Edr_getViewData(obj);
      // The source url lies directly behind the view data and is printed up to its terminator, so
      // a view must be allocated with room for it.
      const auto *url = reinterpret_cast<const char16_t *>(v + 1);
      ufprintfchar(f, " transform = , section %d page %d source url: %S", v->section, v->page, url);
      if (s.expandViews && v->document != nullptr) {
        ufprintfchar(f, "\n<<<<<<<<<<<<< Child edr >>>>>>>>>>>>>\n");
        // Edr_dumpInternal takes no lock, and the caller's lock covers the outer document only, so
        // the child is locked for reading around its own dump. That dump has a state of its own,
        // so its rule numbers start again at 0.
        Edr_readLockDocument(v->document);
        Edr_dumpInternal(v->document, f, s.highlighted, s.expandViews, s.referenceCounts, s.addresses);
        Edr_readUnlockDocument(v->document);
        ufprintfchar(f, "<<<<<<<<<< End of child edr >>>>>>>>>\n");
      }
      break;
    }
    case Edr_ObjectType_Style:
      // A style object holds a single property, printed on the object's line and hence without
      // indent.
      Edr_Style_dumpProperty(Edr_getStyleData(obj), f, propertyNames(s.doc), 0);
      break;
    case Edr_ObjectType_ImageUrl: {
      Edr_ImageUrlData *iu = Edr_getImageUrlData(obj);
      if (iu->source != nullptr)
        ufprintfchar(f, " %U", iu->source);
      else
        ufprintfchar(f, " (null)");
      break;
    }
    case Edr_ObjectType_CompactTable: {
      const Edr_CompactTableServices *ct = EDR_SERVICE(compactTable);
      CompactTable *table = Edr_getCompactTableData(obj)->table;
      // The compact table's content is printed by its service, two columns deeper like a child. It
      // is left out when the service or the table is missing.
      if (ct != nullptr && ct->dump != nullptr && table != nullptr) ct->dump(f, table, indent + 2);
      break;
    }
    case Edr_ObjectType_Bitmap: {
      Edr_BitmapData *b = Edr_getBitmapData(obj);
      // Either of the two bitmap slots may be empty; the size of the second is set in brackets to
      // tell it from the first.
      if (b->bitmaps[0] != nullptr) ufprintfchar(f, " %d x %d", b->bitmaps[0]->width, b->bitmaps[0]->height);
      if (b->bitmaps[1] != nullptr) ufprintfchar(f, "(%d x %d)", b->bitmaps[1]->width, b->bitmaps[1]->height);
      break;
    }
    default:
      // Types without a case end here after their name has been printed. Such a type may well have
      // an entry in the name table; the number shows which it was.
      ufprintfchar(f, "Unknown object type encountered [%u]\n", type);
      break;
  }
}

void dumpGroupOrUnset(DumpState &s, Edr_Object *group, int32_t indent) {
  if (group == nullptr) {
    ufprintfchar(s.f, " (unset)\n");
    return;
  }
  // The type is tested first because only a group has the data from which the extras are read.
  Edr_GroupOptional *x = (Edr_Object_loadHeader(group) & kTypeMask) == Edr_ObjectType_Group
                             ? Edr_getGroupData(group)->extras
                             : nullptr;
  // The inline rule is printed in full here, before the group that refers to it. numberRules is
  // run just on the root and the unattached objects, so a master page group may have no number to
  // look up.
  if (x != nullptr && x->inlineStyleRule != nullptr)
    Edr_Style_dumpRule(s.doc->dictionary, x->inlineStyleRule, propertyNames(s.doc), indent, 0, s.f);
  dumpObjectWith(s, group, indent);
}

}  // namespace

// Returns a constant string that the caller must not free. The bound is the enumeration's count,
// so a type added there needs a name in the table too.
const char *Edr_getObjectTypeName(uint32_t type) {
  return type < Edr_ObjectType_Count ? kObjectTypeNames[type] : "UnknownObjectType";
}

// Writes one property without a line end; separators are left to the caller, as a comma here and a
// newline there. A null property prints nothing.
void Edr_Style_dumpProperty(const Edr_Style_Property *p, FILE *f, int names, int32_t indent) {
  if (p == nullptr) return;
  spaces(f, indent);
  if ((p->flags & edr_style_flag::kImportant) != 0) ufprintfchar(f, "(Important) ");
  if (names)
    ufprintfchar(f, "%s%s = ", "", Edr_Style_typeString(p->id));
  else
    ufprintfchar(f, "Prop #%d = ", p->id);
  printValue(p, f, names, indent);
}

// Prints the selector chain on one line, then the properties four columns deeper, parted by a
// comma and a newline. The last property gets no newline unless trailingNewline asks for it, which
// lets dumpGroup put its closing quote right behind it. A rule without selectors starts with an
// empty line.
void Edr_Style_dumpRule(Ustrdict *dict, const Edr_StyleRule *rule, int names, int32_t indent, int trailingNewline,
                        FILE *f) {
  if (rule == nullptr) return;
  spaces(f, indent);
  for (const Edr_StyleSelector *sel = rule->selectors; sel != nullptr; sel = sel->next) {
    // Combinators are links of the same chain as the names, marked by special atoms that must not
    // be looked up in the dictionary. A chain of div, child combinator and p prints "div > p: ".
    if (sel->atom == kEdrStyle_ChildCombinator)
      ufprintfchar(f, ">");
    else if (sel->atom == kEdrStyle_AdjacentCombinator)
      ufprintfchar(f, "+");
    else
      printAtom(f, dict, sel->atom);
    // Several bits may be set at once and print in bit order: a mask of 0x21 has bits 0 and 5 and
    // gives ":first-child:hover".
    for (int bit = 0; bit < 11; bit++)
      if ((sel->pseudo & (1u << bit)) != 0) ufprintfchar(f, "%s", kPseudoNames[bit]);
    ufprintfchar(f, sel->next != nullptr ? " " : ": ");
  }
  ufprintfchar(f, "\n");
  for (const Edr_StylePropertyNode *n = rule->first; n != nullptr; n = n->next) {
    Edr_Style_dumpProperty(&n->property, f, names, indent + 4);
    if (n->next != nullptr) ufprintfchar(f, ",\n");
  }
  if (trailingNewline) ufprintfchar(f, "\n");
}

void Edr_Style_dumpPropertyArray(const Edr_Style_Property *properties, int32_t count) {
  for (int32_t i = 0; properties != nullptr && i < count; i++) {
    // Entries with id 0 are skipped, not taken as the end, so an array with gaps is printed up to
    // its count.
    if (properties[i].id == 0) continue;
    Edr_Style_dumpProperty(&properties[i], stdout, 1, 0);
    ufprintfchar(stdout, ", ");
  }
}

// Prints one sheet with the settings in the state. The position is only shown, not advanced, so a
// caller that dumps several sheets must set it before each call.
void Edr_Style_dumpSheet(Edr_StyleSheet *sheet, Edr_Style_DumpState *state) {
  if (sheet == nullptr || state == nullptr) return;
  FILE *f = state->stream;
  ufprintfchar(f, "Stylesheet %d", state->position);
  if (state->addresses) ufprintfchar(f, " %p", static_cast<void *>(sheet));
  if (sheet->disabled) ufprintfchar(f, " disabled");
  ufprintfchar(f, ":\nsource url: ");
  if (sheet->sourceUrl != nullptr)
    ufprintfchar(f, "'%U'\n", sheet->sourceUrl);
  else
    ufprintfchar(f, "(unset)\n");
  static constexpr const char *kOrigins[] = {"    origin: Local\n", "    origin: User\n", "    origin: Author\n"};
  // The origin is checked against the three known values before it is used as an index.
  ufprintfchar(f, "%s", sheet->origin >= 0 && sheet->origin <= 2 ? kOrigins[sheet->origin] : "    origin: UNKNOWN\n");
  for (Edr_StyleRule *r = sheet->firstRule; r != nullptr; r = r->next) {
    Edr_Style_dumpRule(state->dictionary, r, state->names, 0, 1, f);
    ufprintfchar(f, "%s", kRuleLine);
  }
}

void Edr_dumpObject(FILE *stream, Edr *doc, Edr_Object *obj, int32_t indent, Edr_Object *highlighted, int expandViews,
                    int referenceCounts, int addresses) {
  if (doc == nullptr || obj == nullptr) return;
  // The rule maps start empty and are not filled here, so references to rules outside the shared
  // table print -1. No lock is taken either, unlike in Edr_dumpTree.
  DumpState s{doc, stream, highlighted, expandViews, referenceCounts, addresses, {}, {}};
  dumpObjectWith(s, obj, indent);
}

// Prints the whole document in nine steps that share one DumpState. It takes no lock: Edr_dump,
// Edr_dumpTree and the view case of dumpObjectWith each hold the read lock around the call, and a
// new caller must do the same.
void Edr_dumpInternal(Edr *doc, FILE *f, Edr_Object *highlighted, int expandViews, int referenceCounts,
                      int addresses) {
  if (doc == nullptr) return;
  DumpState s{doc, f, highlighted, expandViews, referenceCounts, addresses, {}, {}};

  // 1. The header data.
  if (addresses)
    ufprintfchar(f, "Dumping edr %p\n", static_cast<void *>(doc));
  else
    ufprintfchar(f, "Dumping edr\n");
  const char *encoding = Uconv_getEncodingName(static_cast<Uconv_Encoding>(doc->encoding));
  ufprintfchar(f, "Document encoding: '%s'\n", encoding != nullptr ? encoding : "");
  if (doc->title != nullptr)
    ufprintfchar(f, "Document title: '%S'\n", doc->title);
  else
    ufprintfchar(f, "Document title: (unset)\n");
  if (doc->sourceUrl != nullptr)
    ufprintfchar(f, "Document source url: %U\n", doc->sourceUrl);
  else
    ufprintfchar(f, "Document source url: (unset)\n");
  if (doc->baseUrl != nullptr)
    ufprintfchar(f, "Document base url: %U\n", doc->baseUrl);
  else
    ufprintfchar(f, "Document base url: (unset)\n");
  if (doc->baseTarget != nullptr)
    ufprintfchar(f, "Document base target: %S\n", doc->baseTarget);
  else
    ufprintfchar(f, "Document base target: (unset)\n");
  if (Ustrbuffer_length(&doc->fontList) > 0) {
    // The buffer is turned into a string of its own, which is freed after printing.
    char16_t *fonts = Ustrbuffer_asString(&doc->fontList);
    if (fonts != nullptr) ufprintfchar(f, "Document fonts: %S\n", fonts);
    Pal_Mem_free(fonts);
  }

  // 2. The drawing registry, which the drawing library keeps.
  if (doc->drawingInfo != nullptr) {
    const Edr_VisualServices *v = EDR_SERVICE(visual);
    if (v != nullptr && v->drawingInfoDump != nullptr) v->drawingInfoDump(doc, f, addresses);
  }

  // 3. The attached sheets.
  ufprintfchar(f, "%s", kRuleLine);
  if (Edr_StyleData *sd = doc->styleData; sd != nullptr && sd->sheets != nullptr) {
    Edr_Style_DumpState state{f, doc->dictionary, propertyNames(doc), addresses, 0};
    // The array of sheets ends with a null pointer. The index becomes the number in the
    // "Stylesheet" heading.
    for (int32_t i = 0; sd->sheets[i] != nullptr; i++) {
      state.position = i;
      Edr_Style_dumpSheet(sd->sheets[i], &state);
    }
  }

  // 4. The shared rules.
  for (int32_t i = 0; i < doc->sharedRuleCount; i++) {
    // The index printed here is the one printRuleRef shows with "(shared)". The refs figure is the
    // entry's key field.
    ufprintfchar(f, "[shared:%04d refs=%d]: ", i, static_cast<int>(doc->sharedRules[i].key));
    Edr_Style_dumpRule(doc->dictionary, doc->sharedRules[i].rule, propertyNames(doc), 0, 1, f);
  }

  // 5. The group rules outside the shared table, in tree order.
  if (doc->root != nullptr) numberRules(s, doc->root);
  for (Edr_Object *u = doc->unattached; u != nullptr; u = u->next) numberRules(s, u);

  // 6. Master pages.
  ufprintfchar(f, "Master Page list:");
  for (Edr_MasterPageEntry *e = doc->masterPages; e != nullptr; e = e->next) {
    ufprintfchar(f, "\n  number = %u", e->key);
    static constexpr const char *kParts[] = {"\n    header:", "\n    footer:", "\n    watermark:"};
    // The three labels match the order of pageGroups: header, footer, watermark. An empty slot
    // prints "(unset)".
    for (int32_t k = 0; k < 3; k++) {
      ufprintfchar(f, "%s", kParts[k]);
      dumpGroupOrUnset(s, e->pageGroups[k], 4);
    }
  }

  // 7. Fill groups.
  ufprintfchar(f, "Fill list:");
  for (Edr_FillGroupEntry *e = doc->fillGroups; e != nullptr; e = e->next) {
    ufprintfchar(f, "\n  number = %d", e->id);
    // A fill entry without a group still shows its number.
    if (e->group != nullptr) dumpObjectWith(s, e->group, 4);
  }

  // 8. The table of contents.
  if (doc->contents != nullptr) {
    ufprintfchar(f, "\n===  Table of Contents   ============================\n");
    dumpObjectWith(s, doc->contents, 0);
  }

  // 9. The tree, unattached objects, annotations and notes.
  ufprintfchar(f, "\n%s", kEqualsLine);
  ufprintfchar(f, "Edr root group:\n");
  if (doc->root != nullptr) dumpObjectWith(s, doc->root, 0);
  if (doc->unattached != nullptr) {
    ufprintfchar(f, "\nUnattached list:");
    // Unattached objects are chained through their next links without a parent.
    for (Edr_Object *u = doc->unattached; u != nullptr; u = u->next) dumpObjectWith(s, u, 2, true);
  }
  Edr_dumpAnnotations(f, doc, doc->annotations);
  if (doc->endnotes != nullptr) {
    ufprintfchar(f, "\n%s", kEqualsLine);
    ufprintfchar(f, "Edr endnotes:\n");
    Edr_dumpNotes(f, doc, doc->endnotes);
  }
  if (doc->footnotes != nullptr) {
    ufprintfchar(f, "\n%s", kEqualsLine);
    ufprintfchar(f, "Edr footnotes:\n");
    Edr_dumpNotes(f, doc, doc->footnotes);
  }
  ufprintfchar(f, "\n");
}

// Holds the read lock for the whole dump, including the writing to the stream, so a slow stream
// delays whoever waits to change the document. No object is highlighted.
void Edr_dumpTree(Edr *doc, FILE *stream, int expandViews, int referenceCounts, int addresses) {
  if (doc == nullptr) return;
  Edr_readLockDocument(doc);
  Edr_dumpInternal(doc, stream, nullptr, expandViews, referenceCounts, addresses);
  Edr_readUnlockDocument(doc);
}

void Edr_dump(Edr *doc, FILE *stream) {
  if (doc == nullptr) return;
  Edr_readLockDocument(doc);
  // The short form leaves child documents closed and addresses out, but shows reference counts.
  Edr_dumpInternal(doc, stream, nullptr, 0, 1, 0);
  Edr_readUnlockDocument(doc);
}
