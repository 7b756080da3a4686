// The streaming XML walker over expat: one node per open element, a list of the open ancestors, the skip
// mechanism and the chunked feed.
#include "xml_walk_internal.h"

#include "pal/mem.h"

#include <algorithm>

#include "pal/growth.h"

using namespace xml_walk_internal;

namespace {

// Expat's own allocations go through the same Pal_Mem allocator as the walker's nodes and arrays.
const XML_Memory_Handling_Suite kEngineMemory = {Pal_Mem_malloc, Pal_Mem_realloc, Pal_Mem_free};

// Only the first error is kept, so the abort that expat reports after a callback's failure cannot
// hide the callback's own code.
void storeError(Xml_Walk *walk, long err) {
  if (walk->error == 0) walk->error = err;
}

// Ends the parse from inside a handler. A parser already finished is left alone, so the abort it
// reports is not replaced by a complaint about the second stop.
void stopParser(Xml_Walk *walk) {
  XML_ParsingStatus status;
  XML_GetParsingStatus(walk->parser, &status);
  if (status.parsing != XML_FINISHED) XML_StopParser(walk->parser, XML_FALSE);
}

// Expat may still make a few callbacks after being stopped, such as the end of an empty element.
// That is why each handler tests walk->error on entry.
void fail(Xml_Walk *walk, long err) {
  storeError(walk, err);
  stopParser(walk);
}

// The attributes are not freed here because the array belongs to the parser. The node must already
// be out of the ancestors list, or the list must be about to go too.
void freeNode(Xml_Walk_Node *node) {
  if (node == nullptr) return;
  Utf8buffer_finalise(&node->name);
  Pal_Mem_free(node);
}

// The comparison is strict: with skipDepth 3, content at depth 4 is passed over, while text
// directly inside the element at depth 3 and that element's own end are still reported.
bool skipping(const Xml_Walk *walk) { return walk->skipDepth != 0 && walk->depth > walk->skipDepth; }

void XMLCALL onStart(void *userData, const XML_Char *name, const XML_Char **attributes) {
  auto *walk = static_cast<Xml_Walk *>(userData);
  if (walk->error != 0) return;
  // Skipped elements are counted as well, since onEnd lowers the depth for them too and the two
  // must stay matched.
  int32_t before = walk->depth++;
  if (walk->depth > kMaxDepth) {
    fail(walk, Xml_Walk_Err_Malformed);
    return;
  }
  // A skipped element gets no node, so the element that asked for the skip stays current. With
  // skipDepth 3, a child arrives with before == 3 and is dropped here.
  if (walk->skipDepth != 0 && before >= walk->skipDepth) return;

  // The element open until now becomes the parent of the new one and moves to the head of the
  // list; the root finds no current node and adds nothing.
  if (walk->current != nullptr) {
    List_Item *item = List_add(walk->ancestors, walk->current, nullptr, kListAddAtHead);
    if (item == nullptr) {
      fail(walk, Xml_Walk_Err_NoMemory);
      return;
    }
    walk->current->ancestorItem = item;
    walk->top = item;
    // The list owns it now; a failure below must not leave it in two places.
    walk->current = nullptr;
  }

  auto *node = static_cast<Xml_Walk_Node *>(Pal_Mem_calloc(1, sizeof(Xml_Walk_Node)));
  if (node == nullptr) {
    fail(walk, Xml_Walk_Err_NoMemory);
    return;
  }
  node->walker = walk;
  Utf8buffer_initialise(&node->name);
  node->level = walk->depth;
  long err = Utf8buffer_append(&node->name, name, -1);
  if (err != 0) {
    // The node is not yet current, so Xml_Walk_destroy would not find it and it has to be freed
    // here.
    freeNode(node);
    fail(walk, err);
    return;
  }
  node->attributes = const_cast<const char **>(attributes);
  walk->current = node;

  // Callbacks run in the order they were registered, and an error or a stop keeps the later ones
  // from running.
  for (int32_t i = 0; i < walk->startCount; ++i) {
    int32_t skipChildren = 0;
    err = walk->startFns[i](walk, node, &walk->stop, &skipChildren);
    if (err != 0) {
      fail(walk, err);
      break;
    }
    // One request is enough: a later callback that leaves its flag at 0 does not cancel the skip,
    // and the remaining callbacks still see this element.
    if (skipChildren != 0) walk->skipDepth = walk->depth;
    if (walk->stop != 0) {
      stopParser(walk);
      break;
    }
  }
  // The array belongs to the parser and is gone once this handler returns.
  node->attributes = nullptr;
}

void XMLCALL onEnd(void *userData, const XML_Char *) {
  auto *walk = static_cast<Xml_Walk *>(userData);
  if (walk->error != 0) return;
  // Descendants of a skipped element have no node, so running this block for them would report and
  // free the wrong element.
  if (walk->stop == 0 && !skipping(walk) && walk->current != nullptr) {
    Xml_Walk_Node *node = walk->current;
    node->attributes = nullptr;
    for (int32_t i = 0; i < walk->endCount; ++i) {
      long err = walk->endFns[i](walk, node, &walk->stop);
      if (err != 0) {
        // The node stays current and is freed with the walker.
        fail(walk, err);
        return;
      }
      if (walk->stop != 0) {
        stopParser(walk);
        break;
      }
    }
    // The node dies here, even when a callback has just stopped the walk, so callbacks must not
    // keep the pointer after the end event.
    freeNode(node);
    walk->current = nullptr;
    if (walk->top != nullptr) {
      List_Item *item = walk->top;
      auto *parent = static_cast<Xml_Walk_Node *>(List_getData(item));
      List_remove(walk->ancestors, &item);
      // A null ancestorItem marks the current node, which Xml_Walk_Node_getParent relies on; the
      // old item has just been removed.
      parent->ancestorItem = nullptr;
      walk->current = parent;
      walk->top = walk->ancestors->head;
    }
  }
  // This must come before the depth is lowered. With skipDepth 3, the end of a child at depth 4
  // changes nothing, and the end at depth 3 clears the skip.
  if (walk->skipDepth == walk->depth) walk->skipDepth = 0;
  --walk->depth;
}

// Expat may deliver one run of text in several pieces, and the text is not NUL-terminated, so
// callbacks must go by length.
void XMLCALL onCharData(void *userData, const XML_Char *text, int length) {
  auto *walk = static_cast<Xml_Walk *>(userData);
  if (walk->error != 0 || walk->stop != 0 || skipping(walk)) return;
  for (int32_t i = 0; i < walk->charDataCount; ++i) {
    long err = walk->charDataFns[i](walk, walk->current, text, length);
    if (err != 0) {
      fail(walk, err);
      return;
    }
  }
}

long makeWalker(Xml_Walk **out, const char *separator) {
  *out = nullptr;
  auto *walk = static_cast<Xml_Walk *>(Pal_Mem_calloc(1, sizeof(Xml_Walk)));
  if (walk == nullptr) return Xml_Walk_Err_NoMemory;
  if (List_create(&walk->ancestors, nullptr, kAncestorPool, kAncestorPool) != 0) {
    Pal_Mem_free(walk);
    return Xml_Walk_Err_NoMemory;
  }
  // With a separator, expat reports a namespaced name as URI, separator and local name: "x:a" with
  // x bound to "urn:t" arrives as "urn:t:a" for ":". A null separator turns namespace processing
  // off, and the name stays "x:a".
  walk->parser = XML_ParserCreate_MM(nullptr, &kEngineMemory, separator);
  if (walk->parser == nullptr) {
    // The record was zeroed, so destroy can take a walker that has no parser, callbacks or nodes
    // yet.
    Xml_Walk_destroy(walk);
    return Xml_Walk_Err_ParserCreate;
  }
  XML_SetUserData(walk->parser, walk);
  XML_SetStartElementHandler(walk->parser, onStart);
  XML_SetEndElementHandler(walk->parser, onEnd);
  XML_SetCharacterDataHandler(walk->parser, onCharData);
  *out = walk;
  return 0;
}

template <class Fn>
long appendCallback(Xml_Walk *walk, Fn fn, int32_t &count, Fn *&array) {
  if (walk == nullptr || fn == nullptr) return Xml_Walk_Err_BadArgument;
  if (count >= INT32_MAX / 2) return Xml_Walk_Err_NoMemory;
  // No capacity is stored; whether the array is full, and its next size, are both worked out from
  // the count.
  if (Pal_isRoomFull(static_cast<uint64_t>(count))) {
    size_t room = static_cast<size_t>(Pal_grownRoom(static_cast<uint64_t>(count)));
    // The result goes into a temporary so that a failed growth leaves the registered callbacks in
    // place, still owned by the walker.
    auto *grown = static_cast<Fn *>(Pal_Mem_realloc(array, room * sizeof(Fn)));
    if (grown == nullptr) return Xml_Walk_Err_NoMemory;
    array = grown;
  }
  array[count++] = fn;
  return 0;
}

}  // namespace

long Xml_Walk_create(Xml_Walk **out) {
  if (out == nullptr) return Xml_Walk_Err_BadArgument;
  return Xml_Walk_createWithNSSep(out, ":");
}

long Xml_Walk_createWithNSSep(Xml_Walk **out, const char *separator) {
  if (out == nullptr || separator == nullptr) return Xml_Walk_Err_BadArgument;
  return makeWalker(out, separator);
}

long Xml_Walk_createWithCustomNS(Xml_Walk **out) {
  if (out == nullptr) return Xml_Walk_Err_BadArgument;
  return makeWalker(out, nullptr);
}

// The current node is never in the ancestors list, so each open node is freed once. Callbacks must
// not call this, because the handlers go on using the walker after they return. The user data is
// left to the caller.
void Xml_Walk_destroy(Xml_Walk *walk) {
  if (walk == nullptr) return;
  if (walk->parser != nullptr) XML_ParserFree(walk->parser);
  Pal_Mem_free(walk->startFns);
  Pal_Mem_free(walk->endFns);
  Pal_Mem_free(walk->charDataFns);
  freeNode(walk->current);
  if (walk->ancestors != nullptr) {
    for (List_Item *item = walk->ancestors->head; item != nullptr; item = item->next)
      freeNode(static_cast<Xml_Walk_Node *>(List_getData(item)));
    List_destroy(&walk->ancestors);
  }
  Pal_Mem_free(walk);
}

long Xml_Walk_registerStartElementEvent(Xml_Walk *walk, Xml_Walk_StartElementFn fn) {
  if (walk == nullptr) return Xml_Walk_Err_BadArgument;
  return appendCallback(walk, fn, walk->startCount, walk->startFns);
}

long Xml_Walk_registerEndElementEvent(Xml_Walk *walk, Xml_Walk_EndElementFn fn) {
  if (walk == nullptr) return Xml_Walk_Err_BadArgument;
  return appendCallback(walk, fn, walk->endCount, walk->endFns);
}

long Xml_Walk_registerCharDataEvent(Xml_Walk *walk, Xml_Walk_CharDataFn fn) {
  if (walk == nullptr) return Xml_Walk_Err_BadArgument;
  return appendCallback(walk, fn, walk->charDataCount, walk->charDataFns);
}

// A null pointer is ignored, so user data once set can be replaced but not cleared.
void Xml_Walk_setUserData(Xml_Walk *walk, void *userData) {
  if (walk != nullptr && userData != nullptr) walk->userData = userData;
}

void *Xml_Walk_getUserData(const Xml_Walk *walk) { return walk != nullptr ? walk->userData : nullptr; }

// Feeds one chunk of the document; after a failure, every later call returns the stored error
// without parsing.
long Xml_Walk_parse(Xml_Walk *walk, const char *data, size_t length, int final) {
  if (walk == nullptr || data == nullptr) return Xml_Walk_Err_BadArgument;
  if (walk->error != 0) return walk->error;
  if (length == 0) {
    // An empty final chunk still tells the parser the document is over, so a document cut off at a chunk
    // boundary is caught; a walk already ended, by a stop or by an earlier final chunk, is left as it is.
    if (final == 0 || walk->stop != 0) return 0;
    XML_ParsingStatus status;
    XML_GetParsingStatus(walk->parser, &status);
    if (status.parsing == XML_FINISHED) return 0;
  }
  size_t offset = 0;
  // The body runs at least once, so an empty final chunk still reaches the parser. A length of 2.5
  // GiB is fed as 1, 1 and 0.5 GiB, and only the last piece can carry the final flag.
  do {
    size_t piece = std::min(length - offset, kMaxParseChunk);
    bool last = offset + piece == length;
    XML_Status status = XML_Parse(walk->parser, data + offset, static_cast<int>(piece), last && final != 0);
    offset += piece;
    // The walker's own error is tested first, since expat would report it merely as an abort.
    if (walk->error != 0) return walk->error;
    if (status == XML_STATUS_ERROR) {
      XML_Error code = XML_GetErrorCode(walk->parser);
      // A stop asked for by a callback counts as success, and the rest of the data is not fed.
      if (code == XML_ERROR_ABORTED && walk->stop != 0) return 0;
      long err = code == XML_ERROR_NO_MEMORY ? Xml_Walk_Err_NoMemory : Xml_Walk_Err_Malformed;
      storeError(walk, err);
      return err;
    }
  } while (offset < length);
  return 0;
}

// With a, b and c open, the list holds b, then a. The current node c has no item, so its parent is
// the head, b; b's item leads on to a, and a has no parent.
Xml_Walk_Node *Xml_Walk_Node_getParent(const Xml_Walk_Node *node) {
  if (node == nullptr) return nullptr;
  const Xml_Walk *walk = node->walker;
  const List_Item *parent =
      node->ancestorItem == nullptr ? walk->top : List_getNext(walk->ancestors, node->ancestorItem);
  return parent != nullptr ? static_cast<Xml_Walk_Node *>(List_getData(parent)) : nullptr;
}

// The root is at level 1, so 0 is returned only for a null node.
int32_t Xml_Walk_Node_getLevel(const Xml_Walk_Node *node) { return node != nullptr ? node->level : 0; }
