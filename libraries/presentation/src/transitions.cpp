// The p:transition element of a slide, layout or master: its effect, direction and speed, gathered in the
// element's scratch record by the effect handlers below and stored on the Slide group as its "transition"
// attribute when the element ends. Names and values outside the lists are reported on the debug channel only.
#include "slidetables.h"

#include "edr/edr.h"
#include "edr/sections.h"
#include "ooxml/ooxml_context.h"
#include "pal/debug.h"

#include <cstdlib>
#include <cstring>

namespace {

// Looks a local name up in the PresentationML main namespace; the rows of the transition table
// below carry the resulting ids.
Ooxml_TagId pTag(const char *local) { return Ooxml_getBuiltInTagId(Ooxml_Ns_PresentationMain, local); }

// Indices into the type and direction word lists of the document model.
enum : int32_t {
  // The numbers go into the document unchanged, as transitionEnd hands record->type on, so an
  // entry must keep its value. Zero doubles as "no effect read": transitionEnd stores nothing for
  // it.
  TypeNone = 0,
  TypeRandom = 1,
  TypeBlinds = 2,
  TypeChecker = 3,
  TypeCover = 4,
  TypeDissolve = 5,
  TypeFade = 6,
  TypePull = 7,
  TypeRandomBars = 8,
  TypeStrips = 9,
  TypeWipe = 10,
  TypeZoom = 11,
  TypeSplit = 12,
  TypeCircle = 13,
  TypeComb = 14,
  TypeCut = 15,
  TypeDiamond = 16,
  // What p:fade means without "thruBlk"; with that attribute fadeStart records TypeFade (6)
  // instead.
  TypeAlphaFade = 17,
  TypeNewsflash = 18,
  TypePlus = 19,
  TypePush = 20,
  TypeWedge = 21,
  TypeWheel = 22,
};

enum : int32_t {
  // Also the direction of effects that have none. The numbering has gaps, for instance after 8 and
  // after 16, and they must stay, because the values are stored as they are.
  DirAny = 0,
  DirL = 1,
  DirU = 2,
  DirR = 3,
  DirD = 4,
  DirLU = 5,
  DirRU = 6,
  DirLD = 7,
  DirRD = 8,
  DirOut = 13,
  DirIn = 14,
  DirHorz = 15,
  DirVert = 16,
  DirHorzOut = 20,
  DirHorzIn = 21,
  DirVertOut = 22,
  DirVertIn = 23,
  DirOneSpoke = 27,
  DirTwoSpoke = 28,
  DirThreeSpoke = 29,
  DirFourSpoke = 30,
  DirEightSpoke = 31,
  DirThruBlk = 32,
};

// The speed when "spd" is missing or unknown; it has to agree with the "fast" entry of kSpeeds in
// transitionStart.
constexpr int32_t SpeedFast = 2;

// The record of a p:transition frame is the first bytes of its scratch; NULL when the frame has none (an
// effect element placed where the transition node did not dispatch it).
Ppml_Transition *recordOf(Drml_Parser *frame) {
  // The size is tested before the cast, so a frame with less scratch than the record's 12 bytes is
  // turned down instead of being read past its end. The cast to a signed type keeps the comparison
  // signed on both sides.
  if (frame == nullptr || Drml_Parser_userDataSize(frame) < static_cast<int64_t>(sizeof(Ppml_Transition)))
    return nullptr;
  return static_cast<Ppml_Transition *>(Drml_Parser_userData(frame));
}

// The record an effect element writes into: its parent's.
Ppml_Transition *effectRecord(Drml_Parser *frame) {
  // The 0 brings no error of its own; a non-zero answer keeps the handler from touching the
  // record.
  if (Drml_Parser_checkError(frame, 0)) return nullptr;
  return recordOf(Drml_Parser_parent(frame));
}

// An attribute word and the number it stands for. Values must not be negative, since lookUp
// answers -1 for a miss and its callers test for less than zero.
struct Word {
  const char *text;
  int32_t value;
};

// The value of the word in the list; -1 when it is not there.
template <size_t N>
int32_t lookUp(const Word (&list)[N], const char *text) {
  // The match is exact and case matters. The length comes from the array type, so the lists need
  // no closing entry, but a plain pointer cannot be passed.
  for (const Word &w : list)
    if (std::strcmp(w.text, text) == 0) return w.value;
  return -1;
}

// Reads "dir" against the list into the record; other names and values are reported.
template <size_t N>
void readDirections(Drml_Parser *frame, const char **attributes, int32_t type, int32_t defaultDirection,
                    const Word (&list)[N]) {
  Ppml_Transition *record = effectRecord(frame);
  if (record == nullptr) return;
  // Type and default go in before the attributes are read, so an effect without "dir", or with an
  // unknown one, is still complete. A p:push with no attributes gives type 20 and direction 1;
  // with dir="d" the direction becomes 4.
  record->type = type;
  record->direction = defaultDirection;
  // Names and values alternate and a null name ends the list; a null list means no attributes.
  for (const char **a = attributes; a != nullptr && a[0] != nullptr && a[1] != nullptr; a += 2) {
    if (std::strcmp(a[0], "dir") != 0) {
      Debug_printf("unexpected attribute %s = %s\n", a[0], a[1]);
      continue;
    }
    int32_t direction = lookUp(list, a[1]);
    if (direction < 0)
      Debug_printf("unexpected value %s = %s\n", a[0], a[1]);
    else
      record->direction = direction;
  }
}

constexpr Word kTwoDirections[] = {{"horz", DirHorz}, {"vert", DirVert}};
constexpr Word kFourDirections[] = {{"l", DirL}, {"r", DirR}, {"u", DirU}, {"d", DirD}};
constexpr Word kEightDirections[] = {{"l", DirL},   {"r", DirR},   {"u", DirU},   {"d", DirD},
                                     {"lu", DirLU}, {"ld", DirLD}, {"ru", DirRU}, {"rd", DirRD}};
// Diagonals only: dir="l" on p:strips is reported and the default DirLU stays.
constexpr Word kStripsDirections[] = {{"lu", DirLU}, {"ld", DirLD}, {"ru", DirRU}, {"rd", DirRD}};
constexpr Word kZoomDirections[] = {{"in", DirIn}, {"out", DirOut}};

// An effect that reads no attributes: {type, direction 0}.
void plainEffect(Drml_Parser *frame, int32_t type) {
  // The direction has to be written here although it is 0, because transitionStart leaves that
  // field unset.
  Ppml_Transition *record = effectRecord(frame);
  if (record == nullptr) return;
  record->type = type;
  record->direction = DirAny;
}

// p:cut and p:fade: "thruBlk", whatever its value, turns the effect through black.
void throughBlackEffect(Drml_Parser *frame, const char **attributes, int32_t type, int32_t blackType) {
  Ppml_Transition *record = effectRecord(frame);
  if (record == nullptr) return;
  // The state without "thruBlk", which the loop may replace. A fade starts as type 17, direction 0
  // and becomes type 6, direction 32; a cut passes 15 for both types, so that just its direction
  // changes from 0 to 32.
  record->type = type;
  record->direction = DirAny;
  for (const char **a = attributes; a != nullptr && a[0] != nullptr && a[1] != nullptr; a += 2) {
    if (std::strcmp(a[0], "thruBlk") == 0) {
      record->type = blackType;
      record->direction = DirThruBlk;
    } else {
      Debug_printf("unexpected attribute %s = %s\n", a[0], a[1]);
    }
  }
}

}  // namespace

// For effects that run along one axis, horizontal unless told otherwise: p:blinds with dir="vert"
// is recorded as type 2, direction 16.
void twoDirections(Drml_Parser *frame, const char **attributes, int32_t type) {
  readDirections(frame, attributes, type, DirHorz, kTwoDirections);
}

void fourDirections(Drml_Parser *frame, const char **attributes, int32_t type) {
  readDirections(frame, attributes, type, DirL, kFourDirections);
}

// Takes the four sides and the four corners; without a usable "dir" the effect comes from the
// left, as in fourDirections.
void eightDirections(Drml_Parser *frame, const char **attributes, int32_t type) {
  readDirections(frame, attributes, type, DirL, kEightDirections);
}

// Runs on the p:transition frame itself, so it uses recordOf(frame), whereas the effect handlers
// reach the same record through their parent. It runs before them, since an element starts before
// its children, and its defaults therefore cannot overwrite an effect.
void transitionStart(Drml_Parser *frame, const char **attributes) {
  if (Drml_Parser_checkError(frame, 0)) return;
  Ppml_Transition *record = recordOf(frame);
  if (record == nullptr) return;
  // Marks the record as having no effect yet. The direction needs no default: the effect handlers
  // write it whenever they write the type.
  record->type = TypeNone;
  record->speed = SpeedFast;
  static constexpr Word kSpeeds[] = {{"slow", 0}, {"med", 1}, {"fast", 2}};
  for (const char **a = attributes; a != nullptr && a[0] != nullptr && a[1] != nullptr; a += 2) {
    // These two advance settings reach the debug channel and are not kept in the record.
    if (std::strcmp(a[0], "advClick") == 0 || std::strcmp(a[0], "advTm") == 0) {
      Debug_printf("transition %s = %s -- ignored\n", a[0], a[1]);
    } else if (std::strcmp(a[0], "spd") == 0) {
      // An unknown word leaves the speed at its default of 2, so spd="slow" gives 0 and
      // spd="quick" gives 2.
      int32_t speed = lookUp(kSpeeds, a[1]);
      if (speed < 0)
        Debug_printf("unexpected value: %s = %s\n", a[0], a[1]);
      else
        record->speed = speed;
    } else {
      Debug_printf("transition unexpected attribute: %s = %s\n", a[0], a[1]);
    }
  }
}

// Runs after the child effect has filled the record. If several effect elements were present, the
// last one read is what gets stored.
void transitionEnd(Drml_Parser *frame) {
  if (Drml_Parser_checkError(frame, 0)) return;
  Ppml_Transition *record = recordOf(frame);
  // A p:transition without a known effect stores nothing, not even its speed.
  if (record == nullptr || record->type == TypeNone) return;
  auto *section = static_cast<Pptx_SectionContext *>(Drml_Parser_globalUserData(frame));
  Ooxml_Context *ooxml = Drml_Parser_ooxmlContext(frame);
  if (section == nullptr || ooxml == nullptr) return;
  Edr *doc = ooxml->document;
  Edr_Object *slide = nullptr;
  // The section context holds the drawing group; the attribute belongs on the slide group, which
  // is the drawing's parent.
  long err = Edr_Obj_getParent(doc, section->drawing, &slide);
  if (err == 0) err = Edr_Section_setTransition(doc, slide, record->type, record->direction, record->speed);
  // Reached on failure as well, which is why slide starts out null. The release comes before the
  // error is reported so that the handle is given back in either case.
  Edr_Obj_releaseHandle(doc, slide);
  // Hands the result to the parser, where the checks at the top of the handlers can see a failure.
  Drml_Parser_checkError(frame, err);
}

void blindsStart(Drml_Parser *frame, const char **attributes) { twoDirections(frame, attributes, TypeBlinds); }
void checkerStart(Drml_Parser *frame, const char **attributes) { twoDirections(frame, attributes, TypeChecker); }
void circleStart(Drml_Parser *frame, const char **) { plainEffect(frame, TypeCircle); }
void combStart(Drml_Parser *frame, const char **attributes) { twoDirections(frame, attributes, TypeComb); }
void coverStart(Drml_Parser *frame, const char **attributes) { eightDirections(frame, attributes, TypeCover); }
// Both types are the same because a cut through black differs from a plain one in its direction
// alone.
void cutStart(Drml_Parser *frame, const char **attributes) {
  throughBlackEffect(frame, attributes, TypeCut, TypeCut);
}
void diamondStart(Drml_Parser *frame, const char **) { plainEffect(frame, TypeDiamond); }
void dissolveStart(Drml_Parser *frame, const char **) { plainEffect(frame, TypeDissolve); }
void fadeStart(Drml_Parser *frame, const char **attributes) {
  throughBlackEffect(frame, attributes, TypeAlphaFade, TypeFade);
}
void newsflashStart(Drml_Parser *frame, const char **) { plainEffect(frame, TypeNewsflash); }
void plusStart(Drml_Parser *frame, const char **) { plainEffect(frame, TypePlus); }
void pullStart(Drml_Parser *frame, const char **attributes) { eightDirections(frame, attributes, TypePull); }
void pushStart(Drml_Parser *frame, const char **attributes) { fourDirections(frame, attributes, TypePush); }
void randomStart(Drml_Parser *frame, const char **) { plainEffect(frame, TypeRandom); }
// The element is named randomBar, in the singular, while the type constant is plural.
void randomBarStart(Drml_Parser *frame, const char **attributes) {
  twoDirections(frame, attributes, TypeRandomBars);
}
void wedgeStart(Drml_Parser *frame, const char **) { plainEffect(frame, TypeWedge); }
void wipeStart(Drml_Parser *frame, const char **attributes) { fourDirections(frame, attributes, TypeWipe); }

void stripsStart(Drml_Parser *frame, const char **attributes) {
  readDirections(frame, attributes, TypeStrips, DirLU, kStripsDirections);
}

// Zooms outwards unless dir="in" is given.
void zoomStart(Drml_Parser *frame, const char **attributes) {
  readDirections(frame, attributes, TypeZoom, DirOut, kZoomDirections);
}

// Does its own reading because "spokes" is a number and not a word from a list. The record holds
// four spokes before the loop, so p:wheel without the attribute is stored as direction 30.
void wheelStart(Drml_Parser *frame, const char **attributes) {
  Ppml_Transition *record = effectRecord(frame);
  if (record == nullptr) return;
  record->type = TypeWheel;
  record->direction = DirFourSpoke;
  for (const char **a = attributes; a != nullptr && a[0] != nullptr && a[1] != nullptr; a += 2) {
    if (std::strcmp(a[0], "spokes") != 0) {
      Debug_printf("unexpected attribute %s = %s\n", a[0], a[1]);
      continue;
    }
    // Text without leading digits reads as 0 and falls to the default, as do 4 and counts with no
    // direction of their own: spokes="8" gives 31, spokes="5" gives 30.
    switch (std::strtol(a[1], nullptr, 10)) {
      case 1: record->direction = DirOneSpoke; break;
      case 2: record->direction = DirTwoSpoke; break;
      case 3: record->direction = DirThreeSpoke; break;
      case 8: record->direction = DirEightSpoke; break;
      default: record->direction = DirFourSpoke; break;
    }
  }
}

void splitStart(Drml_Parser *frame, const char **attributes) {
  Ppml_Transition *record = effectRecord(frame);
  if (record == nullptr) return;
  record->type = TypeSplit;
  record->direction = DirHorzOut;
  // The two attributes may come in either order and one may be missing, so they are gathered as
  // flags and joined after the loop.
  bool vertical = false, inward = false;
  for (const char **a = attributes; a != nullptr && a[0] != nullptr && a[1] != nullptr; a += 2) {
    if (std::strcmp(a[0], "orient") == 0) {
      if (std::strcmp(a[1], "horz") == 0)
        vertical = false;
      else if (std::strcmp(a[1], "vert") == 0)
        vertical = true;
      else
        Debug_printf("unexpected value %s = %s\n", a[0], a[1]);
    } else if (std::strcmp(a[0], "dir") == 0) {
      if (std::strcmp(a[1], "in") == 0)
        inward = true;
      else if (std::strcmp(a[1], "out") == 0)
        inward = false;
      else
        Debug_printf("unexpected value %s = %s\n", a[0], a[1]);
    } else {
      Debug_printf("unexpected attribute %s = %s\n", a[0], a[1]);
    }
  }
  // With orient="vert" and dir="in" this gives DirVertIn, 23; with dir="in" alone it gives
  // DirHorzIn, 21.
  record->direction = vertical ? (inward ? DirVertIn : DirVertOut) : (inward ? DirHorzIn : DirHorzOut);
}

// Copies the effect rows into the caller's array, which must have room for 23 of them, and returns
// the place after the last one so that further rows can follow there.
Drml_Parser_TableRow *Ppml_Parser_Tables_transition_create(Ppml_SectionTables *block, Drml_Parser_TableRow *rows) {
  // Ties the record's size to its three fields; a field added to the struct stops the build here.
  static_assert(sizeof(Ppml_Transition) == 12, "the transition record is three 32-bit words");
  // A local list, so the node must point at the copies in rows and not at this array. The rows for
  // extLst and sndAc have no handlers, so those elements leave the record untouched.
  const Drml_Parser_TableRow list[] = {
      {pTag("blinds"), blindsStart, nullptr, nullptr},
      {pTag("checker"), checkerStart, nullptr, nullptr},
      {pTag("circle"), circleStart, nullptr, nullptr},
      {pTag("comb"), combStart, nullptr, nullptr},
      {pTag("cover"), coverStart, nullptr, nullptr},
      {pTag("cut"), cutStart, nullptr, nullptr},
      {pTag("diamond"), diamondStart, nullptr, nullptr},
      {pTag("dissolve"), dissolveStart, nullptr, nullptr},
      {pTag("extLst"), nullptr, nullptr, nullptr},
      {pTag("fade"), fadeStart, nullptr, nullptr},
      {pTag("newsflash"), newsflashStart, nullptr, nullptr},
      {pTag("plus"), plusStart, nullptr, nullptr},
      {pTag("pull"), pullStart, nullptr, nullptr},
      {pTag("push"), pushStart, nullptr, nullptr},
      {pTag("random"), randomStart, nullptr, nullptr},
      {pTag("randomBar"), randomBarStart, nullptr, nullptr},
      {pTag("sndAc"), nullptr, nullptr, nullptr},
      {pTag("split"), splitStart, nullptr, nullptr},
      {pTag("strips"), stripsStart, nullptr, nullptr},
      {pTag("wedge"), wedgeStart, nullptr, nullptr},
      {pTag("wheel"), wheelStart, nullptr, nullptr},
      {pTag("wipe"), wipeStart, nullptr, nullptr},
      {pTag("zoom"), zoomStart, nullptr, nullptr},
  };
  constexpr int64_t count = sizeof list / sizeof list[0];
  static_assert(count == 23, "the transition node has 23 rows");
  // Must come before the copying loop, which moves rows on: the node needs the address of its
  // first row. The first member asks for scratch of the record's size, which is what recordOf
  // tests for.
  block->transition = Drml_Parser_TableNode{static_cast<int64_t>(sizeof(Ppml_Transition)), nullptr, count, rows};
  for (const Drml_Parser_TableRow &row : list) *rows++ = row;
  return rows;
}
