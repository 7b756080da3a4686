// The chart substream reader: the records of one chart sheet or embedded chart into a Chart, with the
// cached series data and the refresh of every series from the worksheets it references.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "compacttable/workbook.h"
#include "excel/biff.h"
#include "excel/chart.h"
#include "excel/worksheet.h"
#include "package/ole.h"
#include "pal/mem.h"
#include "pal/thread.h"
#include "ssheet/cellstyle.h"

namespace {

namespace rec {
// Ids that the switches below compare with a record header's id. In the block loops an id without
// a case falls to default, which passes over its body.
constexpr uint16_t kExternCount = 0x0016, kExternSheet = 0x0017, k0033 = 0x0033, kMsoDrawing = 0x00EC;
constexpr uint16_t kNumber = 0x0203, kLabel = 0x0204, kCrossing = 0x0857;
constexpr uint16_t kChart = 0x1002, kSeries = 0x1003, kDataFormat = 0x1006, kLineFormat = 0x1007;
constexpr uint16_t kMarkerFormat = 0x1009, kAreaFormat = 0x100A, kPieFormat = 0x100B, kSeriesText = 0x100D;
constexpr uint16_t kChartFormat = 0x1014, kLegend = 0x1015, kBar = 0x1017, kLine = 0x1018, kPie = 0x1019;
constexpr uint16_t kArea = 0x101A, kScatter = 0x101B, kAxis = 0x101D, kTick = 0x101E, kValueRange = 0x101F;
constexpr uint16_t kCatSerRange = 0x1020, kAxisLineFormat = 0x1021, kText = 0x1025, kFontX = 0x1026;
constexpr uint16_t kObjectLink = 0x1027, kFrame = 0x1032, kBegin = 0x1033, kEnd = 0x1034, kPlotArea = 0x1035;
constexpr uint16_t kChart3d = 0x103A, kRadar = 0x103E, kSurf = 0x103F, kRadarArea = 0x1040;
constexpr uint16_t kAxisParent = 0x1041, kSerToCrt = 0x1045, kAxesUsed = 0x1046, kSerParent = 0x104A;
constexpr uint16_t kIfmt = 0x104E, kPos = 0x104F, kAi = 0x1051, kSerAuxErrBar = 0x105B, kBopPop = 0x1061;
constexpr uint16_t kAxcExt = 0x1062, kSiIndex = 0x1065, kGelFrame = 0x1066;
}  // namespace rec

// kStructure reports records in the wrong order or a selector value out of range. kInvalid comes
// only from readLimited, for a body longer than its limit.
constexpr long kStructure = Excel_Err_Structure;
constexpr long kInvalid = Excel_Err_InvalidRecord;

// State shared by the block readers during one Excel_readChart call. It lives on that function's
// stack and borrows its pointers, so no reader frees them. What is read goes into chart, which
// owns it once attached.
struct Reader {
  Excel_ImportContext *context;
  Ole_stream *stream;
  Chart *chart;
  Excel_BoundSheet *sheet;
  // Starts at the chart's primary group and moves with each AXISPARENT. readAxis and attachText
  // store through it, so it must be set before they run.
  Chart_AxisGroup *group;  // the axis group being read
  // EXTERNSHEET entries still due: set from EXTERNCOUNT, reduced by one per entry, and required to
  // be 0 at the EOF record.
  uint16_t externExpected;
};

// Reads three bytes of a four-byte colour field; the fourth is ignored and the alpha is set
// opaque.
Chart_Rgba rgb(const uint8_t *p) { return Chart_Rgba{p[0], p[1], p[2], 255}; }

// The seek is relative to the current position (origin 1), so this must run right after the header
// or after the part of the body already consumed.
long skipBody(Ole_stream *stream, uint32_t length) {
  return length == 0 ? 0 : Ole_stream_seek(stream, length, 1);
}

// A record read at a fixed size: the bytes the body lacks read as 0, bytes beyond the size are passed over.
long readFixed(Ole_stream *stream, const Excel_RecordHeader &header, uint8_t *out, uint32_t size) {
  // Older versions write shorter bodies, so clearing first lets callers read fields at fixed
  // offsets without length checks. With size 8, a 4-byte body gives four bytes and four zeros, and
  // a 20-byte body gives eight bytes and a skip of 12. Either way the stream ends on the next
  // header, which the record loops depend on.
  std::memset(out, 0, size);
  uint32_t take = std::min<uint32_t>(header.length, size);
  long err = take == 0 ? 0 : Excel_readExactly(stream, out, take);
  if (err == 0) err = skipBody(stream, header.length - take);
  return err;
}

// A record whose body is at most size bytes; a longer one is invalid.
long readLimited(Ole_stream *stream, const Excel_RecordHeader &header, uint8_t *out, uint32_t size) {
  // The test comes before any read, so on kInvalid the stream still stands at the start of the
  // body.
  if (header.length > size) return kInvalid;
  return readFixed(stream, header, out, size);
}

// The whole body into a buffer of its own length (the caller frees it).
long readWhole(Ole_stream *stream, const Excel_RecordHeader &header, Excel_TempBuffer *buffer) {
  // Callers free the buffer only after a result of 0; on an error they return at once.
  long err = Excel_readTempBuffer(stream, header.length, buffer);
  return err;
}

// Every header in the chart substream is read through here, so a long import yields once per
// record.
long readHeader(Ole_stream *stream, Excel_RecordHeader *header) {
  Pal_Thread_allowYield();
  return Excel_readRecordHeader(stream, header);
}

// The next record must be BEGIN; its body is passed over.
long expectBegin(Ole_stream *stream) {
  // A different record gives kStructure with its header already consumed; unlike readDataformat,
  // nothing steps back here.
  Excel_RecordHeader header;
  long err = readHeader(stream, &header);
  if (err != 0) return err;
  if (header.id != rec::kBegin) return kStructure;
  return skipBody(stream, header.length);
}

}  // namespace

// Skips a nested BEGIN ... END block, nested blocks included, up to and including the matching END.
long readUnexBegin(Ole_stream *stream, const Excel_RecordHeader *header) {
  // The caller has read the BEGIN header but not its body, so the body goes first and depth starts
  // at 1. For BEGIN, BEGIN, END, END the depth runs 1, 2, 1, 0. The last END's body is skipped
  // before the loop test, which leaves the stream on the record after the block.
  long err = skipBody(stream, header->length);
  uint32_t depth = 1;
  while (err == 0 && depth > 0) {
    Excel_RecordHeader h;
    if ((err = readHeader(stream, &h)) != 0) break;
    if (h.id == rec::kBegin) depth++;
    if (h.id == rec::kEnd) depth--;
    err = skipBody(stream, h.length);
  }
  return err;
}

namespace {

// Needs 12 readable bytes at b. Callers get them from readLimited, which fills a short body with
// zeros. The colour index is taken for Biff8 only and is 0 for other versions.
void readLineFormat(const uint8_t *b, uint32_t version, Chart_LineFormat *line) {
  line->colour = rgb(b);
  line->pattern = Excel_le16(b + 4);
  line->weight = Excel_le16(b + 6);
  line->flags = Excel_le16(b + 8);
  line->colourIndex = version == Excel_Biff8 ? Excel_le16(b + 10) : 0;
}

// Needs 16 readable bytes at b, zero-filled by readLimited when the record is shorter. The two
// palette indices at offsets 12 and 14 are kept for Biff8 only.
void readAreaFormat(const uint8_t *b, uint32_t version, Chart_AreaFormat *area) {
  area->foreground = rgb(b);
  area->background = rgb(b + 4);
  area->pattern = Excel_le16(b + 8);
  area->flags = Excel_le16(b + 10);
  area->foregroundIndex = version == Excel_Biff8 ? Excel_le16(b + 12) : 0;
  area->backgroundIndex = version == Excel_Biff8 ? Excel_le16(b + 14) : 0;
}

}  // namespace

// The fill properties of a GELFRAME's Office Art property table into the fill (made on first use).
long readGelframe(Ole_stream *stream, Chart_GelFrame **fill, uint32_t length) {
  // The caller has already consumed the real header, so one is rebuilt here only to carry the
  // length into readWhole.
  Excel_RecordHeader header{rec::kGelFrame, static_cast<uint16_t>(length)};
  Excel_TempBuffer body;
  long err = readWhole(stream, header, &body);
  if (err != 0) return err;
  // An existing fill is kept and updated, so properties absent from this table keep their values.
  // The allocation belongs to the caller's frame or data format even when a later record fails,
  // and is freed with it.
  if (*fill == nullptr) *fill = static_cast<Chart_GelFrame *>(Pal_Mem_calloc(1, sizeof(Chart_GelFrame)));
  if (*fill == nullptr) {
    Excel_freeTempBuffer(&body);
    return Excel_Err_NoMemory;
  }
  Chart_GelFrame *gel = *fill;
  // Opacity is 16.16 fixed point, where 0x10000 is full. The result is scaled to a byte: 0x8000
  // gives 128, and 0x10000 or more is held at 255 rather than shifted to 256.
  auto opacity = [](uint32_t v) { return v > 0xFFFF ? 255u : v >> 8; };
  // Entries begin after the 8-byte Office Art header and take 6 bytes each: a 2-byte id and a
  // 4-byte value. The bound admits whole entries only, so a length of 20 reads those at 8 and 14,
  // and a length under 14 reads none.
  for (uint32_t at = 8; at + 6 <= length; at += 6) {
    // The top four bits carry flags rather than the property number, so they are masked off before
    // the comparison.
    uint16_t id = Excel_le16(body.cursor + at) & 0x0FFF;
    uint32_t value = Excel_le32(body.cursor + at + 2);
    // This id ends the scan; entries after it do not change the fill.
    if (id == 447) break;
    switch (id) {
      case 384: gel->fillType = value; break;
      case 385: gel->foregroundColour = value; break;
      case 386: gel->foregroundOpacity = opacity(value); break;
      case 387: gel->backgroundColour = value; break;
      case 388: gel->backgroundOpacity = opacity(value); break;
      // The angle is signed 16.16 degrees and 0x2D0000 is 45 degrees, so the result counts steps
      // of 45 and loses the sign: 0xFFA60000 is -90 degrees and gives 2. Widening to 64 bits keeps
      // the absolute value defined for the most negative input.
      case 395: gel->angle = static_cast<uint32_t>(std::abs(static_cast<int64_t>(static_cast<int32_t>(value))) / 0x2D0000); break;
      case 396: gel->focus = value; break;
      case 399: gel->fillToRight = value; break;
      case 400: gel->fillToBottom = value; break;
      case 406: gel->shadePreset = value; break;
      case 407: gel->shadeColours = 0; break;
      case 412: gel->shadeType = value; break;
      default: break;
    }
  }
  Excel_freeTempBuffer(&body);
  return 0;
}

// The records of a frame block up to its END.
long readFrameBlock(Ole_stream *stream, Chart_Frame *frame, uint32_t version) {
  // Only the first GELFRAME with a body is taken. Later ones are passed over, as they would
  // otherwise be merged into the same fill.
  bool gelRead = false;
  for (;;) {
    Excel_RecordHeader h;
    long err = readHeader(stream, &h);
    if (err != 0) return err;
    // Sized for the largest fixed read below, the 16 bytes of AREAFORMAT.
    uint8_t b[16];
    switch (h.id) {
      // The caller consumed the opening BEGIN, so the first END seen at this level closes the
      // frame.
      case rec::kEnd: return skipBody(stream, h.length);
      case rec::kLineFormat:
        if ((err = readLimited(stream, h, b, 12)) == 0) readLineFormat(b, version, &frame->line);
        break;
      case rec::kAreaFormat:
        if ((err = readLimited(stream, h, b, 16)) == 0) readAreaFormat(b, version, &frame->fill);
        break;
      case rec::kGelFrame:
        if (h.length != 0 && !gelRead) {
          gelRead = true;
          err = readGelframe(stream, &frame->gel, h.length);
        } else {
          err = skipBody(stream, h.length);
        }
        break;
      // A nested block must be skipped whole, or its END would be taken for the end of this frame.
      case rec::kBegin: err = readUnexBegin(stream, &h); break;
      default: err = skipBody(stream, h.length); break;
    }
    if (err != 0) return err;
  }
}

// A DATAFORMAT block appended to the list; without its BEGIN the stream steps back over that header.
long readDataformat(Ole_stream *stream, const Excel_RecordHeader *header, Chart_DataFormat **list, uint32_t version) {
  uint8_t b[8];
  long err = readFixed(stream, *header, b, 8);
  if (err != 0) return err;
  Excel_RecordHeader next;
  if ((err = readHeader(stream, &next)) != 0) return err;
  // The four bytes are the header's id and length. Stepping back lets the caller's loop meet this
  // record again and handle it as its own; nothing is added to the list.
  if (next.id != rec::kBegin) return Ole_stream_seek(stream, -4, 1);
  if ((err = skipBody(stream, next.length)) != 0) return err;
  // Until it is linked into the list, the format is owned here, and each way out of the loop below
  // other than the matching END reaches the destroy call.
  auto *format = static_cast<Chart_DataFormat *>(Pal_Mem_calloc(1, sizeof(Chart_DataFormat)));
  if (format == nullptr) return Excel_Err_NoMemory;
  format->pointIndex = Excel_le16(b);
  format->seriesIndex = Excel_le16(b + 2);
  format->seriesNumber = Excel_le16(b + 4);
  bool gelRead = false;
  for (;;) {
    Excel_RecordHeader h;
    if ((err = readHeader(stream, &h)) != 0) break;
    if (h.id == rec::kEnd) {
      // Linking waits until END is fully consumed, so a half-read block never enters the list. The
      // format goes to the tail, which keeps the list in file order. This break leaves the for
      // loop and so leads to the destroy call.
      if ((err = skipBody(stream, h.length)) != 0) break;
      Chart_DataFormat **tail = list;
      while (*tail != nullptr) tail = &(*tail)->next;
      *tail = format;
      return 0;
    }
    uint8_t r[20];
    switch (h.id) {
      case rec::kLineFormat:
        // Inside the switch a break leaves only the switch; the error test after it ends the loop.
        if ((err = readLimited(stream, h, r, 12)) != 0) break;
        // A second LINEFORMAT in the block overwrites the first one's fields instead of allocating
        // again. The area and marker cases work the same way.
        if (format->lineFormat == nullptr)
          format->lineFormat = static_cast<Chart_LineFormat *>(Pal_Mem_calloc(1, sizeof(Chart_LineFormat)));
        if (format->lineFormat == nullptr) err = Excel_Err_NoMemory;
        else readLineFormat(r, version, format->lineFormat);
        break;
      case rec::kAreaFormat:
        if ((err = readLimited(stream, h, r, 16)) != 0) break;
        if (format->areaFormat == nullptr)
          format->areaFormat = static_cast<Chart_AreaFormat *>(Pal_Mem_calloc(1, sizeof(Chart_AreaFormat)));
        if (format->areaFormat == nullptr) err = Excel_Err_NoMemory;
        else readAreaFormat(r, version, format->areaFormat);
        break;
      case rec::kMarkerFormat: {
        if ((err = readLimited(stream, h, r, 20)) != 0) break;
        if (format->markerFormat == nullptr)
          format->markerFormat = static_cast<Chart_MarkerFormat *>(Pal_Mem_calloc(1, sizeof(Chart_MarkerFormat)));
        Chart_MarkerFormat *m = format->markerFormat;
        if (m == nullptr) {
          err = Excel_Err_NoMemory;
          break;
        }
        m->foreground = rgb(r);
        m->background = rgb(r + 4);
        m->type = Excel_le16(r + 8);
        // The palette indices and the marker size are taken for Biff8 only; other versions leave
        // them at 0.
        bool biff8 = version == Excel_Biff8;
        m->foregroundIndex = biff8 ? Excel_le16(r + 12) : 0;
        m->backgroundIndex = biff8 ? Excel_le16(r + 14) : 0;
        m->size = biff8 ? Excel_le32(r + 16) : 0;
        break;
      }
      case rec::kPieFormat:
        if ((err = readFixed(stream, h, r, 2)) == 0) format->explosion = Excel_le16(r);
        break;
      case rec::kGelFrame:
        if (h.length != 0 && !gelRead) {
          gelRead = true;
          err = readGelframe(stream, &format->gel, h.length);
        } else {
          err = skipBody(stream, h.length);
        }
        break;
      case rec::kBegin: err = readUnexBegin(stream, &h); break;
      default: err = skipBody(stream, h.length); break;
    }
    if (err != 0) break;
  }
  Chart_destroyDataFormat(format);
  return err;
}

// A SERIESTEXT body: id 0 only. A name of no characters is an empty string for a series, none for a text.
long readSeriesText(Excel_ImportContext *context, Ole_stream *stream, uint32_t version, const Excel_RecordHeader *header,
                    char16_t **out, int seriesFlag) {
  Excel_TempBuffer body;
  long err = readWhole(stream, *header, &body);
  if (err != 0) return err;
  // The body holds a 2-byte id, a 1-byte character count, for Biff8 a flag byte whose low bit
  // marks 16-bit characters, and then the characters.
  const uint8_t *p = body.cursor;
  uint32_t length = header->length;
  // A body under 3 bytes or an id other than 0 is no error: the result is 0 and *out keeps its
  // earlier text.
  if (length >= 3 && Excel_le16(p) == 0) {
    uint32_t count = p[2];
    char16_t *text = nullptr;
    bool wide = version == Excel_Biff8 && length >= 4 && (p[3] & 1) != 0;
    uint32_t start = version == Excel_Biff8 ? 4 : 3;
    uint32_t room = length > start ? length - start : 0;
    // The stored count is cut to the characters the body really holds. A Biff8 body of 16 bytes
    // with wide text has 12 bytes left after the start at 4, so a count of 10 becomes 6.
    count = std::min(count, wide ? room / 2 : room);
    if (count == 0) {
      if (seriesFlag) {
        text = static_cast<char16_t *>(Pal_Mem_calloc(1, sizeof(char16_t)));
        if (text == nullptr) err = Excel_Err_NoMemory;
      }
    } else if (wide) {
      // The extra element from calloc is the terminating zero. The loop tests text itself because
      // a failed allocation only sets err.
      text = static_cast<char16_t *>(Pal_Mem_calloc(count + 1, sizeof(char16_t)));
      if (text == nullptr) err = Excel_Err_NoMemory;
      for (uint32_t i = 0; text != nullptr && i < count; i++) text[i] = Excel_le16(p + start + 2 * i);
    } else {
      text = Excel_decode8(context, p + start, count);
      if (text == nullptr) err = Excel_Err_NoMemory;
    }
    if (err == 0) {
      // The old string is released only once the new one is ready, so a failure leaves *out as it
      // was. For a text with no characters, *out ends up null.
      Pal_Mem_free(*out);
      *out = text;
    }
  }
  Excel_freeTempBuffer(&body);
  return err;
}

namespace {

// Attaches a text block by its link target and level, else frees it.
void attachText(Reader &r, Chart_Text *text, int32_t target, int level) {
  // Takes ownership of text in both outcomes: it is linked into the chart or freed. Only an empty
  // slot is filled, so the first text for a target wins and a later one is dropped.
  Chart_Text **slot = nullptr;
  if (target == 1 && level == 0 && r.chart->title == nullptr) {
    slot = &r.chart->title;
  } else if (level == 1 && r.group != nullptr) {
    Chart_AxisGroup *g = r.group;
    // Target 2 is the value axis. Target 3 tries the category axis first and then the series axis,
    // so of two texts with target 3 the second becomes the series axis title. The axis must have
    // been read before its text, otherwise there is no slot.
    if (target == 2 && g->valueAxis != nullptr && g->valueAxis->title == nullptr) {
      slot = &g->valueAxis->title;
    } else if (target == 3) {
      if (g->categoryAxis != nullptr && g->categoryAxis->title == nullptr) slot = &g->categoryAxis->title;
      else if (g->seriesAxis != nullptr && g->seriesAxis->title == nullptr) slot = &g->seriesAxis->title;
    }
  }
  if (slot != nullptr) {
    *slot = text;
  } else {
    Pal_Mem_free(text->text);
    Pal_Mem_free(text);
  }
}

// level is 0 for a TEXT directly in the CHART block and 1 for one inside AXISPARENT; attachText
// uses it to tell chart titles from axis titles.
long readText(Reader &r, const Excel_RecordHeader &header, int level) {
  uint32_t version = r.context->biffVersion;
  uint8_t b[32];
  long err = readFixed(r.stream, header, b, 32);
  if (err != 0) return err;
  auto *text = static_cast<Chart_Text *>(Pal_Mem_calloc(1, sizeof(Chart_Text)));
  if (text == nullptr) return Excel_Err_NoMemory;
  text->horizontalAlignment = b[0];
  text->verticalAlignment = b[1];
  text->colour = rgb(b + 4);
  text->x = static_cast<int32_t>(Excel_le32(b + 8));
  text->y = static_cast<int32_t>(Excel_le32(b + 12));
  text->width = static_cast<int32_t>(Excel_le32(b + 16));
  text->height = static_cast<int32_t>(Excel_le32(b + 20));
  // The fields at 26 and 30 are taken for Biff8 only; otherwise they stay 0 from calloc.
  if (version == Excel_Biff8) {
    text->colourIndex = Excel_le16(b + 26);
    text->rotation = Excel_le16(b + 30);
  }
  // Without an OBJECTLINK the target stays -1, which matches no slot, so attachText frees the
  // text.
  int32_t target = -1;
  err = expectBegin(r.stream);
  while (err == 0) {
    Excel_RecordHeader h;
    if ((err = readHeader(r.stream, &h)) != 0) break;
    if (h.id == rec::kEnd) {
      if ((err = skipBody(r.stream, h.length)) != 0) break;
      // From here the text belongs to attachText, so the function returns at once and must not
      // reach the frees at the end.
      attachText(r, text, target, level);
      return 0;
    }
    uint8_t p[20];
    switch (h.id) {
      case rec::kSeriesText: err = readSeriesText(r.context, r.stream, version, &h, &text->text, 0); break;
      case rec::kObjectLink:
        if ((err = readFixed(r.stream, h, p, 6)) == 0) target = Excel_le16(p);
        break;
      case rec::kFrame:
        // A text's own frame is checked for its BEGIN and then discarded. h is reused for the
        // BEGIN header because readUnexBegin needs that header's length.
        if ((err = readFixed(r.stream, h, p, 4)) != 0) break;
        if ((err = readHeader(r.stream, &h)) != 0) break;
        if (h.id != rec::kBegin) err = kStructure;
        else err = readUnexBegin(r.stream, &h);
        break;
      case rec::kPos:
        // A POS record replaces the position and size taken from the TEXT record.
        if ((err = readFixed(r.stream, h, p, 20)) != 0) break;
        text->x = static_cast<int32_t>(Excel_le32(p + 4));
        text->y = static_cast<int32_t>(Excel_le32(p + 8));
        text->width = static_cast<int32_t>(Excel_le32(p + 12));
        text->height = static_cast<int32_t>(Excel_le32(p + 16));
        break;
      default: err = skipBody(r.stream, h.length); break;
    }
  }
  Pal_Mem_free(text->text);
  Pal_Mem_free(text);
  return err;
}

// FRAME (the body already read) then BEGIN and the frame block; a failure frees the frame's gel fill.
long readFrameAfterRecord(Reader &r, Chart_Frame *frame) {
  // Clearing gel after freeing it matters because the owner still holds the frame: readLegend
  // frees the same pointer again on its error path.
  long err = expectBegin(r.stream);
  if (err == 0) err = readFrameBlock(r.stream, frame, r.context->biffVersion);
  if (err != 0) {
    Pal_Mem_free(frame->gel);
    frame->gel = nullptr;
  }
  return err;
}

// FRAME is followed at once by its BEGIN block, so this consumes the record and the whole block up
// to END.
long readFrameRecord(Reader &r, const Excel_RecordHeader &h, Chart_Frame *frame, uint32_t *frameType) {
  uint8_t b[4];
  long err = readFixed(r.stream, h, b, 4);
  if (err != 0) return err;
  *frameType = Excel_le16(b);
  return readFrameAfterRecord(r, frame);
}

// Pie charts draw no plot frame, so line and fill are made fully transparent. The change is not
// final: a plot-area frame read afterwards sets colours with an alpha of 255 again.
void hidePlotFrame(Chart *chart) {
  Chart_Frame &f = chart->plotArea;
  f.line.colour.a = 0;
  f.line.pattern = 5;
  f.line.weight = 0xFFFFFFFF;
  f.line.flags = 0;
  f.fill.foreground.a = 0;
  f.fill.pattern = 0;
  f.fill.flags = 0;
}

// The XF of the first cell that a 3-D area formula references, or none.
const CompactTable_XF *firstCellXf(Excel_ImportContext *context, const uint8_t *formula, uint16_t length) {
  // The formula must start with the area token 0x3B. Then come the sheet index at 1, the first row
  // at 3 and the first column at 7. The column's second byte is at offset 8, hence the need for at
  // least 9 bytes.
  if (formula == nullptr || length <= 8 || formula[0] != 0x3B) return nullptr;
  Excel_BoundSheet *sheet = getWrksheet(context, Excel_le16(formula + 1));
  if (sheet == nullptr) return nullptr;
  Excel_Row *row = Excel_getRow(sheet->rows, sheet->rowTableCount, Excel_le16(formula + 3));
  // The top two bits of the column word are relative-reference flags, so 0xC002 names column 2. A
  // column beyond the row's cells counts as no cell.
  uint16_t column = Excel_le16(formula + 7) & 0x3FFF;
  if (row == nullptr || row->cells == nullptr || column >= row->cellCount) return nullptr;
  return Excel_getXF(context, row->cells[column].xf);
}

// The link takes the number format of the first cell its formula names, when that cell is read.
bool takeFirstCellFormat(Excel_ImportContext *context, Chart_Link *link) {
  // On false the link is untouched, which lets callers keep or choose another format. On success
  // numberFormat points at the XF's own string, not at a copy.
  const CompactTable_XF *xf = firstCellXf(context, link->formula, link->formulaLength);
  if (xf == nullptr) return false;
  link->numberFormatIndex = xf->ifmt;
  link->numberFormat = static_cast<const char16_t *>(xf->formatString);
  return true;
}

// position is the stream offset of this AI record's header, kept in the link. Ids 0, 1 and 2
// select the name, value and category link; a record with another id is read and dropped.
long readAi(Reader &r, const Excel_RecordHeader &h, Chart_Series *series, uint32_t position) {
  Excel_TempBuffer body;
  long err = readWhole(r.stream, h, &body);
  if (err != 0) return err;
  // A body shorter than 8 bytes leaves the rest of fixed at zero, which then reads as a formula
  // length of 0.
  uint8_t fixed[8] = {};
  std::memcpy(fixed, body.cursor, std::min<size_t>(h.length, 8));
  uint8_t id = fixed[0];
  Chart_Link *link = id == 0 ? series->nameLink : id == 1 ? series->valueLink : id == 2 ? series->categoryLink : nullptr;
  if (link != nullptr) {
    link->recordPosition = static_cast<int32_t>(position);
    link->referenceType = fixed[1];
    link->numberFormatIndex = Excel_le16(fixed + 4);
    uint16_t length = Excel_le16(fixed + 6);
    // The declared formula length is cut to the bytes after the 8 fixed ones: with a 19-byte body,
    // a declared 15 becomes 11.
    length = static_cast<uint16_t>(std::min<uint32_t>(length, h.length > 8 ? h.length - 8u : 0u));
    // A repeated AI for the same link replaces the formula. Pointer and length are reset together,
    // so a failed allocation does not leave a length without bytes.
    Pal_Mem_free(link->formula);
    link->formula = nullptr;
    link->formulaLength = 0;
    if (length > 0) {
      link->formula = static_cast<uint8_t *>(Pal_Mem_malloc(length));
      if (link->formula == nullptr) err = Excel_Err_NoMemory;
      else {
        std::memcpy(link->formula, body.cursor + 8, length);
        link->formulaLength = length;
      }
    }
    if (err == 0) {
      link->numberFormat = nullptr;
      // The referenced cell's format takes precedence over the index stored in the record. If that
      // cell is not available, the first XF with the same ifmt supplies the format string, and
      // with no match the string stays null.
      if (!takeFirstCellFormat(r.context, link) && r.context->workbook != nullptr) {
        const CompactTable_Workbook *wb = r.context->workbook;
        for (uint32_t i = 0; wb->xfs != nullptr && i < wb->xfCount; i++)
          if (wb->xfs[i].ifmt == link->numberFormatIndex) {
            link->numberFormat = static_cast<const char16_t *>(wb->xfs[i].formatString);
            break;
          }
      }
    }
  }
  Excel_freeTempBuffer(&body);
  return err;
}

// The series is owned here until Chart_addSeriesToArray succeeds; an error before that leaves the
// loop and destroys it. position is the offset of the SERIES header.
long readSeries(Reader &r, const Excel_RecordHeader &header, uint32_t position) {
  uint8_t b[8];
  long err = readFixed(r.stream, header, b, 8);
  if (err != 0) return err;
  Chart_Series *series = Chart_createSeries();
  if (series == nullptr) return Excel_Err_NoMemory;
  series->recordPosition = static_cast<int32_t>(position);
  series->categoryType = Excel_le16(b);
  series->valueType = Excel_le16(b + 2);
  // The counts wait in locals until END, where Chart_createSeriesValues receives them after the
  // links and types have been read.
  uint16_t categoryCount = Excel_le16(b + 4), valueCount = Excel_le16(b + 6);
  uint32_t version = r.context->biffVersion;
  err = expectBegin(r.stream);
  while (err == 0) {
    // Taken before the header is read, since readAi stores the offset of the record itself and not
    // of its body.
    uint32_t at = Ole_stream_tell(r.stream);
    Excel_RecordHeader h;
    if ((err = readHeader(r.stream, &h)) != 0) break;
    uint8_t p[14];
    switch (h.id) {
      case rec::kEnd:
        // These breaks leave only the switch; the while test then sees err and the series is
        // destroyed below.
        if ((err = skipBody(r.stream, h.length)) != 0) break;
        if ((err = Chart_createSeriesValues(series, categoryCount, valueCount)) != 0) break;
        if ((err = Chart_addSeriesToArray(&r.chart->series, &r.chart->seriesCount, series)) != 0) break;
        return 0;
      case rec::kDataFormat: err = readDataformat(r.stream, &h, &series->dataFormats, version); break;
      case rec::kSeriesText: err = readSeriesText(r.context, r.stream, version, &h, &series->name, 1); break;
      case rec::kBegin: err = readUnexBegin(r.stream, &h); break;
      case rec::kSerToCrt: err = readFixed(r.stream, h, p, 2); break;
      case rec::kSerParent:
        // Read as signed, so a stored 0xFFFF becomes -1.
        if ((err = readFixed(r.stream, h, p, 2)) == 0) series->parentSeries = static_cast<int16_t>(Excel_le16(p));
        break;
      case rec::kAi: err = readAi(r, h, series, at); break;
      case rec::kSerAuxErrBar:
        if ((err = readFixed(r.stream, h, p, 14)) != 0) break;
        // A second error bar record overwrites the first one's values in the same allocation.
        if (series->errorBar == nullptr)
          series->errorBar = static_cast<Chart_ErrorBar *>(Pal_Mem_calloc(1, sizeof(Chart_ErrorBar)));
        if (series->errorBar == nullptr) {
          err = Excel_Err_NoMemory;
          break;
        }
        series->errorBar->type = p[0];
        series->errorBar->source = p[1];
        series->errorBar->value = Excel_leDouble(p + 4);
        series->errorBar->count = Excel_le16(p + 12);
        break;
      default: err = skipBody(r.stream, h.length); break;
    }
  }
  Chart_destroySeries(series);
  return err;
}

long readLegend(Reader &r, const Excel_RecordHeader &header) {
  uint8_t b[20];
  long err = readFixed(r.stream, header, b, 20);
  if (err != 0) return err;
  auto *legend = static_cast<Chart_Legend *>(Pal_Mem_calloc(1, sizeof(Chart_Legend)));
  if (legend == nullptr) return Excel_Err_NoMemory;
  for (int i = 0; i < 4; i++) legend->position[i] = Excel_le32(b + 4 * i);
  legend->legendType = b[16];
  legend->spacing = b[17];
  legend->flags = Excel_le16(b + 18);
  // Defaults of a black line and white fill, which stay when the legend has no FRAME or its frame
  // lacks these records.
  legend->frame.line.colour = Chart_Rgba{0, 0, 0, 255};
  legend->frame.fill.foreground = Chart_Rgba{255, 255, 255, 255};
  err = expectBegin(r.stream);
  while (err == 0) {
    Excel_RecordHeader h;
    if ((err = readHeader(r.stream, &h)) != 0) break;
    if (h.id == rec::kEnd) {
      if ((err = skipBody(r.stream, h.length)) != 0) break;
      // A later legend replaces an earlier one, but only once it has been read to its END. The gel
      // fill is a separate allocation and has to go before the struct that points to it.
      if (r.chart->legend != nullptr) Pal_Mem_free(r.chart->legend->frame.gel);
      Pal_Mem_free(r.chart->legend);
      r.chart->legend = legend;
      return 0;
    }
    if (h.id == rec::kFrame) err = readFrameRecord(r, h, &legend->frame, &legend->frameType);
    else if (h.id == rec::kBegin) err = readUnexBegin(r.stream, &h);
    else err = skipBody(r.stream, h.length);
  }
  Pal_Mem_free(legend->frame.gel);
  Pal_Mem_free(legend);
  return err;
}

// The caller has consumed CHARTFORMAT and its BEGIN. The kind and its parameters are stored on the
// chart itself and not per axis group, so when several chart formats follow each other the last
// type record decides the kind.
long readChartFormat(Reader &r) {
  Chart *c = r.chart;
  uint32_t version = r.context->biffVersion;
  for (;;) {
    Excel_RecordHeader h;
    long err = readHeader(r.stream, &h);
    if (err != 0) return err;
    uint8_t b[14];
    switch (h.id) {
      case rec::kEnd: return skipBody(r.stream, h.length);
      case rec::kDataFormat: err = readDataformat(r.stream, &h, &c->groupDataFormats, version); break;
      case rec::kLegend: err = readLegend(r, h); break;
      case rec::kBar:
        if ((err = readFixed(r.stream, h, b, 6)) != 0) break;
        // The first parameter is signed: 0xFF9C is stored as -100.
        c->kindParameter1 = static_cast<int16_t>(Excel_le16(b));
        c->kindParameter2 = Excel_le16(b + 2);
        c->kindFlags = Excel_le16(b + 4);
        // Bit 0 of the flags turns the bars sideways; without it the chart is a column chart.
        c->kind = (c->kindFlags & 1) != 0 ? Chart_Kind_HorizontalBar : Chart_Kind_Column;
        break;
      case rec::kLine:
      case rec::kArea:
      case rec::kSurf:
        if ((err = readFixed(r.stream, h, b, 2)) != 0) break;
        c->kindFlags = Excel_le16(b);
        c->kind = h.id == rec::kLine ? Chart_Kind_Line : h.id == rec::kArea ? Chart_Kind_Area : Chart_Kind_Surface;
        break;
      case rec::kRadar:
      case rec::kRadarArea:
        if ((err = readFixed(r.stream, h, b, 4)) != 0) break;
        c->kindFlags = Excel_le16(b);
        c->kind = h.id == rec::kRadar ? Chart_Kind_Radar : Chart_Kind_FilledRadar;
        break;
      case rec::kPie:
        if ((err = readFixed(r.stream, h, b, 6)) != 0) break;
        c->kindParameter1 = static_cast<int16_t>(Excel_le16(b));
        c->kindParameter2 = Excel_le16(b + 2);
        // A nonzero second parameter makes the pie a doughnut.
        c->kind = c->kindParameter2 != 0 ? Chart_Kind_Doughnut : Chart_Kind_Pie;
        if (version == Excel_Biff8) c->kindFlags = Excel_le16(b + 4);
        hidePlotFrame(c);
        break;
      case rec::kScatter:
        // An empty SCATTER body means a plain scatter chart and leaves kindFlags alone. Only a
        // body with data can select a bubble chart, through bit 0 of the word at offset 4.
        if (h.length == 0) {
          c->kind = Chart_Kind_Scatter;
          break;
        }
        if ((err = readFixed(r.stream, h, b, 6)) != 0) break;
        c->kindFlags = Excel_le16(b + 4);
        c->kind = (c->kindFlags & 1) != 0 ? Chart_Kind_Bubble : Chart_Kind_Scatter;
        break;
      case rec::kChart3d:
        if ((err = readFixed(r.stream, h, b, 14)) != 0) break;
        c->is3d = 1;
        c->rotation = Excel_le16(b);
        c->elevation = Excel_le16(b + 2);
        c->distance = Excel_le16(b + 4);
        c->height = Excel_le16(b + 6);
        c->depth = Excel_le16(b + 8);
        c->gap = Excel_le16(b + 10);
        c->flags3d = Excel_le16(b + 12);
        break;
      case rec::kBopPop:
        // This record's parameters are not kept; the chart is treated as an ordinary pie.
        err = skipBody(r.stream, h.length);
        c->kind = Chart_Kind_Pie;
        hidePlotFrame(c);
        break;
      case rec::kBegin: err = readUnexBegin(r.stream, &h); break;
      default: err = skipBody(r.stream, h.length); break;
    }
    if (err != 0) return err;
  }
}

// Returns the address of the pointer rather than the pointer, so the caller can allocate the
// format on first use. An unknown id gives null, which the caller turns into kStructure.
Chart_LineFormat **axisLine(Chart_Axis *axis, uint16_t id) {
  switch (id) {
    case 0: return &axis->axisLine;
    case 1: return &axis->majorGridlines;
    case 2: return &axis->minorGridlines;
    case 3: return &axis->wallsOrFloor;
    default: return nullptr;
  }
}

long readAxis(Reader &r, const Excel_RecordHeader &header) {
  uint8_t b[18];
  long err = readFixed(r.stream, header, b, 18);
  if (err != 0) return err;
  uint16_t type = Excel_le16(b);
  Chart_AxisGroup *g = r.group;
  // The type picks the slot in the current group: 0 category, 1 value, 2 series. Other types end
  // the import with kStructure.
  Chart_Axis **slot = type == 0 ? &g->categoryAxis : type == 1 ? &g->valueAxis : type == 2 ? &g->seriesAxis : nullptr;
  if (slot == nullptr) return kStructure;
  auto *axis = static_cast<Chart_Axis *>(Pal_Mem_calloc(1, sizeof(Chart_Axis)));
  if (axis == nullptr) return Excel_Err_NoMemory;
  // Values for an axis without TICK or CROSSING. The crossing starts at the largest finite double
  // because the 0 from calloc would be an ordinary axis position.
  axis->majorTickType = 2;
  axis->labelPosition = 3;
  axis->crossingValue = 1.7976931348623157e308;
  // The new axis is stored before its block is read, so the chart owns it from here and the early
  // returns below need no free. An earlier axis of the same type is replaced.
  destroyAxis(*slot);
  *slot = axis;
  uint32_t version = r.context->biffVersion;
  if ((err = expectBegin(r.stream)) != 0) return err;
  for (;;) {
    Excel_RecordHeader h;
    if ((err = readHeader(r.stream, &h)) != 0) return err;
    uint8_t p[42];
    switch (h.id) {
      case rec::kEnd:
        if ((err = skipBody(r.stream, h.length)) != 0) return err;
        // A value axis leaves here with a range in any case: without a VALUERANGE record it gets
        // one marked fully automatic, so that its zero limits are not taken as given.
        if (type == 1 && axis->valueRange == nullptr) {
          axis->valueRange = static_cast<Chart_ValueRange *>(Pal_Mem_calloc(1, sizeof(Chart_ValueRange)));
          if (axis->valueRange == nullptr) return Excel_Err_NoMemory;
          axis->valueRange->flags = Chart_ValueRange_AllAutomatic;
        }
        return 0;
      case rec::kCrossing: {
        if ((err = readFixed(r.stream, h, p, 16)) != 0) break;
        Excel_CellValue value{};
        // The crossing is an RK number at offset 10, which decodes to an integer or a double.
        // Another kind leaves the default in place.
        setValueFromRK(Excel_le32(p + 10), &value);
        if (value.kind == Excel_Cell_Integer) axis->crossingValue = value.payload.integer;
        else if (value.kind == Excel_Cell_Double) axis->crossingValue = value.payload.number;
        break;
      }
      case rec::kTick:
        if ((err = readLimited(r.stream, h, p, 30)) != 0) break;
        axis->majorTickType = p[0];
        axis->minorTickType = p[1];
        axis->labelPosition = p[2];
        axis->labelColour = rgb(p + 4);
        axis->labelColourIndex = version == Excel_Biff8 ? Excel_le16(p + 26) : 0;
        break;
      case rec::kValueRange:
        if ((err = readFixed(r.stream, h, p, 42)) != 0) break;
        if (axis->valueRange == nullptr)
          axis->valueRange = static_cast<Chart_ValueRange *>(Pal_Mem_calloc(1, sizeof(Chart_ValueRange)));
        if (axis->valueRange == nullptr) return Excel_Err_NoMemory;
        axis->valueRange->minimum = Excel_leDouble(p);
        axis->valueRange->maximum = Excel_leDouble(p + 8);
        axis->valueRange->majorUnit = Excel_leDouble(p + 16);
        axis->valueRange->minorUnit = Excel_leDouble(p + 24);
        axis->valueRange->crossing = Excel_leDouble(p + 32);
        axis->valueRange->flags = Excel_le16(p + 40);
        break;
      case rec::kCatSerRange:
        if ((err = readFixed(r.stream, h, p, 8)) != 0) break;
        axis->categoryCrossing = Excel_le16(p);
        axis->categoryLabelFrequency = Excel_le16(p + 2);
        axis->tickMarkFrequency = Excel_le16(p + 4);
        // Only the low three bits are flags to keep.
        axis->categoryFlags = p[6] & 7;
        break;
      // The id here says which line the next record formats: 0 axis, 1 major gridlines, 2 minor
      // gridlines, 3 walls or floor. The LINEFORMAT must follow directly, since nothing else ties
      // it to that line.
      case rec::kAxisLineFormat: {
        if ((err = readFixed(r.stream, h, p, 2)) != 0) break;
        Chart_LineFormat **line = axisLine(axis, Excel_le16(p));
        if (line == nullptr) return kStructure;
        Excel_RecordHeader lf;
        if ((err = readHeader(r.stream, &lf)) != 0) break;
        if (lf.id != rec::kLineFormat) return kStructure;
        if ((err = readLimited(r.stream, lf, p, 12)) != 0) break;
        if (*line == nullptr) *line = static_cast<Chart_LineFormat *>(Pal_Mem_calloc(1, sizeof(Chart_LineFormat)));
        if (*line == nullptr) return Excel_Err_NoMemory;
        readLineFormat(p, version, *line);
        break;
      }
      case rec::kFontX: {
        if ((err = readFixed(r.stream, h, p, 2)) != 0) break;
        uint16_t index = Excel_le16(p);
        // BIFF font numbering leaves out index 4, so numbers above 3 are one ahead of the font
        // array: 5 means slot 4, while 0 to 3 stay as they are.
        if (index > 3) index--;
        if (index < r.context->fontCount && r.context->fonts[index] != nullptr)
          axis->fontHeight = static_cast<uint16_t>(r.context->fonts[index]->height);
        break;
      }
      case rec::kIfmt:
        if ((err = readFixed(r.stream, h, p, 2)) != 0) break;
        // The separate flag tells an explicit format index 0 from an axis that had no IFMT record.
        axis->numberFormatGiven = 1;
        axis->numberFormatIndex = Excel_le16(p);
        break;
      case rec::kAxcExt:
        if ((err = readFixed(r.stream, h, p, 18)) != 0) break;
        if (axis->extension == nullptr) axis->extension = static_cast<uint16_t *>(Pal_Mem_calloc(8, sizeof(uint16_t)));
        if (axis->extension == nullptr) return Excel_Err_NoMemory;
        // Eight words are kept, the first 16 of the 18 bytes read.
        for (int i = 0; i < 8; i++) axis->extension[i] = Excel_le16(p + 2 * i);
        break;
      case rec::kBegin: err = readUnexBegin(r.stream, &h); break;
      default: err = skipBody(r.stream, h.length); break;
    }
    if (err != 0) return err;
  }
}

long readAxisParent(Reader &r, const Excel_RecordHeader &header) {
  uint8_t b[18];
  long err = readFixed(r.stream, header, b, 18);
  if (err != 0) return err;
  uint16_t index = Excel_le16(b);
  // Index 0 is the primary group and 1 the secondary. The secondary exists only after an AXESUSED
  // record with the value 2, so that record has to come first.
  if (index > 1 || (index == 1 && r.chart->secondary == nullptr)) return kStructure;
  // The readers for axes and axis titles in this block store into the group chosen here.
  r.group = index == 0 ? &r.chart->primary : r.chart->secondary;
  for (int i = 0; i < 4; i++) r.group->position[i] = Excel_le32(b + 2 + 4 * i);
  if ((err = expectBegin(r.stream)) != 0) return err;
  for (;;) {
    Excel_RecordHeader h;
    if ((err = readHeader(r.stream, &h)) != 0) return err;
    uint8_t p[20];
    switch (h.id) {
      case rec::kEnd: return skipBody(r.stream, h.length);
      case rec::kChartFormat:
        if ((err = readFixed(r.stream, h, p, 20)) != 0) break;
        if ((err = expectBegin(r.stream)) != 0) break;
        err = readChartFormat(r);
        break;
      case rec::kAxis: err = readAxis(r, h); break;
      case rec::kText: err = readText(r, h, 1); break;
      case rec::kBegin: err = readUnexBegin(r.stream, &h); break;
      // PLOTAREA has no useful body of its own; the FRAME that must follow directly describes the
      // plot area and fills chart->plotArea.
      case rec::kPlotArea: {
        if ((err = skipBody(r.stream, h.length)) != 0) break;
        Excel_RecordHeader f;
        if ((err = readHeader(r.stream, &f)) != 0) break;
        if (f.id != rec::kFrame) return kStructure;
        err = readFrameRecord(r, f, &r.chart->plotArea, &r.chart->plotAreaFrameType);
        break;
      }
      default: err = skipBody(r.stream, h.length); break;
    }
    if (err != 0) return err;
  }
}

long readChartBlock(Reader &r, const Excel_RecordHeader &header) {
  uint8_t b[16];
  long err = readFixed(r.stream, header, b, 16);
  if (err != 0) return err;
  // The bounds are 16.16 fixed-point points, and dividing by 72 turns them into inches in the same
  // format: 0x01680000 is 360 points and gives 0x00050000, which is 5.
  for (int i = 0; i < 4; i++) r.chart->bounds[i] = Excel_le32(b + 4 * i) / 72;
  if ((err = expectBegin(r.stream)) != 0) return err;
  // attachText fills the title only when it is empty, so an earlier title is removed here to let
  // this block's title in. The text goes before the struct that holds its pointer.
  Pal_Mem_free(r.chart->title != nullptr ? r.chart->title->text : nullptr);
  Pal_Mem_free(r.chart->title);
  r.chart->title = nullptr;
  for (;;) {
    // The offset of the record's header, which readSeries stores in the series.
    uint32_t at = Ole_stream_tell(r.stream);
    Excel_RecordHeader h;
    if ((err = readHeader(r.stream, &h)) != 0) return err;
    uint8_t p[2];
    switch (h.id) {
      case rec::kEnd: return skipBody(r.stream, h.length);
      case rec::kSeries: err = readSeries(r, h, at); break;
      case rec::kText: err = readText(r, h, 0); break;
      case rec::kFrame: err = readFrameRecord(r, h, &r.chart->chartArea, &r.chart->chartAreaFrameType); break;
      case rec::kBegin: err = readUnexBegin(r.stream, &h); break;
      case rec::kAxisParent: err = readAxisParent(r, h); break;
      case rec::kAxesUsed: {
        if ((err = readFixed(r.stream, h, p, 2)) != 0) break;
        uint16_t used = Excel_le16(p);
        Chart_AxisGroup &primary = r.chart->primary;
        // Axes read before AXESUSED are discarded. The pointers must be cleared afterwards,
        // because readAxis destroys whatever its slot holds before storing a new axis.
        destroyAxis(primary.categoryAxis);
        destroyAxis(primary.valueAxis);
        destroyAxis(primary.seriesAxis);
        primary.categoryAxis = primary.valueAxis = primary.seriesAxis = nullptr;
        // Two groups create the secondary one, or keep it if it exists. One group needs nothing
        // more, and other counts are a structure error.
        if (used == 2) {
          if (r.chart->secondary == nullptr)
            r.chart->secondary = static_cast<Chart_AxisGroup *>(Pal_Mem_calloc(1, sizeof(Chart_AxisGroup)));
          if (r.chart->secondary == nullptr) return Excel_Err_NoMemory;
        } else if (used != 1) {
          return kStructure;
        }
        break;
      }
      default: err = skipBody(r.stream, h.length); break;
    }
    if (err != 0) return err;
  }
}

// Cached series data of a NUMBER or LABEL record.
long readCachedValue(Reader &r, const Excel_RecordHeader &h) {
  Excel_TempBuffer body;
  long err = readWhole(r.stream, h, &body);
  if (err != 0) return err;
  Chart *c = r.chart;
  const uint8_t *p = body.cursor;
  uint32_t version = r.context->biffVersion;
  bool biff8 = version == Excel_Biff8;
  // Smallest usable body: 14 bytes for NUMBER (row, column and a third word, then the 8-byte value
  // at 6), 8 for LABEL up to its count, and 9 for a Biff8 LABEL with its flag byte. Shorter
  // records, or values with no series to hold them, are passed over without an error.
  uint32_t minimum = h.id == rec::kNumber ? 14 : (biff8 ? 9 : 8);
  if (h.length < minimum || c->series == nullptr || c->seriesCount == 0) {
    Excel_freeTempBuffer(&body);
    return 0;
  }
  // In the cache the column is the series index and the row is the point.
  uint16_t row = Excel_le16(p), column = Excel_le16(p + 2);
  uint16_t kind = c->dataIndexKind;
  bool biff5Number = h.id == rec::kNumber && version == Excel_Biff5;
  // dataIndexKind comes from the last SIINDEX: 1 selects values and 2 categories. It starts at 0,
  // so a Biff8 value that arrives before an SIINDEX is ignored. Biff5 numbers do not need it, as
  // their row decides the target.
  if (column >= c->seriesCount || (!biff5Number && kind != 1 && kind != 2)) {
    Excel_freeTempBuffer(&body);
    return 0;
  }
  Chart_Series *s = c->series[column];
  uint32_t categoryCount = Chart_getSeriesCategoryCount(s), valueCount = Chart_getSeriesValueCount(s);
  if (version != Excel_Biff8 && version != Excel_Biff5) err = kStructure;
  else if (h.id == rec::kNumber) {
    double number = Excel_leDouble(p + 6);
    if (biff8) {
      uint32_t type = kind == 1 ? s->valueType : s->categoryType;
      // The cached type must agree with the series: type 1 takes numbers and type 3 takes text. A
      // mismatch is a structure error.
      if (type != 1) err = kStructure;
      else err = Chart_Values_setNumeric(kind == 1 ? s->valueLink->values : s->categoryLink->values, row, number);
    } else if (row < categoryCount) {
      if (s->categoryType != 1) err = kStructure;
      else err = Chart_Values_setNumeric(s->categoryLink->values, row, number);
    } else {
      // Biff5 rows hold the categories first and then the values, with a gap of m rows where m is
      // the largest surplus of values over categories in any series.
      uint16_t m = 0;
      for (uint16_t i = 0; i < c->seriesCount; i++) {
        uint32_t v = Chart_getSeriesValueCount(c->series[i]), k = Chart_getSeriesCategoryCount(c->series[i]);
        if (v > k) m = std::max<uint16_t>(m, static_cast<uint16_t>(v - k));
      }
      if (s->valueType != 1) err = kStructure;
      else {
        // With 3 categories, 5 values and m = 2, rows 0 to 2 are categories and rows 5 to 9 become
        // values 0 to 4. Rows 3 and 4 wrap to 65534 and 65535, which fail the range test and are
        // skipped.
        uint16_t index = static_cast<uint16_t>(static_cast<uint16_t>(row - categoryCount) - m);
        if (index < valueCount) err = Chart_Values_setNumeric(s->valueLink->values, index, number);
      }
    }
  } else {
    uint32_t count = Excel_le16(p + 6);
    bool wide = biff8 && (p[8] & 1) != 0;
    uint32_t start = biff8 ? 9 : 8;
    uint32_t room = h.length - start;
    // As in readSeriesText, the count is cut to what the body holds, and wide text takes two bytes
    // per character. A count of 0 stores nothing.
    count = std::min(count, wide ? room / 2 : room);
    if (count > 0) {
      Chart_Values *target = nullptr;
      uint32_t index = row;
      if (biff8) {
        uint32_t type = kind == 1 ? s->valueType : s->categoryType;
        if (type != 3) err = kStructure;
        target = kind == 1 ? s->valueLink->values : s->categoryLink->values;
      } else if (row < categoryCount) {
        if (s->categoryType != 3) err = kStructure;
        target = s->categoryLink->values;
      } else {
        if (s->valueType != 3) err = kStructure;
        target = s->valueLink->values;
        index = row - categoryCount;
      }
      char16_t *text = nullptr;
      // A type mismatch above has already set err, so no text is made and target is not used.
      if (err == 0) {
        if (wide) {
          text = static_cast<char16_t *>(Pal_Mem_calloc(count + 1, sizeof(char16_t)));
          for (uint32_t i = 0; text != nullptr && i < count; i++) text[i] = Excel_le16(p + start + 2 * i);
        } else {
          text = Excel_decode8(r.context, p + start, count);
        }
        if (text == nullptr) err = Excel_Err_NoMemory;
      }
      // Once set, the text is left with the target values; only a failed call frees it here.
      if (err == 0 && (err = Chart_Values_setText(text, target, index)) != 0) Pal_Mem_free(text);
    }
  }
  Excel_freeTempBuffer(&body);
  return err;
}

// A copy of count bytes as a zero-terminated byte string.
uint8_t *copyBytes(const uint8_t *bytes, size_t count) {
  // A count of 0 gives an empty string instead of null, so callers can take null to mean that
  // memory ran out.
  auto *copy = static_cast<uint8_t *>(Pal_Mem_malloc(count + 1));
  if (copy == nullptr) return nullptr;
  if (count > 0) std::memcpy(copy, bytes, count);
  copy[count] = 0;
  return copy;
}

// One BIFF5 EXTERNSHEET entry: {u8 count, u8 type, characters}; an empty record only uses up its entry.
long readExternSheet(Reader &r, const Excel_RecordHeader &h, Chart_ExternSheet *entry, uint32_t position) {
  // The entry stays as calloc left it, and the caller still counts it as used.
  if (h.length == 0) return 0;
  Excel_TempBuffer body;
  long err = readWhole(r.stream, h, &body);
  if (err != 0) return err;
  const uint8_t *p = body.cursor;
  uint32_t count = p[0];
  entry->recordPosition = static_cast<int32_t>(position);
  uint8_t type = h.length > 1 ? p[1] : 0;
  // The count byte itself is not included in count, so a count of 6 needs a body of at least 7
  // bytes.
  if (count + 1u > h.length) {
    err = Chart_Err_Format;
  } else if (type == 2) {
    entry->kind = 1;
    // Type 2 refers to the sheet being imported, so its name is copied. Each character keeps only
    // its low byte, and the loop runs to i == units to copy the terminator too.
    const char16_t *name = r.context->currentSheet != nullptr ? r.context->currentSheet->name : u"";
    size_t units = 0;
    while (name[units] != 0) units++;
    entry->secondName = static_cast<uint8_t *>(Pal_Mem_malloc(units + 1));
    if (entry->secondName == nullptr) err = Excel_Err_NoMemory;
    for (size_t i = 0; entry->secondName != nullptr && i <= units; i++) entry->secondName[i] = uint8_t(name[i]);
  } else if (type == 3) {
    entry->kind = 1;
    // For type 3 the count includes the type byte, hence one character less. The subtraction of 2
    // cannot wrap, because type 3 is seen only in a body longer than one byte.
    size_t n = count > 0 ? std::min<size_t>(count - 1, h.length - 2) : 0;
    if ((entry->secondName = copyBytes(p + 2, n)) == nullptr) err = Excel_Err_NoMemory;
  } else if (type == 4) {
    entry->kind = 2;
  } else {
    // Type 1 names begin after the type byte; any other type byte is the name's first character.
    const uint8_t *name = type == 1 ? p + 2 : p + 1;
    size_t n = type == 1 ? (count > 0 ? count - 1 : 0) : count;
    n = std::min<size_t>(n, h.length - static_cast<size_t>(name - p));
    entry->kind = type == 1 ? 3 : 4;
    // A name such as [Book.xls]Sheet1 is split into firstName Book.xls and secondName Sheet1.
    // Characters before the opening bracket are dropped, and a name without a bracket pair goes
    // whole into firstName.
    const uint8_t *open = static_cast<const uint8_t *>(std::memchr(name, '[', n));
    const uint8_t *close = open != nullptr ? static_cast<const uint8_t *>(std::memchr(open, ']', n - (open - name))) : nullptr;
    if (n < 2) {
      err = Chart_Err_Format;
    } else if (open == nullptr || close == nullptr) {
      if ((entry->firstName = copyBytes(name, n)) == nullptr) err = Excel_Err_NoMemory;
    } else if (close + 1 >= name + n) {
      err = Chart_Err_Format;
    } else {
      entry->firstName = copyBytes(open + 1, static_cast<size_t>(close - open - 1));
      entry->secondName = copyBytes(close + 1, static_cast<size_t>(name + n - close - 1));
      // If one copy fails, the other stays in the entry, which belongs to the chart's externSheets
      // array.
      if (entry->firstName == nullptr || entry->secondName == nullptr) err = Excel_Err_NoMemory;
    }
  }
  Excel_freeTempBuffer(&body);
  return err;
}

void setTemplate(Chart *chart) {
  // Pointers the chart held are cleared without being freed, so the chart must come in empty, as
  // from Chart_create. The colours and patterns set below are the look of a chart whose file has
  // no frame records for these areas.
  std::memset(chart, 0, sizeof(Chart));
  Chart_Frame &a = chart->chartArea;
  a.line.colour = Chart_Rgba{0, 0, 0, 255};
  a.line.colourIndex = 77;
  a.line.flags = 1;
  a.fill.foreground = Chart_Rgba{255, 255, 255, 255};
  a.fill.background = Chart_Rgba{0, 0, 0, 255};
  a.fill.pattern = 1;
  a.fill.foregroundIndex = 78;
  a.fill.backgroundIndex = 77;
  a.fill.flags = 1;
  Chart_Frame &p = chart->plotArea;
  p.line.colour = Chart_Rgba{128, 128, 128, 255};
  p.line.colourIndex = 23;
  p.fill.foreground = Chart_Rgba{192, 192, 192, 255};
  p.fill.background = Chart_Rgba{0, 0, 0, 255};
  p.fill.pattern = 1;
  p.fill.foregroundIndex = 22;
  p.fill.backgroundIndex = 79;
  chart->kindParameter2 = 50;
}

}  // namespace

// sheet may be null, as readChartHook passes it; drawing records are then skipped. On an error the
// chart keeps what was read so far, and the caller has to destroy it.
long Excel_readChart(Excel_ImportContext *context, Excel_BoundSheet *sheet, Chart *chart) {
  if (context == nullptr || chart == nullptr || context->stream == nullptr) return Excel_Err_MissingArgument;
  setTemplate(chart);
  Reader r{context, context->stream, chart, sheet, &chart->primary, 0};
  // This must follow setTemplate, which would clear it. It is the base for substreamLength at the
  // EOF record.
  chart->substreamStart = Ole_stream_tell(r.stream);
  if (context->currentSheet != nullptr) {
    chart->leftMargin = context->currentSheet->leftMargin;
    chart->topMargin = context->currentSheet->topMargin;
  }
  chart->dates1904 = context->dates1904;
  chart->ctx = context->ctx;
  // The palette is a pointer into the workbook, not a copy.
  chart->palette = context->workbook != nullptr ? context->workbook->palette : nullptr;
  for (;;) {
    uint32_t at = Ole_stream_tell(r.stream);
    Excel_RecordHeader h;
    long err = readHeader(r.stream, &h);
    if (err != 0) return err;
    uint8_t p[2];
    switch (h.id) {
      case excel_record::kEof:
        if ((err = skipBody(r.stream, h.length)) != 0) return err;
        if (r.externExpected != 0) return Chart_Err_Format;
        if (at < chart->substreamStart) return 14;
        // at is the offset of the EOF header, so the length leaves the EOF record out. The test
        // above keeps the subtraction from wrapping.
        chart->substreamLength = at - chart->substreamStart;
        // The refresh from the worksheets runs last, when the series, their links and the cached
        // values are all in place.
        return refreshChartValues(context, chart);
      case rec::kExternCount:
        if (context->biffVersion < 0x0500 || context->biffVersion > 0x05FF || h.length == 0) {
          err = skipBody(r.stream, h.length);
          break;
        }
        if ((err = readFixed(r.stream, h, p, 2)) != 0) break;
        // A second EXTERNCOUNT is a format error. The position is tested as well because a first
        // record with count 0 allocates no array.
        if (chart->externSheets != nullptr || chart->externCountPosition != 0) return Chart_Err_Format;
        chart->externCountPosition = static_cast<int32_t>(at);
        chart->externSheetCount = Excel_le16(p);
        if (chart->externSheetCount != 0) {
          chart->externSheets =
              static_cast<Chart_ExternSheet *>(Pal_Mem_calloc(chart->externSheetCount, sizeof(Chart_ExternSheet)));
          if (chart->externSheets == nullptr) return Excel_Err_NoMemory;
        }
        r.externExpected = chart->externSheetCount;
        break;
      case rec::kExternSheet:
        if (context->biffVersion != Excel_Biff5) {
          err = skipBody(r.stream, h.length);
          break;
        }
        if (r.externExpected == 0 || chart->externSheetCount == 0) return Chart_Err_Format;
        // The countdown gives the index: with 3 announced entries, externExpected runs 3, 2, 1 and
        // the slots are 0, 1, 2. An entry beyond the announced number was rejected just above.
        err = readExternSheet(r, h, &chart->externSheets[chart->externSheetCount - r.externExpected], at);
        r.externExpected--;
        break;
      case rec::k0033: err = readFixed(r.stream, h, p, 2); break;
      case rec::kMsoDrawing:
        if (sheet != nullptr && Excel_getHooks()->readDg != nullptr) {
          // The hook works on context->currentSheet, so the chart's sheet is put there for the
          // call. The old one is restored before err is looked at, so a failure does not leave the
          // wrong sheet behind.
          Excel_BoundSheet *was = context->currentSheet;
          context->currentSheet = sheet;
          err = Excel_getHooks()->readDg(context, h.length);
          context->currentSheet = was;
        } else {
          err = skipBody(r.stream, h.length);
        }
        break;
      case rec::kNumber:
      case rec::kLabel: err = readCachedValue(r, h); break;
      case rec::kChart: err = readChartBlock(r, h); break;
      case rec::kSiIndex:
        // Applies to the NUMBER and LABEL records that follow, until the next SIINDEX.
        if ((err = readFixed(r.stream, h, p, 2)) == 0) chart->dataIndexKind = Excel_le16(p);
        break;
      default: err = skipBody(r.stream, h.length); break;
    }
    if (err != 0) return err;
  }
}

namespace {

long readChartHook(Excel_ImportContext *context, void **out) {
  *out = nullptr;
  Chart *chart = Chart_create();
  if (chart == nullptr) return Excel_Err_NoMemory;
  // With no sheet given, the chart's drawing records are passed over. The caller receives the
  // chart in *out only on success and otherwise finds null there.
  long err = Excel_readChart(context, nullptr, chart);
  if (err != 0) {
    Chart_destroy(chart);
    return err;
  }
  *out = chart;
  return 0;
}

void destroyChartHook(void *chart) { Chart_destroy(static_cast<Chart *>(chart)); }

long readChartSheetHook(Excel_ImportContext *context, Excel_BoundSheet *sheet) {
  Chart *chart = Chart_create();
  if (chart == nullptr) return Excel_Err_NoMemory;
  long err = Excel_readChart(context, sheet, chart);
  // In the deferred case the chart is handed over and must not be destroyed here. The immediate
  // insert leaves it with this function, which destroys it on success and on failure alike.
  if (err == 0 && context->deferCharts != 0)
    return Excel_insertChartSheetLater(context, chart, sheet->name, sheet->visibility);
  if (err == 0)
    err = Excel_insertChartSheet(context->document, context->root, chart, context, sheet->name, sheet->visibility);
  Chart_destroy(chart);
  return err;
}

}  // namespace

// Connects the chart reader to the importer, which reaches charts through these function pointers.
void Excel_installChartHooks(Excel_Hooks *hooks) {
  hooks->readChart = readChartHook;
  hooks->destroyChart = destroyChartHook;
  hooks->readChartSheet = readChartSheetHook;
  hooks->insertChartEmbedded = Excel_insertChartEmbeddedHook;
  hooks->finishCharts = Excel_finishCharts;
}

// Links get their formats in readAi, when the referenced cells may not have been read yet. Calling
// this after the worksheets are in picks up the cell formats then. A link whose first cell still
// cannot be found keeps the format it has.
long Excel_Chart_refreshLinkFormats(Excel_ImportContext *context, Chart *chart) {
  if (context == nullptr || chart == nullptr) return Excel_Err_MissingArgument;
  for (uint16_t i = 0; chart->series != nullptr && i < chart->seriesCount; i++) {
    Chart_Series *s = chart->series[i];
    for (Chart_Link *link : {s->nameLink, s->valueLink, s->categoryLink})
      if (link != nullptr) takeFirstCellFormat(context, link);
  }
  return 0;
}
