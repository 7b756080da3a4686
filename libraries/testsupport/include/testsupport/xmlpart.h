// Reading the parts of a package apart from the engine, for tests that check a conversion against its
// source: a member's bytes and the names of members by libzip, and one XML part by libxml2 with XPath
// questions under the DrawingML chart ("c") and main ("a") prefixes. Header-only: a test that includes it
// links LibXml2 and libzip.
#pragma once

#include <libxml/parser.h>
#include <libxml/xpath.h>
#include <libxml/xpathInternals.h>
#include <zip.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

namespace qz_test {

class XmlPart {
 public:
  explicit XmlPart(const std::string &bytes)
      : doc_(xmlReadMemory(bytes.data(), static_cast<int>(bytes.size()), "part.xml", nullptr, XML_PARSE_NONET)) {
    if (doc_ == nullptr) return;
    xpath_ = xmlXPathNewContext(doc_);
    xmlXPathRegisterNs(xpath_, BAD_CAST "c", BAD_CAST "http://schemas.openxmlformats.org/drawingml/2006/chart");
    xmlXPathRegisterNs(xpath_, BAD_CAST "a", BAD_CAST "http://schemas.openxmlformats.org/drawingml/2006/main");
  }
  ~XmlPart() {
    if (xpath_ != nullptr) xmlXPathFreeContext(xpath_);
    if (doc_ != nullptr) xmlFreeDoc(doc_);
  }
  XmlPart(const XmlPart &) = delete;
  XmlPart &operator=(const XmlPart &) = delete;
  bool ok() const { return xpath_ != nullptr; }

  // The nodes the expression selects below node (the document element when null).
  std::vector<xmlNodePtr> select(const std::string &expression, xmlNodePtr node = nullptr) {
    std::vector<xmlNodePtr> out;
    xpath_->node = node != nullptr ? node : xmlDocGetRootElement(doc_);
    xmlXPathObjectPtr found = xmlXPathEvalExpression(BAD_CAST expression.c_str(), xpath_);
    if (found != nullptr && found->nodesetval != nullptr)
      for (int i = 0; i < found->nodesetval->nodeNr; i++) out.push_back(found->nodesetval->nodeTab[i]);
    xmlXPathFreeObject(found);
    return out;
  }
  // The text content of the first node selected, "" when none is.
  std::string text(const std::string &expression, xmlNodePtr node) {
    std::vector<xmlNodePtr> found = select(expression, node);
    return found.empty() ? "" : content(found[0]);
  }
  static std::string attribute(xmlNodePtr node, const char *name) {
    xmlChar *value = node != nullptr ? xmlGetProp(node, BAD_CAST name) : nullptr;
    std::string s = value != nullptr ? reinterpret_cast<const char *>(value) : "";
    xmlFree(value);
    return s;
  }
  static bool hasAttribute(xmlNodePtr node, const char *name) { return xmlHasProp(node, BAD_CAST name) != nullptr; }
  static std::string content(xmlNodePtr node) {
    xmlChar *value = xmlNodeGetContent(node);
    std::string s = value != nullptr ? reinterpret_cast<const char *>(value) : "";
    xmlFree(value);
    return s;
  }

 private:
  xmlDocPtr doc_ = nullptr;
  xmlXPathContextPtr xpath_ = nullptr;
};

// The bytes of the package's member, "" when it cannot be read.
inline std::string zipMember(const std::string &package, const std::string &name) {
  zip_t *zip = zip_open(package.c_str(), ZIP_RDONLY, nullptr);
  if (zip == nullptr) return "";
  std::string bytes;
  zip_stat_t stat;
  if (zip_stat(zip, name.c_str(), 0, &stat) == 0)
    if (zip_file_t *file = zip_fopen(zip, name.c_str(), 0); file != nullptr) {
      bytes.resize(stat.size);
      if (zip_fread(file, bytes.data(), stat.size) != static_cast<zip_int64_t>(stat.size)) bytes.clear();
      zip_fclose(file);
    }
  zip_close(zip);
  return bytes;
}

// The sorted names of the package's members that the predicate keeps; none when it cannot be opened.
inline std::vector<std::string> zipNames(const std::string &package,
                                         const std::function<bool(const std::string &)> &keep) {
  std::vector<std::string> names;
  zip_t *zip = zip_open(package.c_str(), ZIP_RDONLY, nullptr);
  if (zip == nullptr) return names;
  for (zip_int64_t i = 0; i < zip_get_num_entries(zip, 0); i++)
    if (const char *name = zip_get_name(zip, static_cast<zip_uint64_t>(i), 0); name != nullptr && keep(name))
      names.push_back(name);
  zip_close(zip);
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace qz_test
