// Preset shape definitions in the registry: the sorted array and its lookup, the stubs of non-OOXML
// documents, and the hook to the Office Art shape names.
#include "drawing/shapedefinitions.h"

#include <algorithm>
#include <atomic>

#include "drawing/drawinginfo.h"
#include "drawinginfo_internal.h"
#include "edr/edr.h"
#include "pal/mem.h"

namespace {

using namespace drawing_err;

// The Office Art shape types that may have a stub, and the longest name a stub is looked up by.
constexpr int32_t kLastOfficeArtType = 202;
// Longer names are cut to their first 27 characters before the lookup; the buffer needs no
// terminator because the length is passed with it.
constexpr size_t kMaxStubName = 27;

// Shared by all documents; while it is null, buildStubs makes no stubs and still succeeds.
std::atomic<Edr_ShapeDefinition_ShapeNameFn> g_shapeNames{nullptr};

// Definitions are ordered by their atom taken as a signed number.
bool before(const Edr_ShapeDefinition *a, const Edr_ShapeDefinition *b) {
  // The cast matters for atoms with the top bit set: 0x80000000 sorts before 1.
  return static_cast<int32_t>(a->shapeType) < static_cast<int32_t>(b->shapeType);
}

// Binary search, so the array must already be in the order of before(); an empty array gives NULL.
const Edr_ShapeDefinition *search(const Edr_DrawingInfo *info, uint32_t shapeType) {
  Edr_ShapeDefinition key{};
  key.shapeType = shapeType;
  Edr_ShapeDefinition **end = info->definitions + info->definitionCount;
  Edr_ShapeDefinition **at = std::lower_bound(info->definitions, end, &key, before);
  return at != end && (*at)->shapeType == shapeType ? *at : nullptr;
}

// Stubs collect in a local list and reach info only at the end, so an error part way frees them
// and leaves the registry as it was.
long buildStubs(Edr *doc, Edr_DrawingInfo *info) {
  drawing::DefinitionList made;
  Edr_ShapeDefinition_ShapeNameFn names = g_shapeNames.load(std::memory_order_acquire);
  for (int32_t type = kLastOfficeArtType; names != nullptr && type >= 0; --type) {
    const char *name = names(type);
    if (name == nullptr) continue;
    char16_t wide[kMaxStubName];
    size_t n = 0;
    // Going through unsigned char keeps bytes from 0x80 up from being sign-extended.
    for (; n < kMaxStubName && name[n] != '\0'; ++n) wide[n] = static_cast<unsigned char>(name[n]);
    uint32_t atom = 0;
    if (long err = Edr_Dict_findStringLen(doc, wide, n, &atom); err != 0) return err;
    // When two types share a name, the higher number keeps the atom, since the loop counts down
    // from 202.
    if (atom == 0 || drawing::hasDefinition(info, atom) || made.contains(atom)) continue;
    auto *stub = static_cast<Edr_ShapeDefinition *>(Pal_Mem_calloc(1, sizeof(Edr_ShapeDefinition)));
    if (stub == nullptr) return kNoMemory;
    stub->shapeType = atom;
    stub->officeArtType = static_cast<uint32_t>(type);
    // The list owns the stub even when add fails, so it must not be freed here.
    if (long err = made.add(stub); err != 0) return err;
  }
  return made.moveInto(info);
}

}  // namespace

namespace drawing {

DefinitionList::~DefinitionList() {
  for (uint32_t i = 0; i < count_; ++i) Pal_Mem_free(items_[i]);
  Pal_Mem_free(items_);
}

// Takes ownership of the definition in every case. Capacity runs 16, 32, 64 and so on.
long DefinitionList::add(Edr_ShapeDefinition *definition) {
  if (count_ == capacity_) {
    uint32_t room = capacity_ == 0 ? 16 : capacity_ * 2;
    auto *grown = static_cast<Edr_ShapeDefinition **>(Pal_Mem_realloc(items_, room * sizeof(*items_)));
    if (grown == nullptr) {
      Pal_Mem_free(definition);
      return kNoMemory;
    }
    items_ = grown;
    capacity_ = room;
  }
  items_[count_++] = definition;
  return 0;
}

// A linear scan, because the list stays in order of adding until moveInto sorts.
bool DefinitionList::contains(uint32_t shapeType) const {
  for (uint32_t i = 0; i < count_; ++i)
    if (items_[i]->shapeType == shapeType) return true;
  return false;
}

// If the array cannot grow, both sides keep what they had and the list's destructor frees its
// items.
long DefinitionList::moveInto(Edr_DrawingInfo *info) {
  if (count_ == 0) return 0;
  uint64_t total = uint64_t{info->definitionCount} + count_;
  auto *grown = static_cast<Edr_ShapeDefinition **>(Pal_Mem_realloc(info->definitions, total * sizeof(*items_)));
  if (grown == nullptr) return kNoMemory;
  std::copy(items_, items_ + count_, grown + info->definitionCount);
  info->definitions = grown;
  info->definitionCount = static_cast<uint32_t>(total);
  // Ownership has passed to info; with the old count the destructor would free definitions still
  // in use.
  count_ = 0;
  // Only pointers change place, so definitions handed out earlier keep their addresses.
  std::sort(info->definitions, info->definitions + info->definitionCount, before);
  return 0;
}

bool hasDefinition(const Edr_DrawingInfo *info, uint32_t shapeType) { return search(info, shapeType) != nullptr; }

void destroyDefinitions(Edr_DrawingInfo *info) {
  for (uint32_t i = 0; i < info->definitionCount; ++i) Pal_Mem_free(info->definitions[i]);
  Pal_Mem_free(info->definitions);
  info->definitions = nullptr;
  info->definitionCount = 0;
}

}  // namespace drawing

// An unknown shape type is no error: the result is 0 with *definition NULL.
long Edr_ShapeDefinition_find(Edr *doc, uint32_t shapeType, const Edr_ShapeDefinition **definition) {
  if (definition == nullptr) return kMissing;
  *definition = nullptr;
  Edr_DrawingInfo *info = Edr_DrawingInfo_get(doc);
  if (info == nullptr) return kMissing;
  // Building waits for the first miss, and the flag keeps later misses from repeating it.
  if ((*definition = search(info, shapeType)) != nullptr || info->definitionsLoaded) return 0;
  long err = info->ooxml
                 ? drawing::buildFromPresetDocument(doc, info, Edr_PresetShapes_gzip, Edr_PresetShapes_gzipLength)
                 : buildStubs(doc, info);
  if (err != 0) return err;
  // Set only after success, so a failed build is tried again at the next miss.
  info->definitionsLoaded = 1;
  *definition = search(info, shapeType);
  return 0;
}

void Edr_ShapeDefinitions_destroy(Edr *doc) {
  if (Edr_DrawingInfo *info = Edr_DrawingInfo_get(doc); info != nullptr) drawing::destroyDefinitions(info);
}

// Existing definitions stay; the next lookup that misses builds again.
void Edr_Drawing_shapeTypeAdded(Edr *doc) {
  if (Edr_DrawingInfo *info = Edr_DrawingInfo_get(doc); info != nullptr) info->definitionsLoaded = 0;
}

// Documents already marked as loaded do not consult the new function until their flag is cleared.
void Edr_ShapeDefinition_installShapeNames(Edr_ShapeDefinition_ShapeNameFn names) {
  g_shapeNames.store(names, std::memory_order_release);
}
