// A context and a document with a dictionary for the model's tests, and helpers that read the tree.
#pragma once

#include <gtest/gtest.h>

#include <vector>

#include "edr/edr.h"
#include "edr/edrinternalapi.h"
#include "edr/primitives.h"
#include "edr_record.h"
#include "modeltest/modeltest.h"
#include "pal/context.h"
#include "pal/mem.h"
#include "text/ustrdict.h"

class EdrTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ctx_ = Wenax_newContext();
    ASSERT_NE(ctx_, nullptr);
    // Assertions inside a helper end only the helper; this wrapper also stops SetUp, so the next
    // line never runs with a document that failed to build.
    ASSERT_NO_FATAL_FAILURE(qz_test::makeDocument(ctx_, &doc_, &root_));
    ASSERT_EQ(Edr_setStringDictionary(doc_, Ustrdict_create(nullptr)), 0);
  }
  // The document and root go first, while the context they were made in still exists.
  void TearDown() override {
    qz_test::dropDocument(&doc_, &root_);
    Pal_Mem_free(ctx_);
  }

  // A new group linked at the position, handed out claimed.
  Edr_Object *group(Edr_Object *target, int32_t position, uint32_t type = 0) {
    Edr_Object *g = nullptr;
    EXPECT_EQ(Edr_Primitive_group(doc_, target, position, type, &g), 0);
    return g;
  }

  // The handle count lies in 16 bits of the header from bit 4 up; a header of 0x35 gives 3.
  static uint32_t count(const Edr_Object *obj) { return (obj->header >> 4) & 0xFFFF; }
  // Follows the sibling links in order. The pointers are borrowed: no handle is claimed, so they
  // must not be released or kept past a change to the tree.
  static std::vector<Edr_Object *> children(Edr_Object *g) {
    std::vector<Edr_Object *> out;
    for (Edr_Object *c = Edr_getGroupData(g)->firstChild; c != nullptr; c = c->next) out.push_back(c);
    return out;
  }
  // Walks the document's own list of unattached objects, linked through the same next field; these
  // pointers are borrowed too.
  std::vector<Edr_Object *> unattached() const {
    std::vector<Edr_Object *> out;
    for (Edr_Object *c = doc_->unattached; c != nullptr; c = c->next) out.push_back(c);
    return out;
  }

  WenaxContext *ctx_ = nullptr;
  Edr *doc_ = nullptr;
  Edr_Object *root_ = nullptr;
};
