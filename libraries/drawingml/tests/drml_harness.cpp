// The DrawingML tests' model dump and part fixture.
#include "drml_harness.h"

#include "drawing/drawinginfo.h"
#include "edr/cde.h"
#include "edr/docprops.h"
#include "edr/edr.h"
#include "edr/services.h"
#include "edr/groupdata.h"
#include "edr/groupstyle.h"
#include "edr/style.h"
#include "edr/stylerule.h"
#include "edr/stylesheet.h"
#include "edr/text.h"
#include "fs/file.h"
#include "fs/fss.h"
#include "image/decoder.h"
#include "image/subsystem.h"
#include "ooxml/ooxml_parser.h"
#include "package/packfss.h"
#include "package/opc.h"
#include "package/zip.h"
#include "pal/context.h"
#include "pal/mem.h"
#include "pal/shutdown.h"
#include "properties/properties.h"
#include "properties/property_callbacks.h"
#include "text/uconv.h"
#include "text/ustrdict.h"
#include "url/url.h"

#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/xpath.h>
#include <zip.h>

#include <algorithm>
#include <map>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

namespace drml_test {

namespace {

void appendUtf16(std::string *out, const char16_t *text) {
  for (const char16_t *c = text; c != nullptr && *c != 0; c++) {
    if (*c >= 0x20 && *c < 0x7F && *c != '"' && *c != '\\') {
      *out += static_cast<char>(*c);
    } else {
      char buffer[8];
      std::snprintf(buffer, sizeof buffer, "\\u%04X", static_cast<unsigned>(*c));
      *out += buffer;
    }
  }
}

// The value field serves both as a keyword and as the tag telling which member of data is valid,
// so each case reads just the member that belongs to its kind. A number 12 gives 12, a length 12
// gives 12L.
std::string propertyText(const Edr_Style_Property &p) {
  char buffer[64];
  uint16_t value = p.value;
  switch (value) {
    case Edr_Style_PropertyValue_Kind_Number:
      return std::to_string(p.data.number);
    case Edr_Style_PropertyValue_Kind_Length:
      return std::to_string(p.data.number) + "L";
    case Edr_Style_PropertyValue_Kind_LengthRelEm:
    case Edr_Style_PropertyValue_Kind_LengthRelEx:
    case Edr_Style_PropertyValue_Kind_LengthRelLength:
    case Edr_Style_PropertyValue_Kind_LengthRelPixels:
    case Edr_Style_PropertyValue_Kind_Percent:
    case Edr_Style_PropertyValue_Kind_LengthRelHeight:
      // The kind number follows the percent sign because these kinds share one format. Without it,
      // 150 of one relative kind would look the same as 150 of another.
      return std::to_string(p.data.number) + "%" + std::to_string(value);
    case Edr_Style_PropertyValue_Kind_Color:
      std::snprintf(buffer, sizeof buffer, "#%02X%02X%02X%02X", p.data.color.r, p.data.color.g, p.data.color.b,
                    p.data.color.a);
      return buffer;
    case Edr_Style_PropertyValue_Kind_ColorIndex: {
      std::string text =
          "scheme" + std::to_string(p.data.colorIndex.index) + "/" + std::to_string(p.data.colorIndex.alpha);
      // Transforms form a linked list, written in list order as kind:parameter inside brackets.
      // Index 4 with alpha 255 and one transform of kind 2 and parameter 50 gives
      // scheme4/255[2:50]; without transforms the brackets are left out.
      if (p.data.colorIndex.transforms != nullptr) {
        text += "[";
        for (const Edr_Style_ColorTransform *t = p.data.colorIndex.transforms; t != nullptr; t = t->next)
          text += std::to_string(t->kind) + ":" + std::to_string(t->parameter) + (t->next != nullptr ? " " : "");
        text += "]";
      }
      return text;
    }
    case Edr_Style_PropertyValue_Kind_String: {
      std::string text = "\"";
      // The string comes back as an allocation this function has to free once it has been escaped
      // into the text.
      char16_t *copy = Edr_Style_getPropertyString(&p);
      appendUtf16(&text, copy);
      Pal_Mem_free(copy);
      return text + "\"";
    }
    case Edr_Style_PropertyValue_Kind_Rule:
      // A property can hold a whole rule, so this recurses through dumpRule. The braces mark the
      // nesting that sortedRule later follows.
      return "{" + dumpRule(static_cast<const Edr_StyleRule *>(p.data.pointer)) + "}";
    case Edr_Style_PropertyValue_Kind_LineHeight: {
      const auto *h = static_cast<const Edr_Style_LineHeight *>(p.data.pointer);
      if (h == nullptr) return "lh()";
      return "lh(" + std::to_string(h->kind) + "," + std::to_string(h->value) + "," + std::to_string(h->leading) + ")";
    }
    case Edr_Style_PropertyValue_Kind_Tabstops: {
      const auto *tabs = static_cast<const Edr_Style_Tabstops *>(p.data.pointer);
      std::string text = "tabs(";
      // The null test sits in the loop condition, so a missing list prints as tabs(). Two stops
      // print as position/flags pairs, for example tabs(100/0,200/1).
      for (int32_t i = 0; tabs != nullptr && i < tabs->count; i++) {
        const Edr_Style_Tabstop &stop = Edr_Style_Tabstops_stops(tabs)[i];
        text += (i > 0 ? "," : "") + std::to_string(stop.position) + "/" + std::to_string(stop.flags);
      }
      return text + ")";
    }
    case Edr_Style_PropertyValue_Kind_PositionedOrigins:
      return "(" + std::to_string(p.data.position[0]) + "," + std::to_string(p.data.position[1]) + ")";
    // Values above Kind_Wap_Marquee are taken as keywords and print as @ with their number, as
    // does None. What is left is a payload kind without a case above.
    default:
      // Keywords, and the payload kinds that the tests compare by kind alone.
      if (value == Edr_Style_PropertyValue_None || value > Edr_Style_PropertyValue_Kind_Wap_Marquee)
        return "@" + std::to_string(value);
      return "<kind " + std::to_string(value) + ">";
  }
}

// Carries the growing text through the void pointer of the enumeration callback.
struct Strings {
  std::string text;
};

// Pairs are joined by one space, so two calls build a="x" b="y". The space depends on text already
// being there, which is why each enumeration starts with an empty Strings.
int appendNamedString(void *data, const char16_t *name, const void *value) {
  auto *out = static_cast<Strings *>(data);
  if (!out->text.empty()) out->text += ' ';
  appendUtf16(&out->text, name);
  out->text += "=\"";
  appendUtf16(&out->text, static_cast<const char16_t *>(value));
  out->text += '"';
  return 0;
}

// The parts come in a fixed order: type, styles, id, inline rule, attribute rule, property
// strings. One that is absent, or whose getter fails, is left out, so a bare group prints just the
// word group and a fuller one might print group Name .Style #id inline{3=5L}.
std::string groupLine(Edr *doc, Edr_Object *group) {
  std::string line = "group";
  uint32_t type = 0;
  if (Edr_Obj_getGroupType(doc, group, &type) == 0 && type != 0) {
    char *name = nullptr;
    line += ' ';
    // An atom that the document's dictionary cannot turn into text prints as a question mark, so
    // the dump still shows that a type was set.
    line += Edr_Dict_getCharString(doc, type, &name) == 0 && name != nullptr ? name : "?";
    Pal_Mem_free(name);
  }
  uint32_t *styles = nullptr;
  if (Edr_Obj_getGroupStyles(doc, group, &styles) == 0 && styles != nullptr) {
    // The style array ends with a zero atom; there is no separate count.
    for (const uint32_t *s = styles; *s != 0; s++) {
      char *name = nullptr;
      line += " .";
      line += Edr_Dict_getCharString(doc, *s, &name) == 0 && name != nullptr ? name : "?";
      Pal_Mem_free(name);
    }
  }
  Pal_Mem_free(styles);
  char16_t *id = nullptr;
  if (Edr_Obj_getGroupIdString(doc, group, &id) == 0 && id != nullptr) {
    line += " #";
    appendUtf16(&line, id);
  }
  Pal_Mem_free(id);
  // Both rule getters hand back a rule that this function must destroy after dumping it.
  Edr_StyleRule *rule = nullptr;
  if (Edr_Obj_getGroupInlineStyleRule(doc, group, &rule) == 0 && rule != nullptr)
    line += " inline{" + dumpRule(rule) + "}";
  Edr_StyleRule_destroy(rule);
  // Cleared so that, if the next getter fails without setting it, the second destroy does not get
  // the first rule again.
  rule = nullptr;
  if (Edr_Obj_getGroupAttrStyleRule(doc, group, &rule) == 0 && rule != nullptr) line += " attr{" + dumpRule(rule) + "}";
  Edr_StyleRule_destroy(rule);
  Strings strings;
  Edr_Obj_enumerateW3CPropertyStrings(doc, group, appendNamedString, &strings);
  if (!strings.text.empty()) line += " [" + strings.text + "]";
  return line;
}

// Writes one line for the object, indented two spaces per level, then recurses into the children
// of a group. Text and other objects are leaves. The caller keeps the handle of the object passed
// in; the handles of children are obtained and released here. linesOf relies on the two-space
// step.
void dumpInto(std::string *out, Edr *doc, Edr_Object *object, int depth) {
  out->append(static_cast<size_t>(depth) * 2, ' ');
  if (Edr_Obj_isText(doc, object)) {
    char16_t *text = nullptr;
    *out += "text \"";
    if (Edr_Obj_getText(doc, object, &text) == 0) appendUtf16(out, text);
    Pal_Mem_free(text);
    *out += "\"\n";
    return;
  }
  if (!Edr_Obj_isGroup(doc, object)) {
    *out += "object\n";
    return;
  }
  *out += groupLine(doc, object) + "\n";
  Edr_Object *child = nullptr;
  // The result is not checked because child starts as null: a failure then reads as a group
  // without children.
  Edr_Obj_getFirstChild(doc, object, &child);
  while (child != nullptr) {
    dumpInto(out, doc, child, depth + 1);
    Edr_Object *next = nullptr;
    // The sibling is fetched while the child's handle is still held, since the lookup starts from
    // that child. Releasing first would leave it nothing valid to start from.
    Edr_Obj_getNextSibling(doc, child, &next);
    Edr_Obj_releaseHandle(doc, child);
    child = next;
  }
}

}  // namespace

// Writes id=value pairs in the order of the rule's list, for example 12=100L 15=7. A null or empty
// rule gives an empty string. Where the order should not matter, a test can pass the dump through
// sortedRules.
std::string dumpRule(const Edr_StyleRule *rule) {
  std::string text;
  for (const Edr_StylePropertyNode *n = rule != nullptr ? rule->first : nullptr; n != nullptr; n = n->next) {
    if (!text.empty()) text += ' ';
    text += std::to_string(n->property.id) + "=" + propertyText(n->property);
  }
  return text;
}

// A null document or object gives an empty string, not a failure.
std::string dumpModel(Edr *document, Edr_Object *object) {
  std::string out;
  if (document != nullptr && object != nullptr) dumpInto(&out, document, object, 0);
  return out;
}

void DrmlPartTest::SetUp() {
  // The base set-up comes first, because the steps below work on doc_ and ctx_.
  ModelTest::SetUp();
  // The names an import interns, and the drawing registry with its picture store, as the importers give
  // their documents.
  ASSERT_EQ(Edr_setStringDictionary(doc_, Ustrdict_create(nullptr)), 0);
  ASSERT_EQ(Edr_DrawingInfo_create(doc_, nullptr, 0), 0);
  ASSERT_EQ(Ooxml_setTagNameDictionaries(ooxml_.dictionaries), 0);
  ooxml_.context = ctx_;
  ooxml_.document = doc_;
  // One set of parser tables serves all the parses of a test; it is destroyed in TearDown.
  tables_ = Drml_Parser_Tables_create();
  ASSERT_NE(tables_, nullptr);
}

void DrmlPartTest::TearDown() {
  Drml_Parser_Tables_destroy(tables_);
  // The package goes before the base class tears down, as it was opened with ctx_.
  closePackage();
  Url_destroy(sourceUrl_);
  sourceUrl_ = nullptr;
  Ooxml_freeTagNameDictionaries(ooxml_.dictionaries);
  ModelTest::TearDown();
}

// The document comes from the package file, whose parts it may read.
void DrmlPartTest::setSource(const std::string &packagePath) {
  Url_destroy(sourceUrl_);
  // The URL is kept in the fixture as well as set on the document, so newDocument can give it to
  // the next document.
  sourceUrl_ = urlOf(packagePath);
  if (sourceUrl_ != nullptr) {
    EXPECT_EQ(Edr_setSourceUrl(doc_, sourceUrl_), 0);
  }
}

// Destroys the package before closing the file it was created from, and clears the copy in ooxml_
// so that no later parse uses a dead package. The null tests allow repeated calls: both ways of
// opening a package start here, and TearDown ends here.
void DrmlPartTest::closePackage() {
  if (package_ != nullptr) Opc_destroy(package_);
  package_ = nullptr;
  ooxml_.package = nullptr;
  if (file_ != nullptr) File_close(file_);
  file_ = nullptr;
}

// Start handler of the host element. It plays the part of the surrounding parser by filling the
// record that the tables under test expect in their user data. The global user data must be the
// fixture, which run ensures for hosts other than AsRoot, and host_ tells which record to write.
void DrmlPartTest::hostStart(Drml_Parser *frame, const char **) {
  auto *self = static_cast<DrmlPartTest *>(Drml_Parser_globalUserData(frame));
  void *data = Drml_Parser_userData(frame);
  // The frame's table declares how much user data there is. A record is written only if it fits,
  // so a table with smaller data gets nothing and no memory past its end is touched.
  int64_t size = Drml_Parser_getTable(frame)->userDataSize;
  switch (self->host_) {
    // With AsRoot, run gives the node straight to the parser without the host rows, so there is no
    // record to fill.
    case Host::AsRoot:
      break;
    case Host::Group:
      if (size >= static_cast<int64_t>(sizeof(Drml_GroupRecord)))
        *static_cast<Drml_GroupRecord *>(data) = Drml_GroupRecord{self->doc_, self->ctx_, self->root_};
      break;
    case Host::Rule:
      if (size >= static_cast<int64_t>(sizeof(Drml_RuleTarget))) {
        auto *target = static_cast<Drml_RuleTarget *>(data);
        *target = Drml_RuleTarget{self->doc_, self->ctx_, nullptr};
        // A failed creation is reported to the frame, so it surfaces as an error of the parse.
        Drml_Parser_checkError(frame, Edr_StyleRule_create(&target->rule));
      }
      break;
    case Host::Shape:
      if (size >= static_cast<int64_t>(sizeof(Drml_ShapeRecord))) {
        auto *shape = static_cast<Drml_ShapeRecord *>(data);
        shape->document = self->doc_;
        shape->context = self->ctx_;
        shape->group = self->root_;
        shape->shapeId = -1;
        // Both rules start out empty for the handlers to fill. hostEnd then hands them to the root
        // group or destroys them.
        Drml_Parser_checkError(frame, Edr_StyleRule_create(&shape->attributeRule));
        Drml_Parser_checkError(frame, Edr_StyleRule_create(&shape->inlineRule));
      }
      break;
  }
  // The hook runs after the record is filled, so a test can inspect or change it before the
  // children are parsed.
  if (self->onRootStart) self->onRootStart(frame);
}

// End handler of the host element and counterpart of hostStart: it repeats the same host and size
// tests, so it reads a record only where one was written. What the parse gathered in the rules
// thereby reaches the root group and shows up in dump.
void DrmlPartTest::hostEnd(Drml_Parser *frame) {
  auto *self = static_cast<DrmlPartTest *>(Drml_Parser_globalUserData(frame));
  void *data = Drml_Parser_userData(frame);
  int64_t size = Drml_Parser_getTable(frame)->userDataSize;
  // The rules go to the root group when they hold anything, else they are dropped.
  auto hand = [self](Edr_StyleRule *rule, bool inlineRule) {
    if (rule == nullptr) return;
    // An empty rule is not set on the group, since groupLine would then print an empty inline{} or
    // attr{}.
    if (Edr_StyleRule_isEmpty(rule)) {
      Edr_StyleRule_destroy(rule);
      return;
    }
    if (inlineRule)
      EXPECT_EQ(Edr_Obj_setGroupInlineStyleRule(self->doc_, self->root_, rule), 0);
    else
      EXPECT_EQ(Edr_Obj_setGroupAttrStyleRule(self->doc_, self->root_, rule), 0);
  };
  if (self->host_ == Host::Rule && size >= static_cast<int64_t>(sizeof(Drml_RuleTarget))) {
    auto *target = static_cast<Drml_RuleTarget *>(data);
    hand(target->rule, true);
    // The rule now belongs to the group or is gone, so the record must not keep pointing at it.
    target->rule = nullptr;
  } else if (self->host_ == Host::Shape && size >= static_cast<int64_t>(sizeof(Drml_ShapeRecord))) {
    auto *shape = static_cast<Drml_ShapeRecord *>(data);
    hand(shape->inlineRule, true);
    hand(shape->attributeRule, false);
    shape->inlineRule = shape->attributeRule = nullptr;
    // A list style of the root's own text body has no shape end to take its levels.
    for (Edr_StyleRule *&level : shape->levelRules) {
      // The loop variable is a reference to the pointer, so clearing it changes the record itself
      // and not a copy.
      Edr_StyleRule_destroy(level);
      level = nullptr;
    }
  }
}

long DrmlPartTest::run(const char16_t *partName, Drml_Parser_TableNode *node, Host host,
                       const std::vector<Ooxml_TagId> &hostPath, Opc_Rels *rels, Drml_Parser *callerFrame,
                       const char *choice) {
  // Set before the parse because hostStart and hostEnd read it while the parse runs.
  host_ = host;
  // One node per element of the path, the last one's row being the host; without a path the host takes
  // whatever the root element is.
  size_t levels = hostPath.empty() ? 1 : hostPath.size();
  // Both vectors get their full size here and must not grow later: rows point into nodes and nodes
  // into rows, and the parser follows those pointers until it returns.
  std::vector<Drml_Parser_TableRow> rows(levels);
  std::vector<Drml_Parser_TableNode> nodes(levels);
  for (size_t i = 0; i < levels; i++) {
    bool last = i + 1 == levels;
    Ooxml_TagId tag = hostPath.empty() ? Ooxml_TagId_None : hostPath[i];
    // For a path of two tags, row 0 matches the first tag and leads to node 1, whose row matches
    // the second tag, calls the host handlers and leads to the node under test. The outer elements
    // have no handlers.
    rows[i] = last ? Drml_Parser_TableRow{tag, hostStart, hostEnd, node}
                   : Drml_Parser_TableRow{tag, nullptr, nullptr, &nodes[i + 1]};
    nodes[i] = Drml_Parser_TableNode{0, nullptr, 1, &rows[i]};
  }
  // The prefix table starts empty for each parse, so namespace prefixes of one part do not carry
  // over to the next. It is cleared again once the parse is done.
  char *prefixes[Ooxml_NamespaceCount] = {};
  // A test's own global data is used only with AsRoot. The host handlers cast this pointer to the
  // fixture, so the other hosts must get this.
  void *global = host == Host::AsRoot && globalUserData != nullptr ? globalUserData : this;
  long err = Drml_Parser_parse(global, partName, prefixes, &ooxml_, package_, rels, nullptr,
                               host == Host::AsRoot ? node : &nodes[0], tables_, callerFrame, choice);
  Ooxml_clearPrefixTable(prefixes);
  return err;
}

// Replaces whatever package was open. A file that cannot be opened is reported as
// Opc_Err_NoSuchPart; otherwise the result is that of opening the package.
long DrmlPartTest::openPackage(const std::string &packagePath) {
  closePackage();
  file_ = openFile(packagePath, File_Flag_Read);
  if (file_ == nullptr) return Opc_Err_NoSuchPart;
  setSource(packagePath);
  long err = Opc_createFromFile(ctx_, file_, Opc_Flag_Read, &package_);
  ooxml_.package = package_;
  return err;
}

// Needs a package opened beforehand by openPackage or makePackage, and returns Opc_Err_NoSuchPart
// without one.
long DrmlPartTest::parseOpenPart(const char16_t *partName, Drml_Parser_TableNode *node, Host host,
                                 std::vector<Ooxml_TagId> hostPath) {
  if (package_ == nullptr) return Opc_Err_NoSuchPart;
  Opc_Rels *rels = nullptr;
  // Relationships that cannot be opened do not stop the parse; it runs with null instead.
  if (Opc_Rels_open(package_, partName, &rels) != 0) rels = nullptr;
  long err = run(partName, node, host, hostPath, rels, nullptr, nullptr);
  Opc_Rels_close(rels);
  return err;
}

std::vector<std::u16string> DrmlPartTest::partNames() {
  std::vector<std::u16string> names;
  char16_t *block = nullptr;
  if (package_ == nullptr || Opc_getAllPartNames(package_, &block) != 0 || block == nullptr) return names;
  // The names lie one after another, each ended by a zero, and an empty name ends the block.
  // Stepping by length plus one lands on the next name: from /a at offset 0 to offset 3.
  for (const char16_t *name = block; *name != 0; name += std::char_traits<char16_t>::length(name) + 1)
    names.emplace_back(name);
  Pal_Mem_free(block);
  return names;
}

void DrmlPartTest::newDocument() {
  // A fatal assertion in a called function returns only from that function, so the wrapper is
  // needed to stop here as well.
  ASSERT_NO_FATAL_FAILURE(ModelTest::newDocument());
  ASSERT_EQ(Edr_setStringDictionary(doc_, Ustrdict_create(nullptr)), 0);
  ASSERT_EQ(Edr_DrawingInfo_create(doc_, nullptr, 0), 0);
  if (sourceUrl_ != nullptr) {
    ASSERT_EQ(Edr_setSourceUrl(doc_, sourceUrl_), 0);
  }
  // The parse context must follow the new document, or later parses would still be given the old
  // one. The tag dictionaries and parser tables do not depend on the document and stay.
  ooxml_.document = doc_;
}

// Builds a stored zip from a content types member plus the given members and leaves it open as the
// current package. Returns -1 if the file cannot be made, otherwise the result of opening the
// package.
long DrmlPartTest::makePackage(std::vector<std::pair<std::string, std::string>> more) {
  closePackage();
  std::vector<std::pair<std::string, std::string>> members = {
      {"[Content_Types].xml",
       "<Types xmlns='http://schemas.openxmlformats.org/package/2006/content-types'><Default Extension='xml' "
       "ContentType='application/xml'/></Types>"}};
  for (auto &m : more) members.push_back(std::move(m));
  // The counter gives each package of a test its own file name, part0.zip, then part1.zip, so a
  // later one does not overwrite an earlier one.
  std::string name = "part" + std::to_string(parts_++) + ".zip";
  file_ = fileWith(qz_test::storedZip(members), name);
  if (file_ == nullptr) return -1;
  setSource(path(name));
  long err = Opc_createFromFile(ctx_, file_, Opc_Flag_Read, &package_);
  ooxml_.package = package_;
  return err;
}

// Wraps the XML as part.xml in a new package and parses it. The host path is empty, so the host is
// the root element, whatever its tag.
long DrmlPartTest::parsePart(Drml_Parser_TableNode *node, const std::string &xml, Host host,
                             std::vector<std::pair<std::string, std::string>> more, Drml_Parser *callerFrame,
                             const char *choice) {
  std::vector<std::pair<std::string, std::string>> members = {{"part.xml", xml}};
  for (auto &m : more) members.push_back(m);
  long err = makePackage(members);
  if (err != 0) return err;
  Opc_Rels *rels = nullptr;
  // Relationships are opened only when the test supplied the matching _rels member; otherwise the
  // parse gets null.
  for (const auto &m : members)
    if (m.first == "_rels/part.xml.rels" && Opc_Rels_open(package_, u"/part.xml", &rels) != 0) rels = nullptr;
  err = run(u"/part.xml", node, host, {}, rels, callerFrame, choice);
  Opc_Rels_close(rels);
  return err;
}

// Parses a part of the package already open, with the given table at the root and no
// relationships. Unlike run it leaves host_ alone, so a handler can call it in the middle of a
// hosted parse without changing what hostEnd will do. The global user data is the fixture here,
// even when globalUserData is set.
long DrmlPartTest::parseMember(const char16_t *partName, Drml_Parser_TableNode *root, Drml_Parser *callerFrame) {
  char *prefixes[Ooxml_NamespaceCount] = {};
  long err = Drml_Parser_parse(this, partName, prefixes, &ooxml_, package_, nullptr, nullptr, root, tables_,
                               callerFrame, nullptr);
  Ooxml_clearPrefixTable(prefixes);
  return err;
}

std::string DrmlPartTest::dump() { return dumpModel(doc_, root_); }

namespace {

// The document travels with the lines because ruleLine needs its dictionary to turn selector atoms
// into names.
struct SheetLines {
  Edr *document;
  std::vector<std::string> lines;
};

// Traversal callback that adds one line per rule: each selector name followed by a space, then a
// slash, the specificity and the rule, as in Title /10 {12=5L}. The rule is only read here.
long ruleLine(Edr_StyleRule *rule, int *, void *data) {
  auto *out = static_cast<SheetLines *>(data);
  std::string line;
  for (const Edr_StyleSelector *s = rule->selectors; s != nullptr; s = s->next) {
    char *name = nullptr;
    line += Edr_Dict_getCharString(out->document, s->atom, &name) == 0 && name != nullptr ? name : "?";
    line += ' ';
    Pal_Mem_free(name);
  }
  out->lines.push_back(line + "/" + std::to_string(rule->specificity) + " {" + dumpRule(rule) + "}");
  return 0;
}

// Lets the part parser see an error that the element handlers recorded in the parser data.
long treeError(void *data) { return static_cast<XMLParserData *>(data)->error; }

}  // namespace

// Undoes the indentation of dumpInto: four leading spaces give depth 2. Line breaks inside strings
// were escaped, so one line is one object. Blank lines are dropped.
std::vector<Line> linesOf(const std::string &dump) {
  std::vector<Line> lines;
  std::istringstream in(dump);
  for (std::string line; std::getline(in, line);) {
    size_t depth = line.find_first_not_of(' ');
    if (depth != std::string::npos) lines.push_back({depth / 2, line.substr(depth)});
  }
  return lines;
}

std::vector<std::string> sheetRules(Edr *document) {
  SheetLines out{document, {}};
  Edr_StyleSheet *sheet = nullptr;
  // A document whose sheet cannot be had yields an empty list, the same as a sheet without rules.
  if (Edr_getStyleSheet(document, nullptr, &sheet) != 0 || sheet == nullptr) return out.lines;
  EXPECT_EQ(Edr_StyleSheet_traverse(document, ruleLine, &out, sheet), 0);
  Edr_StyleSheet_destroy(sheet);
  return out.lines;
}

NodeTree::NodeTree(const Ooxml_TagNameList *dictionaries) : dictionaries_(dictionaries) { reset(); }

NodeTree::~NodeTree() { XmlParser_destroyXMLParserData(&data_); }

// Destroys the old parser data and creates it afresh, so nodes handed out by parse or collected
// must not be used after this. Creation signals success with 1, not 0.
void NodeTree::reset() {
  XmlParser_destroyXMLParserData(&data_);
  EXPECT_EQ(XmlParser_createParserData(&data_, dictionaries_), 1);
}

// The returned node belongs to the tree and lasts until the next reset or the destructor.
// Malformed XML also fails the test; an error recorded by the handlers only gives null.
const NodeMngr_Node *NodeTree::parse(const std::string &xml) {
  reset();
  XML_Parser parser = nullptr;
  if (Ooxml_Parser_create(&data_, nullptr, &parser) != 0) return nullptr;
  XML_SetElementHandler(parser, XmlParser_parserElementStart, XmlParser_parserElementEnd);
  XML_SetCharacterDataHandler(parser, XmlParser_parserCharacterDataHandler);
  bool parsed = XML_Parse(parser, xml.data(), static_cast<int>(xml.size()), 1) == XML_STATUS_OK;
  Ooxml_Parser_destroy(parser);
  EXPECT_TRUE(parsed) << xml;
  return parsed && data_.error == 0 ? data_.nodeManager.first : nullptr;
}

long NodeTree::parsePart(Opc *package, const char16_t *partName, const std::vector<Ooxml_TagId> &watched) {
  reset();
  // The watched tags live in the parser data, so they have to be added after the reset, which
  // would discard them.
  for (Ooxml_TagId tag : watched)
    if (!AutoArray_add(&data_.watchedTagIds, tag)) return 1;
  XML_Parser parser = nullptr;
  long err = Ooxml_Parser_create(&data_, nullptr, &parser);
  if (err != 0) return err;
  XML_SetElementHandler(parser, XmlParser_parserElementStart, XmlParser_parserElementEnd);
  XML_SetCharacterDataHandler(parser, XmlParser_parserCharacterDataHandler);
  err = Ooxml_Parser_parse(package, parser, partName, treeError);
  Ooxml_Parser_destroy(parser);
  // An error from reading the part takes precedence over one recorded by the handlers.
  return err != 0 ? err : data_.error;
}

std::vector<const NodeMngr_Node *> NodeTree::collected() const {
  std::vector<const NodeMngr_Node *> nodes;
  // The collected entries hold node addresses as integers, so each is cast back to a pointer.
  for (uint32_t i = 0; i < data_.collectedNodes.count; i++)
    nodes.push_back(reinterpret_cast<const NodeMngr_Node *>(static_cast<uintptr_t>(data_.collectedNodes.storage[i])));
  return nodes;
}

namespace {

// Expects at just past an opening brace and reads up to and including the matching closing one.
// Returns the items in between ordered by property number, without braces; the caller puts those
// back. From 12=5 3={9=1 4=2}} it makes 3={4=2 9=1} 12=5.
std::string sortedRule(const std::string &text, size_t *at) {
  std::vector<std::string> items;
  std::string item;
  bool quoted = false;
  while (*at < text.size()) {
    char c = text[(*at)++];
    // Inside quotes, spaces and braces are plain text. A backslash takes the next character along,
    // so an escaped quote does not end the string.
    if (quoted) {
      item += c;
      if (c == '\\' && *at < text.size()) item += text[(*at)++];
      else if (c == '"') quoted = false;
    } else if (c == '"') {
      quoted = true;
      item += c;
    } else if (c == '{') {
      item += "{" + sortedRule(text, at) + "}";
    } else if (c == '}') {
      break;
    } else if (c == ' ') {
      if (!item.empty()) items.push_back(item);
      item.clear();
    } else {
      item += c;
    }
  }
  if (!item.empty()) items.push_back(item);
  std::sort(items.begin(), items.end(), [](const std::string &a, const std::string &b) {
    // atoi stops at the equals sign, so 12=5 counts as 12 and sorts after 3=7, where comparing
    // text would put it first.
    return std::atoi(a.c_str()) < std::atoi(b.c_str());
  });
  std::string out;
  for (const std::string &i : items) out += (out.empty() ? "" : " ") + i;
  return out;
}

}  // namespace

// Copies text outside braces as it is and has sortedRule reorder each braced rule, so inline{12=1
// 3=2} becomes inline{3=2 12=1}. Two dumps can then be compared whatever order their properties
// were set in.
std::string sortedRules(const std::string &text) {
  std::string out;
  size_t at = 0;
  while (at < text.size()) {
    char c = text[at++];
    out += c;
    if (c == '{') out += sortedRule(text, &at) + "}";
  }
  return out;
}


}  // namespace drml_test

namespace drml_test {

// Keeps one zip open and a few parsed parts, so that several questions about the same part read it
// once. A package must not change on disk between questions, because neither is read again.
struct XpathReader::State {
  std::map<std::string, xmlDoc *> parts;
  zip_t *zip = nullptr;
  std::string zipName;

  ~State() {
    forget();
    if (zip != nullptr) zip_discard(zip);
  }
  // Frees the cached documents, so pointers that document returned earlier are dead afterwards.
  void forget() {
    for (auto &[name, doc] : parts) xmlFreeDoc(doc);
    parts.clear();
  }
  // The member's bytes as libzip inflates them, "" when the package or the member cannot be read.
  std::string bytes(const std::string &package, const std::string &member) {
    if (package != zipName) {
      if (zip != nullptr) zip_discard(zip);
      int error = 0;
      zip = zip_open(package.c_str(), ZIP_RDONLY, &error);
      // The name is stored even when opening failed, so further questions about the same package
      // do not try again.
      zipName = package;
    }
    std::string out;
    zip_file_t *file = zip != nullptr ? zip_fopen(zip, member.c_str(), 0) : nullptr;
    if (file == nullptr) return out;
    char buffer[65536];
    zip_int64_t n;
    while ((n = zip_fread(file, buffer, sizeof buffer)) > 0) out.append(buffer, static_cast<size_t>(n));
    zip_fclose(file);
    // After the loop n is 0 at the end of the member and negative on a read error. In that case
    // the bytes read so far are dropped, so a truncated part is not parsed.
    return n < 0 ? std::string() : out;
  }
  xmlDoc *document(const std::string &package, const std::string &part) {
    // The line break keeps package and part apart in the key. Failures are stored too, as null
    // documents, so an unreadable part is tried once while it stays in the cache.
    std::string key = package + '\n' + part;
    auto found = parts.find(key);
    if (found != parts.end()) return found->second;
    if (parts.size() >= 4) forget();  // the questions of one check come together: keep only the latest parts
    std::string data = bytes(package, part);
    xmlDoc *doc = data.empty() ? nullptr
                               : xmlReadMemory(data.data(), static_cast<int>(data.size()), nullptr, nullptr,
                                               XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING | XML_PARSE_HUGE);
    parts[key] = doc;
    return doc;
  }
};

XpathReader::XpathReader() : state_(std::make_unique<State>()) {}
// Defined here and not in the header because the unique_ptr needs the complete State to delete it.
XpathReader::~XpathReader() = default;

// Evaluates an XPath expression on one part and returns the answer as text, each result ending in
// a line break. An unreadable part, an invalid expression and an empty node set all give an empty
// string. No namespace prefixes are registered in the context, so expressions should match by
// local-name().
std::string XpathReader::ask(const std::string &package, const std::string &part, const std::string &expression) {
  // Part names start with a slash but zip members do not, so /a/b.xml is looked up as a/b.xml.
  xmlDoc *doc = state_->document(package, !part.empty() && part[0] == '/' ? part.substr(1) : part);
  if (doc == nullptr) return "";
  xmlXPathContext *context = xmlXPathNewContext(doc);
  if (context == nullptr) return "";
  xmlXPathObject *result = xmlXPathEvalExpression(reinterpret_cast<const xmlChar *>(expression.c_str()), context);
  std::string out;
  if (result != nullptr) {
    switch (result->type) {
      case XPATH_NODESET:
        if (result->nodesetval != nullptr) {
          xmlBuffer *buffer = xmlBufferCreate();
          for (int i = 0; i < result->nodesetval->nodeNr; i++) {
            // xmlNodeDump appends to the buffer, so without this each node would repeat the ones
            // before it.
            xmlBufferEmpty(buffer);
            xmlNodeDump(buffer, doc, result->nodesetval->nodeTab[i], 0, 0);
            out.append(reinterpret_cast<const char *>(xmlBufferContent(buffer)), xmlBufferLength(buffer));
            out += '\n';
          }
          xmlBufferFree(buffer);
        }
        break;
      case XPATH_BOOLEAN:
        out = result->boolval ? "true\n" : "false\n";
        break;
      case XPATH_NUMBER:
        if (std::isnan(result->floatval)) {
          out = "NaN\n";
        } else if (std::isinf(result->floatval)) {
          out = result->floatval > 0 ? "Infinity\n" : "-Infinity\n";
        } else if (result->floatval == 0) {
          // Negative zero also compares equal to zero and lands here, where the format below would
          // print it as -0.
          out = "0\n";
        } else {
          char text[64];
          // The g format keeps six significant digits: 0.5 stays 0.5, but 1234567 becomes
          // 1.23457e+06.
          std::snprintf(text, sizeof text, "%0g\n", result->floatval);
          out = text;
        }
        break;
      case XPATH_STRING:
        out = std::string(reinterpret_cast<const char *>(result->stringval)) + "\n";
        break;
      default:
        break;
    }
  }
  xmlXPathFreeObject(result);
  xmlXPathFreeContext(context);
  return out;
}

}  // namespace drml_test
