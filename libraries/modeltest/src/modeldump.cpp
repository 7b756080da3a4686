// The document's tree and style sheets as text for the importers' tests.
#include "modeltest/modeldump.h"

#include <algorithm>
#include <string>
#include <vector>

#include "edr/edr.h"
#include "edr/edrinternalapi.h"
#include "edr/groupdata.h"
#include "edr/groupstyle.h"
#include "edr/style.h"
#include "edr/stylerule.h"
#include "edr/stylesheet.h"
#include "pal/mem.h"
#include "testsupport/testsupport.h"
#include "wasp/path.h"

namespace qz_test {

namespace {

using V = Edr_Style_PropertyValue;

// Taking int64_t lets signed coordinates and unsigned type numbers share one helper without a
// value changing sign.
std::string n(int64_t v) { return std::to_string(v); }

// The properties in the order of their names: a rule keeps them in an order of its own.
std::string describeRule(Edr_StyleRule *rule) {
  std::vector<std::string> properties;
  // The lambda captures nothing, so it can be passed as a plain callback; the vector reaches it
  // through the data argument instead.
  Edr_StyleRule_foreachProperty(
      rule,
      [](Edr_Style_Property *p, int, void *data, int *) {
        static_cast<std::vector<std::string> *>(data)->push_back(describeProperty(p));
        return 0L;
      },
      &properties);
  std::sort(properties.begin(), properties.end());
  std::string out;
  for (const std::string &p : properties) out += (out.empty() ? "" : "; ") + p;
  return out;
}

struct PathText {
  std::string text;
};

// Appends one element to the text: its letter, then count points read as x,y pairs, with a space
// before every element but the first. A move to (5, 7) followed by a line to (9, 7) gives "M 5,7 L
// 9,7". With a count of 0, as for a close, points is not read at all.
long element(const char *name, int count, const int32_t *points, void *user) {
  auto *t = static_cast<PathText *>(user);
  t->text += std::string(t->text.empty() ? "" : " ") + name;
  for (int i = 0; i < count; i++) t->text += " " + n(points[2 * i]) + "," + n(points[2 * i + 1]);
  return 0;
}

// Turns a path into text by running it through a table with one callback for each element kind
// handled here. Each callback fixes the letter and the number of points, and element() does the
// writing.
std::string describePath(const Wasp_Path *path) {
  Wasp_Path_ElementFns fns{};
  fns.fns[Wasp_Path_Move] = [](const int32_t *p, void *u, const int32_t *, const int32_t *) {
    return element("M", 1, p, u);
  };
  fns.fns[Wasp_Path_Line] = [](const int32_t *p, void *u, const int32_t *, const int32_t *) {
    return element("L", 1, p, u);
  };
  fns.fns[Wasp_Path_Gap] = [](const int32_t *p, void *u, const int32_t *, const int32_t *) {
    return element("G", 1, p, u);
  };
  fns.fns[Wasp_Path_Quadratic] = [](const int32_t *p, void *u, const int32_t *, const int32_t *) {
    return element("Q", 2, p, u);
  };
  fns.fns[Wasp_Path_Cubic] = [](const int32_t *p, void *u, const int32_t *, const int32_t *) {
    return element("C", 3, p, u);
  };
  fns.fns[Wasp_Path_Close] = [](const int32_t *p, void *u, const int32_t *, const int32_t *) {
    return element("Z", 0, p, u);
  };
  PathText t;
  // Compressed paths need a different reader, but both readers drive the same table, so the text
  // has the same form however the path is stored. An error is added after whatever elements were
  // already written, so a broken path shows up as a difference in the dump.
  long err = path->state == Wasp_Path_StateCompressed ? Wasp_Path_processCompressedElements(path, &fns, &t)
                                                      : Wasp_Path_processElements(path, &fns, &t);
  if (err != 0) t.text += " error " + n(err);
  return t.text;
}

// Writes the object's line, then its children one level deeper, so a parent always comes before
// its descendants. The object still belongs to the caller; only the child handles obtained here
// are released here.
void walk(Edr *doc, Edr_Object *object, int depth, std::string *out) {
  const std::string indent(static_cast<size_t>(depth) * 2, ' ');
  switch (Edr_getObjectType(object)) {
    case Edr_ObjectType_Group: {
      uint32_t type = 0;
      Edr_Obj_getGroupType(doc, object, &type);
      std::string line = indent + "group " + n(type);
      char16_t *names = nullptr;
      // Style names are optional: when the call fails or yields null, the line simply has no " ."
      // part.
      if (Edr_Obj_getGroupStyleString(doc, object, &names) == 0 && names != nullptr) line += " ." + utf8(names);
      Pal_Mem_free(names);
      Edr_StyleRule *rule = nullptr;
      if (Edr_Obj_getGroupAttrStyleRule(doc, object, &rule) == 0 && rule != nullptr)
        line += " {" + describeRule(rule) + "}";
      Edr_StyleRule_destroy(rule);
      *out += line + "\n";
      Edr_Object *child = nullptr;
      Edr_Obj_getFirstChild(doc, object, &child);
      while (child != nullptr) {
        walk(doc, child, depth + 1, out);
        // The next sibling is looked up from child, so this has to happen before child is
        // released.
        Edr_Object *next = nullptr;
        Edr_Obj_getNextSibling(doc, child, &next);
        Edr_Obj_releaseHandle(doc, child);
        child = next;
      }
      return;
    }
    case Edr_ObjectType_Style:
      *out += indent + "style " + describeProperty(Edr_getStyleData(object)) + "\n";
      return;
    case Edr_ObjectType_Text: {
      // The characters come with a count, and utf8() is given only a pointer, so a string copy
      // supplies the terminating zero.
      const Edr_TextData *t = Edr_getTextData(object);
      *out += indent + "text \"" + utf8(std::u16string(t->characters, static_cast<size_t>(t->count)).c_str()) + "\"\n";
      return;
    }
    case Edr_ObjectType_Path:
      *out += indent + "path " + describePath(static_cast<const Wasp_Path *>(Edr_getPathData(object))) + "\n";
      return;
    case Edr_ObjectType_ImageUrl:
      *out += indent + "image\n";
      return;
    // Kinds without a form of their own still get a line with their type number, so they are not
    // lost from a comparison.
    default:
      *out += indent + "object " + n(Edr_getObjectType(object)) + "\n";
  }
}

}  // namespace

// The form follows the kind of value held, not the property's id, because the kind decides which
// member of data is valid. Numbers are printed raw: a length of 1.5 units in 16.16 appears as
// 98304.
std::string describeProperty(const Edr_Style_Property *p) {
  std::string s = Edr_Style_typeString(p->id);
  switch (p->value) {
    case V::Edr_Style_PropertyValue_Kind_PositionedOrigins:
      return s + " " + n(p->data.position[0]) + "," + n(p->data.position[1]);
    // Both kinds are stored in data.number and print alike, so the text alone does not tell a
    // length from a plain number.
    case V::Edr_Style_PropertyValue_Kind_Length:
    case V::Edr_Style_PropertyValue_Kind_Number:
      return s + " " + n(p->data.number);
    case V::Edr_Style_PropertyValue_Kind_Color: {
      const Edr_Style_Color &c = p->data.color;
      return s + " " + n(c.r) + "," + n(c.g) + "," + n(c.b) + "," + n(c.a);
    }
    case V::Edr_Style_PropertyValue_Kind_String:
      return s + " \"" + utf8(std::u16string(p->data.string.text, static_cast<size_t>(p->data.string.length)).c_str()) +
             "\"";
    case V::Edr_Style_PropertyValue_Kind_Transform: {
      const auto *m = static_cast<const Edr_Style_Matrix *>(p->data.pointer);
      return s + " " + n(m->a) + "," + n(m->b) + "," + n(m->c) + "," + n(m->d) + "," + n(m->x) + "," + n(m->y);
    }
    // Other kinds carry no data that is printed; the name of the value stands for them.
    default:
      return s + " " + Edr_Style_valueString(p->value);
  }
}

std::string dumpTree(Edr *doc, Edr_Object *group) {
  std::string out;
  // A null document or group gives an empty string.
  if (doc != nullptr && group != nullptr) walk(doc, group, 0, &out);
  return out;
}

std::string dumpStyleSheets(Edr *doc) {
  std::string out;
  // Each sheet handed out holds a reference, given back once the next is had.
  Edr_StyleSheet *sheet = nullptr;
  for (;;) {
    Edr_StyleSheet *next = nullptr;
    // A null sheet asks for the first one, and after that each sheet leads to the next. The
    // current sheet must therefore outlive this call and is destroyed only after it, but before
    // the loop can break, so the last one is given back too.
    long err = Edr_getStyleSheet(doc, sheet, &next);
    if (sheet != nullptr) Edr_StyleSheet_destroy(sheet);
    if (err != 0 || next == nullptr) break;
    sheet = next;
    out += "sheet " + n(Edr_StyleSheet_getOrigin(sheet)) + "\n";
    // No rule count is asked for: the first index that yields null ends the sheet.
    for (int32_t i = 0;; i++) {
      Edr_StyleRule *rule = Edr_StyleSheet_getRuleAt(sheet, i);
      if (rule == nullptr) break;
      out += "  " + n(Edr_StyleRule_getSimpleSelector(rule)) + " {" + describeRule(rule) + "}\n";
    }
  }
  return out;
}

}  // namespace qz_test
