// The numbering part written anew from the numbering model: every abstract definition with its levels,
// then every instance with its level and start-value overrides.
#include "writer.h"

#include "wordexport/schema_maps.h"
#include "wordexport/xmlutil.h"
#include "wordml/numbering.h"
#include "xml/xml_writer.h"

namespace {

long writeVal(XmlWriter *w, const char *name, const char *value) {
  return Export_writeElementWithAttrs(w, name, 1, "w:val", value);
}

long writeNumberVal(XmlWriter *w, const char *name, int32_t value) {
  // Holds the longest int32_t, -2147483648, which is 11 characters and the terminating zero.
  char text[16];
  return writeVal(w, name, Export_Schema_MapSt_decimalNumber(value, text, sizeof text));
}

// The children follow the order WordprocessingML fixes for w:lvl: start, numFmt, lvlRestart,
// pStyle, isLgl, suff, lvlText, legacy, lvlJc, then paragraph and run properties. A new child has
// to go in at its place in that sequence, and the attributes have to come before the first child.
long writeLvl(int32_t index, const Numbering_Lvl *lvl, XmlWriter *w) {
  char text[16];
  long err = XmlWriter_startElement(w, "w:lvl");
  if (err == 0) err = XmlWriter_attribute(w, "w:ilvl", Export_Schema_MapSt_decimalNumber(index, text, sizeof text));
  if (err == 0 && lvl->tplc != nullptr) err = XmlWriter_attribute(w, "w:tplc", lvl->tplc);
  if (err == 0 && (lvl->flags & Numbering_Lvl_Tentative) != 0) err = XmlWriter_attribute(w, "w:tentative", "1");
  if (err == 0) err = writeNumberVal(w, "w:start", lvl->start);
  if (err == 0) {
    // Value 11 is written as decimal without asking the mapping, and a format the mapping does not
    // know falls back to decimal too, so w:numFmt is present on each level.
    const char *format = lvl->numberFormat == 11 ? "decimal" : Export_Schema_MapSt_numberFormat(lvl->numberFormat);
    err = writeVal(w, "w:numFmt", format != nullptr ? format : "decimal");
  }
  // RestartAny is expressed by leaving the element out; other values, 0 included, are written as
  // they are.
  if (err == 0 && lvl->restart != Numbering_RestartAny) err = writeNumberVal(w, "w:lvlRestart", lvl->restart);
  if (err == 0 && lvl->pStyle != nullptr) err = writeVal(w, "w:pStyle", lvl->pStyle);
  if (err == 0 && (lvl->flags & Numbering_Lvl_Legal) != 0) err = writeVal(w, "w:isLgl", "1");
  if (err == 0 && lvl->suffix != 0) {
    // An unknown suffix gives no element, rather than one with an empty value. The justification
    // below is treated the same way.
    const char *suffix = Export_Schema_MapSt_levelSuffix(lvl->suffix);
    if (suffix != nullptr) err = writeVal(w, "w:suff", suffix);
  }
  if (err == 0 && lvl->lvlText != nullptr) err = writeVal(w, "w:lvlText", lvl->lvlText);
  if (err == 0 && (lvl->flags & Numbering_Lvl_Legacy) != 0) {
    err = XmlWriter_startElement(w, "w:legacy");
    if (err == 0 && (lvl->flags & Numbering_Lvl_LegacySpace) != 0)
      err = XmlWriter_attribute(w, "w:legacySpace", Export_Schema_MapSt_decimalNumber(lvl->legacySpace, text, sizeof text));
    if (err == 0 && (lvl->flags & Numbering_Lvl_LegacyIndent) != 0)
      err = XmlWriter_attribute(w, "w:legacyIndent",
                                Export_Schema_MapSt_decimalNumber(lvl->legacyIndent, text, sizeof text));
    if (err == 0) err = XmlWriter_endElement(w);
  }
  if (err == 0 && lvl->justification != 4) {
    const char *jc = Export_Schema_MapSt_jc(lvl->justification);
    if (jc != nullptr) err = writeVal(w, "w:lvlJc", jc);
  }
  // Property elements are written just when something is set, so a level without formatting gets
  // no empty w:pPr or w:rPr.
  if (err == 0 && ParagraphPr_isSet(&lvl->paragraphPr, ParagraphPr_Any))
    err = Export_ParagraphPr_write(&lvl->paragraphPr, nullptr, nullptr, w, nullptr);
  if (err == 0 && RunPr_isSet(&lvl->runPr, RunPr_Any)) err = Export_RunPr_write(&lvl->runPr, w, nullptr);
  if (err == 0) err = XmlWriter_endElement(w);
  return err;
}

// Here too the order of the children is the one the schema gives, with the levels last. The loop
// condition tests err first, so the first failure ends the writing and its code is returned.
long writeAbstractNum(const Numbering_AbstractNum *array, int32_t count, XmlWriter *w) {
  long err = 0;
  for (int32_t i = 0; err == 0 && i < count; ++i) {
    const Numbering_AbstractNum &a = array[i];
    err = XmlWriter_startElement(w, "w:abstractNum");
    // The attribute is required, so a definition without an id is given 0.
    if (err == 0) err = XmlWriter_attribute(w, "w:abstractNumId", a.abstractNumId != nullptr ? a.abstractNumId : "0");
    if (err == 0 && a.nsid != nullptr) err = writeVal(w, "w:nsid", a.nsid);
    if (err == 0) {
      const char *type = Export_Schema_MapSt_multiLevelType(a.multiLevelType);
      err = writeVal(w, "w:multiLevelType", type != nullptr ? type : "hybridMultilevel");
    }
    if (err == 0 && a.tmpl != nullptr) err = writeVal(w, "w:tmpl", a.tmpl);
    if (err == 0 && a.name != nullptr) err = writeVal(w, "w:name", a.name);
    if (err == 0 && a.styleLink != nullptr) err = writeVal(w, "w:styleLink", a.styleLink);
    if (err == 0 && a.numStyleLink != nullptr) err = writeVal(w, "w:numStyleLink", a.numStyleLink);
    // A definition with a numStyleLink takes its levels from the numbering style it names, so none
    // are written for it. In the others, level slots that are null are passed over, and each
    // w:ilvl keeps the slot's index: with slots 0 and 2 filled, the levels written are 0 and 2.
    if (a.numStyleLink == nullptr) {
      for (int32_t level = 0; err == 0 && level < Numbering_LevelCount; ++level)
        if (a.levels[level] != nullptr) err = writeLvl(level, a.levels[level], w);
    }
    if (err == 0) err = XmlWriter_endElement(w);
  }
  return err;
}

long writeNumberingInstance(const Numbering_Instance *array, int32_t count, XmlWriter *w) {
  long err = 0;
  char text[16];
  for (int32_t i = 0; err == 0 && i < count; ++i) {
    const Numbering_Instance &n = array[i];
    err = XmlWriter_startElement(w, "w:num");
    if (err == 0) err = XmlWriter_attribute(w, "w:numId", Export_Schema_MapSt_decimalNumber(n.numId, text, sizeof text));
    // The id of the linked definition is preferred to the one stored in the instance, so that the
    // reference matches what writeAbstractNum wrote. The stored id serves when there is no link or
    // the linked definition has no id.
    const char *abstractId = n.abstractNum != nullptr && n.abstractNum->abstractNumId != nullptr
                                 ? n.abstractNum->abstractNumId
                                 : n.abstractNumId;
    if (err == 0 && abstractId != nullptr) err = writeVal(w, "w:abstractNumId", abstractId);
    for (int32_t level = 0; err == 0 && level < Numbering_LevelCount; ++level) {
      const Numbering_LvlOverride &o = n.overrides[level];
      if (o.flags == 0) continue;
      const bool start = (o.flags & Numbering_Override_Start) != 0;
      // Tested before the element is opened: an override with neither a start value nor a level
      // would give an empty w:lvlOverride, and writeLvl reads its level without a null check.
      if (!start && o.lvl == nullptr) continue;
      err = XmlWriter_startElement(w, "w:lvlOverride");
      if (err == 0) err = XmlWriter_attribute(w, "w:ilvl", Export_Schema_MapSt_decimalNumber(level, text, sizeof text));
      if (err == 0) err = start ? writeNumberVal(w, "w:startOverride", o.startOverride) : writeLvl(level, o.lvl, w);
      if (err == 0) err = XmlWriter_endElement(w);
    }
    if (err == 0) err = XmlWriter_endElement(w);
  }
  return err;
}

}  // namespace

// Abstract definitions have to precede the instances, both because the schema orders them so and
// because the instances refer to them by id. The root is not ended by a call of its own; that is
// left to XmlWriter_endDocument.
long Export_Numbering_write(const Numbering *numbering, XmlWriter *w) {
  if (numbering == nullptr || w == nullptr) return 16;
  long err = XmlWriter_startDocument(w, "1.0", "UTF-8", "yes");
  if (err == 0) err = Export_writeXmlNamespace(w);
  if (err == 0) err = XmlWriter_startElement(w, "w:numbering");
  if (err == 0) err = writeAbstractNum(numbering->abstracts, numbering->abstractCount, w);
  if (err == 0) err = writeNumberingInstance(numbering->instances, numbering->instanceCount, w);
  if (err == 0) err = XmlWriter_endDocument(w);
  return err;
}
