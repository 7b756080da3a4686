// The main document part and the depth-first walk over the model that writes a WordprocessingML story:
// each object's pre step writes what opens it, its post step closes what the pre step left open.
#include "writer.h"

#include "edr/docprops.h"
#include "edr/edr.h"
#include "edr/groupdata.h"
#include "edr/groupstyle.h"
#include "edr/privdata.h"
#include "edr/style.h"
#include "edr/stylerule.h"
#include "edr/stylesheet.h"
#include "edr/traverse.h"
#include "drawing/drawingqueries.h"
#include "package/opc.h"
#include "pal/mem.h"
#include "pal/ustr.h"
#include "save_state.h"
#include "url/url.h"
#include "wordexport/schema_maps.h"
#include "wordexport/xmlutil.h"
#include "wordml/saveback.h"
#include "wordml/wordml.h"
#include "xml/xmltree.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

constexpr const char16_t *kHyperlinkType =
    u"http://schemas.openxmlformats.org/officeDocument/2006/relationships/hyperlink";

using U16 = Export_U16;
using U8 = Export_U8;

// A failed lookup reads as 0 rather than as an error, so callers only compare the result with the
// kinds they know.
uint32_t groupType(Edr *document, Edr_Object *object) {
  uint32_t type = 0;
  if (Edr_Obj_getGroupType(document, object, &type) != 0) return 0;
  return type;
}

// Returns the data attached to an object, or null if the lookup fails. What it points to depends
// on the group type, text for bookmarks and hyperlinks and a struct for paragraphs, runs and
// sections, so the type must be known before the cast is relied on. No caller here frees it.
void *privData(Edr *document, Edr_Object *object) {
  void *data = nullptr;
  if (Edr_Obj_getPrivData(document, object, &data) != 0) return nullptr;
  return data;
}

// Whether the object's next sibling is a paragraph continuing it.
int isNextParagraphCloned(Edr *document, Edr_Object *object) {
  Edr_Object *next = nullptr;
  if (Edr_Obj_getNextSibling(document, object, &next) != 0 || next == nullptr) return 0;
  int answer = 0;
  // The type is checked before the cast, as only a paragraph's data may be read as a
  // Wordml_Paragraph.
  if (Edr_Obj_isGroup(document, next) && groupType(document, next) == Wordml_Group_paragraph) {
    const auto *record = static_cast<const Wordml_Paragraph *>(privData(document, next));
    answer = record != nullptr && record->continuesPrevious != 0;
  }
  // The lookup handed out a handle, so it is released whatever the answer is.
  Edr_Obj_releaseHandle(document, next);
  return answer;
}

// The object must already be known to be a paragraph, since the cast is not checked here. A
// missing record counts as not continuing.
int isClonedParagraph(Edr *document, Edr_Object *paragraph) {
  const auto *record = static_cast<const Wordml_Paragraph *>(privData(document, paragraph));
  return record != nullptr && record->continuesPrevious != 0;
}

// Whether the text stands for a note reference's number, which the reference element writes: the text
// of a run whose reference is followed by a mark of its own is that mark, and is written.
int grandparentGroupIsNoteReference(Edr *document, Edr_Object *object) {
  Edr_Object *parent = nullptr;
  if (Edr_Obj_getParent(document, object, &parent) != 0 || parent == nullptr) return 0;
  // The cast comes before the type is known, but runFlags is read only at the end of the chain
  // below, once the parent has proved to be a text group.
  const auto *run = static_cast<const Wordml_Run *>(privData(document, parent));
  const bool customMark = run != nullptr && Edr_Obj_isGroup(document, parent) &&
                          groupType(document, parent) == Wordml_Group_textGroup &&
                          (run->runFlags & Wordml_Run_CustomMarkFollows) != 0;
  Edr_Object *grandparent = nullptr;
  // A run with its own mark sets err to 1 without asking for the grandparent, so the function
  // answers 0 and the text is written. The parent is released before that test, so neither way
  // keeps its handle.
  long err = customMark ? 1 : Edr_Obj_getParent(document, parent, &grandparent);
  Edr_Obj_releaseHandle(document, parent);
  if (err != 0 || grandparent == nullptr) return 0;
  const uint32_t type = groupType(document, grandparent);
  Edr_Obj_releaseHandle(document, grandparent);
  return type == Wordml_Group_footnoteReference || type == Wordml_Group_endnoteReference;
}

// ---- Background -----------------------------------------------------------------------------------------

long writeHexColor(char *buffer, size_t size, Edr_Style_Color c) {
  // Packs the channels as red, green, blue from the top: r 0x12, g 0x34 and b 0x56 give 0x123456.
  // Alpha is dropped.
  Export_Schema_MapSt_hexColor(0, (static_cast<uint32_t>(c.r) << 16) | (static_cast<uint32_t>(c.g) << 8) | c.b, buffer,
                               size);
  return 0;
}

// The gradient's colours, last stop first, "%df #%s" each, joined by ";".
std::string gradientColours(const Edr_Style_Gradient *gradient) {
  std::string out;
  const Edr_Style_GradientStop *stops = Edr_Style_Gradient_stops(gradient);
  // Walks backwards and turns each position round, so stops that rise from 0 to 65536 come out
  // rising again: the last, at 65536, gives 0f and the first, at 0, gives 65536f.
  for (int32_t i = gradient->count - 1; i >= 0; --i) {
    char hex[16];
    writeHexColor(hex, sizeof hex, stops[i].c.color);
    char piece[48];
    snprintf(piece, sizeof piece, "%df #%s", 65536 - stops[i].position, hex);
    if (!out.empty()) out += ';';
    out += piece;
  }
  return out;
}

// The relationship id, through the package's own relationships and depth-first through those of every
// internal target, whose target is the wanted part; null when none is.
long findRelId(Opc *package, const char16_t *partName, const char16_t *wanted, char **id, int depth) {
  *id = nullptr;
  // Parts can refer back to each other, so this limit is what ends a search that goes in circles.
  // Depths 0 to 16 are searched.
  if (depth > 16) return 0;
  Opc_Rels *rels = nullptr;
  long err = Opc_Rels_open(package, partName, &rels);
  // A part without relationships is an ordinary dead end and not an error, so the caller goes on
  // with its next relationship.
  if (err == Opc_Err_NoSuchPart) return 0;
  if (err != 0) return err;
  Opc_Rel *rel = nullptr;
  // The first match ends this loop and, since each level tests the same *id, the loops of the
  // levels above as well.
  while (err == 0 && *id == nullptr && Opc_Rels_readRel(rels, &rel) == 0 && rel != nullptr) {
    // An external target names no part of the package, so it can be neither the wanted part nor a
    // way to it.
    if (Opc_Rel_getMode(rel) == Opc_TargetMode_External) continue;
    U16 target;
    if (Opc_Rel_resolveInternalPartName(rel, &target.text) != 0 || target.text == nullptr) continue;
    if (ustrcmp(target.text, wanted) == 0) {
      err = Export_getUtf8FromUnicode(Opc_Rel_getId(rel), id);
    } else {
      err = findRelId(package, target.text, wanted, id, depth + 1);
    }
  }
  // Reached after a match, after an error and at the end of the list alike, so a list that was
  // opened is closed.
  Opc_Rels_close(rels);
  return err;
}

// Writes at most one w:background from what the style sheet yields: kind 3 is a colour, 2 a
// gradient and 1 an image. Without a sheet, or with a kind that lacks its data, nothing is written
// and the result is success.
long writeBackground(Export_SaveState *state, XmlWriter *writer) {
  if (state->sheet == nullptr) return 0;
  StyleSheet_Background background{};
  long err = Edr_StyleSheet_traverse(state->document, StyleSheet_Cb_findBackground, &background, state->sheet);
  U16 image;
  // The string goes into its holder before err is tested, so that the early returns leave it there
  // too.
  image.text = background.image;
  if (err != 0) return err;
  if (background.kind == 3) {
    const Edr_Style_Color c = background.color;
    // Opaque white gets no element, as it looks the same as a page without a background.
    if (c.r == 0xFF && c.g == 0xFF && c.b == 0xFF && c.a == 0xFF) return 0;
    char hex[16];
    writeHexColor(hex, sizeof hex, c);
    return Export_writeElementWithAttrs(writer, "w:background", 1, "w:color", hex);
  }
  if (background.kind == 2 && background.gradient != nullptr) {
    const Edr_Style_Gradient *g = background.gradient;
    int angle = 0;
    if (g->shape == Edr_Style_GradientShape_Linear) {
      // The first geometry value is read as a sine in 65536ths with its sign turned, and the angle
      // is the arcsine in degrees: -65536 gives 1.0 and so 90. The clamp matters because asin
      // beyond 1 is not a number, and converting that to int is undefined. Other shapes keep the
      // angle 0.
      double s = -static_cast<double>(g->geometry[0]) / 65536.0;
      if (s > 1.0) s = 1.0;
      if (s < -1.0) s = -1.0;
      angle = static_cast<int>(std::asin(s) * 57.29577951308232);
    }
    char angleText[16];
    snprintf(angleText, sizeof angleText, "%d", angle);
    const std::string colours = gradientColours(g);
    err = XmlWriter_startElement(writer, "w:background");
    if (err == 0) err = XmlWriter_attribute(writer, "w:color", "#FFFFFF");
    if (err == 0) err = XmlWriter_startElement(writer, "v:background");
    if (err == 0)
      err = Export_writeElementWithAttrs(writer, "v:fill", 5, "angle", angleText, "colors", colours.c_str(), "method",
                                         "none", "focus", "100%", "type", "gradient");
    // Two closing calls, the first for v:background and the second for w:background.
    if (err == 0) err = XmlWriter_endElement(writer);
    if (err == 0) err = XmlWriter_endElement(writer);
    return err;
  }
  if (background.kind == 1 && image.text != nullptr) {
    U8 id;
    // The image is known by its part name while v:fill needs a relationship id, so the source
    // package is searched from its root. Without a match the background is left out and no error
    // is raised.
    err = findRelId(state->sourcePackage, nullptr, image.text, &id.text, 0);
    if (err != 0 || id.text == nullptr) return err;
    err = XmlWriter_startElement(writer, "w:background");
    if (err == 0) err = XmlWriter_attribute(writer, "w:color", "#FFFFFF");
    if (err == 0) err = XmlWriter_startElement(writer, "v:background");
    if (err == 0) err = Export_writeElementWithAttrs(writer, "v:fill", 2, "r:id", id.text, "type", "frame");
    if (err == 0) err = XmlWriter_endElement(writer);
    if (err == 0) err = XmlWriter_endElement(writer);
    return err;
  }
  return 0;
}

// ---- Bookmarks, hyperlinks, tables of contents ------------------------------------------------------------

// A bookmark without its id or name is left out; the text around it is kept.
long writeBookmarkStart(Export_WriterContext *c, Edr_Object *group) {
  Edr *document = c->saveState->document;
  // The group's data is the id as text, written as it stands. The end mark takes its id the same
  // way, which is what pairs the two elements.
  const char *id = static_cast<const char *>(privData(document, group));
  if (id == nullptr) return 0;
  U16 name;
  long err = Edr_Obj_getGroupNameString(document, group, &name.text);
  // A failure to read the name is treated like a missing name, while a failure to convert it is
  // returned.
  if (err != 0 || name.text == nullptr) return 0;
  U8 name8;
  err = Export_getUtf8FromUnicode(name.text, &name8.text);
  if (err != 0) return err;
  return Export_writeElementWithAttrs(c->writer, "w:bookmarkStart", 2, "w:id", id, "w:name", name8.text);
}

long writeBookmarkEnd(Export_WriterContext *c, Edr_Object *group) {
  const char *id = static_cast<const char *>(privData(c->saveState->document, group));
  if (id == nullptr) return 0;
  return Export_writeElementWithAttrs(c->writer, "w:bookmarkEnd", 1, "w:id", id);
}

// Opens w:hyperlink; the post step closes it. A link with neither anchor nor URL is written without either.
long writeStartHyperlink(Export_WriterContext *c, Edr_Object *group) {
  Edr *document = c->saveState->document;
  // The element is opened before the target is known, so each return of 0 below leaves a link that
  // still wraps its content, and the post step can close it without knowing which way was taken.
  long err = XmlWriter_startElement(c->writer, "w:hyperlink");
  if (err != 0) return err;
  const char *anchor = static_cast<const char *>(privData(document, group));
  // An anchor wins: when the group has one, its URL is not asked for and no relationship is made.
  if (anchor != nullptr) return XmlWriter_attribute(c->writer, "w:anchor", anchor);
  Url *url = nullptr;
  int32_t flags = 0;
  err = Edr_Obj_getHyperlink(document, group, &url, &flags);
  if (err != 0 || url == nullptr) {
    Url_destroy(url);
    return 0;
  }
  U16 text;
  const Url *source = c->saveState->sourceUrl;
  // A link that shares scheme and authority with the source document is rewritten relative to the
  // place of saving, from path, query and fragment only. Without a source URL, or for another
  // host, the whole URL is kept.
  if (source != nullptr && Url_cmp(url, source, static_cast<Url_SegmentMask>(Url_Segment_Scheme | Url_Segment_Authority)) == 0) {
    constexpr auto kTail = static_cast<Url_SegmentMask>(Url_Segment_Path | Url_Segment_Query | Url_Segment_Fragment);
    U16 link;
    U16 destination;
    link.text = Url_toString(url, kTail);
    // A save written elsewhere first and moved into place takes its links from where the file ends up.
    Url *target = nullptr;
    if (Edr_getSaveTarget(document, &target) != 0) target = nullptr;
    // Without a save target the destination URL of the save state is used. Both sides are reduced
    // to the same parts, as Export_relativeLink compares them character by character.
    destination.text = Url_toString(target != nullptr ? target : c->saveState->destinationUrl, kTail);
    Url_destroy(target);
    if (link.text != nullptr && destination.text != nullptr) text.text = Export_relativeLink(link.text, destination.text);
  } else {
    text.text = Url_toString(url, Url_Segment_All);
  }
  Url_destroy(url);
  // A null text means that a conversion failed on either branch; it is returned as error 1.
  if (text.text == nullptr) return 1;
  U16 target;
  target.text = Export_hyperlinkTarget(text.text);
  if (target.text == nullptr) return 1;
  // An empty target gets no relationship and no r:id, only the bare element.
  if (target.text[0] == 0) return 0;
  Opc_Rel *rel = nullptr;
  // The target itself is stored in the relationships and the element refers to it by id. The mode
  // is external because the target is an address and not a part of the package.
  err = Opc_Rels_addRel(c->targetRels, target.text, kHyperlinkType, Opc_TargetMode_External, nullptr, &rel);
  if (err != 0) return err;
  U8 id;
  err = Export_getUtf8FromUnicode(Opc_Rel_getId(rel), &id.text);
  if (err != 0) return err;
  return XmlWriter_attribute(c->writer, "r:id", id.text);
}

// Together with iterEnd this lets XmlTree_iterate replay a stored tree into the writer passed as
// data. Attributes come as names and values in turn with a null at the end: two attributes fill
// indexes 0 to 3, and the null at 4 stops the loop.
int64_t iterStart(void *data, const char *, const char *name, const char **attributes) {
  auto *writer = static_cast<XmlWriter *>(data);
  long err = XmlWriter_startElement(writer, name);
  for (int i = 0; err == 0 && attributes != nullptr && attributes[i] != nullptr && attributes[i + 1] != nullptr; i += 2)
    err = XmlWriter_attribute(writer, attributes[i], attributes[i + 1]);
  return err;
}

int64_t iterEnd(void *data) { return XmlWriter_endElement(static_cast<XmlWriter *>(data)); }

// Leaves two elements open, w:sdt and w:sdtContent, and the post step closes both. The stored
// property trees are replayed between the two openings because they belong to w:sdt and not to its
// content.
long writeTocStart(Export_WriterContext *c, Edr_Object *group) {
  long err = XmlWriter_startElement(c->writer, "w:sdt");
  if (err != 0) return err;
  // Both start as null, so a tree that is not supplied is passed over.
  XmlTree *sdtPr = nullptr;
  XmlTree *sdtEndPr = nullptr;
  Opaque_Edr_getTocXmlTree(c->saveState->document, group, &sdtPr, &sdtEndPr);
  if (sdtPr != nullptr) err = static_cast<long>(XmlTree_iterate(sdtPr, iterStart, iterEnd, nullptr, c->writer));
  if (err == 0 && sdtEndPr != nullptr)
    err = static_cast<long>(XmlTree_iterate(sdtEndPr, iterStart, iterEnd, nullptr, c->writer));
  if (err == 0) err = XmlWriter_startElement(c->writer, "w:sdtContent");
  return err;
}

// ---- Sections -------------------------------------------------------------------------------------------

void processSection(Export_WriterContext *c, Edr_Object *section) {
  Edr *document = c->saveState->document;
  Edr_Object *next = nullptr;
  // Only a section with a successor becomes pending; the last one is left to
  // WordML_Export_sectionWriter in the post step. Just the existence of the sibling matters, so
  // its handle is released at once.
  if (Edr_Obj_getNextSibling(document, section, &next) != 0 || next == nullptr) return;
  Edr_Obj_releaseHandle(document, next);
  c->pendingSection = static_cast<Wordml_Section *>(privData(document, section));
}

// Whether the section ends with a paragraph (or a table of contents that does), which then carries its
// properties.
int endsWithParagraph(Edr *document, Edr_Object *section) {
  Edr_Object *last = nullptr;
  if (Edr_Obj_getLastChild(document, section, &last) != 0 || last == nullptr) return 0;
  int answer = 0;
  if (Edr_Obj_isGroup(document, last)) {
    const uint32_t type = groupType(document, last);
    if (type == Wordml_Group_paragraph) {
      answer = 1;
    } else if (type == Wordml_Group_tableOfContents) {
      Edr_Object *inner = nullptr;
      if (Edr_Obj_getLastChild(document, last, &inner) == 0 && inner != nullptr) {
        answer = Edr_Obj_isGroup(document, inner) && groupType(document, inner) == Wordml_Group_paragraph;
        Edr_Obj_releaseHandle(document, inner);
      }
    }
  }
  Edr_Obj_releaseHandle(document, last);
  return answer;
}

// A section that ends with something else, such as a table, gets an empty paragraph whose w:pPr
// holds the section's properties. Where a closing paragraph exists it is the one to carry them, so
// nothing is added.
long handleUnattachedSectionPr(Export_WriterContext *c, Edr_Object *section) {
  if (endsWithParagraph(c->saveState->document, section)) return 0;
  const Wordml_Section *record = c->pendingSection;
  long err = XmlWriter_startElement(c->writer, "w:p");
  if (err == 0) err = XmlWriter_startElement(c->writer, "w:pPr");
  if (err == 0 && record != nullptr)
    err = Export_SectionPr_write(&record->sectionPr, record->sectionXml, c->writer);
  if (err == 0) err = XmlWriter_endElement(c->writer);
  if (err == 0) err = XmlWriter_endElement(c->writer);
  return err;
}

// ---- The steps ------------------------------------------------------------------------------------------

long styleObject(Export_WriterContext *c, Edr_Object *object) {
  Edr_Style_Property p;
  // Initialised before the lookup, so that destroying the property at the end is valid even when
  // the lookup fails.
  Edr_Style_initialiseProperty(&p);
  long err = Edr_Obj_getStyleProperty(c->saveState->document, object, &p);
  const char *name = nullptr;
  if (err == 0) {
    // The three comment marks share one shape, an element with the number as w:id, so the switch
    // only picks the name. A null name means that there is nothing to write.
    switch (p.id) {
      case Edr_Style_PropertyType_WenaxCommentRangeStart:
        name = "w:commentRangeStart";
        break;
      case Edr_Style_PropertyType_WenaxCommentRangeEnd:
        name = "w:commentRangeEnd";
        break;
      case Edr_Style_PropertyType_WenaxCommentReference:
        name = "w:commentReference";
        break;
      default:
        // A style primitive of another kind has no markup of its own; the runs around it are kept.
        break;
    }
  }
  if (name != nullptr) {
    char number[16];
    Export_Schema_MapSt_decimalNumber(p.data.number, number, sizeof number);
    err = Export_writeElementWithAttrs(c->writer, name, 1, "w:id", number);
  }
  Edr_Style_destroyProperty(&p);
  return err;
}

// Several model paragraphs can make up one w:p. When B continues A, A opens the element and sets
// paragraphContinues, so A's post step leaves it open. B opens nothing and clears the flag if no
// further paragraph continues it, so B's post step closes the element.
long paragraphPre(Export_WriterContext *c, Edr_Object *paragraph) {
  Edr *document = c->saveState->document;
  if (isClonedParagraph(document, paragraph)) {
    c->currentParagraph = static_cast<Wordml_Paragraph *>(privData(document, paragraph));
    // A middle piece leaves the flag set, and so its post step does not close the shared element
    // either.
    if (!isNextParagraphCloned(document, paragraph)) c->paragraphContinues = 0;
    return 0;
  }
  if (c->paragraphContinues != 0) {
    long err = XmlWriter_endElement(c->writer);
    c->paragraphContinues = 0;
    if (err != 0) return err;
  }
  c->currentParagraph = nullptr;
  long err = WordML_Export_paragraphWriter(c, paragraph);
  if (err != 0) return err;
  if (isNextParagraphCloned(document, paragraph)) c->paragraphContinues = 1;
  return 0;
}

// Tells text, style primitives and groups apart, then picks the writer by group type. What a case
// opens must be ended by the case of the same type in blockLevelPostCB, so a change to one side
// needs the matching change to the other, or the elements no longer balance.
long blockLevelPreCB(Edr *document, Edr_Object *object, int *, int *skip, void *data) {
  auto *c = static_cast<Export_WriterContext *>(data);
  if (Edr_Obj_isText(document, object)) {
    // The post step asks the same question, so a text left out here is not closed there.
    if (grandparentGroupIsNoteReference(document, object)) return 0;
    return WordML_Export_textWriter(c->saveState, object, c->writer, c);
  }
  if (Edr_Obj_isStyle(document, object)) return styleObject(c, object);
  if (!Edr_Obj_isGroup(document, object)) return 0;
  const uint32_t type = groupType(document, object);
  switch (type) {
    case Wordml_Group_anchorGroup:
      return writeBookmarkStart(c, object);
    case Wordml_Group_anchorGroupEnd:
      return writeBookmarkEnd(c, object);
    case Wordml_Group_textGroup:
      return WordML_Export_textRunWriter(c, object, skip);
    case Wordml_Group_columnBreak:
    case Wordml_Group_pageBreak: {
      // A break is a run with a w:br inside. The run stays open, and the post step closes it as it
      // does for a text group. The run writer's own answer about skipping is not needed, because
      // skip is set below in any case.
      int ignored = 0;
      long err = WordML_Export_textRunWriter(c, object, &ignored);
      if (err == 0)
        err = Export_writeElementWithAttrs(c->writer, "w:br", 1, "w:type",
                                           type == Wordml_Group_columnBreak ? "column" : "page");
      *skip = 1;
      return err;
    }
    case Wordml_Group_columnSection:
    case Wordml_Group_section:
      // Nothing is written on the way in; a section's properties come at its end.
      processSection(c, object);
      return 0;
    case Wordml_Group_continuationSeparator:
      return XmlWriter_startElement(c->writer, "w:continuationSeparator");
    case Wordml_Group_separator:
      return XmlWriter_startElement(c->writer, "w:separator");
    case Wordml_Group_textBox:
      return XmlWriter_startElement(c->writer, "w:txbxContent");
    case Wordml_Group_table:
      return XmlWriter_startElement(c->writer, "w:tbl");
    case Wordml_Group_tableRowGroup:
      // The row group has no element of its own: it supplies w:tblPr and w:tblGrid inside the open
      // w:tbl, and the post step has nothing to close for it.
      return WordML_Export_tablePr(c, object, c->writer);
    case Wordml_Group_tableRow:
      return WordML_Export_tableRowWriter(c, object, c->writer);
    case Wordml_Group_tableCell:
      return WordML_Export_tableCellWriter(c, object, c->writer);
    case Wordml_Group_picture:
      *skip = 1;
      return WordML_Export_Picture(c->saveState, object, c->writer, c->targetRels, c->sourceRels);
    case Wordml_Group_drawingCanvas:
    case Wordml_Group_drawingChart:
    case Wordml_Group_drawingDiagram:
    case Wordml_Group_drawingPicture:
      *skip = 1;
      return WordML_Export_Drawing(c->saveState, object, type, c->writer, c->targetRels, c->sourceRels);
    case Wordml_Group_del:
      // A counter rather than a flag, so that leaving an inner deletion keeps the outer one in
      // force; the post step takes it down again.
      c->deletionDepth++;
      return Export_writeTrackChangeTag(c->writer, c->saveState, object, "w:del");
    case Wordml_Group_ins:
    case Wordml_Group_insTableCell:
      return Export_writeTrackChangeTag(c->writer, c->saveState, object, "w:ins");
    case Wordml_Group_insParagraph:
    case Wordml_Group_insTableRow:
      // The insertion is written inside the properties of what was inserted, so the group is only
      // kept here. For a row, writeTrPr takes it out of the slot again.
      Export_WriterContext_setPending(document, &c->pendingInsertion, object);
      return 0;
    case Wordml_Group_runPrChange:
    case Wordml_Group_tableCellPrChange:
    case Wordml_Group_tablePrChange:
    case Wordml_Group_tableRowPrChange:
      // These four kinds share one slot, so a change has to be taken up before the next one is
      // stored; setPending releases and replaces whatever is still there.
      Export_WriterContext_setPending(document, &c->pendingPropertyChange, object);
      return 0;
    case Wordml_Group_tableGridChange:
      Export_WriterContext_setPending(document, &c->pendingGridChange, object);
      return 0;
    case Wordml_Group_fieldBegin:
      return Export_Field_writeFieldBegin(c, object);
    case Wordml_Group_fieldEnd:
      return Export_Field_writeFieldEnd(c, object);
    case Wordml_Group_hyperlink:
      return writeStartHyperlink(c, object);
    case Wordml_Group_paragraph:
      return paragraphPre(c, object);
    case Wordml_Group_tableOfContents:
      return writeTocStart(c, object);
    // These groups write nothing here, but skip is left alone, so their content is still walked.
    case Wordml_Group_document:
    case Wordml_Group_endnote:
    case Wordml_Group_endnoteReference:
    case Wordml_Group_footnote:
    case Wordml_Group_footnoteReference:
    case Wordml_Group_noteAnchor:
    case Wordml_Group_pageNumber:
    case Wordml_Group_paragraphPrChange:
    case Wordml_Group_sectionPrChange:
      return 0;
    default:
      *skip = 1;
      // Another kind of group is written only if the drawing code recognises it; otherwise it is
      // left out together with its content.
      if (Edr_Drawing_isDrawing(document, object))
        return WordML_Export_Drawing(c->saveState, object, type, c->writer, c->targetRels, c->sourceRels);
      return 0;
  }
}

// Ends the elements that the pre step left open. Style primitives are complete after their pre
// step, so they return at once along with the other objects that are neither text nor group.
long blockLevelPostCB(Edr *document, Edr_Object *object, int *, void *data) {
  auto *c = static_cast<Export_WriterContext *>(data);
  if (Edr_Obj_isText(document, object)) {
    if (grandparentGroupIsNoteReference(document, object)) return 0;
    return XmlWriter_endElement(c->writer);
  }
  if (!Edr_Obj_isGroup(document, object)) return 0;
  switch (groupType(document, object)) {
    case Wordml_Group_textGroup:
    case Wordml_Group_columnBreak:
    case Wordml_Group_pageBreak:
      return Wordml_Export_closeTextRunWriter(c, object);
    case Wordml_Group_columnSection:
    case Wordml_Group_section:
      // A walk that starts at a section, instead of reaching it from the document, writes no
      // section properties.
      if (c->startedAtSection != 0) return 0;
      // A section still pending here has a successor. The slot is cleared even after an error, so
      // the next section does not start with these properties. Without a pending section, as for
      // the last one, WordML_Export_sectionWriter is called.
      if (c->pendingSection != nullptr) {
        long err = handleUnattachedSectionPr(c, object);
        c->pendingSection = nullptr;
        return err;
      }
      return WordML_Export_sectionWriter(c, object);
    case Wordml_Group_continuationSeparator:
    case Wordml_Group_separator:
    case Wordml_Group_textBox:
    case Wordml_Group_table:
    case Wordml_Group_tableRow:
    case Wordml_Group_tableCell:
    case Wordml_Group_ins:
    case Wordml_Group_insTableCell:
    case Wordml_Group_hyperlink:
    // The pre step opens nothing for a document group, so this ends an element that was open
    // before the walk reached it: w:body when WordML_Export_documentPart started at such a root.
    case Wordml_Group_document:
      return XmlWriter_endElement(c->writer);
    case Wordml_Group_del:
      c->deletionDepth--;
      return XmlWriter_endElement(c->writer);
    case Wordml_Group_paragraph: {
      // An element shared with the next paragraph stays open; the last piece closes it.
      long err = c->paragraphContinues != 0 ? 0 : XmlWriter_endElement(c->writer);
      c->currentParagraph = nullptr;
      return err;
    }
    case Wordml_Group_tableOfContents: {
      // The first call ends w:sdtContent and the second w:sdt, the reverse of the order in
      // writeTocStart.
      long err = XmlWriter_endElement(c->writer);
      if (err == 0) err = XmlWriter_endElement(c->writer);
      return err;
    }
    default:
      return 0;
  }
}

}  // namespace

// A slot owns one claimed handle. The old one is released before it is overwritten, and the new
// group is claimed so that it outlives the step that found it. A null group just empties the slot.
void Export_WriterContext_setPending(Edr *document, Edr_Object **slot, Edr_Object *group) {
  if (*slot != nullptr) Edr_Obj_releaseHandle(document, *slot);
  *slot = nullptr;
  if (group != nullptr) Edr_Obj_claimHandle(document, group, slot);
}

// Gives back the changes that no element took up, as can happen when an error stops the walk.
// Without a document it does nothing, since handles are released through it.
void Export_WriterContext_release(Export_WriterContext *context) {
  Edr *document = context->saveState != nullptr ? context->saveState->document : nullptr;
  if (document == nullptr) return;
  Export_WriterContext_setPending(document, &context->pendingInsertion, nullptr);
  Export_WriterContext_setPending(document, &context->pendingPropertyChange, nullptr);
  Export_WriterContext_setPending(document, &context->pendingGridChange, nullptr);
}

// For link /docs/a/x.htm and destination /docs/b/y.docx the common part is /docs/. The rest of the
// destination, b/y.docx, holds one slash and gives one ../, and the rest of the link follows:
// ../a/x.htm. The result comes from Pal_Mem_malloc and belongs to the caller; it is null if an
// argument is null or the allocation fails.
char16_t *Export_relativeLink(const char16_t *link, const char16_t *destination) {
  if (link == nullptr || destination == nullptr) return nullptr;
  size_t common = 0;
  while (link[common] != 0 && link[common] == destination[common]) ++common;
  std::u16string out;
  for (size_t i = common; destination[i] != 0;) {
    if (destination[i] == u'/') {
      // A run of slashes counts as one step up, hence the inner loop that passes over the rest of
      // them.
      out += u"../";
      while (destination[i] == u'/') ++i;
    } else {
      ++i;
    }
  }
  size_t from = 1;
  if (common > 0) {
    from = 0;
    // The common part can end inside a name: /docs/ab.htm and /docs/ac.docx share /docs/a. Copying
    // therefore starts after the last shared slash, which gives ab.htm and not b.htm.
    for (size_t i = 0; i < common; ++i)
      if (link[i] == u'/') from = i + 1;
  }
  const size_t length = ustrlen(link);
  // With an empty link from is 1 and length 0, and length - from would wrap round to a huge count
  // without this test.
  if (from < length) out.append(link + from, length - from);
  auto *copy = static_cast<char16_t *>(Pal_Mem_malloc((out.size() + 1) * sizeof(char16_t)));
  if (copy == nullptr) return nullptr;
  memcpy(copy, out.data(), out.size() * sizeof(char16_t));
  copy[out.size()] = 0;
  return copy;
}

// Replaces each space with %20 and copies other characters as they are. An empty text gives an
// empty string, which writeStartHyperlink reads as no target. The copy comes from Pal_Mem_malloc
// and belongs to the caller; null means a null text or a failed allocation.
char16_t *Export_hyperlinkTarget(const char16_t *text) {
  if (text == nullptr) return nullptr;
  std::u16string out;
  for (const char16_t *p = text; *p != 0; ++p) {
    if (*p == u' ')
      out += u"%20";
    else
      out += *p;
  }
  auto lower = [](char16_t ch) { return ch >= u'A' && ch <= u'Z' ? static_cast<char16_t>(ch + 32) : ch; };
  // Only the text is lowered, and only its ASCII letters, so the word to compare with must be
  // given in lower case.
  auto equalsIgnoringCase = [&](const char16_t *word) {
    size_t n = ustrlen(word);
    if (out.size() != n) return false;
    for (size_t i = 0; i < n; ++i)
      if (lower(out[i]) != word[i]) return false;
    return true;
  };
  if (equalsIgnoringCase(u"http:/") || equalsIgnoringCase(u"http://")) out = u"NULL";
  auto *copy = static_cast<char16_t *>(Pal_Mem_malloc((out.size() + 1) * sizeof(char16_t)));
  if (copy == nullptr) return nullptr;
  memcpy(copy, out.data(), out.size() * sizeof(char16_t));
  copy[out.size()] = 0;
  return copy;
}

long WordML_Export_blockLevelWriter(Export_SaveState *state, Edr_Object *start, XmlWriter *writer,
                                    Opc_Rels *targetRels, Opc_Rels *sourceRels) {
  if (state == nullptr || writer == nullptr) return 16;
  if (start == nullptr) return 8;
  // Value initialisation makes the pending slots null and the flags and the deletion depth 0,
  // which the steps rely on from the first object on.
  Export_WriterContext c{};
  c.saveState = state;
  c.writer = writer;
  c.targetRels = targetRels;
  c.sourceRels = sourceRels;
  const uint32_t type = groupType(state->document, start);
  // Remembered for the post step, which then leaves out the properties of sections.
  c.startedAtSection = type == Wordml_Group_section || type == Wordml_Group_columnSection;
  long err = Edr_traverseHandle(state->document, blockLevelPreCB, blockLevelPostCB, &c, 0, start);
  // Runs after a failed walk too, since changes may still be held in the slots.
  Export_WriterContext_release(&c);
  return err;
}

// Once the writer exists the steps form a chain in which the first error skips the rest, but not
// the destruction of the writer. All four arguments are required.
long WordML_Export_documentPart(Export_SaveState *state, Opc_Part *part, Opc_Rels *targetRels, Opc_Rels *sourceRels) {
  if (state == nullptr || part == nullptr || targetRels == nullptr || sourceRels == nullptr) return 16;
  XmlWriter *writer = nullptr;
  long err = XmlWriter_createFromOpcPart(state->context, part, &writer);
  if (err != 0) return err;
  err = XmlWriter_startDocument(writer, "1.0", "UTF-8", "yes");
  if (err == 0) err = Export_writeXmlNamespace(writer);
  if (err == 0) err = XmlWriter_startElement(writer, "w:document");
  if (err == 0) err = XmlWriter_attribute(writer, "ve:Ignorable", "mv w14 w15 w16se wp14");
  if (err == 0) err = XmlWriter_attribute(writer, "ve:PreserveAttributes", "mv:*");
  // The background is a child of w:document that stands ahead of the body, so it has to be written
  // before w:body is opened.
  if (err == 0) err = writeBackground(state, writer);
  if (err == 0) err = XmlWriter_startElement(writer, "w:body");
  Edr_Object *root = nullptr;
  if (err == 0) err = Edr_getRoot(state->document, &root);
  if (err == 0 && root != nullptr) {
    err = WordML_Export_blockLevelWriter(state, root, writer, targetRels, sourceRels);
    // The root's handle is released whether or not the walk succeeded.
    Edr_Obj_releaseHandle(state->document, root);
  }
  // No step here ends w:document by itself; that is left to this call.
  if (err == 0) err = XmlWriter_endDocument(writer);
  long destroyed = XmlWriter_destroy(writer);
  // An earlier error takes precedence; the result of the destruction counts only when all went
  // well before it.
  return err != 0 ? err : destroyed;
}
