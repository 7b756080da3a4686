// The table and pivot table parts of an XLSX save: echoed from the source with their ranges replaced by the
// current ranges of the sheet's table and pivot objects, and table column names by the current header texts.
#include <expat.h>

#include <cstring>
#include <new>
#include <string>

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

CompactTable *gridOf(Ssml_Save_Context *save) {
  CompactTable_Worksheet *s = save->currentSheet;
  return s != nullptr && s->kind == CompactTable_Sheet_Grid ? s->content.table : nullptr;
}

void fail(Ssml_Save_Context *save, long err) {
  if (err != 0 && save->error == 0) save->error = err;
}

std::string cellRef(int32_t row, int32_t column) {
  char text[SSheet_RefStringMax];
  SSheet_Utils_getCellRefString(static_cast<uint32_t>(column), static_cast<uint32_t>(row), 0, 0, 0, text);
  return text;
}

// The object of the group whose name equals the UTF-16 name, or null.
CompactTable_AttachedObject *objectNamed(CompactTable *grid, CompactTable_AttachedObjectKey key,
                                         const std::u16string &name) {
  CompactTable_AttachedGroup *group = grid != nullptr ? CompactTable_getAttachedObjectList(grid, key) : nullptr;
  for (CompactTable_AttachedObject *o = group != nullptr ? group->first : nullptr; o != nullptr; o = o->next) {
    const auto *data = static_cast<const CompactTable_TableObjectData *>(CompactTable_attachedObjectData(o));
    if (data != nullptr && data->name != nullptr && name == data->name) return o;
  }
  return nullptr;
}

// A table or location element with its "ref" replaced by the object's current range; without an object
// the attributes as read.
long updateTableRef(Ssml_Save_Context *save, const char *name, const char **atts, CompactTable_AttachedObject *object) {
  long err = flushText(save);
  if (err == 0) err = XmlWriter_startElement(save->writer, name);
  std::string ref;
  if (object != nullptr) ref = cellRef(object->first.row, object->first.column) + ":" + cellRef(object->last.row, object->last.column);
  for (int i = 0; err == 0 && atts[i] != nullptr && atts[i + 1] != nullptr; i += 2)
    err = XmlWriter_attribute(save->writer, atts[i],
                              object != nullptr && std::strcmp(atts[i], "ref") == 0 ? ref.c_str() : atts[i + 1]);
  return err;
}

// The header text of the column, each line feed written as "_x000a_".
long headerText(Ssml_Save_Context *save, const CompactTable_TableObjectData *table, const char *id, std::string *out) {
  char *end = nullptr;
  unsigned long wanted = std::strtoul(id, &end, 10);
  const CompactTable_TableColumnKey *key = nullptr;
  for (uint32_t i = 0; i < table->columnCount && key == nullptr; i++)
    if (table->columnKeys[i].id == wanted && end != id) key = &table->columnKeys[i];
  if (key == nullptr) return Ssml_Save_Err_UnknownColumn;
  const char16_t *text = CompactTable_SharedString_getString(save->workbook, static_cast<int32_t>(key->nameString));
  if (text == nullptr) return Ssml_Save_Err_MissingString;
  std::string utf = utf8(text);
  out->clear();
  for (char c : utf) {
    if (c == '\n')
      *out += "_x000a_";
    else
      *out += c;
  }
  return 0;
}

long updateColumnHeader(Ssml_Save_Context *save, const char *name, const char **atts) {
  const auto *table = static_cast<const CompactTable_TableObjectData *>(
      CompactTable_attachedObjectData(static_cast<CompactTable_AttachedObject *>(save->currentTable)));
  bool hasId = false;
  for (int i = 0; atts[i] != nullptr && atts[i + 1] != nullptr; i += 2) hasId = hasId || std::strcmp(atts[i], "id") == 0;
  long err = flushText(save);
  if (err == 0) err = XmlWriter_startElement(save->writer, name);
  for (int i = 0; err == 0 && atts[i] != nullptr && atts[i + 1] != nullptr; i += 2) {
    // A column without id keeps its name as read.
    if (std::strcmp(atts[i], "name") == 0 && hasId) continue;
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
  if (save->error != 0) return;
  try {
    const char *local = localName(name);
    long err = 0;
    if (std::strcmp(local, "table") == 0) {
      const char *tableName = attributeOf(atts, "name");
      auto *object = tableName != nullptr
                         ? objectNamed(gridOf(save), Ssml_AttachedObj_Table_destructor, utf16(tableName))
                         : nullptr;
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
    fail(save, Ssml_Save_Err_NoMemory);
  }
}

void XMLCALL startPivotElementHandler(void *data, const char *name, const char **atts) {
  auto *save = static_cast<Ssml_Save_Context *>(data);
  if (save->error != 0) return;
  try {
    const char *local = localName(name);
    long err = 0;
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
  long err = Ssml_Save_createPart(save, partName);
  if (err != 0) return err;
  save->currentTable = nullptr;
  save->pivotName.clear();
  err = Ssml_Save_parsePart(save, partName, pivot ? installPivot : installTable);
  long e = Ssml_Save_closePart(save);
  save->currentTable = nullptr;
  save->pivotName.clear();
  return err != 0 ? err : e;
}
