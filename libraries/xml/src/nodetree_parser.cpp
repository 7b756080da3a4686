// The node-tree parser: expat handlers that build a node manager's tree of known elements, with scoped
// namespace prefixes, watched tag ids and the source range of every large element.
#include "xml/nodemngr.h"

#include "xml/limits.h"

#include "pal/mem.h"
#include "pal/veneers.h"

#include <cstring>

// One entry per open element, innermost first, with what pop needs when the element ends.
struct XmlParser_OpenNode {
  NodeMngr_Node *node;
  char **savedPrefixes;  // the bindings the element displaced, or NULL when it displaced none
  uint32_t startOffset;
  XmlParser_OpenNode *next;
};

namespace {

// Elements shorter than this are cheap to print again; a range is only worth keeping for larger ones.
constexpr uint32_t kMinSourceRange = 128;

void setError(XMLParserData *data, long err) {
  // Keeps the first error. The handlers return early once it is set, so nothing is added to the
  // tree after a failure.
  if (data->error == 0) data->error = err;
}

bool isWatched(const XMLParserData *data, uint32_t tagId) {
  for (uint32_t i = 0; i < data->watchedTagIds.count; i++)
    if (data->watchedTagIds.storage[i] == tagId) return true;
  return false;
}

// Clamps instead of truncating, so an offset past 32 bits does not wrap to a small one. Expat
// reports -1 when it has no position, which becomes 0.
uint32_t offsetOf(int64_t index) {
  return index < 0 ? 0 : index > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(index);
}

void pop(XMLParserData *data, bool recordRange) {
  XmlParser_OpenNode *entry = data->openNodes;
  data->openNodes = entry->next;
  data->depth--;
  // The end handler has already moved byteOffset past the end tag, so this spans the whole
  // element. Start 100 and end 356 give a length of 256, stored in hexadecimal as "64-100".
  uint32_t length = data->byteOffset - entry->startOffset;
  if (recordRange && data->offsetParser != nullptr && length >= kMinSourceRange) {
    // Two numbers of at most eight hex digits, the dash and the terminator take 18 bytes.
    char value[20];
    Pal_sprintf(value, "%x-%x", entry->startOffset, length);
    if (!NodeMngr_nodeAddAttribute(entry->node, NodeMngr_srcRefName, value)) setError(data, Ooxml_Err_NoMemory);
  }
  if (entry->savedPrefixes != nullptr) {
    Ooxml_restoreXmlns(entry->savedPrefixes, data->prefixTable);
    Pal_Mem_free(entry->savedPrefixes);
  }
  Pal_Mem_free(entry);
}

// Spares elements that displaced no binding the allocation of a saved table.
bool holdsAny(char *const *table) {
  for (uint32_t i = 0; i < Ooxml_NamespaceCount; i++)
    if (table[i] != nullptr) return true;
  return false;
}

}  // namespace

// The dictionaries are kept by pointer, so they must outlive the parser data.
int XmlParser_createParserData(XMLParserData *data, const Ooxml_TagNameList *dictionaries) {
  if (data == nullptr) return 0;
  std::memset(data, 0, sizeof *data);
  if (!AutoArray_initialise(&data->collectedNodes) || !AutoArray_initialise(&data->watchedTagIds) ||
      !NodeMngr_initialise(&data->nodeManager))
    return 0;
  data->dictionaries = dictionaries;
  return 1;
}

// Without a parser stored here the offsets do not advance and pop records no ranges.
void XmlParser_storeOffsets(XMLParserData *data, XML_Parser parser) {
  if (data != nullptr) data->offsetParser = parser;
}

void XmlParser_parserElementStart(void *userData, const char *name, const char **attributes) {
  auto *data = static_cast<XMLParserData *>(userData);
  if (data == nullptr || data->error != 0 || name == nullptr) return;
  static const char *const kNone[] = {nullptr};
  if (attributes == nullptr) attributes = const_cast<const char **>(kNone);

  char *save[Ooxml_NamespaceCount] = {};
  // Runs before the tag lookup, because an element may use a prefix that it declares itself.
  if (!Ooxml_processXmlns(save, data->prefixTable, attributes, 0)) {
    setError(data, Ooxml_Err_NoMemory);
    return;
  }
  uint32_t start = data->byteOffset;
  if (data->offsetParser != nullptr) start = data->byteOffset = offsetOf(XML_GetCurrentByteIndex(data->offsetParser));

  if (data->skipDepth > 0) {
    // Inside a skipped element only the nesting is counted. An unknown x holding y takes skipDepth
    // to 1 and 2, and their ends bring it back to 0.
    data->skipDepth++;
  } else {
    Ooxml_TagId tagId = Ooxml_getTagId(name, data->prefixTable, data->dictionaries);
    if (tagId == Ooxml_TagId_None) {
      // Everything below an unknown element is skipped with it, even tags the dictionaries know.
      data->skipDepth = 1;
    } else if (data->depth >= xml_limits::kMaxDepth) {
      setError(data, Ooxml_Err_Malformed);
    } else {
      NodeMngr_Node *parent = data->openNodes != nullptr ? data->openNodes->node : nullptr;
      // Creation already puts the node in the manager's chain, so if a later step fails it is
      // still freed by NodeMngr_destroyAllNodes.
      NodeMngr_Node *node = NodeMngr_createNode(&data->nodeManager, tagId, attributes);
      if (node == nullptr || (parent != nullptr && !NodeMngr_addChildNode(parent, node))) {
        // Past the tree's limit the parse fails as when memory runs out.
        setError(data, NodeMngr_isAtLimit(&data->nodeManager) ? Ooxml_Err_NoMemory : Ooxml_Err_Malformed);
      } else {
        auto *entry = static_cast<XmlParser_OpenNode *>(Pal_Mem_calloc(1, sizeof(XmlParser_OpenNode)));
        char **saved = nullptr;
        if (entry != nullptr && holdsAny(save)) {
          saved = static_cast<char **>(Pal_Mem_calloc(Ooxml_NamespaceCount, sizeof(char *)));
          if (saved != nullptr) {
            // The bindings pass to the entry, and clearing save keeps the restore at the end from
            // undoing them while the element is open. If the allocation fails, save is still full
            // and that restore puts them back.
            std::memcpy(saved, save, sizeof save);
            std::memset(save, 0, sizeof save);
          } else {
            Pal_Mem_free(entry);
            entry = nullptr;
          }
        }
        if (entry == nullptr) {
          setError(data, Ooxml_Err_NoMemory);
        } else {
          entry->node = node;
          entry->savedPrefixes = saved;
          entry->startOffset = start;
          entry->next = data->openNodes;
          data->openNodes = entry;
          data->depth++;
          // The collected array holds node addresses without owning them; they are valid only as
          // long as the nodes.
          if (data->watchedTagIds.count != 0 && isWatched(data, tagId) &&
              !AutoArray_add(&data->collectedNodes, reinterpret_cast<uintptr_t>(node)))
            setError(data, Ooxml_Err_NoMemory);
        }
      }
    }
  }
  // Declarations of an element that opened no node end with its start tag.
  Ooxml_restoreXmlns(save, data->prefixTable);
}

void XmlParser_parserElementEnd(void *userData, const char *) {
  auto *data = static_cast<XMLParserData *>(userData);
  // After an error open entries stay on the list and XmlParser_destroyXMLParserData releases them.
  if (data == nullptr || data->error != 0) return;
  // Start of the end tag plus its length gives the offset just past the element, which pop uses.
  if (data->offsetParser != nullptr)
    data->byteOffset =
        offsetOf(XML_GetCurrentByteIndex(data->offsetParser) + XML_GetCurrentByteCount(data->offsetParser));
  if (data->skipDepth > 0) {
    data->skipDepth--;
    return;
  }
  if (data->openNodes == nullptr) {
    setError(data, Ooxml_Err_Malformed);
    return;
  }
  pop(data, true);
}

// Expat may deliver one run of text in several unterminated pieces, so they are appended. Text
// inside skipped elements is dropped.
void XmlParser_parserCharacterDataHandler(void *userData, const char *text, int length) {
  auto *data = static_cast<XMLParserData *>(userData);
  if (data == nullptr || text == nullptr || length <= 0 || data->error != 0 || data->skipDepth > 0) return;
  if (!NodeMngr_setCurrentNodeCharData(&data->nodeManager, text, static_cast<uint32_t>(length)))
    setError(data, NodeMngr_isAtLimit(&data->nodeManager) ? Ooxml_Err_NoMemory : Ooxml_Err_Malformed);
}

void XmlParser_destroyXMLParserData(XMLParserData *data) {
  if (data == nullptr) return;
  while (data->openNodes != nullptr) pop(data, false);
  // Popping the open entries puts displaced bindings back into the table, so it can be cleared
  // only afterwards.
  Ooxml_clearPrefixTable(data->prefixTable);
  // Frees the nodes that collectedNodes points to, so a caller must be done with them before this
  // call.
  NodeMngr_destroyAllNodes(&data->nodeManager);
  AutoArray_finalise(&data->collectedNodes);
  AutoArray_finalise(&data->watchedTagIds);
  std::memset(data, 0, sizeof *data);
}
