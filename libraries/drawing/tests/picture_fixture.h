// An engine with the runtime and its timer thread, the image framework with its decoding threads and decoders, the loader
// context and the model's graphics, image and page-store services, with a document whose change history is
// on, and helpers that read the picture trees the tests build.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "agents/agent_list.h"
#include "display/graphics_services.h"
#include "drawing/drawinginfo.h"
#include "drawing/imageservices.h"
#include "drawing/picture.h"
#include "edr/cde.h"
#include "edr/changeset.h"
#include "edr/docprops.h"
#include "edr/doctracker.h"
#include "edr/edr.h"
#include "edr/edrinternalapi.h"
#include "edr/groupstyle.h"
#include "edr/services.h"
#include "edr/stylerule.h"
#include "image/decoder.h"
#include "image/image.h"
#include "image/subsystem.h"
#include "layoutstore/modelservices.h"
#include "pal/context.h"
#include "pal/event.h"
#include "pal/mem.h"
#include "pal/shutdown.h"
#include "pal/worker.h"
#include "properties/properties.h"
#include "properties/property_callbacks.h"
#include "testsupport/testsupport.h"
#include "text/ustrdict.h"
#include "url/url.h"
#include "wasp/bitmap.h"

namespace picturetest {

inline bool eventually(const std::function<bool()> &condition, int milliseconds = 20000) {
  for (int i = 0; i < milliseconds; ++i) {
    if (condition()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return condition();
}

class PictureEngineTest : public qz_test::EngineTest {
 protected:
  PictureEngineTest() : qz_test::EngineTest("picturetest") {}

  void SetUp() override {
    qz_test::EngineTest::SetUp();
    if (HasFatalFailure()) return;
    Edr_Services_installGraphics(Display_graphicsServices());
    Edr_Services_installImage(Drawing_imageServices());
    // The page store's visual services with the drawing registry's entries, as the engine's start-up
    // installs them.
    visual_ = *Edr_Layout_visualServices();
    Edr_Drawing_fillVisualServices(&visual_);
    Edr_Services_installVisual(&visual_);
    ASSERT_EQ(ShutdownCallbacks_initialise(ctx_), 0);
    ASSERT_EQ(Event_initialise(ctx_, &ctx_->eventQueue), 0);
    // The document manager's update timer runs on it.
    ASSERT_EQ(Event_startTimer(ctx_, ctx_->eventQueue), 0);
    ctx_->properties = Pal_Properties_initialise(ctx_, u"QZPictureTest");
    ASSERT_NE(ctx_->properties, nullptr);
    ASSERT_EQ(Worker_initialise(ctx_), 0);
    ASSERT_EQ(Pal_Properties_initialiseCbHandlers(ctx_), 0);
    Pal_Properties_setInt(ctx_, ctx_->properties, Edr_ChangeSet_SupportKey, 1, 0);
    Edr_Services_installJobs(Edr_Services_workerJobs());
    ASSERT_EQ(Image_initialise(ctx_, nullptr, 0, Pixel_bestFormat(Wasp_Format_B5G5R5X1)), 0);
    ASSERT_EQ(Image_Formats_initialise(ctx_), 0);
    ASSERT_EQ(Cde_initialise(ctx_, nullptr, 0), 0);
    ASSERT_EQ(DocTracker_initialise(ctx_), 0);
    ASSERT_EQ(AgentList_initialise(ctx_, &ctx_->agentList), 0);
    ASSERT_EQ(Edr_create(ctx_, &doc_, &root_), 0);
    if (!Edr_hasStringDictionary(doc_)) {
      ASSERT_EQ(Edr_setStringDictionary(doc_, Ustrdict_create(nullptr)), 0);
    }
  }

  void TearDown() override {
    if (doc_ != nullptr) {
      Edr_Obj_releaseHandle(doc_, root_);
      Edr_destroy(doc_);
    }
    if (ctx_ != nullptr && ctx_->eventQueue != nullptr) {
      EXPECT_EQ(ShutdownCallbacks_finalise(ctx_), 0);
      AgentList_finalise(ctx_, ctx_->agentList);
      DocTracker_finalise(ctx_);
      Cde_finalise(ctx_);
      if (ctx_->image != nullptr) Image_finalise(ctx_);
      Edr_Services_installJobs(nullptr);
      Pal_Properties_finaliseCbHandlers(ctx_);
      Pal_Properties_finalise(ctx_, ctx_->properties);
      ctx_->properties = nullptr;
      EXPECT_EQ(Event_stopTimer(ctx_, ctx_->eventQueue), 0);
      EXPECT_EQ(Event_finalise(&ctx_->eventQueue), 0);
      EXPECT_EQ(Worker_finalise(ctx_), 0);
    }
    Edr_Services_installGraphics(nullptr);
    Edr_Services_installImage(nullptr);
    Edr_Services_installVisual(nullptr);
    qz_test::EngineTest::TearDown();
  }

  // The document takes its pictures from the directory, as from files beside it.
  void documentIn(const std::string &directory) {
    Url *source = urlOf(directory + "/document.txt");
    ASSERT_EQ(Edr_setSourceUrl(doc_, source), 0);
    Url_destroy(source);
  }

  static std::vector<Edr_Object *> children(Edr_Object *group) {
    std::vector<Edr_Object *> out;
    for (Edr_Object *c = Edr_getFirstObjectInGroup(group); c != nullptr; c = Edr_getNextObjectInGroup(c))
      out.push_back(c);
    return out;
  }
  // The group's rule of the kind (a copy the caller destroys).
  Edr_StyleRule *rule(Edr_Object *group, int32_t kind) {
    Edr_StyleRule *r = nullptr;
    EXPECT_EQ(Edr_Internal_Obj_getGroupStyleRule(doc_, group, kind, &r), 0);
    return r;
  }
  // A length of the group's rule of the kind, 0 when absent.
  int32_t length(Edr_Object *group, int32_t kind, int32_t id) {
    Edr_StyleRule *r = rule(group, kind);
    const Edr_Style_Property *p = Edr_StyleRule_getProperty(r, id);
    int32_t v = p != nullptr ? p->data.number : 0;
    Edr_StyleRule_destroy(r);
    return v;
  }
  uint16_t word(Edr_Object *group, int32_t kind, int32_t id) {
    Edr_StyleRule *r = rule(group, kind);
    uint16_t v = Edr_StyleRule_getPropertyValue(r, id);
    Edr_StyleRule_destroy(r);
    return v;
  }

  Edr_VisualServices visual_{};
  Edr *doc_ = nullptr;
  Edr_Object *root_ = nullptr;
};

}  // namespace picturetest
