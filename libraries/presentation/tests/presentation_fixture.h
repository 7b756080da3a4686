// The engine set-up every presentation import test stands on: properties, code pages, ZIP, the loader and
// style defaults, the visual services and a fresh document; and an import of a package written to a file.
#pragma once

#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "drawing/drawinginfo.h"
#include "edr/cde.h"
#include "edr/edr.h"
#include "edr/services.h"
#include "edr/style.h"
#include "fs/file.h"
#include "ooxml/ooxml_context.h"
#include "package/zip.h"
#include "pal/context.h"
#include "pal/mem.h"
#include "properties/properties.h"
#include "modeltest/modeltest.h"
#include "testsupport/testsupport.h"
#include "text/uconv.h"
#include "url/url.h"

namespace ppml_test {

class PresentationFixture : public qz_test::ModelTest {
 protected:
  // With pictures, the package's pictures are decoded as the engine does.
  PresentationFixture(const char *name, const char16_t *properties, bool pictures = false)
      : ModelTest(name, {.propertiesName = properties,
                         .callbackHandlers = false,
                         .zip = true,
                         .visual = true,
                         .pictures = pictures,
                         .document = true}) {}

  // Each import reads into a document of its own.
  void renewDocument() { ASSERT_NO_FATAL_FAILURE(newDocument()); }

  // The step over an OOXML context opened on the file.
  long withContext(const std::string &fullPath, const std::function<long(Ooxml_Context *)> &step) {
    return withOoxmlContext(fullPath, step, nullptr, root_);
  }
};

}  // namespace ppml_test
