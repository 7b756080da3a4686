// The heap's host hooks over the system allocator.
//
// Fresh memory is the dearest thing the heap takes from the system: every 4 KiB page costs a fault on its
// first touch, and a document's model is hundreds of megabytes of first touches. So the hooks take their
// large requests as mappings that the kernel may back with 2 MiB pages:
// - a host block (and any request of its size class) gets a slot of a slab, a 2 MiB-aligned mapping of
//   four slots; a slab whose slots are all released goes back to the system, but for a few kept for
//   reuse until Host_releaseIdle;
// - a request of 2 MiB or more gets a 2 MiB-aligned mapping of its own;
// - everything else comes from the C library.
// Where the kernel gives no large pages the mappings behave as ordinary ones.
#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "pal/heap.h"

namespace {

// Every host allocation carries this much unused room at its end, so that two host blocks can never
// adjoin in memory and coalescing stays inside a block.
constexpr size_t kHostGuard = 16;

constexpr size_t kLargePage = size_t{2} << 20;
constexpr size_t kPage = 4096;
// Four slots of a slab; a host block (524,168 bytes) and its guard fit one.
constexpr unsigned kSlotsPerSlab = 4;
constexpr size_t kSlotSize = 524224;
static_assert(kSlotSize * kSlotsPerSlab <= kLargePage);
// Requests from here up to the slot size take a slot; smaller ones are the C library's.
constexpr size_t kSlotFrom = size_t{256} << 10;
// Requests from here up take a mapping of their own.
constexpr size_t kMappingFrom = kLargePage;
// Slabs whose slots are all free are kept, up to this many, for the next requests: a document's model is
// built again and again in one process, and fresh pages cost far more than clearing used ones.
constexpr size_t kIdleSlabs = 16;

// Where an allocation lives: the C library's memory, a slab slot, or a mapping of its own.
enum class Kind : uint8_t { Library, Slab, Mapping };

struct Region {
  uintptr_t base;
  size_t length;  // mapped bytes
  Kind kind;
  uint8_t used;   // slabs: a bit per slot handed out
  uint8_t dirty;  // slabs: a bit per slot written since the slab was mapped
};

// The regions by base address, in C-library memory of their own; guarded by the mutex.
struct Registry {
  std::mutex mutex;
  Region *regions = nullptr;
  size_t count = 0;
  size_t capacity = 0;
  size_t idleSlabs = 0;  // slabs with no slot in use, kept for the next requests

  Region *find(uintptr_t base) {
    Region *end = regions + count;
    Region *r = std::lower_bound(regions, end, base, [](const Region &e, uintptr_t b) { return e.base < b; });
    return r != end && r->base == base ? r : nullptr;
  }

  bool insert(const Region &region) {
    if (count == capacity) {
      size_t grown = capacity == 0 ? 64 : capacity * 2;
      auto *table = static_cast<Region *>(std::realloc(regions, grown * sizeof(Region)));
      if (table == nullptr) return false;
      regions = table;
      capacity = grown;
    }
    Region *end = regions + count;
    Region *at = std::lower_bound(regions, end, region.base, [](const Region &e, uintptr_t b) { return e.base < b; });
    std::memmove(at + 1, at, static_cast<size_t>(end - at) * sizeof(Region));
    *at = region;
    ++count;
    return true;
  }

  void erase(Region *region) {
    std::memmove(region, region + 1, static_cast<size_t>(regions + count - region - 1) * sizeof(Region));
    --count;
  }
};

Registry &registry() {
  static Registry *r = new Registry;  // never destroyed: blocks may be released during exit
  return *r;
}

size_t roundUp(size_t n, size_t to) { return (n + to - 1) & ~(to - 1); }

// The class a request of `need` bytes (guard included) is served from.
Kind classOf(size_t need) {
  if (need >= kSlotFrom && need <= kSlotSize) return Kind::Slab;
  return need >= kMappingFrom ? Kind::Mapping : Kind::Library;
}

uintptr_t slabOf(uintptr_t p) { return p & ~(kLargePage - 1); }

// A slot of a slab with room, or of a new slab; zero-filled when asked. Called with the mutex held.
void *takeSlot(Registry &reg, bool clear) {
  Region *chosen = nullptr;
  unsigned slot = 0;
  // A slot never written is zero already; a released one must be cleared.
  for (int pass = 0; pass < 2 && chosen == nullptr; ++pass) {
    for (size_t i = 0; i < reg.count && chosen == nullptr; ++i) {
      Region &r = reg.regions[i];
      if (r.kind != Kind::Slab) continue;
      for (unsigned s = 0; s < kSlotsPerSlab; ++s) {
        uint8_t bit = static_cast<uint8_t>(1u << s);
        if ((r.used & bit) == 0 && (pass == 1 || (r.dirty & bit) == 0)) {
          chosen = &r;
          slot = s;
          break;
        }
      }
    }
  }
  if (chosen == nullptr) {
    void *slab = Host_mapLargePages(kLargePage);
    if (slab == nullptr) return nullptr;
    if (!reg.insert(Region{reinterpret_cast<uintptr_t>(slab), kLargePage, Kind::Slab, 0, 0})) {
      munmap(slab, kLargePage);
      return nullptr;
    }
    chosen = reg.find(reinterpret_cast<uintptr_t>(slab));
    slot = 0;
  }
  uint8_t bit = static_cast<uint8_t>(1u << slot);
  if (chosen->used == 0 && chosen->dirty != 0) --reg.idleSlabs;
  auto *p = reinterpret_cast<char *>(chosen->base + slot * kSlotSize);
  if (clear && (chosen->dirty & bit)) std::memset(p, 0, kSlotSize);
  chosen->used |= bit;
  chosen->dirty |= bit;
  return p;
}

// Releases what `region` holds for pointer p. Called with the mutex held.
void release(Registry &reg, Region *region, uintptr_t p) {
  if (region->kind == Kind::Mapping) {
    munmap(reinterpret_cast<void *>(region->base), region->length);
    reg.erase(region);
    return;
  }
  unsigned slot = static_cast<unsigned>((p - region->base) / kSlotSize);
  region->used = static_cast<uint8_t>(region->used & ~(1u << slot));
  if (region->used != 0) return;
  if (reg.idleSlabs < kIdleSlabs) {
    ++reg.idleSlabs;
    return;
  }
  munmap(reinterpret_cast<void *>(region->base), region->length);
  reg.erase(region);
}

// The region that handed out p, or nullptr for C-library memory. Called with the mutex held.
Region *regionOf(Registry &reg, void *pointer) {
  auto p = reinterpret_cast<uintptr_t>(pointer);
  Region *r = reg.find(slabOf(p));
  if (r == nullptr) return nullptr;
  return r->kind == Kind::Slab || r->base == p ? r : nullptr;
}

}  // namespace

// A fresh zero-filled mapping of `length` bytes (a multiple of the page size) at a 2 MiB boundary,
// advised for large pages; nullptr when the system refuses.
void *Host_mapLargePages(size_t length) {
  if (length > SIZE_MAX - kLargePage) return nullptr;
  size_t span = length + kLargePage;
  void *p = mmap(nullptr, span, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) return nullptr;
  uintptr_t start = reinterpret_cast<uintptr_t>(p);
  uintptr_t aligned = roundUp(start, kLargePage);
  if (aligned > start) munmap(p, aligned - start);
  uintptr_t tail = aligned + length, spanEnd = start + span;
  if (spanEnd > tail) munmap(reinterpret_cast<void *>(tail), spanEnd - tail);
#ifdef MADV_HUGEPAGE
  madvise(reinterpret_cast<void *>(aligned), length, MADV_HUGEPAGE);
#endif
  return reinterpret_cast<void *>(aligned);
}

namespace {

void *take(size_t *size, bool clear) {
  if (*size > SIZE_MAX - kHostGuard - kPage) return nullptr;
  size_t need = *size + kHostGuard;
  Kind kind = classOf(need);
  if (kind == Kind::Library) return clear ? std::calloc(1, need) : std::malloc(need);
  Registry &reg = registry();
  std::lock_guard<std::mutex> lock(reg.mutex);
  if (kind == Kind::Slab) return takeSlot(reg, clear);
  size_t length = roundUp(need, kPage);
  void *p = Host_mapLargePages(length);
  if (p == nullptr) return nullptr;
  if (!reg.insert(Region{reinterpret_cast<uintptr_t>(p), length, Kind::Mapping, 0, 0})) {
    munmap(p, length);
    return nullptr;
  }
  return p;
}

}  // namespace

void *Host_malloc(size_t *size) { return take(size, true); }

void *Host_mallocUncleared(size_t *size) { return take(size, false); }

void *Host_realloc(void *pointer, size_t size) {
  if (size > SIZE_MAX - kHostGuard - kPage) return nullptr;
  if (pointer == nullptr) return Host_malloc(&size);
  size_t need = size + kHostGuard;
  Kind wanted = classOf(need);
  Registry &reg = registry();
  size_t keep;
  {
    std::lock_guard<std::mutex> lock(reg.mutex);
    Region *r = regionOf(reg, pointer);
    Kind held = r == nullptr ? Kind::Library : r->kind;
    if (held == Kind::Library && wanted == Kind::Library) return std::realloc(pointer, need);
    if (held == Kind::Slab && wanted == Kind::Slab) return pointer;  // a slot holds any size of its class
    if (held == Kind::Mapping && wanted == Kind::Mapping) {
      size_t length = roundUp(need, kPage);
      if (length <= r->length) {
        // Shrinking by half or more gives the tail back.
        if (length <= r->length / 2) {
          munmap(reinterpret_cast<void *>(r->base + length), r->length - length);
          r->length = length;
        }
        return pointer;
      }
      // The pages move into a larger mapping without being copied.
      void *grown = Host_mapLargePages(length);
      if (grown == nullptr) return nullptr;
      void *moved = mremap(pointer, r->length, r->length, MREMAP_MAYMOVE | MREMAP_FIXED, grown);
      if (moved == MAP_FAILED) {
        munmap(grown, length);
        return nullptr;
      }
      // One entry out, one in: the table cannot need to grow.
      reg.erase(r);
      reg.insert(Region{reinterpret_cast<uintptr_t>(grown), length, Kind::Mapping, 0, 0});
      return grown;
    }
    keep = held == Kind::Library ? malloc_usable_size(pointer)
           : held == Kind::Slab  ? kSlotSize - kHostGuard
                                 : r->length - kHostGuard;
  }
  // Into another class: a new allocation of the new size takes the contents.
  size_t want = size;
  void *moved = Host_malloc(&want);
  if (moved == nullptr) return nullptr;
  std::memcpy(moved, pointer, std::min(keep, size));
  Host_free(pointer);
  return moved;
}

void Host_free(void *pointer) {
  if (pointer == nullptr) return;
  Registry &reg = registry();
  {
    std::lock_guard<std::mutex> lock(reg.mutex);
    Region *r = regionOf(reg, pointer);
    if (r != nullptr) {
      release(reg, r, reinterpret_cast<uintptr_t>(pointer));
      return;
    }
  }
  std::free(pointer);
}

int Host_freeSpace(int, uint64_t *) { return 0; }

void Host_releaseIdle(void) {
  Registry &reg = registry();
  std::lock_guard<std::mutex> lock(reg.mutex);
  for (size_t i = reg.count; i-- > 0;) {
    Region &r = reg.regions[i];
    if (r.kind != Kind::Slab || r.used != 0) continue;
    munmap(reinterpret_cast<void *>(r.base), r.length);
    reg.erase(&r);
  }
  reg.idleSlabs = 0;
}
