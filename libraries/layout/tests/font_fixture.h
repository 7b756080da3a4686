// A document over an engine whose font engine started on the compiled-in font library, with a layout
// context and a first layout state, for the tests of text attributes and measuring.
#pragma once

#include "font/font_handle.h"
#include "font/font_state.h"
#include "fs/fss.h"
#include "layout/context.h"
#include "layout/counter.h"
#include "layout/state.h"
#include "layout_fixture.h"
#include "pal/thread.h"
#include "properties/properties.h"
#include "properties/property_callbacks.h"
#include "text/uconv.h"
#include "url/url.h"

// Starts the engine's services one after another on a bare context, then the document, then the
// layout context and state on top of it. The context's properties must exist before their callback
// handlers, and the font engine starts in two steps, the second taking the URL of its library.
// Teardown goes the other way: state, layout context, document, services, and the context's own
// memory last.
class FontStyleTest : public StyleTest {
 protected:
  void SetUp() override {
    ctx_ = Wenax_newContext();
    ASSERT_NE(ctx_, nullptr);
    ASSERT_EQ(Pal_Thread_initialise(ctx_), 0);
    ASSERT_EQ(Fs_initialise(ctx_, Fs_Systems_registerLegacy), 0);
    ASSERT_EQ(Uconv_initialise(ctx_), 0);
    ctx_->properties = Pal_Properties_initialise(ctx_, u"QZLayoutTest");
    ASSERT_NE(ctx_->properties, nullptr);
    ASSERT_EQ(Pal_Properties_initialiseCbHandlers(ctx_), 0);
    ASSERT_EQ(Font_initialise_pre(ctx_), 0);
    Url *rom = Url_create(u"rom:/libraries/font/library/");
    ASSERT_EQ(Font_initialise_post(ctx_, rom), 0);
    Url_destroy(rom);
    StyleTest::SetUp();
    ASSERT_EQ(Layout_initialiseDoc(&layout_), 0);
    state_ = Layout_State_createFirstState(doc_);
    ASSERT_NE(state_, nullptr);
    // The state and the layout context are made apart, so they are joined by hand.
    state_->layoutContext = layout_;
  }
  void TearDown() override {
    // The counters are popped while the state they were pushed on still exists.
    Layout_Counter_popAll(state_);
    Layout_State_destroy(state_);
    Layout_finaliseDoc(layout_);
    StyleTest::TearDown();
    Font_finalise(ctx_);
    Pal_Properties_finaliseCbHandlers(ctx_);
    Pal_Properties_finalise(ctx_, ctx_->properties);
    Uconv_finalise(ctx_);
    Fs_finalise(ctx_, Fs_Systems_registerLegacy);
    Pal_Thread_finalise(ctx_);
    Pal_Mem_free(ctx_);
  }

  Layout_Context *layout_ = nullptr;
  Layout_State *state_ = nullptr;
};
