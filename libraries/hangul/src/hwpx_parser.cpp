// The HWPX part reader: expat without namespace processing, elements dispatched through the element tables
// with one zeroed frame per accepted element, skipped subtrees counted, and the sticky error of a parse.
#include <expat.h>

#include <cstddef>
#include <cstring>

#include "hangul/hwpx.h"
#include "hangul/hwpx_parser.h"
#include "package/ole.h"
#include "package/opc.h"
#include "pal/mem.h"
#include "text/utf8.h"

// State of one HwpML_Parser_parse call: it lives on that call's stack and is expat's user data.
// Frames point back to it, so neither a frame nor this state may be kept after the call returns.
// While head is null, rows are looked up in root.
struct HwpML_ParseState {
  void *global;
  // Points to slot while chunks are parsed and to the call's result while open frames are unwound,
  // so handlers report and poll the same way in both phases.
  long *errorSlot;
  // Open elements of the refused subtree. While it is above zero, head stays at the last accepted
  // ancestor and no row or text handler runs.
  uint32_t skipDepth;
  HwpML_Parser_TableNode *root;
  HwpML_ParserFrame *head;
  void *callerParser;
  char **prefixes;
  Owpml_Context *package;
  const Owpml_NameTable *names;
  Opc *opc;
  uint32_t layoutIdCounter;
  // Counts accepted and refused elements alike; zero at a start tag marks the root element of the
  // part.
  uint32_t depth;
  HwpML_Parser_Tables *tables;
  long slot;  // the error of the chunk being parsed
};

// One open, accepted element. rowIndex counts in the rows of the node that accepted the element
// (see holderOf), while node is the table in which its children are looked up; the two often
// differ.
struct HwpML_ParserFrame {
  HwpML_ParserFrame *parent;
  HwpML_ParseState *state;
  HwpML_Parser_TableNode *node;
  int64_t rowIndex;
  uint32_t tagId;
  // Borrowed from expat for the duration of the start handler and null at other times.
  const char *tagName;
  int32_t fallback;
  uint32_t saveTagId;
};

namespace {

// The handler's record follows the frame in the same block.
static_assert(sizeof(HwpML_ParserFrame) % 8 == 0);
// The record begins right after the frame; a frame size that is a multiple of 8 keeps 8-byte
// members of the record aligned.
unsigned char *userDataOf(HwpML_ParserFrame *frame) { return reinterpret_cast<unsigned char *>(frame + 1); }

}  // namespace

namespace {

// A read that yields fewer bytes than this marks the end of the input in both part readers.
constexpr size_t kChunk = 1024;
constexpr uint32_t kFirstLayoutId = 0x7FFFFFFFu;

// The name lists when the parse has no package context (the agent's pre-passes build their own).
const Owpml_NameTable *defaultNames() {
  static const Owpml_NameTable names[Owpml_SlotCount] = {
      Owpml_nameList(0),  Owpml_nameList(1),  Owpml_nameList(2),  Owpml_nameList(3),
      Owpml_nameList(4),  Owpml_nameList(5),  Owpml_nameList(6),  Owpml_nameList(7),
      Owpml_nameList(8),  Owpml_nameList(9),  Owpml_nameList(10), Owpml_nameList(11),
      Owpml_nameList(12), Owpml_nameList(13), Owpml_nameList(14), Owpml_nameList(15)};
  return names;
}

// The node whose rows accepted the frame's element.
HwpML_Parser_TableNode *holderOf(const HwpML_ParserFrame *frame) {
  // The frame of the root element has no parent; its row came from the root node.
  return frame->parent != nullptr ? frame->parent->node : frame->state->root;
}

// The first exact match wins. A HwpML_TagId_Any row is a catch-all in last place alone, so rows
// placed after it would disable it. *index is written just when a row is found.
const HwpML_Parser_TableRow *findRow(const HwpML_Parser_TableNode *node, uint32_t tagId, int64_t *index) {
  if (node == nullptr || node->rows == nullptr || node->rowCount <= 0) return nullptr;
  for (int64_t i = 0; i < node->rowCount; ++i) {
    if (node->rows[i].tagId == tagId) {
      *index = i;
      return &node->rows[i];
    }
  }
  int64_t last = node->rowCount - 1;
  if (node->rows[last].tagId == HwpML_TagId_Any) {
    *index = last;
    return &node->rows[last];
  }
  return nullptr;
}

// An element is accepted when its tag has a row in the current node and no error stands; it then
// gets a frame and becomes head. Anything else opens or deepens a skipped subtree.
void XMLCALL onStart(void *userData, const XML_Char *name, const XML_Char **attributes) {
  auto *s = static_cast<HwpML_ParseState *>(userData);
  HwpML_Parser_TableNode *current = s->head != nullptr ? s->head->node : s->root;
  bool skipped = true;
  if (s->skipDepth == 0 && current != nullptr && *s->errorSlot == 0) {
    // Declarations are taken in before the name is resolved, because an element may declare the
    // very prefix it uses.
    if (!Owpml_processXmlns(nullptr, s->prefixes, attributes, 0)) {
      *s->errorSlot = Hwpx_Err_Structure;
    } else {
      uint32_t tagId = Owpml_getTagId(name, s->prefixes, s->names);
      int64_t index = 0;
      const HwpML_Parser_TableRow *row = findRow(current, tagId, &index);
      if (row != nullptr) {
        // A row without a child node keeps the current one, so descendants at several levels can
        // share one flat table.
        HwpML_Parser_TableNode *node = row->child != nullptr ? row->child : current;
        // The record has the size the chosen node asks for. An element that stays in its parent's
        // node thus gets its own blank record, not the parent's.
        size_t size = node->userDataSize > 0 ? static_cast<size_t>(node->userDataSize) : 0;
        auto *frame = static_cast<HwpML_ParserFrame *>(Pal_Mem_calloc(1, sizeof(HwpML_ParserFrame) + size));
        if (frame == nullptr) {
          *s->errorSlot = Hwpx_Err_NoMemory;
        } else {
          frame->parent = s->head;
          frame->state = s;
          frame->node = node;
          frame->rowIndex = index;
          frame->tagId = tagId;
          frame->saveTagId = HwpML_TagId_Any;
          // The frame is linked before the start handler runs, so its end handler is called even
          // if the start fails. End handlers must therefore cope with a record that is still zero
          // or half filled.
          s->head = frame;
          skipped = false;
          if (row->start != nullptr) {
            frame->tagName = name;
            row->start(frame, attributes);
            // The fallback takes effect after the start handler: children are then looked up
            // beside this element's row instead of in the row's child node. The record keeps its
            // size.
            if (frame->fallback) {
              frame->node = current;
              frame->fallback = 0;
            }
            frame->tagName = nullptr;
          }
        }
      }
    }
  }
  if (skipped) {
    // For a refused a in <a><b/></a> the count goes 1, 2, then 1 and 0 at the end tags, after
    // which siblings of a are looked up again.
    ++s->skipDepth;
    // An unknown element further down is ignored, but an unknown root means the part is of the
    // wrong kind. An error already set is kept.
    if (s->depth == 0 && *s->errorSlot == 0) *s->errorSlot = Hwpx_Err_Structure;
  }
  ++s->depth;
}

// The end handler runs while the frame is still linked, so it can reach its record and its
// ancestors. Freeing the frame releases the record but nothing the record points to; that is the
// end handler's task.
void closeFrame(HwpML_ParseState *s) {
  HwpML_ParserFrame *frame = s->head;
  HwpML_Parser_TableNode *holder = holderOf(frame);
  // The row is found again by index, so the rows of a node must not change while a parse is
  // running.
  const HwpML_Parser_TableRow &row = holder->rows[frame->rowIndex];
  if (row.end != nullptr) row.end(frame);
  s->head = frame->parent;
  Pal_Mem_free(frame);
}

void XMLCALL onEnd(void *userData, const XML_Char *) {
  auto *s = static_cast<HwpML_ParseState *>(userData);
  if (s->depth > 0) --s->depth;
  if (s->skipDepth > 0) {
    --s->skipDepth;
    return;
  }
  if (s->head != nullptr) closeFrame(s);
}

// Expat may deliver one run of text in several calls, and the text has no terminating null. The
// error slot is not tested here, so charData can still be called in the rest of a chunk after an
// error.
void XMLCALL onText(void *userData, const XML_Char *text, int length) {
  auto *s = static_cast<HwpML_ParseState *>(userData);
  if (s->skipDepth > 0 || s->head == nullptr) return;
  HwpML_Parser_TableNode *node = s->head->node;
  if (node != nullptr && node->charData != nullptr) node->charData(s->head, text, length);
}

// Hands the error of the chunk just parsed to the part reader, which then stops.
long takeError(void *userData) {
  auto *s = static_cast<HwpML_ParseState *>(userData);
  // Reading empties the slot; from here the error lives on as the return value that ends the read
  // loop.
  long err = *s->errorSlot;
  *s->errorSlot = 0;
  return err;
}

void *XMLCALL heapMalloc(size_t size) { return Pal_Mem_malloc(size); }
void *XMLCALL heapRealloc(void *p, size_t size) { return Pal_Mem_realloc(p, size); }
void XMLCALL heapFree(void *p) { Pal_Mem_free(p); }

long feedChunk(XML_Parser parser, const char *data, size_t length, bool final) {
  if (XML_Parse(parser, data, static_cast<int>(length), final ? 1 : 0) != XML_STATUS_ERROR) return 0;
  // Running out of memory is kept apart; other expat errors count as malformed input.
  return XML_GetErrorCode(parser) == XML_ERROR_NO_MEMORY ? Hwpx_Err_NoMemory : Hwpx_Err_Malformed;
}

}  // namespace

long Owpml_Parser_create(void *userData, const char *separator, void **parser) {
  if (parser == nullptr) return Hwpx_Err_BadArgument;
  *parser = nullptr;
  static const XML_Memory_Handling_Suite heap = {heapMalloc, heapRealloc, heapFree};
  // With a null separator expat does no namespace processing and passes names as written, prefix
  // included, which Owpml_getTagId then resolves.
  XML_Parser p = XML_ParserCreate_MM(nullptr, &heap, separator);
  if (p == nullptr) return Hwpx_Err_NoMemory;
  XML_SetUserData(p, userData);
  *parser = p;
  return 0;
}

void Owpml_Parser_destroy(void *parser) {
  if (parser != nullptr) XML_ParserFree(static_cast<XML_Parser>(parser));
}

// Feeds the part chunk by chunk and calls the monitor after each chunk that parsed; a nonzero
// monitor result stops the reading. The part is closed on every path once it is open, but the
// parser stays with the caller.
long Owpml_Parser_parse(Opc *opc, void *parser, const char16_t *partName, Owpml_Parser_MonitorFn monitor) {
  if (opc == nullptr || parser == nullptr || partName == nullptr) return Hwpx_Err_BadArgument;
  Opc_Part *part = nullptr;
  long err = Opc_Part_open(opc, partName, &part);
  if (err != 0) return err;
  auto *p = static_cast<XML_Parser>(parser);
  char chunk[kChunk];
  for (;;) {
    size_t got = 0;
    err = Opc_Part_read(part, chunk, sizeof chunk, &got);
    if (err != 0) break;
    // A part of 2048 bytes takes three reads of 1024, 1024 and 0 bytes; the empty one is still
    // fed, to tell expat that the document is complete.
    bool final = got < sizeof chunk;
    err = feedChunk(p, chunk, got, final);
    if (err == 0 && monitor != nullptr) err = monitor(XML_GetUserData(p));
    if (err != 0 || final) break;
  }
  long closeErr = Opc_Part_close(part);
  // An error from reading or parsing takes precedence over one from closing.
  return err != 0 ? err : closeErr;
}

// Reads at most length bytes and leaves the stream open. A length of 2500 gives chunks of 1024,
// 1024 and 452; a length of 2048 ends with an empty final chunk, for which the stream is not read.
long Owpml_Parser_parseFromOle(Ole_stream *stream, uint32_t length, void *parser, Owpml_Parser_MonitorFn monitor) {
  if (stream == nullptr || length == 0 || parser == nullptr) return Hwpx_Err_BadArgument;
  auto *p = static_cast<XML_Parser>(parser);
  char chunk[kChunk];
  uint32_t left = length;
  for (;;) {
    uint32_t want = left < kChunk ? left : static_cast<uint32_t>(kChunk);
    uint32_t got = 0;
    long err = want == 0 ? 0 : Ole_stream_readBlock(stream, want, &got, chunk);
    if (err != 0) return err;
    // Keeps left from wrapping below zero should the stream report more than was asked for.
    if (got > want) got = want;
    left -= got;
    bool final = got < kChunk;
    err = feedChunk(p, chunk, got, final);
    if (err == 0 && monitor != nullptr) err = monitor(XML_GetUserData(p));
    if (err != 0 || final) return err;
  }
}

long HwpML_Parser_parse(void *global, const char16_t *partName, char **prefixes, Owpml_Context *package, Opc *opc,
                        HwpML_Parser_TableNode *root, HwpML_Parser_Tables *tables, HwpML_ParserFrame *caller) {
  if (partName == nullptr || prefixes == nullptr || opc == nullptr) return Hwpx_Err_BadArgument;
  HwpML_ParseState s{};
  s.global = global;
  s.errorSlot = &s.slot;
  s.root = root;
  // A nested parse takes over the caller's value, so handlers of both parses see the same one.
  if (caller != nullptr && caller->state->callerParser != nullptr) s.callerParser = caller->state->callerParser;
  s.prefixes = prefixes;
  s.package = package;
  s.names = package != nullptr ? package->names : defaultNames();
  s.opc = opc;
  s.layoutIdCounter = kFirstLayoutId;
  s.tables = tables;
  void *parser = nullptr;
  long result = Owpml_Parser_create(&s, nullptr, &parser);
  if (result != 0) return result;
  auto *p = static_cast<XML_Parser>(parser);
  XML_SetElementHandler(p, onStart, onEnd);
  XML_SetCharacterDataHandler(p, onText);
  // takeError as the monitor stops the parse after the chunk in which a handler reported an error.
  result = Owpml_Parser_parse(opc, parser, partName, takeError);
  if (result == 0) result = s.slot;
  if (result != 0) {
    // Every open element's end handler sees the error once, innermost first.
    s.skipDepth = 0;
    // The slot now holds the final error, so HwpML_Parser_checkError returns 1 in the end handlers
    // and nothing they report can replace it. They are called all the same, to free what their
    // records own.
    s.errorSlot = &result;
    while (s.head != nullptr) closeFrame(&s);
  }
  Owpml_Parser_destroy(parser);
  return result;
}

void *HwpML_Parser_userData(HwpML_ParserFrame *frame) { return frame != nullptr ? userDataOf(frame) : nullptr; }
void *HwpML_Parser_globalUserData(HwpML_ParserFrame *frame) {
  return frame != nullptr ? frame->state->global : nullptr;
}
HwpML_ParserFrame *HwpML_Parser_parent(HwpML_ParserFrame *frame) {
  return frame != nullptr ? frame->parent : nullptr;
}
Owpml_Context *HwpML_Parser_owpmlContext(HwpML_ParserFrame *frame) {
  return frame != nullptr ? frame->state->package : nullptr;
}
uint32_t HwpML_Parser_tagId(HwpML_ParserFrame *frame) { return frame != nullptr ? frame->tagId : HwpML_TagId_Any; }
const char *HwpML_Parser_tagName(HwpML_ParserFrame *frame) { return frame != nullptr ? frame->tagName : nullptr; }
HwpML_Parser_TableNode *HwpML_Parser_getTable(HwpML_ParserFrame *frame) {
  return frame != nullptr ? frame->node : nullptr;
}
// True when the element entered the child node of its row. It is false for an element that stayed
// in its parent's node, whose record is just a blank of the same size.
bool HwpML_Parser_ownsTable(HwpML_ParserFrame *frame) {
  if (frame == nullptr || frame->node == nullptr) return false;
  const HwpML_Parser_TableNode *holder = holderOf(frame);
  if (holder == nullptr || holder->rows == nullptr || frame->rowIndex < 0 || frame->rowIndex >= holder->rowCount)
    return false;
  return holder->rows[frame->rowIndex].child == frame->node;
}
HwpML_Parser_Tables *HwpML_Parser_getHwpMLTables(HwpML_ParserFrame *frame) {
  return frame != nullptr ? frame->state->tables : nullptr;
}

// The first error stands and later ones are dropped. An error of 0 makes the call a plain query,
// and a nonzero return tells the handler to stop.
int HwpML_Parser_checkError(HwpML_ParserFrame *frame, long error) {
  if (frame == nullptr) return error != 0;
  long *slot = frame->state->errorSlot;
  if (*slot != 0) return 1;
  *slot = error;
  return error != 0;
}

// Has an effect from the element's own start handler alone, since onStart reads the flag right
// after that handler returns.
void HwpML_Parser_setFallback(HwpML_ParserFrame *frame) {
  if (frame != nullptr) frame->fallback = 1;
}

void HwpML_Parser_setSaveTag(HwpML_ParserFrame *frame, const char *qualifiedName) {
  if (frame == nullptr) return;
  frame->saveTagId = Owpml_getTagId(qualifiedName, frame->state->prefixes, frame->state->names);
}

// Without a tag set by HwpML_Parser_setSaveTag the element's own tag is returned.
uint32_t HwpML_Parser_getSaveTagId(HwpML_ParserFrame *frame) {
  if (frame == nullptr) return HwpML_TagId_Any;
  return frame->saveTagId != HwpML_TagId_Any ? frame->saveTagId : frame->tagId;
}

void HwpML_Parser_setCallerParser(HwpML_ParserFrame *frame, void *value) {
  if (frame != nullptr) frame->state->callerParser = value;
}
void *HwpML_Parser_getCallerParser(HwpML_ParserFrame *frame) {
  return frame != nullptr ? frame->state->callerParser : nullptr;
}

// The counter is raised before it is returned, so the first id of a parse is 0x80000000. Each
// parse counts for itself.
uint32_t HwpML_Parser_getNextMasterLayoutId(HwpML_ParserFrame *frame) {
  if (frame == nullptr) return 0;
  uint32_t &counter = frame->state->layoutIdCounter;
  if (counter == 0) counter = kFirstLayoutId;
  return ++counter;
}

long HwpML_Parser_resolveRel(Opc_Rels *rels, const char *id, Url **url) {
  if (url != nullptr) *url = nullptr;
  if (rels == nullptr || id == nullptr || url == nullptr) return Hwpx_Err_BadArgument;
  char16_t *wide = Ustring_utf8ToUnicode(id);
  if (wide == nullptr) return Hwpx_Err_NoMemory;
  Opc_Rel *rel = nullptr;
  long err = Opc_Rels_getRelById(rels, wide, &rel);
  Pal_Mem_free(wide);
  // A relation that is not found without an error returns 0 and leaves *url null, so callers have
  // to test both.
  if (err != 0 || rel == nullptr) return err;
  return Opc_Rel_getTargetUri(rel, url);
}

// Attributes are name and value pairs closed by a null name. Names must match exactly, prefix
// included, and the result points into expat's memory, valid during the start handler.
const char *HwpML_getAttribute(const char **attributes, const char *name) {
  if (attributes == nullptr || name == nullptr) return nullptr;
  for (const char **a = attributes; a[0] != nullptr; a += 2) {
    if (std::strcmp(a[0], name) == 0) return a[1];
  }
  return nullptr;
}
