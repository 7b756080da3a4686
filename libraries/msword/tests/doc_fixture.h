// A model DOC document built in the test: the word-processing group types, a style sheet with its counter
// and the DOC document record on the root, the DOC edit callbacks installed, an event recorder, and
// stand-ins for the shared word-processing editing and for the selection.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

#include "edr/cde.h"
#include "edr/docprops.h"
#include "edr/editcallbacks.h"
#include "edr/events.h"
#include "edr/groupdata.h"
#include "edr/groupstyle.h"
#include "edr/primitives.h"
#include "edr/privdata.h"
#include "edr/style.h"
#include "edr/stylerule.h"
#include "edr/text.h"
#include "msword/edit.h"
#include "pal/context.h"
#include "pal/event.h"
#include "pal/mem.h"
#include "pal/shutdown.h"
#include "properties/properties.h"
#include "modeltest/modeltest.h"
#include "testsupport/testsupport.h"
#include "wordml/stsh.h"

namespace doc_test {

// What the stand-in word editing saw and answers.
struct WordEditRecord {
  int fieldCodeCalls = 0;
  Edr_Object *fieldCodeRun = nullptr;  // not claimed; compared only
  int refreshCalls = 0;
  long refreshResult = 0;
  long editableResult = 0;
  int hyperlinkStyleCalls = 0;
  int listDataCalls = 0;
  MSWord_RemovePrivDataFn removeHandler = nullptr;
  MSWord_UpdatePrivDataFn updateHandler = nullptr;
  MSWord_FieldCodeFn fieldCodeHandler = nullptr;
  bool registered = false;
};
inline WordEditRecord *wordRecord = nullptr;

// The current selection the stand-in offers: the objects it covers (claimed by the fixture).
struct SelectionRecord {
  std::vector<Edr_Object *> objects;
  std::vector<std::u16string> styles;
  int copies = 0;
  int destroyed = 0;
};
inline SelectionRecord *selectionRecord = nullptr;

class DocTest : public qz_test::EngineTest {
 protected:
  DocTest() : EngineTest("qzmsword") {}
  void SetUp() override {
    EngineTest::SetUp();
    ctx_->properties = Pal_Properties_initialise(ctx_, u"QZMswordTest");
    ASSERT_NE(ctx_->properties, nullptr);
    ASSERT_NO_FATAL_FAILURE(qz_test::startStyleModel(ctx_, &loader_, &defaults_));
    ASSERT_EQ(ShutdownCallbacks_initialise(ctx_), 0);
    ASSERT_EQ(Event_initialise(ctx_, &ctx_->eventQueue), 0);
    ASSERT_EQ(Event_registerHandler(ctx_, ctx_->eventQueue, Event_Type_Information, recordEvent, this), 0);
    wordRecord = &word_;
    selectionRecord = &selection_;
    MSWord_Edit_installWordEditServices(&wordServices_);
    editServices_.selGet = selGet;
    editServices_.selDestroy = selDestroy;
    editServices_.selFirstHandle = selFirstHandle;
    editServices_.selForeachObject = selForeach;
    editServices_.selSetStyle = selSetStyle;
    editServices_.selGetStyleRule = selGetStyleRule;
    ASSERT_NO_FATAL_FAILURE(qz_test::makeDocument(ctx_, &doc_, &root_));
    ASSERT_EQ(Edr_setStringDictionary(doc_, Word_createGroupTypeDictionary()), 0);
    ASSERT_EQ(Edr_setDocType(doc_, 322), 0);
    ASSERT_EQ(Wordml_Stsh_create(ctx_, doc_, &record_.styles), 0);
    record_.edit = reinterpret_cast<Word_Edit *>(&editContext_);
    ASSERT_EQ(Edr_Obj_setPrivData(doc_, root_, &record_, nullptr, nullptr, nullptr), 0);
    MsWord_Edit_registerPrivDataHandler(record_.edit);
    MsWord_Edit_registerFieldCodeHandler(record_.edit);
    ASSERT_EQ(MSWord_Edit_setDocumentCallbacks(doc_), 0);
  }
  void TearDown() override {
    for (Edr_Object *o : held_) Edr_Obj_releaseHandle(doc_, o);
    for (Edr_Object *o : selection_.objects) Edr_Obj_releaseHandle(doc_, o);
    qz_test::dropDocument(&doc_, &root_);
    Wordml_Stsh_destroy(record_.styles);
    Edr_Services_installEdit(nullptr);
    MSWord_Edit_installWordEditServices(nullptr);
    wordRecord = nullptr;
    selectionRecord = nullptr;
    EXPECT_EQ(Event_finalise(&ctx_->eventQueue), 0);
    EXPECT_EQ(ShutdownCallbacks_finalise(ctx_), 0);
    qz_test::stopStyleModel(ctx_, &loader_, &defaults_);
    Pal_Properties_finalise(ctx_, ctx_->properties);
    ctx_->properties = nullptr;
    EngineTest::TearDown();
  }

  // Builders: each object handed out claimed and released by the fixture.
  Edr_Object *group(Edr_Object *parent, uint32_t type) {
    Edr_Object *g = nullptr;
    EXPECT_EQ(Edr_Primitive_group(doc_, parent, Edr_InsertPosition_LastChild, type, &g), 0);
    held_.push_back(g);
    return g;
  }
  Edr_Object *text(Edr_Object *parent, const std::u16string &t) {
    Edr_Object *o = nullptr;
    EXPECT_EQ(Edr_Primitive_text(doc_, parent, Edr_InsertPosition_LastChild, &o, t.data(), t.size()), 0);
    held_.push_back(o);
    return o;
  }
  // A run holding the text, in a new paragraph when none is given.
  Edr_Object *run(Edr_Object *paragraph, const std::u16string &t) {
    Edr_Object *r = group(paragraph, msword_group::kTextGroup);
    text(r, t);
    return r;
  }
  // A named style of the document's sheet with a field type, given to the run as its first style.
  void makeField(Edr_Object *run, int32_t fieldType) {
    Edr_StyleRule *rule = nullptr;
    ASSERT_EQ(Edr_StyleRule_create(&rule), 0);
    Edr_Style_Property p;
    Edr_Style_initialiseProperty(&p);
    Edr_Style_setPropertyNumber(&p, Edr_Style_PropertyType_WenaxWordFieldType, fieldType);
    ASSERT_EQ(Edr_StyleRule_addProperty(rule, &p), 0);
    Edr_Style_setPropertyNumber(&p, Edr_Style_PropertyType_WenaxWordFieldBegin, 1);
    ASSERT_EQ(Edr_StyleRule_addProperty(rule, &p), 0);
    uint32_t atom = 0;
    ASSERT_EQ(Word_Style_addRule(doc_, record_.styles->sheet, record_.styles, nullptr, &rule, &atom), 0);
    const uint32_t atoms[2] = {atom, 0};
    ASSERT_EQ(Edr_Obj_setGroupStyles(doc_, run, atoms, 2), 0);
  }
  std::vector<Edr_Object *> children(Edr_Object *g) {
    // The model answers only for claimed handles: these stay claimed until the fixture goes.
    std::vector<Edr_Object *> out;
    Edr_Object *c = nullptr;
    EXPECT_EQ(Edr_Obj_getFirstChild(doc_, g, &c), 0);
    while (c != nullptr) {
      out.push_back(c);
      Edr_Object *next = nullptr;
      EXPECT_EQ(Edr_Obj_getNextSibling(doc_, c, &next), 0);
      held_.push_back(c);
      c = next;
    }
    return out;
  }
  uint32_t typeOf(Edr_Object *g) {
    uint32_t atom = 0;
    Edr_Obj_getGroupType(doc_, g, &atom);
    return atom;
  }
  std::u16string textOf(Edr_Object *t) {
    char16_t *s = nullptr;
    EXPECT_EQ(Edr_Obj_getText(doc_, t, &s), 0);
    std::u16string out = s != nullptr ? s : u"";
    Pal_Mem_free(s);
    return out;
  }
  int events(int32_t code) {
    Event_waitQueueEmpty(ctx_->eventQueue);
    return code == edr_edit::kInfoEditable ? editable_.load() : edited_.load();
  }
  void select(std::vector<Edr_Object *> objects) {
    for (Edr_Object *o : objects) {
      Edr_Object *h = nullptr;
      ASSERT_EQ(Edr_Obj_claimHandle(doc_, o, &h), 0);
      selection_.objects.push_back(h);
    }
  }
  void installSelection() { Edr_Services_installEdit(&editServices_); }

  Edr *doc_ = nullptr;
  Edr_Object *root_ = nullptr;
  Export_PrivData record_{};
  WordEditRecord word_;
  SelectionRecord selection_;

 private:
  static void recordEvent(WenaxContext *, Event_Record *event, void *user, int32_t *) {
    const auto *info = static_cast<const Edr_Event_Information *>(event->data);
    auto *self = static_cast<DocTest *>(user);
    if (info->code == edr_edit::kInfoEditable) self->editable_++;
    if (info->code == edr_edit::kInfoEdited) self->edited_++;
  }

  // The stand-in word editing.
  static void setPrivDataHandlers(Word_Edit *, MSWord_UpdatePrivDataFn update, MSWord_RemovePrivDataFn remove) {
    wordRecord->updateHandler = update;
    wordRecord->removeHandler = remove;
    wordRecord->registered = true;
  }
  static void setFieldCodeHandler(Word_Edit *, MSWord_FieldCodeFn handler) { wordRecord->fieldCodeHandler = handler; }
  static long removeFieldCode(Word_Edit *, Edr_Object *run) {
    wordRecord->fieldCodeCalls++;
    wordRecord->fieldCodeRun = run;
    return 0;
  }
  static long removeHyperlinkStyle(Edr *, Edr_Object *) {
    wordRecord->hyperlinkStyleCalls++;
    return 0;
  }
  // Asks the format's tests as the shared walk does for the object itself.
  static long isEditable(Edr *doc, Edr_Object *object, MSWord_TestFn selectable, MSWord_TestFn textObject,
                         uint32_t *editable, Edr_EditObjData *) {
    if (wordRecord->editableResult != 0) return wordRecord->editableResult;
    if (Edr_Obj_isText(doc, object)) return textObject(doc, object, editable);
    return selectable(doc, object, editable);
  }
  static long refreshList(Word_Edit *, Edr_Object *) {
    wordRecord->refreshCalls++;
    return wordRecord->refreshResult;
  }
  static long removeListPrivData(Edr *, Edr_Object *) {
    wordRecord->listDataCalls++;
    return 0;
  }

  // The stand-in selection.
  static long selGet(Edr *, Edr_Sel_Node **list) {
    selectionRecord->copies++;
    *list = selectionRecord->objects.empty() ? nullptr : reinterpret_cast<Edr_Sel_Node *>(selectionRecord);
    return 0;
  }
  static void selDestroy(Edr *, Edr_Sel_Node *) { selectionRecord->destroyed++; }
  static long selFirstHandle(Edr *doc, Edr_Sel_Node *, Edr_Object **object) {
    *object = nullptr;
    if (selectionRecord->objects.empty()) return 0;
    return Edr_Obj_claimHandle(doc, selectionRecord->objects.front(), object);
  }
  static long selForeach(Edr *doc, Edr_Sel_Node *, Edr_Sel_ObjectFn callback, void *data) {
    for (Edr_Object *o : selectionRecord->objects) {
      int stop = 0;
      long err = callback(doc, o, &stop, data);
      if (err != 0 || stop) return err;
    }
    return 0;
  }
  static long selSetStyle(Edr *, const char16_t *style) {
    selectionRecord->styles.push_back(style);
    return 0;
  }
  // The rule of the first object's run.
  static long selGetStyleRule(Edr *doc, Edr_StyleRule **rule) {
    *rule = nullptr;
    if (selectionRecord->objects.empty()) return 0;
    Edr_Object *parent = nullptr;
    long err = Edr_Obj_getParent(doc, selectionRecord->objects.front(), &parent);
    if (err == 0 && parent != nullptr) err = Edr_Obj_getStyleRule(doc, parent, rule);
    Edr_Obj_releaseHandle(doc, parent);
    return err;
  }

  Cde_State *loader_ = nullptr;
  Edr_StyleDefaults *defaults_ = nullptr;
  std::vector<Edr_Object *> held_;
  int editContext_ = 0;  // stands for the word editing context, which the stand-ins never read
  std::atomic<int> editable_{0};
  std::atomic<int> edited_{0};
  Edr_EditServices editServices_{};
  const MSWord_WordEditServices wordServices_ = {setPrivDataHandlers,
                                                 setFieldCodeHandler,
                                                 removeFieldCode,
                                                 removeHyperlinkStyle,
                                                 isEditable,
                                                 nullptr,
                                                 nullptr,
                                                 nullptr,
                                                 nullptr,
                                                 refreshList,
                                                 removeListPrivData,
                                                 nullptr,
                                                 nullptr,
                                                 nullptr,
                                                 nullptr,
                                                 nullptr,
                                                 nullptr,
                                                 nullptr};
};

}  // namespace doc_test
