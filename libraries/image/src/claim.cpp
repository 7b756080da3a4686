// Claims: a consumer's colour and alpha bitmaps (or squim) of an image for a level range, a colour
// transform and a geometric request, found in the instance's entries, derived from them or decoded on the
// spot, and held with the instance mutex until the claim is given back.
#include "image/claim.h"
#include "wasp/squim.h"

#include <cstring>
#include <initializer_list>

#include "image/cache.h"
#include "image/decoder.h"
#include "image/errors.h"
#include "image_internal.h"
#include "pal/mem.h"
#include "wasp/bitmap.h"
#include "wasp/bitmap_tools.h"
#include "wasp/scaler.h"

namespace {

// What a claim needs, as bits.
enum Need : uint32_t {
  // The set grows while claimLocked finds entries missing or stale, and shrinks when a plane
  // cannot be had. The bits left at the end choose the entry each output is taken from, so a
  // dropped bit means a null output, not an error.
  kBasicColour = 1u << 0,
  kBasicAlpha = 1u << 1,
  kCtColour = 1u << 2,  // deliver from the colour-transformed entry
  kCtAlpha = 1u << 3,
  kTrColour = 1u << 4,  // deliver from the transformed entry
  kTrAlpha = 1u << 5,
  kSourceColour = 1u << 6,  // a source bitmap for scaling, at any level up to the best level
  kSourceAlpha = 1u << 7,
  kDecode = 1u << 8,  // decode the basic entry again for the range
  kMakeCtColour = 1u << 9,
  kMakeCtAlpha = 1u << 10,
  kScaleColour = 1u << 11,
  kScaleAlpha = 1u << 12,
  kDirect = 1u << 13,  // decode straight at the request into a claim-local record
  kBasicSquim = 1u << 14,
  kCtSquim = 1u << 15,
  kTrSquim = 1u << 16,
};
constexpr uint32_t kAllSquims = kBasicSquim | kCtSquim | kTrSquim;
// These two masks list what falls away when the source lacks that plane. Squims are in both, since
// a squim needs colour and alpha together.
constexpr uint32_t kColourDerived = kCtColour | kTrColour | kMakeCtColour | kScaleColour | kAllSquims;
constexpr uint32_t kAlphaDerived = kCtAlpha | kTrAlpha | kMakeCtAlpha | kScaleAlpha | kAllSquims;
// These two masks decide which kind of derived entry a claim looks up; the colour-transform kind
// is tested first.
constexpr uint32_t kAnyCt = kCtColour | kCtAlpha | kMakeCtColour | kMakeCtAlpha | kCtSquim;
constexpr uint32_t kAnyTr = kTrColour | kTrAlpha | kScaleColour | kScaleAlpha | kTrSquim;

constexpr uint32_t kAllLevels = 0xFFFFFFFF;
// Larger than any level bestLevel can reach, so comparing the best level with it rules out a full
// decode.
constexpr uint32_t kNoMinimum = 0x7FFFFFFF;
// A budget below this never holds a useful full decode.
constexpr uint64_t kSmallestBudget = 1024;

uint32_t halved(uint32_t n, uint32_t level) {
  // Any nonzero 32-bit size has shrunk to 1 by this level, and a shift by 64 or more would be
  // undefined. Below it the division rounds up: 5 gives 3 at level 1 and 2 at level 2.
  if (level >= 32) return n != 0 ? 1 : 0;
  return static_cast<uint32_t>((uint64_t{n} + (uint64_t{1} << level) - 1) >> level);
}

// The number of halvings (each rounding up) after which both sides still cover the target; a halving that
// changes neither side ends the loop.
uint32_t bestLevel(uint32_t w, uint32_t h, uint32_t tw, uint32_t th) {
  // For 1000 by 800 and a target of 200 by 150, the sides go to 500 by 400 and then 250 by 200.
  // The next width, 125, is below 200, so the result is level 2.
  uint32_t level = 0;
  for (;;) {
    uint32_t nw = (w + 1) / 2 + (w == 0xFFFFFFFF ? 1 : 0), nh = (h + 1) / 2 + (h == 0xFFFFFFFF ? 1 : 0);
    if (nw < tw || nh < th) break;
    // A picture of 1 by 1 halves to itself, so without this test a target of 1 by 1 would loop
    // forever.
    if (nw == w && nh == h) break;
    w = nw;
    h = nh;
    ++level;
  }
  return level;
}

// Both ends belong to the range.
bool inRange(uint32_t level, const Image_LevelRange &r) { return level >= r.minLevel && level <= r.maxLevel; }

// Entries derived for such an instance are not reused by claimLocked, because the current frame
// can change between claims.
bool holdsFrames(Image_Imdec *inst) { return inst->kind == Image_Kind_Animation && inst->anim.current != nullptr; }

// Where this is false, a claim starts no full decode of the basic entry and works with whatever
// bitmaps are there already.
bool decoded(const Image_Imdec *inst) { return inst->state == Image_State_Ready; }

int32_t qualityFor(int32_t format, uint32_t sw, uint32_t sh, uint32_t tw, uint32_t th) {
  if (format != Wasp_Format_B5G6R5) return 0;
  // The higher quality is used once either side more than doubles: from 100, a target of 200 gives
  // 1 and 201 gives 2. The products are 64-bit so that a large side cannot wrap.
  return uint64_t{tw} > uint64_t{sw} * 2 || uint64_t{th} > uint64_t{sh} * 2 ? 2 : 1;
}

// The smallest level at which the colour (and alpha) bytes of the whole picture fit the budget.
uint32_t minimumLevel(Image_Imdec *inst, uint32_t colourFormat, uint32_t alphaFormat) {
  ImageSubsystem *s = image::subsystemOf(inst->context);
  uint32_t capacity = 0;
  // This call takes the cache mutex, so minimumLevel must not run while that mutex is held.
  ImageCache_getMaxSize(inst->context, &capacity);
  uint64_t budget = s != nullptr && s->cachedFullDecodeThreshold > 0 ? static_cast<uint64_t>(s->cachedFullDecodeThreshold) : 0;
  // The budget is the smaller of the threshold and half the cache capacity, so one picture does
  // not claim the whole cache. Without a cache the capacity reads as 0, and no level qualifies.
  if (uint64_t{capacity} / 2 < budget) budget = capacity / 2;
  if (budget < kSmallestBudget) return kNoMinimum;
  const bool alpha = (inst->decoderFlags & Image_DecoderFlag_MayHaveAlpha) != 0;
  // At two bytes a pixel and no alpha, 1000 by 1000 takes 2,000,000 bytes and 500 by 500 takes
  // 500,000, so a budget of 600,000 gives level 1.
  for (uint32_t level = 0; level < 32; ++level) {
    uint64_t w = halved(inst->naturalWidth, level), h = halved(inst->naturalHeight, level);
    uint64_t bytes = image::planeBytes(w, h, static_cast<int32_t>(colourFormat));
    if (alpha) bytes += image::planeBytes(w, h, static_cast<int32_t>(alphaFormat));
    if (bytes <= budget) return level;
  }
  return kNoMinimum;
}

// A header sharing the pixels of one half of a side-by-side stereo bitmap; null when that half is empty.
Wasp_Bitmap *stereoView(const Wasp_Bitmap *b, bool rightEye) {
  if (b == nullptr || b->height == 0) return nullptr;
  // With an odd width the extra column goes to the right half: width 5 splits into columns 0 to 2
  // and 2 to 5, ends excluded. With width 1 the left half is empty.
  int32_t half = b->width / 2;
  BoundingBox box = rightEye ? BoundingBox{half, 0, b->width, b->height} : BoundingBox{0, 0, half, b->height};
  if (box.x1 <= box.x0) return nullptr;
  Wasp_Bitmap *view = nullptr;
  if (Wasp_Bitmap_createEmpty(&view) != 0) return nullptr;
  // The header must be destroyed before the bitmap it was cut from is given up, an order
  // Image_release follows.
  Wasp_Bitmap_alterFromBitmapSubarea(view, b, &box);
  return view;
}

// The working state of one claim, living on the stack of claimCommon. Entry pointers set here are
// copied into the claim record afterwards, even when claimLocked fails, so that Image_release can
// give them back.
struct ClaimState {
  Image *image;
  Image_Imdec *inst;
  WenaxContext *ctx;
  uint32_t colourFormat, alphaFormat;
  Image_LevelRange range;
  // Null for an identity transform too, so a non-null value means there is something to apply.
  const Wasp_ColTrans *transform;
  uint32_t flags;
  Image_Request request;
  bool hasRequest;
  uint32_t needs;
  // Its bitmaps are freed at the end of claimCommon, so no output may point into it.
  Image_Bitmaps direct;  // claim-local: a decode straight at the request
  // Its bitmaps are borrowed from the animation and go back through the release hook, never
  // through a cleanup here.
  Image_Bitmaps frame;   // claim-local: the animation's current frame
  // Where pixels are read from: the basic entry, the direct record or the frame record. It holds
  // nothing of its own.
  Image_Bitmaps *source;
  Image_Bitmaps *basic;
  Image_Bitmaps *derived;
  Image_Squims *basicSquim;
  Image_Squims *derivedSquim;
  // Set only on the path that scales to a request; a basic entry above this level is too small to
  // be a source.
  uint32_t best;
};

void dropNeeds(ClaimState &c, uint32_t bits) { c.needs &= ~bits; }

// Runs one pass of the instance into an entry; the pass's final state becomes the state, as a claim
// settles it. A pass that ran out of memory on an image decoded already reports it through outOfMemory.
long decodeInto(ClaimState &c, Image_Bitmaps *entry, const Image_Request *request, bool *outOfMemory) {
  int oom = 0;
  long err = Image_Internal_processFile(c.ctx, c.inst, &c.inst->failureKind, c.range.minLevel, c.range.maxLevel, entry,
                                        0, request, c.hasRequest ? 1 : 0, 0, &oom);
  // A final state of 0 means the pass settled nothing, so the instance keeps the state it had.
  if (c.inst->finalState != 0) c.inst->state = c.inst->finalState;
  *outOfMemory = oom != 0;
  return err;
}

// Derives the transformed bitmaps: the request's box of the source scaled to the target.
long scaleInto(ClaimState &c) {
  Image_Bitmaps *src = c.source, *dst = c.derived;
  const BoundingBox &box = c.request.box;
  const bool colour = (c.needs & kScaleColour) != 0 && src->colour != nullptr;
  const bool alpha = (c.needs & kScaleAlpha) != 0 && src->alpha != nullptr;
  // The result is as large as the box, not the target: a target of 400 by 300 with the box 100, 50
  // to 300, 250 needs bitmaps of 200 by 200.
  Image_BitmapsShape shape{static_cast<uint32_t>(box.x1 - box.x0), static_cast<uint32_t>(box.y1 - box.y0),
                           src->resolution, src->colourFormat, src->alphaFormat};
  long err = Image_Bitmaps_populate(dst, colour, alpha, &shape);
  // The request is recorded with the bitmaps so that a later claim can compare it and reuse them.
  if (err == 0) err = Image_Bitmaps_setTransform(dst, &c.request);
  // The scaler is given the size of the whole picture at the source's level, which differs from
  // the bitmap's own size when that holds only a part.
  const uint32_t sw = halved(c.inst->naturalWidth, src->level), sh = halved(c.inst->naturalHeight, src->level);
  const BoundingBox *subarea = src->request != nullptr ? &src->request->box : nullptr;
  const auto tw = static_cast<int32_t>(c.request.targetWidth), th = static_cast<int32_t>(c.request.targetHeight);
  if (err == 0 && colour)
    err = Wasp_Bitmap_scaleSubarea(c.ctx, static_cast<int32_t>(sw), static_cast<int32_t>(sh), subarea, src->colour, tw,
                                   th, &box, dst->colour,
                                   qualityFor(src->colourFormat, sw, sh, c.request.targetWidth, c.request.targetHeight));
  if (err == 0 && alpha)
    err = Wasp_Bitmap_scaleSubarea(c.ctx, static_cast<int32_t>(sw), static_cast<int32_t>(sh), subarea, src->alpha, tw,
                                   th, &box, dst->alpha,
                                   qualityFor(src->alphaFormat, sw, sh, c.request.targetWidth, c.request.targetHeight));
  if (err != 0) {
    // Both planes go, even if only one failed. A leftover bitmap beside the recorded request could
    // pass for a finished one in a later claim.
    Wasp_Bitmap_destroy(dst->colour);
    Wasp_Bitmap_destroy(dst->alpha);
    dst->colour = dst->alpha = nullptr;
    return err;
  }
  dst->level = src->level;
  // Stamped only on success. When the instance's change counter moves on, the lower generation
  // makes the entry stale.
  dst->generation = c.inst->changeCounter;
  return 0;
}

long colourTransformInto(ClaimState &c) {
  Image_Bitmaps *src = c.source, *dst = c.derived;
  const bool colour = (c.needs & kMakeCtColour) != 0 && src->colour != nullptr;
  const bool alpha = (c.needs & kMakeCtAlpha) != 0 && src->alpha != nullptr;
  // Bitmaps that need no making stay as they are.
  Image_BitmapsShape shape{src->width, src->height, src->resolution, src->colourFormat, src->alphaFormat};
  long err = Image_Bitmaps_populate(dst, colour || dst->colour != nullptr, alpha || dst->alpha != nullptr, &shape);
  // The transform is recorded before any pixel is written, so the failure path below never has to
  // undo a half-transformed plane; it just drops both bitmaps.
  if (err == 0) err = Image_Bitmaps_setCxt(dst, c.transform);
  if (err != 0) {
    Wasp_Bitmap_destroy(dst->colour);
    Wasp_Bitmap_destroy(dst->alpha);
    dst->colour = dst->alpha = nullptr;
    return err;
  }
  if (colour) Wasp_Bitmap_applyColTrans(dst->colour, src->colour, c.transform);
  if (alpha) Wasp_Bitmap_applyColTrans(dst->alpha, src->alpha, c.transform);
  dst->generation = c.inst->changeCounter;
  // The level is copied from the source, because a later claim tests it against its own range
  // before reusing the entry.
  dst->level = src->level;
  return 0;
}

long rebuildSquim(Image_Squims *entry, const Image_Bitmaps *from) {
  // The old squim goes first, so every early return leaves the entry empty instead of holding one
  // made from older bitmaps.
  Image_Squims_cleanupSquim(entry);
  // A squim is made of sixteen-bit colour with a g8 alpha; other bitmaps give none.
  if (from == nullptr || from->colour == nullptr || from->alpha == nullptr ||
      from->colour->format < 0 || from->colour->format >= Wasp_Format_Count || pix_sizes[from->colour->format] != 2 ||
      from->alpha->format != Wasp_Format_G8)
    return 0;
  Wasp_Squim *squim = Wasp_Squim_create(from->colour, from->alpha);
  if (squim == nullptr) return Image_Err_NoMemory;
  Image_Squims_setSquim(entry, squim);
  // Level and generation come from the bitmaps, not from the instance, so the squim goes stale
  // together with what it was built from.
  entry->level = from->level;
  entry->generation = from->generation;
  return 0;
}

// The claim's work once the instance is locked; fills the record as far as it gets.
long claimLocked(ClaimState &c, Image_Claim *claim, Wasp_Bitmap **colourOut, Wasp_Bitmap **alphaOut,
                 Wasp_Squim **squimOut, int32_t *statusOut) {
  // The steps depend on their order: outputs become needs, missing or stale entries add more
  // needs, a source is found or decoded, needs it cannot meet are dropped, then bitmaps are
  // derived, squims rebuilt and outputs set. An error may return at any point, since what was
  // found so far is in the state and claimCommon releases it.
  Image_Imdec *inst = c.inst;
  const Image_Hooks &h = image::hooks();
  // The request, with a stereo image's doubled width.
  if (c.hasRequest) {
    if ((inst->decoderFlags & Image_DecoderFlag_HalfWidth) != 0) {
      // Saved before the doubling, because the right eye starts one caller width in. With a target
      // width of 400 and the box 0 to 400, the target becomes 800 wide and the right eye's box 400
      // to 800.
      const uint32_t callerWidth = c.request.targetWidth;
      c.request.targetWidth *= 2;
      if ((c.flags & Image_Claim_RightEye) != 0) {
        c.request.box.x0 += static_cast<int32_t>(callerWidth);
        c.request.box.x1 += static_cast<int32_t>(callerWidth);
      }
    }
    // With a request the caller's level range no longer counts; the level is chosen from the
    // target size further down.
    c.range = {0, kAllLevels, 0};
  } else if ((inst->flags & (Image_Flag_NotCached | Image_Flag_Subsample)) != 0) {
    c.range = {0, kAllLevels, 0};
  }
  if (statusOut != nullptr) *statusOut = 0;

  // The needs.
  const bool ctColour = c.transform != nullptr && !Image_ColTrans_colourIsIdentity(c.transform);
  const bool ctAlpha = c.transform != nullptr && !Image_ColTrans_alphaIsIdentity(c.transform);
  if (colourOut != nullptr || squimOut != nullptr)
    c.needs |= ctColour ? kCtColour : c.hasRequest ? kTrColour : kBasicColour;
  if (alphaOut != nullptr || squimOut != nullptr)
    c.needs |= ctAlpha ? kCtAlpha : c.hasRequest ? kTrAlpha : kBasicAlpha;
  // The squim's kind follows the colour choice, where a colour transform is preferred to a
  // request.
  if (squimOut != nullptr) c.needs |= ctColour ? kCtSquim : c.hasRequest ? kTrSquim : kBasicSquim;
  const bool mayHaveAlpha = (inst->decoderFlags & Image_DecoderFlag_MayHaveAlpha) != 0;
  // Without alpha no squim can be built, so a squim claim on such an image succeeds with a null
  // squim.
  if (!mayHaveAlpha) dropNeeds(c, kBasicAlpha | kCtAlpha | kTrAlpha | kAllSquims);

  // A colour-transformed or transformed squim that is stale.
  if ((c.needs & (kCtSquim | kTrSquim)) != 0) {
    const int32_t key = (c.needs & kCtSquim) != 0 ? Image_Key_ColourTransform : Image_Key_Request;
    c.derivedSquim = Image_SquimsList_find(c.ctx, &inst->squims, key);
    if (c.derivedSquim == nullptr) return Image_Err_NoMemory;
    Image_Squims *sq = c.derivedSquim;
    long err = 0;
    // An entry without a recorded transform is new to this use and takes the claim's. One that has
    // a transform keeps it for the comparison below.
    if (key == Image_Key_ColourTransform && sq->colourTransform == nullptr) err = Image_Squims_setCxt(sq, c.transform);
    if (key == Image_Key_Request && sq->request == nullptr) err = Image_Squims_setTransform(sq, &c.request);
    if (err != 0) return err;
    // A squim of an animation counts as stale every time; otherwise it must exist and be no older
    // than the instance's change counter.
    bool stale = holdsFrames(inst) || sq->squim == nullptr || sq->generation < inst->changeCounter;
    if (key == Image_Key_ColourTransform)
      stale = stale || !inRange(sq->level, c.range) || !Image_ColTrans_colourEqual(sq->colourTransform, c.transform);
    else
      stale = stale || !Image_Request_equal(sq->request, &c.request);
    // A stale squim asks for both planes to be made again, together with the source planes they
    // are made from.
    if (stale)
      c.needs |= key == Image_Key_ColourTransform ? kBasicColour | kBasicAlpha | kMakeCtColour | kMakeCtAlpha
                                                  : kSourceColour | kSourceAlpha | kScaleColour | kScaleAlpha;
  }

  // The derived entry.
  if ((c.needs & kAnyCt) != 0) {
    c.derived = Image_BitmapsList_find(c.ctx, &inst->bitmaps, Image_Key_ColourTransform, 1);
    if (c.derived == nullptr) return Image_Err_NoMemory;
    if (c.derived->colourTransform == nullptr) {
      long err = Image_Bitmaps_setCxt(c.derived, c.transform);
      if (err != 0) return err;
    }
    // Conditions shared by both planes. The transform itself is compared plane by plane below, so
    // a change in its alpha part alone leaves the colour bitmap in use.
    const bool fresh = !holdsFrames(inst) && inRange(c.derived->level, c.range) &&
                       c.derived->generation >= inst->changeCounter;
    if ((c.needs & kCtColour) != 0 &&
        !(fresh && c.derived->colour != nullptr && Image_ColTrans_colourEqual(c.derived->colourTransform, c.transform)))
      c.needs |= kMakeCtColour | kBasicColour;
    if ((c.needs & kCtAlpha) != 0 &&
        !(fresh && c.derived->alpha != nullptr && Image_ColTrans_alphaEqual(c.derived->colourTransform, c.transform)))
      c.needs |= kMakeCtAlpha | kBasicAlpha;
  } else if ((c.needs & kAnyTr) != 0) {
    // A shared claim works on the entry listed with the instance and may find its bitmaps ready.
    // Otherwise the claim gets a record of its own, which starts empty and so always has to be
    // filled.
    if ((c.flags & Image_Claim_Shared) != 0) {
      c.derived = Image_BitmapsList_find(c.ctx, &inst->bitmaps, Image_Key_Request, 1);
    } else {
      c.derived = static_cast<Image_Bitmaps *>(Pal_Mem_malloc(sizeof(Image_Bitmaps)));
      if (c.derived != nullptr) Image_Bitmaps_initialise(c.derived, nullptr);
    }
    if (c.derived == nullptr) return Image_Err_NoMemory;
    // Only a record without a request is given one here. A listed entry keeps its old request, so
    // that the comparison below can tell whether its bitmaps still fit.
    if (c.derived->request == nullptr) {
      long err = Image_Bitmaps_setTransform(c.derived, &c.request);
      if (err != 0) return err;
    }
    const bool current = !holdsFrames(inst) && Image_Request_equal(c.derived->request, &c.request) &&
                         c.derived->generation >= inst->changeCounter;
    uint32_t minimum = kNoMinimum;
    c.best = 0;
    // With unknown dimensions the minimum stays out of reach and the best level stays 0, so no
    // full decode is planned.
    if (inst->dimensionsKnown) {
      c.best = bestLevel(inst->naturalWidth, inst->naturalHeight, c.request.targetWidth, c.request.targetHeight);
      minimum = minimumLevel(inst, c.colourFormat, c.alphaFormat);
    }
    auto decide = [&](uint32_t deliver, const Wasp_Bitmap *held, uint32_t scale, uint32_t source, uint32_t basic) {
      // Nothing is added for a plane that is not wanted, or that the current entry already holds.
      if ((c.needs & deliver) == 0 || (current && held != nullptr)) return;
      c.needs |= scale | source;
      // A full decode is worth keeping only if some level both fits the budget and still covers
      // the target. With minimum 1 and best 2 the range becomes 1 to 2. With minimum 1 and best 0
      // only the need for a source remains, which may end in a decode straight at the request.
      if (c.best >= minimum) {
        c.needs |= basic;
        c.range = {minimum, c.best, 0};
      }
    };
    decide(kTrColour, c.derived->colour, kScaleColour, kSourceColour, kBasicColour);
    decide(kTrAlpha, c.derived->alpha, kScaleAlpha, kSourceAlpha, kBasicAlpha);
  }

  // An animation's current frame.
  if (holdsFrames(inst) && h.animClaim != nullptr) {
    Wasp_Bitmap *colour = nullptr, *alpha = nullptr;
    h.animClaim(inst, &colour, &alpha);
    // Recorded in the claim at once, because Image_release hands the frame back by this colour
    // bitmap, also after an error further down.
    claim->frameColour = colour;
    claim->frameAlpha = alpha;
    c.frame.colour = colour;
    c.frame.alpha = alpha;
    if (colour != nullptr) {
      c.frame.width = static_cast<uint32_t>(colour->width);
      c.frame.height = static_cast<uint32_t>(colour->height);
      c.frame.resolution = colour->resolution;
      c.frame.colourFormat = colour->format;
    }
    if (alpha != nullptr) c.frame.alphaFormat = alpha->format;
  }
  // True only if the hook handed out a bitmap; an animation without a frame is treated like a
  // still image from here on.
  const bool animation = claim->frameColour != nullptr || claim->frameAlpha != nullptr;

  // The basic squim.
  if ((c.needs & kBasicSquim) != 0) {
    c.basicSquim = Image_SquimsList_find(c.ctx, &inst->squims, Image_Key_Basic);
    if (c.basicSquim == nullptr) return Image_Err_NoMemory;
    // A missing squim or one at another level needs both basic planes, which the next step fetches
    // or decodes.
    if (decoded(inst) && (c.basicSquim->squim == nullptr || !inRange(c.basicSquim->level, c.range)))
      c.needs |= kBasicColour | kBasicAlpha;
  }

  // The basic bitmaps, decoded again when they are missing or at another level.
  if ((c.needs & (kBasicColour | kBasicAlpha)) != 0) {
    c.basic = Image_BitmapsList_find(c.ctx, &inst->bitmaps, Image_Key_Basic, 1);
    if (c.basic == nullptr) return Image_Err_NoMemory;
    // Only a finished instance is decoded again. For any other state the entry is taken as it is,
    // and planes it lacks are dealt with under the shortfalls.
    if (decoded(inst) && (((c.needs & kBasicColour) != 0 && c.basic->colour == nullptr) ||
                          ((c.needs & kBasicAlpha) != 0 && c.basic->alpha == nullptr && mayHaveAlpha) ||
                          !inRange(c.basic->level, c.range)))
      c.needs |= kDecode;
    c.source = animation ? &c.frame : c.basic;
    if ((c.needs & kDecode) != 0 && !animation) {
      // The caller asked for no decoding, so a missing bitmap is an error here rather than a
      // reason to do the work.
      if ((c.flags & Image_Claim_CachedOnly) != 0) return Image_Err_CachedOnly;
      bool outOfMemory = false;
      long err = decodeInto(c, c.basic, nullptr, &outOfMemory);
      // The fallback is open only to claims that scale to a request. A claim for the basic bitmaps
      // themselves has no smaller result to fall back on and fails below.
      if ((c.needs & (kSourceColour | kSourceAlpha)) != 0 && (err == Image_Err_NoMemory || outOfMemory)) {
        // The full decode does not fit: decode straight at the request instead.
        dropNeeds(c, kBasicColour | kBasicAlpha | kDecode);
        // Gives back whatever the failed pass had already stored, before the direct decode asks
        // for memory.
        Image_Bitmaps_cleanupBitmaps(c.basic);
        c.range = {0, kAllLevels, 0};
        c.needs |= kDirect;
        c.source = nullptr;
      } else if (err != 0 || outOfMemory) {
        Image_Bitmaps_cleanupBitmaps(c.basic);
        return err != 0 ? err : Image_Err_NoMemory;
      }
    }
    // The basic entry or the frame already serves as the source, so the search below is skipped.
    // After the fallback these bits must stay, since they lead to the direct decode.
    if ((c.needs & kDirect) == 0) dropNeeds(c, kSourceColour | kSourceAlpha);
  }

  // A source for the transform.
  if ((c.needs & (kSourceColour | kSourceAlpha)) != 0) {
    if (animation) {
      c.source = &c.frame;
    } else if (decoded(inst)) {
      // The bit is already set when the full decode ran out of memory; looking for a basic entry
      // again would be pointless.
      if ((c.needs & kDirect) == 0) {
        Image_Bitmaps *found = Image_BitmapsList_find(c.ctx, &inst->bitmaps, Image_Key_Basic, 0);
        // A level up to the best one still covers the target, and every wanted plane must be
        // present. An absent alpha is accepted if the image cannot have any.
        bool suitable = found != nullptr && found->level <= c.best &&
                        ((c.needs & kSourceColour) == 0 || found->colour != nullptr) &&
                        ((c.needs & kSourceAlpha) == 0 || found->alpha != nullptr || !mayHaveAlpha);
        // If the claim already holds the basic entry, the hold from this second find is given
        // back, so that one release is enough later. An unsuitable entry is given back for the
        // same reason.
        if (suitable) {
          if (c.basic == nullptr) c.basic = found;
          else Image_Bitmaps_lose(c.ctx, found, 1);
          c.source = c.basic;
        } else {
          if (found != nullptr) Image_Bitmaps_lose(c.ctx, found, 1);
          c.needs |= kDirect;
        }
      }
    } else {
      // An instance that is not finished is scaled from whatever its basic entry holds now,
      // without starting a decode.
      if (c.basic == nullptr) c.basic = Image_BitmapsList_find(c.ctx, &inst->bitmaps, Image_Key_Basic, 1);
      if (c.basic == nullptr) return Image_Err_NoMemory;
      c.source = c.basic;
    }
    if ((c.needs & kDirect) != 0) {
      if ((c.flags & Image_Claim_CachedOnly) != 0) return Image_Err_CachedOnly;
      bool outOfMemory = false;
      long err = decodeInto(c, &c.direct, &c.request, &outOfMemory);
      // The direct record lives only as long as this claim: the instance must not keep pointing at it.
      ImageCache_mutexLock(c.ctx);
      if (inst->decoding == &c.direct) inst->decoding = c.basic;
      ImageCache_mutexUnlock(c.ctx);
      // A pass can report success and still have run out of memory; for the direct record that
      // counts as a failure, since nothing smaller is left to try.
      if (err == 0 && outOfMemory) err = Image_Err_NoMemory;
      if (err != 0) {
        Image_Bitmaps_cleanupBitmaps(&c.direct);
        return err;
      }
      c.source = &c.direct;
    }
  }

  // Shortfalls; a claim returns what exists.
  const Wasp_Bitmap *sourceColour = c.source != nullptr ? c.source->colour : nullptr;
  const Wasp_Bitmap *sourceAlpha = c.source != nullptr ? c.source->alpha : nullptr;
  // A derived plane whose source plane is missing cannot be made. Dropping its bits keeps the
  // steps below from using it, and the claim still returns 0 with that output null.
  if ((c.needs & (kBasicColour | kBasicAlpha)) != 0) {
    if (sourceColour == nullptr) dropNeeds(c, kColourDerived);
    if (sourceAlpha == nullptr) dropNeeds(c, kAlphaDerived);
  }
  if ((c.needs & (kSourceColour | kSourceAlpha)) != 0) {
    if (sourceColour == nullptr) dropNeeds(c, kTrColour | kScaleColour | kTrSquim);
    if (sourceAlpha == nullptr) dropNeeds(c, kTrAlpha | kScaleAlpha | kTrSquim);
  }
  // A first value for the level reported to the caller; the outputs below replace it when a
  // derived entry is delivered.
  if (sourceColour != nullptr) c.range.levelOut = static_cast<int32_t>(c.source->level);

  // Derived bitmaps.
  if (c.source != nullptr && c.derived != nullptr) {
    long err = 0;
    // The record is of one kind only, so at most one of the two derivations runs. A reusable entry
    // has neither make nor scale bits set and passes through untouched.
    if ((c.needs & (kMakeCtColour | kMakeCtAlpha)) != 0) err = colourTransformInto(c);
    else if ((c.needs & (kScaleColour | kScaleAlpha)) != 0) err = scaleInto(c);
    if (err != 0) return err;
  }

  // Squims are rebuilt from their bitmaps.
  if ((c.needs & kBasicSquim) != 0 && c.basicSquim != nullptr) {
    long err = rebuildSquim(c.basicSquim, c.source);
    if (err != 0) return err;
  }
  // This has to follow the derivation, because the squim is built from the finished bitmaps of the
  // derived entry.
  if ((c.needs & (kCtSquim | kTrSquim)) != 0 && c.derivedSquim != nullptr) {
    long err = rebuildSquim(c.derivedSquim, c.derived);
    if (err != 0) return err;
  }

  // Outputs.
  const bool stereo = (inst->decoderFlags & Image_DecoderFlag_HalfWidth) != 0;
  const bool right = (c.flags & Image_Claim_RightEye) != 0;
  // Remember which records the outputs came from, for the marking at the end.
  Image_Bitmaps *suppliedColour = nullptr, *suppliedAlpha = nullptr;
  if (colourOut != nullptr) {
    if ((c.needs & (kCtColour | kTrColour)) != 0 && c.derived != nullptr) {
      *colourOut = c.derived->colour;
      suppliedColour = c.derived;
      c.range.levelOut = static_cast<int32_t>(c.derived->level);
    } else if ((c.needs & kBasicColour) != 0 && c.source != nullptr && c.source->colour != nullptr) {
      // A basic stereo bitmap holds both eyes side by side, so a view of one half is cut. The
      // request path has already chosen its eye by shifting the box.
      if (stereo) {
        // The view's header belongs to the claim, which destroys it at release. The output is null
        // if that half is empty or the header could not be made.
        claim->stereoColour = stereoView(c.source->colour, right);
        *colourOut = claim->stereoColour;
      } else {
        *colourOut = c.source->colour;
      }
      suppliedColour = c.source;
    }
  }
  if (alphaOut != nullptr && mayHaveAlpha) {
    if ((c.needs & (kCtAlpha | kTrAlpha)) != 0 && c.derived != nullptr) {
      *alphaOut = c.derived->alpha;
      suppliedAlpha = c.derived;
    } else if ((c.needs & kBasicAlpha) != 0 && c.source != nullptr && c.source->alpha != nullptr) {
      if (stereo) {
        claim->stereoAlpha = stereoView(c.source->alpha, right);
        *alphaOut = claim->stereoAlpha;
      } else {
        *alphaOut = c.source->alpha;
      }
      suppliedAlpha = c.source;
    }
  }
  Image_Squims *suppliedSquim = nullptr;
  if (squimOut != nullptr) {
    if ((c.needs & (kCtSquim | kTrSquim)) != 0 && c.derivedSquim != nullptr) {
      *squimOut = c.derivedSquim->squim;
      suppliedSquim = c.derivedSquim;
      c.range.levelOut = static_cast<int32_t>(c.derivedSquim->level);
    } else if ((c.needs & kBasicSquim) != 0 && c.basicSquim != nullptr) {
      *squimOut = c.basicSquim->squim;
      suppliedSquim = c.basicSquim;
    }
  }
  // A failed image is reported through the status, not the return value, so a claim can succeed
  // with null or partial bitmaps and still name the failure.
  if (statusOut != nullptr &&
      (inst->state == Image_State_Failed ||
       (inst->state == Image_State_WorkerFinished && inst->finalState == Image_State_Failed)))
    *statusOut = inst->failureKind;

  // Shared claims mark what they hand out as transient.
  if ((c.flags & Image_Claim_Shared) != 0) {
    // The direct and frame records end with this call, so only entries that outlive it are marked.
    for (Image_Bitmaps *e : {suppliedColour, suppliedAlpha})
      if (e != nullptr && e != &c.direct && e != &c.frame) e->flags |= Image_Bitmaps_Transient;
    if (suppliedSquim != nullptr) suppliedSquim->flags |= Image_Squims_Transient;
  }
  return 0;
}

long claimCommon(Image *image, uint32_t colourFormat, uint32_t alphaFormat, Image_LevelRange *range,
                 const Wasp_ColTrans *transform, uint32_t flags, const Image_Request *request,
                 Wasp_Bitmap **colourOut, Wasp_Bitmap **alphaOut, Wasp_Squim **squimOut, int32_t *statusOut,
                 Image_Claim **claimOut) {
  // Clearing the outputs.
  if (colourOut != nullptr) *colourOut = nullptr;
  if (alphaOut != nullptr) *alphaOut = nullptr;
  if (squimOut != nullptr) *squimOut = nullptr;
  // Stays at -1 until claimLocked sets it to 0, so -1 tells the caller that the claim ended before
  // its work began.
  if (statusOut != nullptr) *statusOut = -1;
  if (claimOut != nullptr) *claimOut = nullptr;
  if (range != nullptr) range->levelOut = 0;
  // The claim is the only means of unlocking the instance again, so a caller that cannot receive
  // it is turned away before any lock is taken.
  if (image == nullptr || claimOut == nullptr) return Image_Err_BadArgument;
  // Zeroed memory matters: Image_release may see this record after an early error, and fields not
  // yet filled must read as null.
  auto *claim = static_cast<Image_Claim *>(Pal_Mem_calloc(1, sizeof(Image_Claim)));
  if (claim == nullptr) return Image_Err_NoMemory;

  // The instance, locked until the release; a worker publishing its result is waited for.
  Image_Imdec *inst = Image_Handle_getImdec(image, 0);
  for (;;) {
    if (inst == nullptr) {
      Pal_Mem_free(claim);
      return Image_Err_NoInstance;
    }
    // The instance mutex does not nest: this thread already holds a claim on it.
    if (Pal_Thread_doMutexLock(&inst->mutex) != 0) {
      Pal_Mem_free(claim);
      return Image_Err_BadArgument;
    }
    if (inst->state != Image_State_WorkerFinished) break;
    // The mutex is let go before waiting, so that whoever has to finish this instance can take it.
    Pal_Thread_doMutexUnlock(&inst->mutex);
    Pal_Thread_semaphoreWait(&inst->done);
    // Passes the signal on, so that other threads waiting on the same instance wake as well and
    // later waits do not block.
    Pal_Thread_semaphoreSignal(&inst->done);
    // Asked for again because the image may have a different instance, or none, after the wait.
    inst = Image_Handle_getImdec(image, 0);
  }
  claim->instance = inst;

  ClaimState c{};
  c.image = image;
  c.inst = inst;
  c.ctx = inst->context;
  c.colourFormat = colourFormat;
  c.alphaFormat = alphaFormat;
  // Without a range only level 0 is accepted.
  c.range = range != nullptr ? Image_LevelRange{range->minLevel, range->maxLevel, 0} : Image_LevelRange{0, 0, 0};
  c.transform = transform != nullptr && !Image_ColTrans_isIdentity(transform) ? transform : nullptr;
  c.flags = flags;
  c.hasRequest = request != nullptr;
  // A copy, since a stereo image changes the width and the box while the caller's request has to
  // stay as it was.
  if (request != nullptr) c.request = *request;
  Image_Bitmaps_initialise(&c.direct, nullptr);
  Image_Bitmaps_initialise(&c.frame, nullptr);

  // Results are collected in locals and reach the caller only on success.
  Wasp_Bitmap *colour = nullptr, *alpha = nullptr;
  Wasp_Squim *squim = nullptr;
  // A null output pointer tells claimLocked that this output is not wanted, so no work is planned
  // for it.
  long err = claimLocked(c, claim, colourOut != nullptr ? &colour : nullptr, alphaOut != nullptr ? &alpha : nullptr,
                         squimOut != nullptr ? &squim : nullptr, statusOut);
  // The record holds what the claim made; the claim-local records go.
  claim->source = c.source == &c.direct || c.source == &c.frame ? nullptr : c.source;
  // When the pixels came from the direct or frame record, the basic entry would not be in the
  // claim record and nothing would release it later, so it is given back now.
  if (c.basic != nullptr && c.basic != claim->source) Image_Imdec_releaseBitmaps(c.ctx, inst, &c.basic, 1);
  claim->derived = c.derived;
  claim->basicSquim = c.basicSquim;
  claim->derivedSquim = c.derivedSquim;
  // By now its pixels have been scaled into the derived entry, so the bitmaps can go. The frame
  // record is left alone, as its bitmaps belong to the animation.
  Image_Bitmaps_cleanupBitmaps(&c.direct);
  if (err != 0) {
    // Failure uses the normal release path: it gives back the entries found so far, unlocks the
    // instance and frees the claim.
    Image_release(nullptr, claim);
    if (colourOut != nullptr) *colourOut = nullptr;
    if (alphaOut != nullptr) *alphaOut = nullptr;
    if (squimOut != nullptr) *squimOut = nullptr;
    return err;
  }
  if (colourOut != nullptr) *colourOut = colour;
  if (alphaOut != nullptr) *alphaOut = alpha;
  if (squimOut != nullptr) *squimOut = squim;
  if (range != nullptr) range->levelOut = c.range.levelOut;
  *claimOut = claim;
  return 0;
}

}  // namespace

long Image_claim(Image *image, uint32_t colourFormat, uint32_t alphaFormat, Image_LevelRange *range,
                 const Wasp_ColTrans *colourTransform, uint32_t flags, const Image_Request *request,
                 Wasp_Bitmap **colourOut, Wasp_Bitmap **alphaOut, int32_t *statusOut, Image_Claim **claimOut) {
  // On success the calling thread holds the instance mutex until it passes the claim to
  // Image_release. The bitmaps belong to the claim and must not be used after that.
  return claimCommon(image, colourFormat, alphaFormat, range, colourTransform, flags, request, colourOut, alphaOut,
                     nullptr, statusOut, claimOut);
}

long Image_claimSquim(Image *image, uint32_t colourFormat, uint32_t alphaFormat, Image_LevelRange *range,
                      const Wasp_ColTrans *colourTransform, uint32_t flags, const Image_Request *request,
                      Wasp_Squim **squimOut, int32_t *statusOut, Image_Claim **claimOut) {
  // Asking for a squim pulls in the colour and alpha it is built from, though neither is handed
  // out.
  return claimCommon(image, colourFormat, alphaFormat, range, colourTransform, flags, request, nullptr, nullptr,
                     squimOut, statusOut, claimOut);
}

void Image_release(void *, Image_Claim *claim) {
  if (claim == nullptr) return;
  Image_Imdec *inst = claim->instance;
  WenaxContext *ctx = inst->context;
  if (claim->frameColour != nullptr && image::hooks().animRelease != nullptr)
    image::hooks().animRelease(inst, claim->frameColour);
  // The stereo views own no pixels: only their headers go.
  Wasp_Bitmap_destroy(claim->stereoColour);
  Wasp_Bitmap_destroy(claim->stereoAlpha);
  // A claim can lack either entry, for example the source after a direct decode, so null slots are
  // passed along.
  Image_Bitmaps *entries[2] = {claim->source, claim->derived};
  Image_Imdec_releaseBitmaps(ctx, inst, entries, 2);
  Image_Squims *squims[2] = {claim->basicSquim, claim->derivedSquim};
  Image_Imdec_releaseSquims(ctx, inst, squims, 2);
  // Unlocked only after the entries are given back, as they belong to the instance this mutex
  // guards. The claim is freed last and the caller's pointer is dead afterwards.
  Pal_Thread_doMutexUnlock(&inst->mutex);
  Pal_Mem_free(claim);
}

void Image_addCacheReference(Image_Claim *claim) {
  // A claim served from a direct decode or an animation frame has no source entry, so there is
  // nothing to reference.
  if (claim == nullptr || claim->source == nullptr) return;
  Image_Bitmaps *e = claim->source;
  WenaxContext *ctx = claim->instance->context;
  ImageCache_mutexLock(ctx);
  // An entry listed with the instance but not yet charged is put into the cache first. Charging
  // and referencing happen under one lock, because between them the entry would be unreferenced
  // and another thread could evict it.
  if ((e->flags & Image_Bitmaps_Listed) != 0 && e->cache.chargedSize == 0) {
    uint32_t size = Image_Bitmaps_getSize(e);
    if (size != 0) ImageCache_encacheLocked(ctx, &e->cache, size);
  }
  // The reference is added even if the cache refused the entry or its size was 0, so every call
  // with a source needs its matching Image_removeCacheReference.
  ImageCache_addReferenceLocked(ctx, &e->cache);
  ImageCache_mutexUnlock(ctx);
}

void Image_removeCacheReference(Image_Claim *claim) {
  if (claim == nullptr || claim->source == nullptr) return;
  Image_Bitmaps *e = claim->source;
  // The address of a local copy is passed, so the claim keeps its own source pointer for
  // Image_release.
  Image_Imdec_releaseBitmaps(claim->instance->context, claim->instance, &e, 1);
}
