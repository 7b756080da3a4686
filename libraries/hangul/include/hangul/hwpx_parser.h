// The table-driven reader of HWPX XML parts: an expat parser without namespace processing, the prefix table
// that maps declared prefixes to the 16 namespace slots, tag ids from the slots' sorted name lists, the
// element tables block with its nodes and rows, and the small decoders of attribute values.
#pragma once

#include <cstddef>
#include <cstdint>

struct Opc;
struct Opc_Rels;
struct Ole_stream;
struct Url;
struct Owpml_Context;
struct HwpML_ParserFrame;
struct HwpML_ParseState;

// Error codes of the HWPX reader.
constexpr long Hwpx_Err_NoMemory = 1;
constexpr long Hwpx_Err_BadState = 8;
constexpr long Hwpx_Err_BadArgument = 16;
constexpr long Hwpx_Err_NoContentType = 40709;  // 0x9F05
constexpr long Hwpx_Err_Malformed = 40710;      // 0x9F06
constexpr long Hwpx_Err_NoItem = 40713;         // 0x9F09
constexpr long Hwpx_Err_Structure = 40960;      // 0xA000
constexpr long Hwpx_Err_Value = 40961;          // 0xA001
constexpr long Hwpx_Err_Version = 41216;        // 0xA100
constexpr long Hwpx_Err_NoSection = 41220;      // 0xA104

// Namespace slots; a tag id is slot << 24 | index in the slot's name list.
constexpr uint32_t Owpml_SlotCount = 16;
enum : uint32_t {
  Owpml_Ns_App = 0,
  Owpml_Ns_Core = 1,
  Owpml_Ns_Head = 2,
  Owpml_Ns_History = 3,
  Owpml_Ns_Hpf = 4,
  Owpml_Ns_MasterPage = 5,
  Owpml_Ns_Paragraph = 6,
  Owpml_Ns_Section = 7,
  Owpml_Ns_Version = 8,
  Owpml_Ns_Paragraph2016 = 9,
  Owpml_Ns_DublinCore = 10,
  Owpml_Ns_Chart = 11,
  Owpml_Ns_UnitChar = 12,
  Owpml_Ns_Opf = 13,
  Owpml_Ns_Ops = 14,
  Owpml_Ns_Config = 15,
};
// Every element that no name list holds, and the row that takes any element.
constexpr uint32_t HwpML_TagId_Any = 0x10000000u;
constexpr uint32_t Owpml_tagId(uint32_t slot, uint32_t index) { return slot << 24 | index; }

// The format maker's URI prefix in front of the paths of its own namespaces.
inline constexpr const char *Owpml_MakerUriPrefix = "http://www.hancom.co.kr";

// One slot's element names, sorted by byte value.
struct Owpml_NameTable {
  uint32_t count;
  const char *const *names;
};

// Writes the namespace URI of a slot (maker's prefix and path, or a standard's URI); 0 past the last slot or
// when the room is too small.
int Owpml_namespaceUri(uint32_t slot, char *out, size_t room);
// The constant name list of a slot.
Owpml_NameTable Owpml_nameList(uint32_t slot);

// The tag id of a local name in a slot's list; 0x10000000 when the list lacks it.
uint32_t Owpml_tagIdOf(uint32_t slot, const char *localName);

// Handlers: attributes are expat's NULL-ended array of UTF-8 names and values, names as written.
typedef void (*HwpML_StartFn)(HwpML_ParserFrame *frame, const char **attributes);
typedef void (*HwpML_EndFn)(HwpML_ParserFrame *frame);
typedef void (*HwpML_CharDataFn)(HwpML_ParserFrame *frame, const char *text, int32_t length);

struct HwpML_Parser_TableNode;
struct HwpML_Parser_TableRow {
  uint32_t tagId;
  HwpML_StartFn start;
  HwpML_EndFn end;
  HwpML_Parser_TableNode *child;  // null: the children are looked up in the row's own node
};
struct HwpML_Parser_TableNode {
  int64_t userDataSize;
  HwpML_CharDataFn charData;
  int64_t rowCount;
  HwpML_Parser_TableRow *rows;
};

// The element tables of header and body, in block order.
enum : uint32_t {
  HwpML_Node_Styles = 0,
  HwpML_Node_BorderFill = 1,
  HwpML_Node_ParaPr = 2,
  HwpML_Node_ParaPrSwitch = 3,
  HwpML_Node_ParaHead = 4,
  HwpML_Node_Paragraph = 5,
  HwpML_Node_Run = 6,
  HwpML_Node_SecPr = 7,
  HwpML_Node_Text = 8,
  HwpML_Node_Rect = 9,
  HwpML_Node_DrawText = 10,
  HwpML_Node_Table = 11,
  HwpML_Node_Picture = 12,
  HwpML_Node_Ellipse = 13,
  HwpML_Node_Line = 14,
  HwpML_Node_Polygon = 15,
  HwpML_Node_Curve = 16,
  HwpML_Node_Container = 17,
  HwpML_Node_Equation = 18,
  HwpML_Node_RunSwitch = 19,
  HwpML_Node_Chart = 20,
  HwpML_Node_Ctrl = 21,
};
constexpr uint32_t HwpML_NodeCount = 22;
constexpr uint32_t HwpML_RowRoom = 257;

struct HwpML_Parser_Tables {
  HwpML_Parser_TableNode nodes[HwpML_NodeCount];
  HwpML_Parser_TableRow rows[HwpML_RowRoom];
};
static_assert(sizeof(HwpML_Parser_TableNode) == 32 && sizeof(HwpML_Parser_TableRow) == 32);
static_assert(sizeof(HwpML_Parser_Tables) == 8928, "the tables block has a fixed size");

// A row builder fills its node and returns the row position after its rows.
typedef HwpML_Parser_TableRow *(*HwpML_RowBuilder)(HwpML_Parser_Tables *tables, HwpML_Parser_TableRow *next);

HwpML_Parser_Tables *HwpML_Parser_Tables_create(void);
void HwpML_Parser_Tables_destroy(HwpML_Parser_Tables *tables);
// The rows the block holds once built.
int64_t HwpML_Parser_Tables_rowCount(const HwpML_Parser_Tables *tables);

// Parsing one part. prefixes: the caller's 16 prefix slots, kept across parts.
long HwpML_Parser_parse(void *global, const char16_t *partName, char **prefixes, Owpml_Context *package, Opc *opc,
                        HwpML_Parser_TableNode *root, HwpML_Parser_Tables *tables, HwpML_ParserFrame *caller);

// Frame accessors.
void *HwpML_Parser_userData(HwpML_ParserFrame *frame);
void *HwpML_Parser_globalUserData(HwpML_ParserFrame *frame);
HwpML_ParserFrame *HwpML_Parser_parent(HwpML_ParserFrame *frame);
Owpml_Context *HwpML_Parser_owpmlContext(HwpML_ParserFrame *frame);
uint32_t HwpML_Parser_tagId(HwpML_ParserFrame *frame);
const char *HwpML_Parser_tagName(HwpML_ParserFrame *frame);
HwpML_Parser_TableNode *HwpML_Parser_getTable(HwpML_ParserFrame *frame);
// Whether the frame's element opened the table it reads with: an element without a table of its own, or one
// that fell back, reads with its parent's table, and its record is a blank of the parent's kind that no end
// handler of that kind sees.
bool HwpML_Parser_ownsTable(HwpML_ParserFrame *frame);
HwpML_Parser_Tables *HwpML_Parser_getHwpMLTables(HwpML_ParserFrame *frame);
int HwpML_Parser_checkError(HwpML_ParserFrame *frame, long error);
void HwpML_Parser_setFallback(HwpML_ParserFrame *frame);
void HwpML_Parser_setSaveTag(HwpML_ParserFrame *frame, const char *qualifiedName);
uint32_t HwpML_Parser_getSaveTagId(HwpML_ParserFrame *frame);
void HwpML_Parser_setCallerParser(HwpML_ParserFrame *frame, void *value);
void *HwpML_Parser_getCallerParser(HwpML_ParserFrame *frame);
uint32_t HwpML_Parser_getNextMasterLayoutId(HwpML_ParserFrame *frame);
long HwpML_Parser_resolveRel(Opc_Rels *rels, const char *id, Url **url);
const char *HwpML_getAttribute(const char **attributes, const char *name);

// The expat wrapper. monitor: called with the parser's user data after each chunk; non-zero stops.
typedef long (*Owpml_Parser_MonitorFn)(void *userData);
long Owpml_Parser_create(void *userData, const char *separator, void **parser);
void Owpml_Parser_destroy(void *parser);
long Owpml_Parser_parse(Opc *opc, void *parser, const char16_t *partName, Owpml_Parser_MonitorFn monitor);
long Owpml_Parser_parseFromOle(Ole_stream *stream, uint32_t length, void *parser, Owpml_Parser_MonitorFn monitor);

// Namespaces and tag ids. save: null or 16 slots that take the prefixes replaced; 1 on success, 0 out of
// memory.
int Owpml_processXmlns(char **save, char **prefixes, const char **attributes, int reset);
uint32_t Owpml_getTagId(const char *qualifiedName, char *const *prefixes, const Owpml_NameTable *names);
uint32_t Owpml_getTagIdReplaceDash(const char *qualifiedName, char *const *prefixes, const Owpml_NameTable *names);
uint32_t Owpml_getNsId(const char *qualifiedName, char *const *prefixes);
// Frees and clears the 16 slots of a prefix table.
void Owpml_freePrefixes(char **prefixes);

// Value decoders.
uint32_t HwpML_Util_getColor(const char *value);
int HwpML_Util_checkOnOff(const char *value);
HwpML_ParserFrame *HwpML_Util_getParser(HwpML_ParserFrame *frame, int n);
uint32_t HwpML_Util_normalNumber(const char *value);
int32_t HwpML_Util_normalSignedNumber(const char *value);
uint32_t HwpML_Util_getLineShapeType(const char *value);
uint32_t HwpML_Util_getBorderLineIndex(const char *value);
uint32_t HwpML_Util_getArrowShape(const char *value);
uint32_t HwpML_Util_getArrowSize(const char *value);
uint32_t HwpML_Util_convertArrowShape(uint32_t value, int filled);
