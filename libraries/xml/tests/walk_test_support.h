// A recording walker for the tests: every start, end and text event is written to a log as a line, and
// a small table of actions lets a test have callbacks skip, stop or fail at chosen elements.
#pragma once

#include "xml/xml_walk.h"

#include <memory>
#include <string>
#include <vector>

namespace walk_test {

struct WalkDeleter {
  void operator()(Xml_Walk *walk) const { Xml_Walk_destroy(walk); }
};
using WalkPtr = std::unique_ptr<Xml_Walk, WalkDeleter>;

// What the recording callbacks do when they meet an element of a given name.
struct Action {
  std::string element;
  enum Kind { SkipChildren, StopAtStart, StopAtEnd, FailAtStart, FailAtEnd, FailInText } kind;
  long error = 0;
};

struct Recorder {
  std::vector<std::string> log;
  std::vector<Action> actions;

  const Action *find(const Xml_Walk_Node *node, Action::Kind kind) const {
    for (const Action &a : actions)
      if (a.kind == kind && node != nullptr && node->name.text != nullptr && a.element == node->name.text) return &a;
    return nullptr;
  }
};

inline std::string nameOf(const Xml_Walk_Node *node) {
  return node != nullptr && node->name.text != nullptr ? node->name.text : "(none)";
}

inline long recordStart(Xml_Walk *walk, Xml_Walk_Node *node, int32_t *stop, int32_t *skipChildren) {
  auto *r = static_cast<Recorder *>(Xml_Walk_getUserData(walk));
  std::string line = "<" + nameOf(node) + "@" + std::to_string(Xml_Walk_Node_getLevel(node));
  for (const char **a = node->attributes; a != nullptr && *a != nullptr; a += 2)
    line += " " + std::string(a[0]) + "=" + a[1];
  r->log.push_back(line);
  if (r->find(node, Action::SkipChildren) != nullptr) *skipChildren = 1;
  if (r->find(node, Action::StopAtStart) != nullptr) *stop = 1;
  if (const Action *a = r->find(node, Action::FailAtStart)) return a->error;
  return 0;
}

inline long recordEnd(Xml_Walk *walk, Xml_Walk_Node *node, int32_t *stop) {
  auto *r = static_cast<Recorder *>(Xml_Walk_getUserData(walk));
  r->log.push_back(">" + nameOf(node) + (node->attributes != nullptr ? " (attributes!)" : ""));
  if (r->find(node, Action::StopAtEnd) != nullptr) *stop = 1;
  if (const Action *a = r->find(node, Action::FailAtEnd)) return a->error;
  return 0;
}

inline long recordText(Xml_Walk *walk, Xml_Walk_Node *node, const char *text, int32_t length) {
  auto *r = static_cast<Recorder *>(Xml_Walk_getUserData(walk));
  std::string piece(text, static_cast<size_t>(length));
  // Runs of text may arrive in several calls; joining neighbours keeps the log independent of chunking.
  std::string prefix = "'" + nameOf(node) + ":";
  if (!r->log.empty() && r->log.back().rfind(prefix, 0) == 0) {
    r->log.back() += piece;
  } else {
    r->log.push_back(prefix + piece);
  }
  if (const Action *a = r->find(node, Action::FailInText)) return a->error;
  return 0;
}

inline WalkPtr makeRecording(Recorder *r, long (*create)(Xml_Walk **) = Xml_Walk_create) {
  Xml_Walk *walk = nullptr;
  if (create(&walk) != 0) return nullptr;
  Xml_Walk_registerStartElementEvent(walk, recordStart);
  Xml_Walk_registerEndElementEvent(walk, recordEnd);
  Xml_Walk_registerCharDataEvent(walk, recordText);
  Xml_Walk_setUserData(walk, r);
  return WalkPtr(walk);
}

// Feeds the document in chunks of the given size as the package readers do: a chunk is final when it is
// shorter than the size, so a length that is a multiple of it ends with an empty final chunk. Returns the
// first non-zero result, or 0.
inline long feed(Xml_Walk *walk, const std::string &doc, size_t chunk) {
  size_t pos = 0;
  for (;;) {
    size_t n = std::min(chunk, doc.size() - pos);
    bool final = n < chunk;
    long err = Xml_Walk_parse(walk, doc.data() + pos, n, final ? 1 : 0);
    pos += n;
    if (err != 0 || final) return err;
  }
}

}  // namespace walk_test
