// The save-back records: copies, merges and dumps, their attachment to model objects, and the document
// record an import leaves at the root.
#include "wordml_fixture.h"

#include "wordml/saveback.h"

#include "edr/primitives.h"
#include "edr/privdata.h"
#include "xml/xmltree.h"

#include <cstring>

namespace {

using wordml_test::kWordNs;
using wordml_test::WordmlTest;

// Builds a tree of one w:pict element with an attribute and the text "x", or gives null when no
// tree can be created. The attribute list holds names and values in turn and ends with a null
// pointer. The caller owns the result until it hands it to a record.
XmlTree *smallTree() {
  XmlTree *tree = nullptr;
  if (XmlTree_create(&tree) != 0) return nullptr;
  const char *attributes[] = {"w:id", "1", nullptr};
  XmlTree_startElement(tree, nullptr, "w:pict", attributes);
  XmlTree_charData(tree, "x", 1);
  XmlTree_endElement(tree);
  return tree;
}

// Follows one paragraph record through merge, refused calls, copy and dump. Two separate property
// sets go into it: the paragraph's own, and the run properties of its mark, which the record keeps
// in markRunPr.
TEST(SavebackRecords, ParagraphCopyMergeAndDump) {
  Wordml_Paragraph *record = nullptr;
  ASSERT_EQ(Wordml_Paragraph_create(nullptr, &record), 0);
  ParagraphPr p;
  ParagraphPr_initialise(nullptr, &p);
  ASSERT_EQ(ParagraphPr_setPStyle(&p, "Title"), 0);
  RunPr r;
  RunPr_initialise(&r);
  ASSERT_EQ(RunPr_setFontAscii(&r, "Cambria"), 0);
  EXPECT_EQ(Wordml_Paragraph_addPpr(record, &p), 0);
  EXPECT_EQ(Wordml_Paragraph_addRpr(record, &r), 0);
  record->continuesPrevious = Wordml_Paragraph_SplitAtPageBreak;

  // The first mask word is saved so that the two refused calls below can be shown to leave the set
  // properties as they were, as well as to return 16.
  uint32_t before = record->paragraphPr.mask[0];
  EXPECT_EQ(Wordml_Paragraph_addPpr(record, nullptr), 16);
  EXPECT_EQ(Wordml_Paragraph_addRpr(nullptr, &r), 16);
  EXPECT_EQ(record->paragraphPr.mask[0], before);

  Wordml_Paragraph *copy = nullptr;
  ASSERT_EQ(Wordml_Paragraph_copy(record, &copy), 0);
  EXPECT_STREQ(copy->paragraphPr.styleId, "Title");
  EXPECT_STREQ(copy->markRunPr.fontAscii, "Cambria");
  EXPECT_EQ(copy->continuesPrevious, Wordml_Paragraph_SplitAtPageBreak);
  char *dump = Wordml_Paragraph_dump(copy);
  ASSERT_NE(dump, nullptr);
  // The text names the mark's font but not the style "Title", although the copy holds both, so a
  // dump is no full listing of the record.
  EXPECT_STREQ(dump, "ParagraphPr: fontAscii=Cambria +++");
  Pal_Mem_free(dump);

  // A long font name is cut at the longest a dump may be.
  std::string longName(200, 'F');
  ASSERT_EQ(RunPr_setFontAscii(&copy->markRunPr, longName.c_str()), 0);
  dump = Wordml_Paragraph_dump(copy);
  ASSERT_NE(dump, nullptr);
  // strlen leaves out the terminator, so the limit counts characters only and the buffer behind a
  // dump of full length needs one byte more.
  EXPECT_EQ(std::strlen(dump), static_cast<size_t>(Wordml_DumpMaxLength));
  Pal_Mem_free(dump);

  Wordml_Paragraph_destroy(copy);
  Wordml_Paragraph_destroy(record);
  // Destroying a null record must be harmless, so callers can clean up without a check.
  Wordml_Paragraph_destroy(nullptr);
  // The local property sets have a life of their own: destroying the records does not stand in for
  // finalising them.
  ParagraphPr_finalise(&p);
  RunPr_finalise(&r);
}

// Unlike a picture record, a run record does not clone its tree when copied. The flags and run
// properties go across, and annotationXml is null in the copy.
TEST(SavebackRecords, ARunCopyKeepsItsFlagsAndDropsItsTree) {
  Wordml_Run *record = nullptr;
  ASSERT_EQ(Wordml_Run_create(&record), 0);
  RunPr r;
  RunPr_initialise(&r);
  // RunPr_set marks the size as present and the next line stores it. Both are needed, because a
  // merge goes by the mark and not by the value in the field.
  RunPr_set(&r, RunPr_Sz);
  r.sz = 24;
  ASSERT_EQ(Wordml_Run_addRpr(record, &r), 0);
  record->runFlags = Wordml_Run_ClearAllBreak | Wordml_Run_CustomMarkFollows;
  record->annotationXml = smallTree();
  ASSERT_NE(record->annotationXml, nullptr);
  Wordml_Run *copy = nullptr;
  ASSERT_EQ(Wordml_Run_copy(record, &copy), 0);
  EXPECT_EQ(copy->runFlags, record->runFlags);
  EXPECT_EQ(copy->annotationXml, nullptr);
  EXPECT_EQ(copy->runPr.sz, 24u);
  char *dump = Wordml_Run_dump(copy);
  ASSERT_NE(dump, nullptr);
  // The size is kept in half points, so 24 stands for 12 points and is printed with the unit hps.
  EXPECT_STREQ(dump, "RunPr: sz = 24hps +++");
  Pal_Mem_free(dump);
  EXPECT_EQ(Wordml_Run_addRpr(copy, nullptr), 16);
  Wordml_Run_destroy(copy);
  Wordml_Run_destroy(record);
  RunPr_finalise(&r);
}

TEST(SavebackRecords, APictureCopyClonesItsTree) {
  Wordml_Pict *record = nullptr;
  ASSERT_EQ(Wordml_Pict_create(&record), 0);
  record->pictXml = smallTree();
  Wordml_Pict *copy = nullptr;
  ASSERT_EQ(Wordml_Pict_copy(record, &copy), 0);
  ASSERT_NE(copy->pictXml, nullptr);
  // The pointers must differ, since both records are destroyed below and a shared tree would be
  // released twice.
  EXPECT_NE(copy->pictXml, record->pictXml);
  char *dump = Wordml_Pict_dump(copy);
  // A picture's dump is the bare label and shows nothing of the tree.
  EXPECT_STREQ(dump, "Pict: +++");
  Pal_Mem_free(dump);
  Wordml_Pict_destroy(copy);
  Wordml_Pict_destroy(record);

  Wordml_Toc *toc = nullptr;
  ASSERT_EQ(Wordml_Toc_create(&toc), 0);
  EXPECT_EQ(toc->sdtPrXml, nullptr);
  EXPECT_EQ(toc->sdtEndPrXml, nullptr);
  // Only the first of the two trees is set, so the destroy call also covers a record whose end
  // tree is still null.
  toc->sdtPrXml = smallTree();
  Wordml_Toc_destroy(toc);
}

// Tests that need a model use this fixture for its document doc_ and root object root_. The
// SavebackRecords tests work on loose records and do without it.
class Saveback : public WordmlTest {};

// Attaching paragraph properties again replaces the earlier set, where a run merges. The style and
// the justification of the first set must therefore be gone, and only the indent of the second
// remains.
TEST_F(Saveback, AParagraphGivenPropertiesTwiceKeepsOnlyTheSecondSet) {
  ParagraphPr first, second;
  ParagraphPr_initialise(doc_, &first);
  ParagraphPr_initialise(doc_, &second);
  ASSERT_EQ(ParagraphPr_setPStyle(&first, "One"), 0);
  ParagraphPr_set(&first, ParagraphPr_Jc);
  // Zero is a real justification value here, so only the mark set on the line before tells it
  // apart from a property never given.
  first.jc = 0;
  ParagraphPr_set(&second, ParagraphPr_Left);
  second.left = 720;
  ASSERT_EQ(Opaque_Edr_Paragraph(doc_, root_, &first, nullptr, 0), 0);
  ASSERT_EQ(Opaque_Edr_Paragraph(doc_, root_, &second, nullptr, Wordml_Paragraph_SplitAtPageBreak), 0);
  void *data = nullptr;
  // The record is fetched once and the pointer is used again after the third attach call, which
  // relies on that call updating the record in place.
  ASSERT_EQ(Edr_Obj_getPrivData(doc_, root_, &data), 0);
  auto *record = static_cast<Wordml_Paragraph *>(data);
  ASSERT_NE(record, nullptr);
  EXPECT_FALSE(ParagraphPr_isSet(&record->paragraphPr, ParagraphPr_PStyle));
  EXPECT_FALSE(ParagraphPr_isSet(&record->paragraphPr, ParagraphPr_Jc));
  EXPECT_TRUE(ParagraphPr_isSet(&record->paragraphPr, ParagraphPr_Left));
  EXPECT_EQ(record->continuesPrevious, Wordml_Paragraph_SplitAtPageBreak);
  // No properties keep what is there; the flag word is stored every time.
  ASSERT_EQ(Opaque_Edr_Paragraph(doc_, root_, nullptr, nullptr, 0), 0);
  EXPECT_TRUE(ParagraphPr_isSet(&record->paragraphPr, ParagraphPr_Left));
  EXPECT_EQ(record->continuesPrevious, 0);
  // A run record cannot join a paragraph's.
  EXPECT_EQ(Opaque_Edr_Run(doc_, root_, nullptr, 1), 8);
  // A paragraph gives 16 for a null document and for a null object alike. The content control call
  // further down tells the two apart.
  EXPECT_EQ(Opaque_Edr_Paragraph(nullptr, root_, nullptr, nullptr, 0), 16);
  EXPECT_EQ(Opaque_Edr_Paragraph(doc_, nullptr, nullptr, nullptr, 0), 16);
  ParagraphPr_finalise(&first);
  ParagraphPr_finalise(&second);
}

// Properties from both calls end up in one record: the size 20 from the first, which the second
// set does not mention, and the font from the second. The flag words are combined with OR, so the
// earlier flag survives too.
TEST_F(Saveback, ARunMergesItsPropertiesAndCollectsItsFlags) {
  RunPr a, b;
  RunPr_initialise(&a);
  RunPr_initialise(&b);
  RunPr_set(&a, RunPr_Sz);
  a.sz = 20;
  ASSERT_EQ(RunPr_setFontAscii(&b, "Arial"), 0);
  ASSERT_EQ(Opaque_Edr_Run(doc_, root_, &a, Wordml_Run_LastRenderedPageBreak), 0);
  // The extra 0x40 must leave no bit of its own: the check below expects exactly the two named
  // flags.
  ASSERT_EQ(Opaque_Edr_Run(doc_, root_, &b, Wordml_Run_CustomMarkFollows | 0x40), 0);
  void *data = nullptr;
  ASSERT_EQ(Edr_Obj_getPrivData(doc_, root_, &data), 0);
  auto *record = static_cast<Wordml_Run *>(data);
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(record->runPr.sz, 20u);
  EXPECT_STREQ(record->runPr.fontAscii, "Arial");
  EXPECT_EQ(record->runFlags, static_cast<uint32_t>(Wordml_Run_LastRenderedPageBreak | Wordml_Run_CustomMarkFollows));
  RunPr_finalise(&a);
  RunPr_finalise(&b);
}

TEST_F(Saveback, PicturesAndContentControlsTakeTheirTrees) {
  XmlTree *tree = smallTree();
  ASSERT_EQ(Opaque_Edr_Pict(doc_, root_, tree), 0);
  void *data = nullptr;
  ASSERT_EQ(Edr_Obj_getPrivData(doc_, root_, &data), 0);
  // The record holds the very pointer it was given, so ownership has passed and the test must not
  // free the tree.
  EXPECT_EQ(static_cast<Wordml_Pict *>(data)->pictXml, tree);
  ASSERT_EQ(Opaque_Edr_Pict(doc_, root_, smallTree()), 0);  // the first tree is freed
  // The object already holds a picture record, and a record of another kind is refused with 8
  // instead of replacing it. A null object also gives 8, a null document 16.
  EXPECT_EQ(Opaque_Edr_Toc(doc_, root_, nullptr, nullptr), 8);
  EXPECT_EQ(Opaque_Edr_Toc(doc_, nullptr, nullptr, nullptr), 8);
  EXPECT_EQ(Opaque_Edr_Toc(nullptr, root_, nullptr, nullptr), 16);
  // Clearing the private data makes room for a record of another kind; without it the calls below
  // would be refused like the one above.
  ASSERT_EQ(Edr_Obj_clearPrivData(doc_, root_), 0);
  XmlTree *start = smallTree(), *end = smallTree();
  // The two trees may arrive in separate calls. A null argument means "not given" and leaves the
  // tree already held, so start must survive the second call.
  ASSERT_EQ(Opaque_Edr_Toc(doc_, root_, start, nullptr), 0);
  ASSERT_EQ(Opaque_Edr_Toc(doc_, root_, nullptr, end), 0);
  ASSERT_EQ(Edr_Obj_getPrivData(doc_, root_, &data), 0);
  EXPECT_EQ(static_cast<Wordml_Toc *>(data)->sdtPrXml, start);
  EXPECT_EQ(static_cast<Wordml_Toc *>(data)->sdtEndPrXml, end);
}

// Models of the test, released through the table of operations.
int g_released = 0;
// Counts each release and frees the model, which must therefore come from Pal_Mem_malloc. The
// counter is global because the hook receives nothing but the model.
void release(void *model) {
  g_released++;
  Pal_Mem_free(model);
}

TEST_F(Saveback, TheDocumentRecordTakesTheModelsItCanRelease) {
  Wordml_Hooks hooks{};
  // Starting from the built-in table keeps the other operations in place while three entries are
  // changed. The table has to be installed before the record is created, because creation takes
  // only models it knows how to release.
  Wordml_getBuiltInHooks(&hooks);
  hooks.stylesDestroy = release;
  hooks.themeDestroy = release;
  hooks.numberingDestroy = nullptr;
  Wordml_installHooks(&hooks);
  g_released = 0;
  WordmlInfo info{};
  info.styles = Pal_Mem_malloc(4);
  info.theme = Pal_Mem_malloc(4);
  info.numbering = Pal_Mem_malloc(4);  // no release known: stays with the information
  void *record = nullptr;
  ASSERT_EQ(Wordml_Document_createFromInfo(&info, &record), 0);
  auto *d = static_cast<Wordml_Document *>(record);
  // A model that moves into the record is nulled in the information, which leaves it with one
  // owner and prevents a second release.
  EXPECT_EQ(info.styles, nullptr);
  EXPECT_EQ(info.theme, nullptr);
  EXPECT_NE(info.numbering, nullptr);
  EXPECT_NE(d->styles, nullptr);
  EXPECT_EQ(d->numbering, nullptr);
  Wordml_Opaque_destroyDocument(record);
  // Two releases, for the styles and the theme. The numbering never moved, so the test frees it
  // itself below.
  EXPECT_EQ(g_released, 2);
  Pal_Mem_free(info.numbering);
  EXPECT_EQ(Wordml_Document_createFromInfo(nullptr, &record), 16);
}

TEST_F(Saveback, AnImportLeavesTheDocumentRecordAtTheRoot) {
  ASSERT_EQ(importBytes(wordml_test::docx(std::string("<w:document ") + kWordNs + "><w:body/></w:document>")), 0);
  void *data = nullptr;
  ASSERT_EQ(Edr_Obj_getPrivData(doc_, root_, &data), 0);
  ASSERT_NE(data, nullptr);
  Edr_PrivCopyFn copy = nullptr;
  Edr_PrivDumpFn dump = nullptr;
  Edr_PrivDestroyFn destroy = nullptr;
  ASSERT_EQ(Edr_Obj_getPrivDataCallbacks(doc_, root_, &copy, &dump, &destroy), 0);
  // Private data is untyped and the static_cast below checks nothing, so the destroy callback is
  // what shows that the root holds a document record.
  EXPECT_EQ(destroy, Wordml_Opaque_destroyDocument);
  EXPECT_NE(static_cast<Wordml_Document *>(data)->sheet, nullptr);
}

}  // namespace

namespace {

TEST(SavebackRecords, SectionsAndTables) {
  // Merging the same section twice appends its explicit columns again.
  Wordml_Section *section = nullptr;
  ASSERT_EQ(Wordml_Section_create(&section), 0);
  SectionPr s;
  SectionPr_initialise(&s);
  ASSERT_EQ(SectionPr_Cols_addCol(&s, 720, 3000), 0);
  ASSERT_EQ(Wordml_Section_addSectPr(section, &s), 0);
  ASSERT_EQ(Wordml_Section_addSectPr(section, &s), 0);
  EXPECT_EQ(section->sectionPr.colCount, 2);
  EXPECT_EQ(Wordml_Section_addSectPr(section, nullptr), Wordml_Record_Err_BadArgument);
  SectionPr_finalise(&s);
  Wordml_Section_destroy(section);

  // An empty grid empties the record's grid.
  Wordml_Table *table = nullptr;
  ASSERT_EQ(Wordml_Table_create(&table), 0);
  TableGrid g;
  TableGrid_initialise(&g);
  ASSERT_EQ(TableGrid_add(&g, 5), 0);
  ASSERT_EQ(Wordml_Table_addTblGrid(table, &g), 0);
  // The finalised grid is used again without a new initialise: finalising leaves it valid and
  // empty, which is what the next call needs. That call replaces the record's one column and does
  // not add to it.
  TableGrid_finalise(&g);
  ASSERT_EQ(Wordml_Table_addTblGrid(table, &g), 0);
  EXPECT_EQ(TableGrid_getColNum(&table->grid), 0);
  Wordml_Table *copy = nullptr;
  ASSERT_EQ(Wordml_Table_copy(nullptr, &copy), 0) << "a null source gives a fresh record";
  Wordml_Table_destroy(copy);
  Wordml_Table_destroy(table);

  // A copied row has its own row style name.
  Wordml_TableRow *row = nullptr;
  ASSERT_EQ(Wordml_TableRow_create(&row), 0);
  char *name = static_cast<char *>(Pal_Mem_malloc(2));
  std::memcpy(name, "r", 2);
  TableRowPr_setRowStyleName(&row->rowPr, name);
  Wordml_TableRow *rowCopy = nullptr;
  ASSERT_EQ(Wordml_TableRow_copy(row, &rowCopy), 0);
  // The source goes first, so a copy that merely shared the name would now point at freed memory.
  Wordml_TableRow_destroy(row);
  ASSERT_NE(rowCopy->rowPr.rowStyleName, nullptr);
  EXPECT_STREQ(rowCopy->rowPr.rowStyleName, "r");
  Wordml_TableRow_destroy(rowCopy);

  Wordml_Header *header = nullptr;
  ASSERT_EQ(Wordml_Header_create(&header), 0);
  EXPECT_EQ(Wordml_Header_addPartName(header, nullptr), Wordml_Record_Err_BadArgument);
  ASSERT_EQ(Wordml_Header_addPartName(header, u"/word/header1.xml"), 0);
  // The name is wrapped in a string to compare its characters; comparing the bare pointers would
  // compare addresses.
  EXPECT_EQ(std::u16string(header->partName), u"/word/header1.xml");
  Wordml_Header_destroy(header);
}

// The groups are created unattached, so the test holds them by handle and releases each one
// itself.
TEST_F(Saveback, SectionTableAndHeaderRecordsOnGroups) {
  Edr_Object *group = nullptr;
  ASSERT_EQ(Edr_Primitive_group(doc_, nullptr, Edr_InsertPosition_Unattached, Wordml_Group_section, &group), 0);
  SectionPr s;
  SectionPr_initialise(&s);
  // A null group and a null document are reported with different error constants, so callers
  // cannot test for one alone.
  EXPECT_EQ(Opaque_Edr_Section(doc_, nullptr, &s, nullptr), Wordml_Err_BadArgument);
  EXPECT_EQ(Opaque_Edr_Section(nullptr, group, &s, nullptr), Wordml_Record_Err_BadArgument);
  ASSERT_EQ(Opaque_Edr_Section(doc_, group, &s, smallTree()), 0);
  EXPECT_NE(Opaque_Edr_getXmlTree(doc_, group), nullptr);
  // A group holding another kind of record is refused.
  EXPECT_EQ(Opaque_Edr_Header(doc_, group, u"/word/header1.xml"), Wordml_Err_BadArgument);
  // The lookup checks the kind of record and gives null for a group that holds a section, so its
  // result needs a check before use.
  EXPECT_EQ(Opaque_Edr_getTable(doc_, group), nullptr);
  SectionPr_finalise(&s);
  Edr_Obj_releaseHandle(doc_, group);

  // The variable now names a new group, which holds no record yet and can therefore take a table.
  ASSERT_EQ(Edr_Primitive_group(doc_, nullptr, Edr_InsertPosition_Unattached, Wordml_Group_tableRowGroup, &group), 0);
  TablePr t;
  TablePr_initialise(&t);
  TablePr_setJc(&t, 0);
  ASSERT_EQ(Opaque_Edr_Table(doc_, group, &t, nullptr), 0);
  ASSERT_NE(Opaque_Edr_getTable(doc_, group), nullptr);
  EXPECT_EQ(Opaque_Edr_getTable(doc_, group)->tablePr.jc, 0);
  TablePr_finalise(&t);
  Edr_Obj_releaseHandle(doc_, group);
}

}  // namespace
