// The importers' tests' shared fixture: an engine context with the document model's services that they all
// need (the properties, with their callback handlers when asked, the encodings, the style model with its
// defaults installed as the context's loader and, when asked, the compiled-in fonts, ZIP archives, the
// drawing registry's visual services and picture decoding), the document they import into, packages saved
// to files and opened into an OOXML import context. Fixtures derive from it and start what is their own
// after it; fixtures with another base use the style-model and document steps on their own.
#pragma once

#include <functional>
#include <string>

#include "testsupport/testsupport.h"

struct Cde_State;
struct Edr;
struct Edr_Object;
struct Edr_StyleDefaults;
struct Ooxml_Context;

namespace qz_test {

// The style model's defaults made and installed as the context's loader, as engine start-up does; failures
// are fatal (call under ASSERT_NO_FATAL_FAILURE). stopStyleModel takes down what start made, once.
void startStyleModel(WenaxContext *ctx, Cde_State **loader, Edr_StyleDefaults **defaults);
void stopStyleModel(WenaxContext *ctx, Cde_State **loader, Edr_StyleDefaults **defaults);

// A new document with its root claimed (failures are fatal); dropDocument releases the root and destroys
// the document, and does nothing when there is none.
void makeDocument(WenaxContext *ctx, Edr **doc, Edr_Object **root);
void dropDocument(Edr **doc, Edr_Object **root);

// A bare engine context (no threads, file systems or properties) with the style model and a document: what
// the tests of the model itself and of the records below layout stand on.
class StyleModelTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  WenaxContext *ctx_ = nullptr;
  Cde_State *loader_ = nullptr;
  Edr_StyleDefaults *defaults_ = nullptr;
  Edr *doc_ = nullptr;
  Edr_Object *root_ = nullptr;
};

struct ModelServices {
  const char16_t *propertiesName;  // the name the properties are kept under
  bool callbackHandlers = true;    // the properties' callback handlers
  bool fonts = false;              // the compiled-in font library
  bool zip = false;                // ZIP archives, which packages are read through
  bool visual = false;             // documents destroy their drawing registries through the visual services
  bool pictures = false;           // pictures decoded as the engine does, read from the package's own parts
  bool document = false;           // a document made in SetUp
};

class ModelTest : public EngineTest {
 protected:
  ModelTest(const char *prefix, ModelServices services) : EngineTest(prefix), services_(services) {}
  void SetUp() override;
  // Drops the document first; a fixture whose services the document's destruction needs drops it itself
  // before taking them down.
  void TearDown() override;

  // Drops the current document and makes a new one.
  void newDocument();
  void dropDocument();

  // Writes the bytes to a new file of the temporary directory named stem, a number and the extension; its
  // full path.
  std::string saveNumbered(const std::string &bytes, const std::string &stem, const std::string &extension);

  // Opens the package file into an OOXML import context over the current document (and the root given) and
  // runs the step on it; the step's result, or the error of opening the file or making the context (opened,
  // when given, tells whether the context was made).
  long withOoxmlContext(const std::string &fullPath, const std::function<long(Ooxml_Context *)> &step,
                        bool *opened = nullptr, Edr_Object *root = nullptr);

  Cde_State *loader_ = nullptr;
  Edr_StyleDefaults *defaults_ = nullptr;
  Edr *doc_ = nullptr;
  Edr_Object *root_ = nullptr;

 private:
  ModelServices services_;
  int saved_ = 0;
};

}  // namespace qz_test
