// The table and pivot table parts of an XLSX save: echoed from the source with their ranges replaced by the
// current ranges of the sheet's table and pivot objects, and table column names by the current header texts.
#include <expat.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "chart/axes.h"
#include "chart/chart.h"
#include "chart/series.h"
#include "chart/values.h"
#include "edr/chart.h"
#include "edr/edr.h"
#include "edr/edrinternalapi.h"
#include "edr/privdata.h"

#include "compacttable/address.h"
#include "compacttable/cellvalues.h"
#include "compacttable/sharedstrings.h"
#include "compacttable/workbook.h"
#include "pal/mem.h"
#include "save_internal.h"
#include "spreadsheetml/attached.h"
#include "spreadsheetml/save.h"
#include "ssheet/refs.h"
#include "xml/xml_writer.h"

using namespace ssml_save;

namespace {

// Null when no sheet is current or the current one is not a grid. objectNamed takes that null as
// "no object", so the part is then echoed with its ranges as read.
CompactTable *gridOf(Ssml_Save_Context *save) {
  CompactTable_Worksheet *s = save->currentSheet;
  return s != nullptr && s->kind == CompactTable_Sheet_Grid ? s->content.table : nullptr;
}

// Handlers called by expat cannot return a value, so errors are kept in save->error. The first one
// stays, because later errors are often just its consequences, and a zero changes nothing.
void fail(Ssml_Save_Context *save, long err) {
  if (err != 0 && save->error == 0) save->error = err;
}

// The row and column are zero-based, so row 0 and column 0 give "A1". The library call takes the
// column before the row, the reverse of this function's own order.
std::string cellRef(int32_t row, int32_t column) {
  char text[SSheet_RefStringMax];
  SSheet_Utils_getCellRefString(static_cast<uint32_t>(column), static_cast<uint32_t>(row), 0, 0, 0, text);
  return text;
}

// The object of the group whose name equals the UTF-16 name, or null.
CompactTable_AttachedObject *objectNamed(CompactTable *grid, CompactTable_AttachedObjectKey key,
                                         const std::u16string &name) {
  // With a null grid or no group for the key, the loop starts at null and the result is null.
  CompactTable_AttachedGroup *group = grid != nullptr ? CompactTable_getAttachedObjectList(grid, key) : nullptr;
  for (CompactTable_AttachedObject *o = group != nullptr ? group->first : nullptr; o != nullptr; o = o->next) {
    // Objects without data or without a name are passed over, so a caller that gets an object back
    // may read its data without a null check. The comparison is exact, including case.
    const auto *data = static_cast<const CompactTable_TableObjectData *>(CompactTable_attachedObjectData(o));
    if (data != nullptr && data->name != nullptr && name == data->name) return o;
  }
  return nullptr;
}

// A table or location element with its "ref" replaced by the object's current range; without an object
// the attributes as read.
long updateTableRef(Ssml_Save_Context *save, const char *name, const char **atts, CompactTable_AttachedObject *object) {
  // Pending text belongs before the new start tag, so it goes out first. The element is left open
  // here and is closed by endHandler when the parser reaches its end tag.
  long err = flushText(save);
  if (err == 0) err = XmlWriter_startElement(save->writer, name);
  std::string ref;
  // An object covering rows 0 to 4 and columns 0 to 2 gives "A1:C5". Both ends are printed even
  // when they are the same cell.
  if (object != nullptr) ref = cellRef(object->first.row, object->first.column) + ":" + cellRef(object->last.row, object->last.column);
  // The array from expat holds names and values in turn and ends with a null, hence the step of
  // two. Attributes keep their source order and just the value of "ref" is exchanged.
  for (int i = 0; err == 0 && atts[i] != nullptr && atts[i + 1] != nullptr; i += 2)
    err = XmlWriter_attribute(save->writer, atts[i],
                              object != nullptr && std::strcmp(atts[i], "ref") == 0 ? ref.c_str() : atts[i + 1]);
  return err;
}

// The header text of the column, each line feed written as "_x000a_".
long headerText(Ssml_Save_Context *save, const CompactTable_TableObjectData *table, const char *id, std::string *out) {
  char *end = nullptr;
  // When the id has no leading digits, strtoul leaves end at id. The test in the loop then rejects
  // each column, so such an id ends as an unknown column instead of matching a column whose id is
  // 0.
  unsigned long wanted = std::strtoul(id, &end, 10);
  const CompactTable_TableColumnKey *key = nullptr;
  for (uint32_t i = 0; i < table->columnCount && key == nullptr; i++)
    if (table->columnKeys[i].id == wanted && end != id) key = &table->columnKeys[i];
  // A column id that the model does not hold is an error that stops the save, not a reason to fall
  // back on the source's name.
  if (key == nullptr) return Ssml_Save_Err_UnknownColumn;
  const char16_t *text = CompactTable_SharedString_getString(save->workbook, static_cast<int32_t>(key->nameString));
  if (text == nullptr) return Ssml_Save_Err_MissingString;
  std::string utf = utf8(text);
  out->clear();
  // A header of two lines, "Net" and "Total", becomes "Net_x000a_Total", because a raw line feed
  // in an attribute value would be read back as a space.
  for (char c : utf) {
    if (c == '\n')
      *out += "_x000a_";
    else
      *out += c;
  }
  return 0;
}

long updateColumnHeader(Ssml_Save_Context *save, const char *name, const char **atts) {
  // Needs a current table whose data is not null. startTableElementHandler checks the table before
  // calling, and objectNamed returns no object without data.
  const auto *table = static_cast<const CompactTable_TableObjectData *>(
      CompactTable_attachedObjectData(static_cast<CompactTable_AttachedObject *>(save->currentTable)));
  bool hasId = false;
  // The id is looked for before anything is written, because "name" may stand ahead of "id" and
  // the loop below must already know whether to drop it.
  for (int i = 0; atts[i] != nullptr && atts[i + 1] != nullptr; i += 2) hasId = hasId || std::strcmp(atts[i], "id") == 0;
  long err = flushText(save);
  if (err == 0) err = XmlWriter_startElement(save->writer, name);
  for (int i = 0; err == 0 && atts[i] != nullptr && atts[i + 1] != nullptr; i += 2) {
    // A column without id keeps its name as read.
    if (std::strcmp(atts[i], "name") == 0 && hasId) continue;
    // The new name is written straight after the id, so name="Old" id="2" comes out as id="2"
    // followed by the current header of column 2. Dropping the old name above keeps the attribute
    // from appearing twice, which would be malformed XML.
    err = XmlWriter_attribute(save->writer, atts[i], atts[i + 1]);
    if (err == 0 && std::strcmp(atts[i], "id") == 0) {
      std::string header;
      err = headerText(save, table, atts[i + 1], &header);
      if (err == 0) err = XmlWriter_attribute(save->writer, "name", header.c_str());
    }
  }
  return err;
}

void XMLCALL startTableElementHandler(void *data, const char *name, const char **atts) {
  auto *save = static_cast<Ssml_Save_Context *>(data);
  // After the first error the parser may still deliver events. They are ignored, so nothing more
  // is written to the part.
  if (save->error != 0) return;
  try {
    const char *local = localName(name);
    long err = 0;
    if (std::strcmp(local, "table") == 0) {
      const char *tableName = attributeOf(atts, "name");
      auto *object = tableName != nullptr
                         ? objectNamed(gridOf(save), Ssml_AttachedObj_Table_destructor, utf16(tableName))
                         : nullptr;
      // Remembered for the tableColumn elements nested in this table. When no object has the
      // table's name this is null, and both the range and the column names are echoed as read.
      save->currentTable = object;
      err = updateTableRef(save, name, atts, object);
    } else if (std::strcmp(local, "tableColumn") == 0 && save->currentTable != nullptr &&
               static_cast<const CompactTable_TableObjectData *>(CompactTable_attachedObjectData(
                   static_cast<CompactTable_AttachedObject *>(save->currentTable)))
                       ->columnCount > 0) {
      err = updateColumnHeader(save, name, atts);
    } else {
      err = flushText(save);
      if (err == 0) err = Ssml_Save_startElement(save, name, atts);
    }
    fail(save, err);
  } catch (const std::bad_alloc &) {
    // The exception is turned into an error code here, because it must not travel through expat's
    // C frames.
    fail(save, Ssml_Save_Err_NoMemory);
  }
}

void XMLCALL startPivotElementHandler(void *data, const char *name, const char **atts) {
  auto *save = static_cast<Ssml_Save_Context *>(data);
  if (save->error != 0) return;
  try {
    const char *local = localName(name);
    long err = 0;
    // The pivot table's name stands on the root element but its range on the child "location", so
    // the name is carried from one event to the next in save->pivotName.
    if (std::strcmp(local, "pivotTableDefinition") == 0) {
      const char *pivotName = attributeOf(atts, "name");
      save->pivotName = pivotName != nullptr ? utf16(pivotName) : std::u16string();
      err = flushText(save);
      if (err == 0) err = Ssml_Save_startElement(save, name, atts);
    } else if (std::strcmp(local, "location") == 0) {
      auto *object = save->pivotName.empty()
                         ? nullptr
                         : objectNamed(gridOf(save), Ssml_AttachedObj_Pivot_destructor, save->pivotName);
      err = updateTableRef(save, name, atts, object);
      // The name is used up by the first location. A later one in the same part finds it empty and
      // is echoed unchanged.
      save->pivotName.clear();
    } else {
      err = flushText(save);
      if (err == 0) err = Ssml_Save_startElement(save, name, atts);
    }
    fail(save, err);
  } catch (const std::bad_alloc &) {
    fail(save, Ssml_Save_Err_NoMemory);
  }
}

// The writer tracks which element is open, so the name from the parser is not needed. Both the
// table and the pivot handlers rely on this to close what they started.
void XMLCALL endHandler(void *data, const char *) {
  auto *save = static_cast<Ssml_Save_Context *>(data);
  if (save->error != 0) return;
  fail(save, Ssml_Save_endElement(save));
}

void installTable(XML_Parser parser) {
  XML_SetElementHandler(parser, startTableElementHandler, endHandler);
  XML_SetCharacterDataHandler(parser, Ssml_Save_charDataHandler);
}

void installPivot(XML_Parser parser) {
  XML_SetElementHandler(parser, startPivotElementHandler, endHandler);
  XML_SetCharacterDataHandler(parser, Ssml_Save_charDataHandler);
}

}  // namespace

long Ssml_Save_Table_savePart(Ssml_Save_Context *save, const char16_t *partName, int pivot) {
  if (save == nullptr || partName == nullptr) return Ssml_Save_Err_BadArgument;
  // When the part cannot be created there is nothing to close, so this error returns at once.
  // After this point closePart runs whatever the parse gave.
  long err = Ssml_Save_createPart(save, partName);
  if (err != 0) return err;
  // The table and pivot name are cleared before and after the parse. Otherwise an object from one
  // part could lend its range to the next part.
  save->currentTable = nullptr;
  save->pivotName.clear();
  err = Ssml_Save_parsePart(save, partName, pivot ? installPivot : installTable);
  long e = Ssml_Save_closePart(save);
  save->currentTable = nullptr;
  save->pivotName.clear();
  // A parse error takes precedence over an error from closing the part, since it came first.
  return err != 0 ? err : e;
}

// Charts.

namespace {

constexpr const char *kChartNs = "http://schemas.openxmlformats.org/drawingml/2006/chart";

// Element codes of the chart echo.
enum : int32_t {
  // No code is 0, because top() returns 0 for a missing entry. The codes from kCat to kYVal must
  // stay one unbroken range, as tracked() tests just its two ends.
  kUntracked = 1,
  kWithheld = 2,  // ptCount, pt, v and what they hold: written from the model
  kCat = 31,
  kNumCache = 33,
  kNumRef = 34,
  // Lies inside the tracked range although its content is withheld, so codeOf has to test for it
  // before it asks tracked().
  kPt = 35,
  kSer = 36,
  kStrCache = 37,
  kStrRef = 38,
  kTx = 39,
  kVal = 40,
  kXVal = 41,
  kYVal = 42,
};

enum PointKind { kValues, kCategories, kName };

// The state of one chart part, a local of Ssml_Save_Chart_savePart that the handlers reach through
// save->chartState. That function owns the chart and destroys it, while series merely points into
// the chart's array.
struct ChartEcho {
  Edr_Chart *chart = nullptr;
  // Set when the idx element of a series is read and reset at the end of that series. While it is
  // null, references are echoed as read.
  Edr_Chart_Series *series = nullptr;
  std::string prefix;  // bound to the chart namespace, empty when none
  // One code for each open element, innermost last. chartStart pushes for withheld elements too,
  // so that the pop in chartEnd stays in step.
  std::vector<int32_t> stack;
};


bool tracked(int32_t code) { return code >= kCat && code <= kYVal; }

// With the stack kSer, kTx, kStrRef, top(c) is kStrRef and top(c, 1) is kTx. A depth beyond the
// stack gives 0, which matches no code.
int32_t top(const ChartEcho &c, size_t below = 0) {
  return c.stack.size() > below ? c.stack[c.stack.size() - 1 - below] : 0;
}

Edr_Chart_Series *getEdrSeries(Edr_Chart *chart, int32_t index) {
  // The index is compared with the number saved with the series, not with its place in the array.
  // A series saved as 5 is found by 5 even when it stands first.
  for (int32_t i = 0; chart != nullptr && i < chart->series.count; i++) {
    Edr_Chart_Series *s = &chart->series.series[i];
    if (s->saveData != nullptr && s->saveData->value == index) return s;
  }
  return nullptr;
}

// The reference text of the series' values, categories or name for an f element; false when the model holds
// none, and the source's text is kept.
bool getRefStr(const Edr_Chart_Series *series, PointKind kind, std::string *out) {
  const char16_t *text = kind == kValues ? series->valuesReference
                         : kind == kName ? series->nameReference
                                         : Edr_Chart_Category_getRefString(series->category);
  if (text == nullptr) return false;
  std::string ref = utf8(text);
  // A reference without a sheet part is not used, and the source's own text stays in the f
  // element.
  if (ref.find('!') == std::string::npos) return false;
  // The opening apostrophe is at 0 in 'My Sheet'!$A$1 and at 1 in ='My Sheet'!$A$1. An unquoted
  // sheet name gives npos and skips the rewriting below.
  size_t open = ref.compare(0, 1, "'") == 0 ? 0 : ref.compare(0, 2, "='") == 0 ? 1 : std::string::npos;
  size_t close = open != std::string::npos ? ref.rfind("'!") : std::string::npos;
  if (close != std::string::npos && close > open) {
    // Apostrophes inside a quoted sheet name are doubled, once.
    std::string name;
    // Single and already doubled apostrophes both end up as two: O'Neil and O''Neil each give
    // O''Neil. A following apostrophe is skipped first, so a pair is not doubled again.
    for (size_t i = open + 1; i < close; i++) {
      name += ref[i];
      if (ref[i] != '\'') continue;
      if (i + 1 < close && ref[i + 1] == '\'') i++;
      name += '\'';
    }
    ref = ref.substr(0, open + 1) + name + ref.substr(close);
  }
  if (!ref.empty() && ref[0] == '=') ref.erase(0, 1);
  // Text from the first "#" on is replaced, so Sheet1!#N/A becomes Sheet1!#REF!.
  size_t hash = ref.find('#');
  if (hash != std::string::npos) ref = ref.substr(0, hash + 1) + "REF!";
  *out = ref;
  return true;
}

long writePtData(Ssml_Save_Context *save, const ChartEcho &c, PointKind kind) {
  // Writes the point count and the points into a cache element that is already open, and leaves
  // that element open for the caller to close.
  if (c.chart == nullptr || c.chart->series.count == 0 || c.series == nullptr) return 0;
  const Edr_Chart_ValuesContainer *points = nullptr;
  int32_t count = 0;
  if (kind == kValues) {
    points = &c.series->values;
    count = points->count;
  } else if (kind == kName) {
    points = &c.series->names;
    count = 1;
  } else if (c.series->category != nullptr) {
    points = &c.series->category->labels;
    // Categories are limited both by the largest category count in the series collection and by
    // the labels at hand. With a maximum of 4 and 6 labels, 4 points are written.
    count = std::min(Edr_Chart_SeriesCollection_getMaxCategories(&c.chart->series), points->count);
  }
  if (points == nullptr || count <= 0) return 0;
  XmlWriter *w = save->writer;
  const std::string pt = c.prefix + ":pt", v = c.prefix + ":v";
  long err = XmlWriter_startElement(w, (c.prefix + ":ptCount").c_str());
  if (err == 0) err = XmlWriter_attribute(w, "val", std::to_string(count).c_str());
  if (err == 0) err = XmlWriter_endElement(w);
  // The second bound matters for a name: its count is fixed at 1, although the names container may
  // hold no entry.
  for (int32_t i = 0; err == 0 && i < count && i < points->count; i++) {
    const Edr_Chart_Value &p = points->entries[i];
    std::string text;
    if (p.kind == Edr_Chart_Value_Number) {
      char number[40];
      // Seventeen significant digits bring the same double back when read. 0.1 is therefore
      // written as 0.10000000000000001.
      std::snprintf(number, sizeof number, "%0.17g", p.number);
      text = number;
    } else if (p.text != nullptr) {
      text = utf8(p.text);
    } else {
      // A point with neither number nor text is left out but still counted. Three points with an
      // empty second one give a ptCount of 3 and the idx values 0 and 2.
      continue;
    }
    err = XmlWriter_startElement(w, pt.c_str());
    if (err == 0) err = XmlWriter_attribute(w, "idx", std::to_string(i).c_str());
    if (err == 0) err = XmlWriter_startElement(w, v.c_str());
    if (err == 0) err = XmlWriter_characters(w, text.data(), text.size());
    if (err == 0) err = XmlWriter_endElement(w);
    if (err == 0) err = XmlWriter_endElement(w);
  }
  return err;
}

// The code an element of the chart namespace pushes, by the one it is in.
int32_t codeOf(ChartEcho &c, Ssml_Save_Context *save, const char *local, const char **atts) {
  // Called before the new element is pushed, so the top of the stack is its parent.
  const int32_t at = top(c);
  if (at == kWithheld || at == kPt) return kWithheld;
  // Outside a tracked element just "ser" is of interest. The rest is echoed, at whatever depth it
  // stands.
  if (!tracked(at)) return std::strcmp(local, "ser") == 0 ? kSer : kUntracked;
  auto is = [&](const char *n) { return std::strcmp(local, n) == 0; };
  switch (at) {
    case kSer:
      if (is("tx")) return kTx;
      if (is("xVal")) return kXVal;
      if (is("yVal")) return kYVal;
      if (is("val")) return kVal;
      if (is("cat")) return kCat;
      if (is("idx")) {
        const char *val = attributeOf(atts, "val");
        if (val == nullptr) {
          fail(save, Ssml_Save_Err_BadChart);
          return kUntracked;
        }
        // The series is known from here on. The schema puts idx first in a series, so tx, cat and
        // val that follow it find c.series set.
        c.series = getEdrSeries(c.chart, static_cast<int32_t>(std::strtol(val, nullptr, 10)));
        // A series the model does not hold is echoed as it stands.
        if (c.series == nullptr) c.stack.back() = kUntracked;
      }
      return kUntracked;
    case kCat:
    case kTx:
    case kXVal:
      return is("strRef") ? kStrRef : kUntracked;
    case kVal:
    case kYVal:
      return is("numRef") ? kNumRef : kUntracked;
    case kNumRef:
      return is("numCache") ? kNumCache : kUntracked;
    case kStrRef:
      return is("strCache") ? kStrCache : kUntracked;
    case kNumCache:
    case kStrCache:
      // Only the points and their count are withheld. Other children of the cache, such as
      // formatCode, are echoed from the source.
      if (is("pt")) return kPt;
      return is("ptCount") ? kWithheld : kUntracked;
    default:
      return kUntracked;
  }
}

void XMLCALL chartStart(void *data, const char *name, const char **atts) {
  auto *save = static_cast<Ssml_Save_Context *>(data);
  auto *chartEcho = static_cast<ChartEcho *>(save->chartState);
  if (save->error != 0 || chartEcho == nullptr) return;
  ChartEcho &c = *chartEcho;
  try {
    const char *local = localName(name);
    if (c.stack.empty() && std::strcmp(local, "chartSpace") == 0) {
      char *prefix = nullptr;
      size_t length = 0;
      // The prefix is taken from the root, since a file may bind the chart namespace to another
      // prefix than the usual "c". The buffer is freed here after c.prefix has taken a copy.
      long err = Ssml_Save_getNsPrefix(atts, kChartNs, &prefix, &length);
      if (prefix != nullptr) c.prefix.assign(prefix, length);
      Pal_Mem_free(prefix);
      fail(save, err);
    }
    // The colon test keeps a longer prefix apart. With the prefix "c", the name "c14:style"
    // matches its first character but has "1" where the colon should be.
    const bool ours = !c.prefix.empty() && std::strncmp(name, c.prefix.c_str(), c.prefix.size()) == 0 &&
                      name[c.prefix.size()] == ':';
    int32_t code = top(c) == kWithheld || top(c) == kPt ? kWithheld : kUntracked;
    if (ours) code = codeOf(c, save, local, atts);
    // The push comes after codeOf, which reads and may rewrite the parent's entry, and before the
    // early return, because chartEnd pops for withheld elements as well.
    c.stack.push_back(code);
    if (code == kWithheld || code == kPt) {
      save->echo.text.clear();
      return;
    }
    long err = flushText(save);
    if (err == 0) err = Ssml_Save_startElement(save, name, atts);
    fail(save, err);
  } catch (const std::bad_alloc &) {
    fail(save, Ssml_Save_Err_NoMemory);
  }
}

void XMLCALL chartEnd(void *data, const char *name) {
  auto *save = static_cast<Ssml_Save_Context *>(data);
  auto *chartEcho = static_cast<ChartEcho *>(save->chartState);
  if (save->error != 0 || chartEcho == nullptr || chartEcho->stack.empty()) return;
  ChartEcho &c = *chartEcho;
  try {
    const int32_t code = c.stack.back();
    // After the pop, top(c) is the parent of the element that ends and top(c, 1) its grandparent.
    // The tests below depend on this.
    c.stack.pop_back();
    if (code == kWithheld || code == kPt) {
      save->echo.text.clear();
      return;
    }
    const char *local = localName(name);
    const bool ours = !c.prefix.empty() && std::strncmp(name, c.prefix.c_str(), c.prefix.size()) == 0 &&
                      name[c.prefix.size()] == ':';
    long err = 0;
    // The text of an f element is still in echo.text at its end tag, so it can be exchanged before
    // endElement. If the model has no usable reference, the source text stays.
    if (ours && c.series != nullptr && std::strcmp(local, "f") == 0 && (top(c) == kNumRef || top(c) == kStrRef)) {
      PointKind kind = top(c) == kNumRef ? kValues : top(c, 1) == kTx ? kName : kCategories;
      std::string ref;
      if (getRefStr(c.series, kind, &ref)) save->echo.text = ref;
    } else if (code == kNumCache && top(c) == kNumRef && c.series != nullptr) {
      // Text left in the cache, such as indentation around the withheld points, is cleared before
      // the points of the model are written ahead of the end tag.
      save->echo.text.clear();
      err = writePtData(save, c, kValues);
    } else if (code == kStrCache && top(c) == kStrRef && c.series != nullptr) {
      save->echo.text.clear();
      const int32_t owner = top(c, 1);
      if (owner == kCat) err = writePtData(save, c, kCategories);
      if (owner == kTx) err = writePtData(save, c, kName);
    }
    // The next series must not use this one before its own idx has been read.
    if (code == kSer) c.series = nullptr;
    if (err == 0) err = Ssml_Save_endElement(save);
    fail(save, err);
  } catch (const std::bad_alloc &) {
    fail(save, Ssml_Save_Err_NoMemory);
  }
}

void installChart(XML_Parser parser) {
  XML_SetElementHandler(parser, chartStart, chartEnd);
  XML_SetCharacterDataHandler(parser, Ssml_Save_charDataHandler);
}

// The chart object of the document whose saved data names the part, claimed; null when none does.
Edr_Object *compareChart(Ssml_Save_Context *save, const char16_t *partName) {
  Edr_Chart_Index *index = nullptr;
  if (Edr_Chart_indexGroups(save->document, &index, Edr_Chart_Element_Chart) != 0) return nullptr;
  Edr_Object *found = nullptr;
  for (Edr_Chart_Index *i = index; i != nullptr && found == nullptr; i = i->next) {
    Edr_PrivCopyFn copy = nullptr;
    Edr_PrivDumpFn dump = nullptr;
    Edr_PrivDestroyFn destroy = nullptr;
    void *data = nullptr;
    // The dump callback serves as a type tag. The private data is cast to Edr_Chart_SaveData only
    // when that callback is the one for chart save data.
    if (Edr_Obj_getPrivDataCallbacks(save->document, i->group, &copy, &dump, &destroy) != 0 ||
        dump != Edr_Chart_SaveData_dump || Edr_Obj_getPrivData(save->document, i->group, &data) != 0 || data == nullptr)
      continue;
    const auto *saved = static_cast<const Edr_Chart_SaveData *>(data);
    // The claim stands last in the condition, so a reference is taken just for the matching group.
    // The caller has to release it.
    if (saved->text != nullptr && std::u16string_view(saved->text) == partName &&
        Edr_Object_claimReference(save->document, i->group) == 0)
      found = i->group;
  }
  Edr_Chart_destroyIndex(&index);
  return found;
}

}  // namespace

long Ssml_Save_Chart_savePart(Ssml_Save_Context *save, const char16_t *partName, int *found) {
  if (found != nullptr) *found = 0;
  if (save == nullptr || partName == nullptr) return Ssml_Save_Err_BadArgument;
  Edr_Object *group = compareChart(save, partName);
  if (group == nullptr) return 0;
  ChartEcho echo;
  // The captured chart belongs to this function and is destroyed on both later exits. The group is
  // needed for the capture alone, so its handle is released straight after, also on failure.
  long err = Edr_Chart_captureFromEdr(save->document, group, nullptr, &echo.chart);
  Edr_Obj_releaseHandle(save->document, group);
  if (err != 0) return err;
  // A chart whose series the model does not hold (not built yet) would be echoed as it stands: the part is
  // kept byte for byte instead.
  if (echo.chart->series.count == 0) {
    Edr_Chart_destroy(echo.chart);
    return 0;
  }
  // Set before the part is created, so an error after this point still comes with found set to 1.
  // A return of 0 with found at 0 means that no part was written.
  if (found != nullptr) *found = 1;
  err = Ssml_Save_createPart(save, partName);
  if (err == 0) {
    save->chartState = &echo;
    err = Ssml_Save_parsePart(save, partName, installChart);
    // The state is a local variable, so the pointer is taken back before the function returns.
    save->chartState = nullptr;
    long e = Ssml_Save_closePart(save);
    if (err == 0) err = e;
  }
  Edr_Chart_destroy(echo.chart);
  return err;
}
