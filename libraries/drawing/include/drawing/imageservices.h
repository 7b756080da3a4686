// The document model's image services over the image framework: making, binding, halting and destroying
// the images of image-URL objects and reading their information and sources. The engine installs this
// table at start-up; tests that load pictures without the engine install the same one.
#pragma once

#include "edr/services.h"

const Edr_ImageServices *Drawing_imageServices(void);
