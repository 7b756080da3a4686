// Pictures played into the document model: the style objects, compact paths, texts, images and clips of
// the picture's group in drawing order, the limits on clips, and bad input.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "display/graphics_services.h"
#include "edr/cde.h"
#include "edr/edr.h"
#include "edr/edrinternalapi.h"
#include "edr/groupstyle.h"
#include "edr/services.h"
#include "edr/style.h"
#include "edr/stylerule.h"
#include "fs/file.h"
#include "metafile/wmf_edr.h"
#include "pal/context.h"
#include "pal/mem.h"
#include "properties/properties.h"
#include "testsupport/testsupport.h"
#include "text/uconv.h"
#include "wasp/bitmap.h"
#include "wasp/compact_path.h"
#include "wasp/path.h"
#include "wmf_test_support.h"

namespace {

using namespace wmf_test;
using V = Edr_Style_PropertyValue;
using P = Edr_Style_PropertyType;

// The image services record what each picture file was made with; the image is a token.
struct MadeImage {
  // The whole file as read, binary bytes included; it is a copy, so it stays valid after the file
  // is closed.
  std::string bytes;
  // The arguments as the caller passed them, before any scaling.
  int32_t width, height, flags;
};
// One list shared by the service function and the tests. SetUp empties it, and a test that plays
// several pictures must empty it again before each one if it counts entries.
std::vector<MadeImage> &made() {
  static std::vector<MadeImage> m;
  return m;
}
// Stands in for the image decoder: it reads the file, notes the bytes and arguments, and hands
// back a one-byte token. It closes the file on success and on failure alike, so the caller must
// not use it afterwards.
long createFromFile(WenaxContext *, File *file, Edr_ImageDoneFn, void *, int32_t w, int32_t h, int32_t flags,
                    Image **out) {
  const uint8_t *data = nullptr;
  uint32_t size = 0;
  long err = File_readAll(file, &data, &size);
  // The bytes are copied before File_close, as data belongs to the file. The entry is added before
  // err is looked at, so a failed read is recorded too.
  made().push_back({std::string(reinterpret_cast<const char *>(data), size), w, h, flags});
  File_close(file);
  if (err != 0) return err;
  *out = static_cast<Image *>(Pal_Mem_malloc(1));
  // A failed allocation is reported as error 1, with the output pointer left null.
  return *out != nullptr ? 0 : 1;
}
// Matches the Pal_Mem_malloc in createFromFile. The token has no Image behind it, so none of these
// functions may look inside it.
void destroyImage(Image *image) { Pal_Mem_free(image); }
void halt(Image *) {}
void setDispRes(Image *, int32_t) {}
// The table starts zeroed, so each service not set here is a null pointer.
Edr_ImageServices imageServices() {
  Edr_ImageServices t{};
  t.halt = halt;
  t.destroy = destroyImage;
  t.createFromFile = createFromFile;
  t.setDispRes = setDispRes;
  return t;
}
// SetUp installs this table by address, so it has to outlive every test; hence static storage and
// not a local in the fixture.
const Edr_ImageServices kImages = imageServices();

// A target of 10 by 10 inches, so that a WMF's 1000 logical units are a hundredth of an inch each.
constexpr int32_t kTarget[4] = {0, 0, 10 * 0x10000, 10 * 0x10000};
// The scale of that mapping, 16.16, and a logical length in output units as points and sizes map.
constexpr int64_t kScale = int64_t{10 * 0x10000} * 0x10000 / 1000;
// Adding 0x8000 before the shift rounds to the nearest unit. kScale is itself cut down to
// 42949672, so 100 gives 4294967200, which a bare shift would turn into 65535; with the rounding
// it is 65536, exactly one inch.
int32_t units(int64_t n) { return static_cast<int32_t>((n * kScale + 0x8000) >> 16); }
// Font sizes are cut off, not rounded, so the two functions can differ by one: 100 gives 65535
// here and 65536 from units. Expected font sizes must use this one.
int32_t fontUnits(int64_t n) { return static_cast<int32_t>(n * kScale / 0x10000); }

// The fixture builds a real document with the display's graphics services and the recording image
// services above. Tests play a picture with parse, then read the tree back as text with
// describeAll or object by object. The document lasts for the whole test, so a loop of cases adds
// one picture group after another to the same root.
class WmfEdr : public qz_test::EngineTest {
 protected:
  void SetUp() override {
    // The base class goes first, since everything below works on its ctx_.
    EngineTest::SetUp();
    ASSERT_EQ(Uconv_initialise(ctx_), 0);
    ctx_->properties = Pal_Properties_initialise(ctx_, u"QZWmfEdrTest");
    // Both structures are zeroed, and the loader is given nothing but the style defaults. The
    // context points to the loader, and the loader to the defaults, before Edr_Style_initialise
    // fills them in.
    loader_ = static_cast<Cde_State *>(Pal_Mem_calloc(1, sizeof(Cde_State)));
    defaults_ = static_cast<Edr_StyleDefaults *>(Pal_Mem_calloc(1, sizeof(Edr_StyleDefaults)));
    loader_->styleDefaults = defaults_;
    ctx_->loader = loader_;
    ASSERT_EQ(Edr_Style_initialise(ctx_, defaults_), 0);
    // The services are in place before any picture is played; the image table is the recording
    // one, so no bitmap is decoded.
    Edr_Services_installGraphics(Display_graphicsServices());
    Edr_Services_installImage(&kImages);
    made().clear();
    ASSERT_EQ(Edr_create(ctx_, &doc_, &root_), 0);
  }
  void TearDown() override {
    // Undoes SetUp in reverse: the root handle, then the document, and only then the services and
    // the style defaults that the document was built with.
    Edr_Obj_releaseHandle(doc_, root_);
    Edr_destroy(doc_);
    Edr_Services_installImage(nullptr);
    Edr_Services_installGraphics(nullptr);
    Edr_Style_finalise(ctx_, defaults_);
    // The context's pointer is cleared before the loader is freed, so that the later finalisers
    // never find a stale one. The properties pointer is cleared in the same way below.
    ctx_->loader = nullptr;
    Pal_Mem_free(defaults_);
    Pal_Mem_free(loader_);
    Pal_Properties_finalise(ctx_, ctx_->properties);
    ctx_->properties = nullptr;
    Uconv_finalise(ctx_);
    EngineTest::TearDown();
  }

  // Plays the bytes under the root with the fixed target, and returns the player's error code.
  // Each call appends a new group, even for bytes that are no metafile, so picture() then means
  // the latest call.
  long parse(const Bytes &b) { return WMF_parse(b.data(), b.size(), doc_, root_, kTarget, nullptr, 0, 0); }

  // The picture group: the root's last child.
  Edr_Object *picture() const { return Edr_getGroupData(root_)->lastChild; }

  // Lists the direct children in drawing order. Subgroups are not entered; a test calls this again
  // on the group it wants to see into.
  static std::vector<Edr_Object *> children(Edr_Object *group) {
    std::vector<Edr_Object *> out;
    for (Edr_Object *c = Edr_getGroupData(group)->firstChild; c != nullptr; c = c->next) out.push_back(c);
    return out;
  }

  // One line per object: a style object's property and value, the kind of anything else.
  static std::string describe(Edr_Object *o) {
    switch (Edr_getObjectType(o)) {
      case Edr_ObjectType_Group:
        return "group";
      case Edr_ObjectType_CompactPath:
        return "compact path";
      case Edr_ObjectType_Text: {
        // The characters come with a count, so a string of that length is built first to give utf8
        // a terminated one.
        const Edr_TextData *t = Edr_getTextData(o);
        return "text " + qz_test::utf8(std::u16string(t->characters, static_cast<size_t>(t->count)).c_str());
      }
      case Edr_ObjectType_ImageUrl:
        return "image";
      case Edr_ObjectType_Style:
        break;
      default:
        return "other";
    }
    // Only style objects get this far. The value kind decides which member of p->data holds the
    // value, so each case reads just its own.
    const Edr_Style_Property *p = Edr_getStyleData(o);
    std::string s = Edr_Style_typeString(p->id);
    switch (p->value) {
      case V::Edr_Style_PropertyValue_Kind_PositionedOrigins:
        return s + " " + std::to_string(p->data.position[0]) + "," + std::to_string(p->data.position[1]);
      case V::Edr_Style_PropertyValue_Kind_Length:
        return s + " " + std::to_string(p->data.number);
      case V::Edr_Style_PropertyValue_Kind_Color: {
        const Edr_Style_Color &c = p->data.color;
        return s + " " + std::to_string(c.r) + "," + std::to_string(c.g) + "," + std::to_string(c.b) + "," +
               std::to_string(c.a);
      }
      case V::Edr_Style_PropertyValue_Kind_String:
        return s + " " + qz_test::utf8(std::u16string(p->data.string.text, p->data.string.length).c_str());
      // The path pushed is left out of the line; a test that cares about its shape reads the
      // property's pointer itself. A pop is a plain keyword and falls to the default case, giving
      // "WenaxClipPath Pop".
      case V::Edr_Style_PropertyValue_Kind_PushNonZero:
        return s + " push";
      case V::Edr_Style_PropertyValue_Kind_Transform: {
        // The matrix entries are printed as raw 16.16 numbers, so 65536 stands for 1.
        const auto *m = static_cast<const Edr_Style_Matrix *>(p->data.pointer);
        return s + " " + std::to_string(m->a) + "," + std::to_string(m->b) + "," + std::to_string(m->c) + "," +
               std::to_string(m->d) + "," + std::to_string(m->x) + "," + std::to_string(m->y);
      }
      default:
        // Keyword values are printed by name, as in "TextAlign Left".
        return s + " " + Edr_Style_valueString(p->value);
    }
  }
  // Passing kInitial.size() as from skips the five opening style objects. A from beyond the last
  // child gives an empty list.
  static std::vector<std::string> describeAll(Edr_Object *group, size_t from = 0) {
    std::vector<std::string> out;
    std::vector<Edr_Object *> c = children(group);
    for (size_t i = from; i < c.size(); ++i) out.push_back(describe(c[i]));
    return out;
  }

  // The entries of a compact path object, with their attributes.
  static std::vector<CompactPath_Attrs> entries(Edr_Object *o) {
    std::vector<CompactPath_Attrs> out;
    Edr_CompactPathShared *shared = Edr_getCompactPathData(o)->shared;
    // CompactPath_iterate wants a header followed directly by its words, while the object keeps
    // the words in its shared data, so the stored form is rebuilt here. A vector of uint32_t keeps
    // it aligned for 32-bit access and zeroes the header fields not set below.
    std::vector<uint32_t> block(sizeof(CompactPath_Stored) / 4 + static_cast<size_t>(shared->wordCount));
    auto *stored = reinterpret_cast<CompactPath_Stored *>(block.data());
    stored->wordCount = static_cast<uint32_t>(shared->wordCount);
    std::memcpy(CompactPath_Stored_entries(stored), Edr_CompactPath_words(shared),
                static_cast<size_t>(shared->wordCount) * 4);
    // The lambda captures nothing, so it can be passed as a plain function pointer; the result
    // vector reaches it through user. The attributes are copied, as the pointer is only lent for
    // the call.
    EXPECT_EQ(CompactPath_iterate(
                  stored,
                  [](const Wasp_Path *, const CompactPath_Attrs *a, void *user) {
                    static_cast<std::vector<CompactPath_Attrs> *>(user)->push_back(*a);
                    return 0L;
                  },
                  &out),
              0);
    return out;
  }

  // The document and the handle to its root are made by Edr_create in SetUp; the handle must be
  // released before the document is destroyed.
  Edr *doc_ = nullptr;
  Edr_Object *root_ = nullptr;
  // Allocated by the fixture and freed by it in TearDown, like the defaults it points to.
  Cde_State *loader_ = nullptr;
  Edr_StyleDefaults *defaults_ = nullptr;
};

// The five style objects every picture starts with.
const std::vector<std::string> kInitial = {"VerticalAlign Top", "TextAlign Left", "WenaxJoinStyle Bevel",
                                           "Color 0,0,0,255", "WenaxStrokeColor 0,0,0,255"};

// WMF records.
Wmf &brush(Wmf &w, uint32_t colour, uint16_t style = 0) {
  // The colour is 0x00BBGGRR and goes low word first: 0x0000FF, red, becomes the words 0x00FF and
  // 0. The last word is the hatch, unused by a solid brush.
  return w.rec(0x02FC, {style, static_cast<uint16_t>(colour), static_cast<uint16_t>(colour >> 16), 0});
}
Wmf &pen(Wmf &w, uint32_t colour, uint16_t style = 0, uint16_t width = 0) {
  // The width is a point of two words, of which the second is left at 0; the colour follows, low
  // word first.
  return w.rec(0x02FA, {style, width, 0, static_cast<uint16_t>(colour), static_cast<uint16_t>(colour >> 16)});
}
// Objects take the lowest free slot as they are created, so the first one made in a picture is
// slot 0 and the second slot 1. Reordering the creations in a test changes the numbers it must
// select.
Wmf &select(Wmf &w, uint16_t slot) { return w.rec(0x012D, {slot}); }
Wmf &rectangle(Wmf &w, int16_t l, int16_t t, int16_t r, int16_t b) {
  // The record holds its corners backwards: bottom, right, top, left. The casts keep the bits of
  // negative coordinates.
  return w.rec(
      0x041B, {static_cast<uint16_t>(b), static_cast<uint16_t>(r), static_cast<uint16_t>(t), static_cast<uint16_t>(l)});
}
Wmf &font(Wmf &w, int16_t height, int16_t weight, int16_t escapement, const char *face) {
  Bytes p;
  // The words are height, width, escapement, orientation and weight. The width is left at 0, and
  // the orientation repeats the escapement so that the two agree.
  for (int16_t v : {height, int16_t{0}, escapement, escapement, weight}) put16(p, static_cast<uint16_t>(v));
  for (int i = 0; i < 8; ++i) p.push_back(0);  // italic, underline, strike-out, charset, precision...
  for (const char *c = face; *c != 0; ++c) p.push_back(static_cast<uint8_t>(*c));
  p.push_back(0);
  return w.raw(0x02FB, p);
}
// The text is padded to an even length, but the count in front leaves the padding out. "cut" has
// count 3, one byte of padding, and then y at byte 6 and x at byte 8.
Wmf &textOut(Wmf &w, int16_t x, int16_t y, const std::string &text) {
  Bytes p;
  put16(p, static_cast<uint16_t>(text.size()));
  p.insert(p.end(), text.begin(), text.end());
  if (p.size() % 2) p.push_back(0);
  put16(p, static_cast<uint16_t>(y));
  put16(p, static_cast<uint16_t>(x));
  return w.raw(0x0521, p);
}
Wmf &clipRect(Wmf &w, int16_t l, int16_t t, int16_t r, int16_t b) {
  // The same backward order as rectangle. Each such record narrows the current clip and does not
  // replace it.
  return w.rec(
      0x0416, {static_cast<uint16_t>(b), static_cast<uint16_t>(r), static_cast<uint16_t>(t), static_cast<uint16_t>(l)});
}

// A 24-bit DIB of w × h pixels.
Bytes dib(int32_t w, int32_t h) {
  Bytes b;
  for (uint32_t v : {40u, static_cast<uint32_t>(w), static_cast<uint32_t>(h)}) put32(b, v);
  put16(b, 1);
  put16(b, 24);
  for (int i = 0; i < 6; ++i) put32(b, 0);
  // Rows are padded to a multiple of four bytes: two pixels take 6 bytes, rounded up to 8. A
  // negative height marks a top-down bitmap, so its size is taken without the sign.
  size_t row = (static_cast<size_t>(w) * 3 + 3) / 4 * 4;
  b.resize(b.size() + row * static_cast<size_t>(h < 0 ? -h : h), 0x80);
  return b;
}
// DIBSTRETCHBLT of a 2 × 2 bitmap onto (x, y) with the destination size.
Wmf &stretchBlt(Wmf &w, int16_t x, int16_t y, int16_t width, int16_t height) {
  Bytes p;
  // The destination comes last, height before width and y before x. A negative height, which turns
  // the picture over, is stored as its 16-bit pattern: -100 becomes 0xFF9C.
  for (uint16_t v : {uint16_t{0x0020}, uint16_t{0x00CC}, uint16_t{2}, uint16_t{2}, uint16_t{0}, uint16_t{0},
                     static_cast<uint16_t>(height), static_cast<uint16_t>(width), static_cast<uint16_t>(y),
                     static_cast<uint16_t>(x)})
    put16(p, v);
  Bytes d = dib(2, 2);
  p.insert(p.end(), d.begin(), d.end());
  return w.raw(0x0B41, p);
}

TEST_F(WmfEdr, AShapesOnlyPictureIsOnePositionAndOneCompactPath) {
  Wmf w;
  brush(w, 0x0000FF);
  select(w, 0);
  pen(w, 0xFF0000, 5);  // a null pen: fills only
  select(w, 1);
  rectangle(w, 100, 100, 300, 200);
  rectangle(w, 400, 400, 500, 600);
  ASSERT_EQ(parse(w.bytes()), 0);
  std::vector<std::string> expected = kInitial;
  expected.insert(expected.end(), {"Position 0,0", "compact path"});
  EXPECT_EQ(describeAll(picture()), expected);
  Edr_Object *cp = children(picture()).back();
  const Edr_CompactPathShared *shared = Edr_getCompactPathData(cp)->shared;
  // The box need only enclose the shapes, so these are one-sided checks. A box left at zero would
  // pass this one but fail the next, which wants at least 327680.
  EXPECT_LE(shared->box[0], units(100)) << "the graphics service measured the shapes";
  EXPECT_GE(shared->box[2], units(500));
  std::vector<CompactPath_Attrs> e = entries(cp);
  ASSERT_EQ(e.size(), 2u);
  for (const CompactPath_Attrs &a : e) {
    EXPECT_EQ(a.fillColour, 0xFF0000FFu) << "opaque red, red in the lowest byte";
    EXPECT_EQ(a.strokeColour, 0u) << "the null pen strokes nothing";
  }
}

TEST_F(WmfEdr, ATextBetweenShapesEndsTheRunAndSetsItsStyleOnce) {
  Wmf w;
  brush(w, 0x00FF00);
  select(w, 0);
  rectangle(w, 0, 0, 100, 100);
  font(w, 40, 700, 0, "Arial");
  select(w, 1);
  textOut(w, 200, 300, "Hi");
  rectangle(w, 500, 500, 600, 600);
  textOut(w, 700, 800, "Yo");
  ASSERT_EQ(parse(w.bytes()), 0);
  std::vector<std::string> got = describeAll(picture(), kInitial.size());
  const std::string textPosition = "Position " + std::to_string(units(200)) + "," + std::to_string(units(300));
  const std::string secondPosition = "Position " + std::to_string(units(700)) + "," + std::to_string(units(800));
  // The first text writes its complete style, even the black that the picture already started
  // with. The second has the same font and writes only its position. Each compact path gets its
  // own "Position 0,0", as the text before it has moved the position.
  const std::vector<std::string> expected = {"Position 0,0",
                                             "compact path",
                                             "Color 0,0,0,255",
                                             "FontFamily Arial",
                                             "FontSize " + std::to_string(fontUnits(40)),
                                             "FontWeight 700",
                                             "FontStyle Normal",
                                             "WenaxUnderlineType None",
                                             "TextAlign Left",
                                             "VerticalAlign Top",
                                             "Direction Ltr",
                                             textPosition,
                                             "text Hi",
                                             "Position 0,0",
                                             "compact path",
                                             secondPosition,
                                             "text Yo"};
  EXPECT_EQ(got, expected);
}

TEST_F(WmfEdr, FontWeightsBecomeTheNearestKeywordFrom100To900) {
  struct Case {
    int16_t weight;
    // Weights round to the nearest hundred, halves upwards, and are then held to 100 to 900: 149
    // gives 100 and 150 gives 200, while 0 is raised to 100 and 950 lowered to 900.
    const char *keyword;
  } cases[] = {{400, "400"}, {0, "100"}, {149, "100"}, {150, "200"}, {950, "900"}, {999, "900"}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.weight);
    Wmf w;
    font(w, 40, c.weight, 0, "Arial");
    select(w, 0);
    textOut(w, 10, 10, "a");
    ASSERT_EQ(parse(w.bytes()), 0);
    // Without this flag the loop would pass for a picture that wrote no weight at all.
    bool found = false;
    for (const std::string &d : describeAll(picture()))
      if (d.rfind("FontWeight ", 0) == 0) {
        EXPECT_EQ(d, std::string("FontWeight ") + c.keyword);
        found = true;
      }
    EXPECT_TRUE(found);
  }
}

TEST_F(WmfEdr, RotatedTextIsASubgroupTurnedByItsEscapement) {
  struct Case {
    int16_t escapement;
    // The escapement is in tenths of a degree. At 900 the cosine is 0 and the sine 1, or 65536; at
    // 450 both are 0.70711 × 65536 = 46340.95, cut down to 46340.
    const char *transform;
  } cases[] = {{900, "WenaxTransform 0,65536,-65536,0,0,0"}, {450, "WenaxTransform 46340,46340,-46340,46340,0,0"}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.escapement);
    Wmf w;
    font(w, 40, 400, c.escapement, "Arial");
    select(w, 0);
    textOut(w, 10, 10, "up");
    ASSERT_EQ(parse(w.bytes()), 0);
    Edr_Object *last = children(picture()).back();
    ASSERT_EQ(describe(last), "group");
    // The player aligns text to the top by default, so the subgroup's vertical alignment is Top.
    EXPECT_EQ(describeAll(last), (std::vector<std::string>{c.transform, "VerticalAlign Top", "text up"}));
  }
}

TEST_F(WmfEdr, BitmapsBecomeImagesInGroupsSizedToTheirCorners) {
  struct Case {
    const char *name;
    int16_t height;
    int32_t flags;
  } cases[] = {{"drawn top down", 100, WMF_ImageFlags}, {"drawn bottom up", -100, WMF_ImageFlagsTopDown}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // SetUp runs once for the whole test, so the first case's image would otherwise still be
    // counted in the second.
    made().clear();
    Wmf w;
    stretchBlt(w, 100, 200, 300, c.height);
    ASSERT_EQ(parse(w.bytes()), 0);
    ASSERT_EQ(made().size(), 1u);
    EXPECT_EQ(made()[0].flags, c.flags);
    // The record carries a bare bitmap header and rows; the "BM" shows that a file header was put
    // in front for the image service.
    EXPECT_EQ(made()[0].bytes.substr(0, 2), "BM");
    // The service is given the destination width in logical units: neither the bitmap's own 2
    // pixels nor the 196608 that the groups below are sized with.
    EXPECT_EQ(made()[0].width, 300);
    std::vector<Edr_Object *> kids = children(picture());
    ASSERT_GE(kids.size(), 2u);
    // The position is the picture's top-left corner, whichever way the corners came.
    const int32_t top = c.height > 0 ? 200 : 200 + c.height;
    // The position is the object just before the image's group. For the height of -100 the corners
    // are y 200 and 100, so the top is 100.
    EXPECT_EQ(describe(kids[kids.size() - 2]),
              "Position " + std::to_string(units(100)) + "," + std::to_string(units(top)));
    Edr_Object *outer = kids.back();
    ASSERT_EQ(describe(outer), "group");
    std::vector<Edr_Object *> inner = children(outer);
    ASSERT_EQ(inner.size(), 1u);
    EXPECT_EQ(describeAll(inner[0]), (std::vector<std::string>{"image"}));
    // Reads one property of a group's inline rule as a number: the length itself, the keyword's
    // value, or -1 if the property is absent. The value is copied out before the rule is
    // destroyed, as p points into it.
    auto ruleOf = [&](Edr_Object *g, int32_t id) {
      Edr_StyleRule *rule = nullptr;
      // The tree's groups hold no handles here: the rule is read as layout reads it.
      EXPECT_EQ(Edr_Internal_Obj_getGroupStyleRule(doc_, g, edr_groupstyle::kInlineStyleRule, &rule), 0);
      const Edr_Style_Property *p = rule != nullptr ? Edr_StyleRule_getProperty(rule, id) : nullptr;
      int32_t v = p == nullptr ? -1 : p->value == V::Edr_Style_PropertyValue_Kind_Length ? p->data.number : p->value;
      Edr_StyleRule_destroy(rule);
      return v;
    };
    EXPECT_EQ(ruleOf(outer, P::Edr_Style_PropertyType_Display), V::Edr_Style_PropertyValue_Block);
    EXPECT_EQ(ruleOf(outer, P::Edr_Style_PropertyType_Width), units(300));
    EXPECT_EQ(ruleOf(outer, P::Edr_Style_PropertyType_WenaxTextBoxVerticalAlignment), V::Edr_Style_PropertyValue_Top);
    EXPECT_EQ(ruleOf(inner[0], P::Edr_Style_PropertyType_Display), V::Edr_Style_PropertyValue_WenaxInlineScale);
    EXPECT_EQ(ruleOf(inner[0], P::Edr_Style_PropertyType_Width), units(300));
    // 65536 in both cases: the sign of the record's height affects the position and the flags, not
    // the size.
    EXPECT_EQ(ruleOf(inner[0], P::Edr_Style_PropertyType_Height), units(100));
  }
}

TEST_F(WmfEdr, ClipsArePushedAndPoppedWithinTheirLimits) {
  struct Case {
    const char *name;
    uint32_t depth, pushes;
    int clips;     // nested clips of the first saved state
    int expected;  // pushes written, each popped again
  } cases[] = {
      {"within the limits", 64, 4096, 3, 3}, {"beyond the depth", 2, 4096, 3, 2}, {"beyond the pushes", 64, 4, 3, 3}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // The limits live in the context's properties, which last for the whole test, so each case
    // sets both before it plays.
    Pal_Properties_setInt(ctx_, ctx_->properties, WMF_MaxClipDepthKey, c.depth, 0);
    Pal_Properties_setInt(ctx_, ctx_->properties, WMF_MaxClipPushesKey, c.pushes, 0);
    Wmf w;
    w.rec(0x001E, {});
    // Each rectangle is one unit narrower than the last (500, 499, 498), so every clip really
    // changes the clipping.
    for (int i = 0; i < c.clips; ++i) clipRect(w, 0, 0, static_cast<int16_t>(500 - i), 500);
    // 0xFFFF is -1, which restores the state saved last and so pops the clips made since.
    w.rec(0x0127, {0xFFFF});
    // A second state: with four pushes in all, only one more fits.
    w.rec(0x001E, {});
    clipRect(w, 0, 0, 100, 100);
    clipRect(w, 0, 0, 90, 90);
    w.rec(0x0127, {0xFFFF});
    ASSERT_EQ(parse(w.bytes()), 0);
    int pushes = 0, pops = 0;
    for (const std::string &d : describeAll(picture())) {
      pushes += d == "WenaxClipPath push";
      pops += d == "WenaxClipPath Pop";
    }
    // The push limit counts over the whole picture and pops give nothing back: of four, the first
    // state used three. The depth limit counts only clips still open, so at depth 2 the second
    // state has room for both of its clips. The totals are 5, 4 and 4.
    const int second = c.pushes == 4 ? 1 : std::min<int>(2, static_cast<int>(c.depth));
    EXPECT_EQ(pushes, c.expected + second);
    EXPECT_EQ(pops, pushes) << "every written clip is popped, and only those";
  }
}

TEST_F(WmfEdr, AClipRectangleStartsWithThePendingOriginAndCarriesItsPath) {
  Wmf w;
  clipRect(w, 100, 200, 300, 400);
  ASSERT_EQ(parse(w.bytes()), 0);
  std::vector<Edr_Object *> kids = children(picture());
  // Just the position and the push: no state was saved, so nothing restores one and no pop
  // follows.
  ASSERT_EQ(kids.size(), kInitial.size() + 2);
  EXPECT_EQ(describe(kids[kInitial.size()]), "Position 0,0");
  const Edr_Style_Property *p = Edr_getStyleData(kids.back());
  ASSERT_EQ(p->value, V::Edr_Style_PropertyValue_Kind_PushNonZero);
  BoundingBox box{};
  ASSERT_EQ(Wasp_Path_getRawBoundingBox(ctx_, static_cast<const Wasp_Path *>(p->data.pointer), &box), 0);
  EXPECT_EQ(box.x0, units(100));
  EXPECT_EQ(box.x1, units(300));
  // The path's y is negated, so the rectangle's top edge, 200, becomes the larger value, -131072.
  // Position objects are different: theirs keep growing downwards, as the text test shows.
  EXPECT_EQ(box.y1, -units(200)) << "output y grows upwards";
}

TEST_F(WmfEdr, AFillUnderTheXorLineModeIsFiledAtHalfOpacity) {
  Wmf w;
  brush(w, 0x0000FF);
  select(w, 0);
  w.rec(0x0104, {7});
  rectangle(w, 0, 0, 100, 100);
  // The mode is kept with each entry of the path, so changing it between the rectangles does not
  // split them into two objects.
  w.rec(0x0104, {13});
  rectangle(w, 200, 0, 300, 100);
  ASSERT_EQ(parse(w.bytes()), 0);
  std::vector<CompactPath_Attrs> e = entries(children(picture()).back());
  ASSERT_EQ(e.size(), 2u);
  EXPECT_NE(e[0].halfAlpha, 0);
  EXPECT_EQ(e[1].halfAlpha, 0);
}

TEST_F(WmfEdr, BadInputIsAnErrorAndLeavesTheDocumentSound) {
  const Bytes junk = {'n', 'o', 't', ' ', 'a', ' ', 'm', 'e', 't', 'a', 'f',
                      'i', 'l', 'e', ' ', 'a', 't', ' ', 'a', 'l', 'l'};
  EXPECT_EQ(parse(junk), WMF_Err_NotMetafile);
  EXPECT_EQ(describeAll(picture()), kInitial) << "the group stays, empty but for its defaults";
  // The bytes are still junk, so getting WMF_Err_BadArgument and not WMF_Err_NotMetafile shows
  // that the arguments are checked before the data.
  EXPECT_EQ(WMF_parse(junk.data(), junk.size(), nullptr, root_, kTarget, nullptr, 0, 0), WMF_Err_BadArgument);
  EXPECT_EQ(WMF_parse(junk.data(), junk.size(), doc_, root_, nullptr, nullptr, 0, 0), WMF_Err_BadArgument);

  // Every truncation of a picture with each kind of output plays or fails cleanly.
  Wmf w;
  brush(w, 0x123456);
  select(w, 0);
  rectangle(w, 0, 0, 100, 100);
  font(w, 40, 400, 900, "Arial");
  select(w, 1);
  // The save, clip and restore enclose the text and the image, so many of the cuts below end with
  // a clip still open.
  w.rec(0x001E, {});
  clipRect(w, 0, 0, 50, 50);
  textOut(w, 10, 10, "cut");
  stretchBlt(w, 0, 0, 20, -20);
  w.rec(0x0127, {0xFFFF});
  const Bytes whole = w.bytes();
  // Runs from no bytes at all up to and including the whole picture. Every round adds to the same
  // document, which TearDown must then be able to destroy.
  for (size_t n = 0; n <= whole.size(); ++n) {
    Bytes part(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(n));
    long err = parse(part);
    // A cut may fall between records or inside one, so success is allowed as well as the two
    // errors for bad data; any other code fails the test.
    EXPECT_TRUE(err == 0 || err == WMF_Err_NotMetafile || err == WMF_Err_BadRecord) << n << ": " << err;
  }
}

}  // namespace
