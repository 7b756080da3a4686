// What the registry's files share: the document's locks as guards, and the hand-over of the preset
// definitions when the registry goes.
#pragma once

#include <cstdint>

#include "drawing/drawinginfo.h"
#include "locks_internal.h"

namespace drawing {

// Frees the definitions a registry holds and clears its array (shapedefinitions.cpp).
void destroyDefinitions(Edr_DrawingInfo *info);

}  // namespace drawing

struct Edr_ShapeDefinition;

namespace drawing {

// Definitions made by one scan, waiting until the scan succeeds; those still held when it goes are freed.
class DefinitionList {
 public:
  DefinitionList() = default;
  ~DefinitionList();
  DefinitionList(const DefinitionList &) = delete;
  DefinitionList &operator=(const DefinitionList &) = delete;
  // Takes the record over, also on failure (1 out of memory).
  long add(Edr_ShapeDefinition *definition);
  bool contains(uint32_t shapeType) const;
  // Moves every record into the registry's array, kept sorted; 1 out of memory, the array unchanged.
  long moveInto(Edr_DrawingInfo *info);

 private:
  Edr_ShapeDefinition **items_ = nullptr;
  uint32_t count_ = 0;
  uint32_t capacity_ = 0;
};

// Whether the registry holds a definition for the shape type already.
bool hasDefinition(const Edr_DrawingInfo *info, uint32_t shapeType);

// Builds the definitions of the presets the document uses, and has none of yet, from a gzip-compressed
// preset document, and adds them to the registry when the whole document parsed.
long buildFromPresetDocument(Edr *doc, Edr_DrawingInfo *info, const uint8_t *gzip, size_t length);

}  // namespace drawing
