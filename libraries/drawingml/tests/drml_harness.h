// Test support of the DrawingML tests: the model below a group as text (types, style names, ids, both style
// rules and the named strings of every group), and a fixture that parses one package part through a chosen
// node of a fresh block into a fresh document.
#pragma once

#include "drawingml/drml_records.h"
#include "drawingml/drml_tables.h"

#include "ooxml/ooxml_context.h"
#include "xml/nodemngr.h"
#include "modeltest/modeltest.h"
#include "testsupport/testsupport.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

struct Cde_State;
struct Edr;
struct Edr_Object;
struct Edr_StyleDefaults;
struct Edr_StyleRule;
struct File;
struct Opc;
struct Opc_Rels;
struct Url;

namespace drml_test {

// What xmllint --xpath prints for XPath questions over the parts of packages: each node of a node set
// serialised and ended by a line break, a number as "%g", a string or boolean on its line. Parts are read
// out of their package by libzip once and asked of libxml2 in process, which keeps corpus-wide checks cheap;
// a part that cannot be read or parsed answers "".
class XpathReader {
 public:
  XpathReader();
  ~XpathReader();
  XpathReader(const XpathReader &) = delete;
  XpathReader &operator=(const XpathReader &) = delete;
  // The part's name may start with its slash.
  std::string ask(const std::string &package, const std::string &part, const std::string &expression);

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// One line per object, indented by two spaces per level: a group is
//   group <type> .<style> #<id> inline{<properties>} attr{<properties>} [<name>="<value>" ...]
// with the parts it does not have left out, a text is  text "<characters>"  with control and non-ASCII
// characters as \uXXXX. A property is <id>=<value>: a keyword or bare value word as @<word>, a number as
// it is, a length as <n>L, other relative values as <n>%<kind>, a colour as #RRGGBBAA, a scheme colour as
// scheme<index>/<alpha> with its transforms in brackets, a string in quotes, a nested rule in braces, a line
// height as lh(<kind>,<value>,<leading>), tab stops as tabs(<position>/<flags>,...).
std::string dumpModel(Edr *document, Edr_Object *object);
std::string dumpRule(const Edr_StyleRule *rule);
// A dump with the properties of every rule (nested ones too) in id order, as rules keep no order that
// matters.
std::string sortedRules(const std::string &text);

// The rules of the document's first style sheet, one line each in sheet order:
//   <selector> <selector> ... /<specificity> {<properties>}
// each selector the text of its atom ("?" for one the dictionary lacks), the properties as dumpRule shows them.
std::vector<std::string> sheetRules(Edr *document);

// The non-blank lines of a dump with their depth (two spaces a level) and their text after the indent.
struct Line {
  size_t depth;
  std::string text;
};
std::vector<Line> linesOf(const std::string &dump);
inline bool startsWith(const std::string &text, const std::string &head) { return text.rfind(head, 0) == 0; }

// Node trees parsed with a set of tag-name dictionaries, as the tree readers receive them.
class NodeTree {
 public:
  explicit NodeTree(const Ooxml_TagNameList *dictionaries);
  ~NodeTree();
  NodeTree(const NodeTree &) = delete;
  NodeTree &operator=(const NodeTree &) = delete;
  // The root element's node of the text (the trees before it are dropped), NULL when it does not parse.
  const NodeMngr_Node *parse(const std::string &xml);
  // Parses a part of the package, collecting the nodes of the watched tags; the parse's result.
  long parsePart(Opc *package, const char16_t *partName, const std::vector<Ooxml_TagId> &watched);
  // The collected nodes of the last parse, in document order.
  std::vector<const NodeMngr_Node *> collected() const;

 private:
  void reset();
  const Ooxml_TagNameList *dictionaries_;
  XMLParserData data_{};
};

// Where the node goes: it is the root of the parse (AsRoot), or it dispatches the children of the part's
// root element, which a root row of the harness takes; that element's frame then carries a kept-element
// record over the document's root group, a rule target with a fresh rule, or a shape context over the root
// group with fresh attribute and inline rules. The fresh rules become the root group's rules
// at the root element's end (when they hold anything), for the dump to show.
enum class Host { AsRoot, Group, Rule, Shape };

class DrmlPartTest : public qz_test::ModelTest {
 protected:
  // Pictures are read from the package's parts and decoded as the engine does, and the documents destroy
  // their drawing registries through the visual services.
  DrmlPartTest()
      : ModelTest("qzdrml",
                  {.propertiesName = u"QZDrmlTest", .zip = true, .visual = true, .pictures = true, .document = true}) {}
  void SetUp() override;
  void TearDown() override;

  // Parses xml as the part "/part.xml" of a package that also holds the members given (its relationships
  // too, when "_rels/part.xml.rels" is one of them). With a host, the part's root element (whatever it is) is
  // taken by a root row of the harness whose children the node dispatches; without one, the node is the
  // parse's root. callerFrame and choice go to the parse.
  long parsePart(Drml_Parser_TableNode *node, const std::string &xml, Host host,
                 std::vector<std::pair<std::string, std::string>> more = {}, Drml_Parser *callerFrame = nullptr,
                 const char *choice = nullptr);
  // Opens a package of the members (with a content-types part that names XML) as the fixture's package.
  long makePackage(std::vector<std::pair<std::string, std::string>> members);
  // Parses another part of the package that parsePart opened, as a nested parse does.
  long parseMember(const char16_t *partName, Drml_Parser_TableNode *root, Drml_Parser *callerFrame);
  // Opens a package file for parseOpenPart and partNames; 0x7A01 when it cannot be read.
  long openPackage(const std::string &packagePath);
  // Parses a part of the open package with the part's relationships. hostPath names the elements from the
  // part's root down to the one the host takes, whose children the node dispatches ({p:sld, p:cSld} for a
  // slide's shapes); elements off that path are skipped.
  long parseOpenPart(const char16_t *partName, Drml_Parser_TableNode *node, Host host,
                     std::vector<Ooxml_TagId> hostPath);
  // The names of the open package's parts, each beginning with '/'.
  std::vector<std::u16string> partNames();

  // Drops the document and starts a fresh one with an empty string dictionary.
  void newDocument();

  // The document below its root group.
  std::string dump();

  // Called at the start of the harness's root element after the host record is filled, when set.
  std::function<void(Drml_Parser *frame)> onRootStart;
  // The global user data of a parse without a host (AsRoot), in place of the fixture.
  void *globalUserData = nullptr;

  Ooxml_Context ooxml_{};
  Drml_Parser_Tables *tables_ = nullptr;

 private:
  static void hostStart(Drml_Parser *frame, const char **attributes);
  static void hostEnd(Drml_Parser *frame);
  void closePackage();
  void setSource(const std::string &packagePath);
  long run(const char16_t *partName, Drml_Parser_TableNode *node, Host host, const std::vector<Ooxml_TagId> &hostPath,
           Opc_Rels *rels, Drml_Parser *callerFrame, const char *choice);

  File *file_ = nullptr;
  Opc *package_ = nullptr;
  Url *sourceUrl_ = nullptr;
  Host host_ = Host::AsRoot;
  int parts_ = 0;
};

}  // namespace drml_test
