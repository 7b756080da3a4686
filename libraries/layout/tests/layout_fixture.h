// A document with the engine's style defaults and helpers that make computed styles with chosen
// properties, for the layout tests.
#pragma once

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

#include "edr/cde.h"
#include "edr/docprops.h"
#include "edr/edr.h"
#include "edr/edrinternalapi.h"
#include "edr/sections.h"
#include "edr/style.h"
#include "edr/stylecontext.h"
#include "edr/stylesheet.h"
#include "pal/context.h"
#include "pal/mem.h"
#include "style_props.h"

// Lengths in 16.16 inches.
constexpr int32_t kInch = 0x10000;
constexpr int32_t kPoint = 0x10000 / 72;

class StyleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (ctx_ == nullptr) {
      ctx_ = Wenax_newContext();
      ASSERT_NE(ctx_, nullptr);
      ownsContext_ = true;
    }
    loader_ = static_cast<Cde_State *>(Pal_Mem_calloc(1, sizeof(Cde_State)));
    defaults_ = static_cast<Edr_StyleDefaults *>(Pal_Mem_calloc(1, sizeof(Edr_StyleDefaults)));
    ASSERT_NE(loader_, nullptr);
    ASSERT_NE(defaults_, nullptr);
    loader_->styleDefaults = defaults_;
    ctx_->loader = loader_;
    ASSERT_EQ(Edr_Style_initialise(ctx_, defaults_), 0);
    ASSERT_EQ(Edr_create(ctx_, &doc_, &root_), 0);
  }

  void TearDown() override {
    for (Edr_Style_Context *c : contexts_) Edr_Style_Context_destroy(c);
    contexts_.clear();
    for (Edr_Style_Property &p : owned_) Edr_Style_destroyProperty(&p);
    owned_.clear();
    if (doc_ != nullptr) {
      Edr_Obj_releaseHandle(doc_, root_);
      Edr_destroy(doc_);
    }
    Edr_Style_finalise(ctx_, defaults_);
    ctx_->loader = nullptr;
    Pal_Mem_free(defaults_);
    Pal_Mem_free(loader_);
    if (ownsContext_) Pal_Mem_free(ctx_);
  }

  // A computed style from the engine defaults (and the parent's), with the properties applied as its own
  // values; the flags are the context flags (reflow, pan-and-zoom, shrink margins). The fixture keeps it.
  Edr_Style_Context *style(std::initializer_list<Edr_Style_Property> props, uint16_t flags = 0,
                           Edr_Style_Context *parent = nullptr) {
    Edr_Style_Context *c = nullptr;
    EXPECT_EQ(Edr_StyleSheets_lock(doc_, nullptr), 0);
    EXPECT_EQ(Edr_Style_Context_create(doc_, &c, parent, nullptr), 0);
    Edr_StyleSheets_unlock(doc_);
    EXPECT_EQ(Edr_Style_Context_copyAndRelease(&c), 0);
    for (const Edr_Style_Property &p : props) EXPECT_EQ(Edr_Style_applyProperty(c, &p), 0);
    // The layout flags are the caller's alone, whatever a reused context carried.
    c->flags &= static_cast<uint16_t>(~(edr_ctx_flag::kReflow | edr_ctx_flag::kPanorel | edr_ctx_flag::kShrinkMargin));
    if (flags != 0) Edr_Style_Context_setFlags(c, flags);
    contexts_.push_back(c);
    return c;
  }

  static Edr_Style_Property keyword(int32_t id, uint16_t value) { return layout_test::keyword(id, value); }
  static Edr_Style_Property length(int32_t id, int32_t value) { return layout_test::length(id, value); }
  static Edr_Style_Property number(int32_t id, int32_t value) { return layout_test::number(id, value); }
  static Edr_Style_Property percent(int32_t id, int32_t value) {
    Edr_Style_Property p;
    Edr_Style_clearProperty(&p);
    Edr_Style_setPropertyRelLen(&p, id, Edr_Style_PropertyValue_Kind_Percent, value);
    return p;
  }
  static Edr_Style_Property color(int32_t id, uint32_t rgba) {
    Edr_Style_Property p;
    Edr_Style_clearProperty(&p);
    Edr_Style_Color c;
    Edr_Style_Color_setRgba(&c, rgba);
    Edr_Style_setPropertyColor(&p, id, &c);
    return p;
  }
  // A string property; the fixture frees its text (applying copies it).
  Edr_Style_Property string(int32_t id, const std::u16string &text) {
    Edr_Style_Property p;
    Edr_Style_clearProperty(&p);
    auto *copy = static_cast<char16_t *>(Pal_Mem_malloc((text.size() + 1) * sizeof(char16_t)));
    std::char_traits<char16_t>::copy(copy, text.c_str(), text.size() + 1);
    Edr_Style_setPropertyString(&p, id, copy, static_cast<int64_t>(text.size()));
    owned_.push_back(p);
    return p;
  }

  WenaxContext *ctx_ = nullptr;
  bool ownsContext_ = false;
  Cde_State *loader_ = nullptr;
  Edr_StyleDefaults *defaults_ = nullptr;
  Edr *doc_ = nullptr;
  Edr_Object *root_ = nullptr;
  std::vector<Edr_Style_Context *> contexts_;
  std::vector<Edr_Style_Property> owned_;  // properties whose payloads the fixture frees
};
