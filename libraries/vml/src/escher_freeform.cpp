// Office Art freeform commands over a path and its vertices.
#include "vml/escher_freeform.h"

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "pal/error.h"
#include "wasp/path.h"
#include "wasp/types.h"

namespace {

// Shared by all threads and null until a handler is installed, in which case escape segments do
// nothing and succeed.
std::atomic<Escher_FreeformEscapeFn> escapeHandler{nullptr};

constexpr uint32_t kClientEscapeCountMask = 0xFF;

// A point is two coordinates, of four bytes each when is32 is set and two otherwise.
size_t pointBytes(int is32) { return is32 ? 8 : 4; }

int32_t le32(const uint8_t *p) {
  // Each byte is widened to unsigned before its shift, as a top byte of 0x80 or more shifted by 24
  // would not fit a signed int.
  return int32_t(uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24);
}

// A move to the first vertex when the path has no current point.
long openSubpath(const uint8_t **cursor, const uint8_t *end, Wasp_Path *path, int is32, Escher_FreeformPointFn callback,
                 void *user, int32_t flag, bool *ranOut) {
  Wasp_Point current;
  // With a current point nothing is read, so the cursor still stands at the segment's own
  // vertices.
  if (Wasp_Path_endPoint(path, &current)) return 0;
  int32_t p[2];
  if (Escher_Direct_getFreeFormCoords(cursor, end, p, 1, is32, callback, user, flag) != 0) {
    *ranOut = true;
    // Running out is reported through ranOut, not as an error, so the caller skips its loop and
    // still returns success.
    return 0;
  }
  return Wasp_Path_moveTo(path, p[0], p[1]);
}

}  // namespace

void Escher_Direct_installFreeformEscape(Escher_FreeformEscapeFn handler) {
  // The release store pairs with the acquire load in the escape case: a thread that sees the
  // handler also sees what was written before it was installed.
  escapeHandler.store(handler, std::memory_order_release);
}

long Escher_Direct_getFreeFormCoords(const uint8_t **cursor, const uint8_t *end, int32_t *points, int32_t count,
                                     int is32, Escher_FreeformPointFn callback, void *user, int32_t argument) {
  if (cursor == nullptr || *cursor == nullptr || end == nullptr || *cursor > end || count < 0) return 1;
  size_t size = pointBytes(is32);
  // Dividing the bytes left avoids overflow in count times size. With 10 bytes left and 4-byte
  // points, 10 / 4 = 2, so a count of 3 fails with the cursor unmoved.
  if (size_t(end - *cursor) / size < size_t(count)) return 1;
  const uint8_t *p = *cursor;
  for (int32_t i = 0; i < count; ++i, p += size) {
    if (is32) {
      points[2 * i] = le32(p);
      points[2 * i + 1] = le32(p + 4);
    } else {
      // Short coordinates are unsigned: the bytes FF FF give 65535, not -1.
      points[2 * i] = int32_t(p[0] | p[1] << 8);
      points[2 * i + 1] = int32_t(p[2] | p[3] << 8);
    }
  }
  *cursor = p;
  // The callback sees the points after the cursor has moved past them and before the caller adds
  // them to the path.
  if (callback != nullptr) callback(points, count, user, argument);
  return 0;
}

long Escher_Direct_processFreeformCommand(uint8_t command, void *context, Wasp_Path *path, int is32, uint32_t count,
                                          const uint8_t **cursor, const uint8_t *end, int32_t *endFlag,
                                          Escher_FreeformPointFn callback, void *user) {
  if (path == nullptr) return pal_err::kBadArgument;
  uint32_t n = count & Escher_Segment_CountMask;
  int32_t p[6];
  bool ranOut = false;
  // The top three bits of the command choose the segment; the low five are ignored here.
  switch (command >> 5) {
    case Escher_Segment_Line: {
      if (long err = openSubpath(cursor, end, path, is32, callback, user, 1, &ranOut)) return err;
      for (uint32_t i = 0; i < n && !ranOut; ++i) {
        // Too few vertices end the segment early with success, keeping the lines already added.
        if (Escher_Direct_getFreeFormCoords(cursor, end, p, 1, is32, callback, user, 1) != 0) break;
        if (long err = Wasp_Path_lineTo(path, p[0], p[1])) return err;
      }
      return 0;
    }
    case Escher_Segment_Curve: {
      if (long err = openSubpath(cursor, end, path, is32, callback, user, 0, &ranOut)) return err;
      for (uint32_t i = 0; i < n && !ranOut; ++i) {
        // Each curve takes three points, which fill all six slots of p. The callback gets 0 for
        // curve points and 1 for the others.
        if (Escher_Direct_getFreeFormCoords(cursor, end, p, 3, is32, callback, user, 0) != 0) break;
        if (long err = Wasp_Path_bezierTo(path, p[0], p[1], p[2], p[3], p[4], p[5])) return err;
      }
      return 0;
    }
    case Escher_Segment_Move:
      if (Escher_Direct_getFreeFormCoords(cursor, end, p, 1, is32, callback, user, 1) != 0) return 0;
      return Wasp_Path_moveTo(path, p[0], p[1]);
    case Escher_Segment_Close:
      return Wasp_Path_close(path);
    case Escher_Segment_End:
      // An end segment on an empty path leaves the flag as it was.
      if (!Wasp_Path_isEmpty(path) && endFlag != nullptr) *endFlag = 1;
      return 0;
    case Escher_Segment_Escape: {
      Escher_FreeformEscapeFn handler = escapeHandler.load(std::memory_order_acquire);
      // The handler gets the unmasked count and the cursor itself, so it decides how much input it
      // consumes.
      return handler != nullptr ? handler(context, path, cursor, end, is32, count, callback, user) : 0;
    }
    case Escher_Segment_ClientEscape:
      // The host's own data: shown to the callback, never drawn.
      for (uint32_t i = 0; i < (n & kClientEscapeCountMask); ++i)
        if (Escher_Direct_getFreeFormCoords(cursor, end, p, 3, is32, callback, user, 1) != 0) break;
      return 0;
    default:
      return 0;
  }
}
