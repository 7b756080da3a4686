// An engine context for the importers' tests with the document model's services that they all need: the
// properties (with their callback handlers when asked), the encodings, the style model with its defaults
// installed as the context's loader, and, when asked, the compiled-in fonts. Fixtures derive from it and
// start what is their own after it.
#pragma once

#include "testsupport/testsupport.h"

struct Cde_State;
struct Edr_StyleDefaults;

namespace qz_test {

struct ModelServices {
  const char16_t *propertiesName;    // the name the properties are kept under
  bool callbackHandlers = true;      // the properties' callback handlers
  bool fonts = false;                // the compiled-in font library
};

class ModelTest : public EngineTest {
 protected:
  ModelTest(const char *prefix, ModelServices services) : EngineTest(prefix), services_(services) {}
  void SetUp() override;
  void TearDown() override;

  Cde_State *loader_ = nullptr;
  Edr_StyleDefaults *defaults_ = nullptr;

 private:
  ModelServices services_;
};

}  // namespace qz_test
