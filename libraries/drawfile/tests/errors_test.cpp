// Bad Draw files: the header's codes, objects too short for what they hold, path tags, nesting, JPEG
// lengths, and every truncation of a file that holds each object type.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "drawfile_fixture.h"

namespace drawfile_test {
namespace {

using draw::kInch;
using draw::kPoint;

// Wraps from the inside out, so the result holds exactly depth groups around inner, and a depth of
// 0 returns inner unchanged.
std::string nestedGroups(int depth, const std::string &inner) {
  std::string g = inner;
  for (int i = 0; i < depth; ++i) g = draw::group(g);
  return g;
}

// The tags count outwards: the innermost wrapper carries 0 and the outermost depth - 1.
std::string nestedTagged(int depth, const std::string &inner) {
  std::string g = inner;
  for (int i = 0; i < depth; ++i) g = draw::tagged(static_cast<uint32_t>(i), g);
  return g;
}

// A well-formed path that the tests alter in one respect, so that the code they get back comes
// from that change.
draw::Path simplePath() {
  draw::Path p;
  p.components.move(0, 0).line(kInch, kInch).end();
  return p;
}

// A path object cut back to the given length, its size word saying so.
std::string pathOfSize(size_t size) {
  // Only the low byte of the size word is rewritten below, so the size must stay under 256 and the
  // upper bytes must already be zero.
  std::string o = draw::path(simplePath());
  o.resize(size);
  o[4] = static_cast<char>(size);
  return o;
}

TEST_F(DrawFileTest, BadFilesGiveTheirCodes) {
  draw::Path badTag = simplePath();
  // Clears the components taken over from simplePath; otherwise its end tag would come before the
  // bad tag.
  badTag.components = {};
  badTag.components.move(0, 0).tag(3, {});
  // The object stops right after the line, so a reader looking for the next tag runs out of data.
  draw::Path unended;
  unended.components.move(0, 0).line(kInch, 0);
  draw::Path dashes = simplePath();
  dashes.style = draw::kDashed;
  dashes.dashes = {0, kPoint};
  std::string hugeDashes = draw::path(dashes);
  // The count follows the 24-byte object header, four words of colours, width and style, and the
  // dash offset. As its low byte, 0x7F claims 127 elements, or 508 bytes, far more than this
  // object holds.
  hugeDashes[24 + 20] = '\x7F';  // the count of elements
  // A bare object header whose size word then claims 12 bytes, less than the header itself takes.
  std::string textOf12 = draw::object(1, {}, "");
  textOf12[4] = 12;
  // The case with a length past its object rounds this size up to a whole word and adds one word
  // more: 10 bytes would give 13 / 4 * 4 + 4 = 16, just beyond the padded data.
  const std::string jpeg = jpegBytes();

  // Several cases stand in pairs around a limit: 64 nested groups import and 65 do not. Groups and
  // tagged objects share one count, so 30 of one around 35 of the other also make 65 and fail.
  struct Case {
    const char *name;
    std::string bytes;
    // 0 where the import must succeed, as for the older version or the JPEG without data.
    long code;
  } cases[] = {
      {"empty", "", DrawFile_Err_Truncated},
      {"30 bytes", draw::file("").substr(0, 30), DrawFile_Err_Truncated},
      {"version 202", draw::file("", 202), DrawFile_Err_NewVersion},
      {"version -1", draw::file("", 0xFFFFFFFFu), DrawFile_Err_NewVersion},
      {"lower case magic", draw::file("", 201, "draw"), DrawFile_Err_BadMagic},
      {"older version", draw::file(draw::text({"x", 0, 0}), 200), 0},
      {"path tag 3", draw::file(draw::path(badTag)), DrawFile_Err_BadPathTag},
      {"path without end tag", draw::file(draw::path(unended)), DrawFile_Err_Truncated},
      {"dash count past the object", draw::file(hugeDashes), DrawFile_Err_Truncated},
      {"object of size 12", draw::file(textOf12), DrawFile_Err_Truncated},
      {"text shorter than its header", draw::file(draw::object(1, {}, std::string(24, '\0'))), DrawFile_Err_Truncated},
      {"transformed text shorter than its header", draw::file(draw::object(12, {}, std::string(52, '\0'))),
       DrawFile_Err_Truncated},
      {"path shorter than its header", draw::file(pathOfSize(36)), DrawFile_Err_Truncated},
      {"group shorter than its name", draw::file(draw::object(6, {}, "name")), DrawFile_Err_Truncated},
      {"tagged object without an object", draw::file(draw::object(7, {}, "tag ")), DrawFile_Err_Truncated},
      {"options shorter than the paper", draw::file(draw::object(11, {}, "\x00\x05\x00\x00")), DrawFile_Err_Truncated},
      {"JPEG shorter than its header", draw::file(draw::object(16, {}, std::string(40, '\0'))), DrawFile_Err_Truncated},
      {"JPEG length of 2^31", draw::file(draw::jpeg({jpeg, 0, 0, kInch, kInch, 90, 90, 0x10000, 0x10000, 1LL << 31})),
       DrawFile_Err_Truncated},
      {"JPEG length past its object",
       draw::file(draw::jpeg(
           {jpeg, 0, 0, kInch, kInch, 90, 90, 0x10000, 0x10000, static_cast<int64_t>((jpeg.size() + 3) / 4 * 4 + 4)})),
       DrawFile_Err_Truncated},
      {"JPEG without data", draw::file(draw::jpeg({"", 0, 0, kInch, kInch})), 0},
      {"object size past the file", draw::file(draw::object(1, {}, std::string(40, '\0'), 4000)),
       DrawFile_Err_Truncated},
      {"sprite past the file", draw::file(draw::object(5, {}, "sprite", 4000)), DrawFile_Err_Truncated},
      {"tagged object past the file", draw::file(draw::object(7, {}, "tag " + draw::text({"x", 0, 0}), 4000)),
       DrawFile_Err_Truncated},
      {"bytes after the last object", draw::file(draw::text({"x", 0, 0}) + "abcd"), DrawFile_Err_Truncated},
      {"member past its group's end",
       draw::file(draw::object(6, {}, "group       " + draw::text({"x", 0, 0}), 36 + 40)), DrawFile_Err_Truncated},
      {"member header past its group's end", draw::file(draw::object(6, {}, "group       " + draw::words({1}))),
       DrawFile_Err_Truncated},
      {"groups 64 deep", draw::file(nestedGroups(64, draw::text({"x", 0, 0}))), 0},
      {"groups 65 deep", draw::file(nestedGroups(65, draw::text({"x", 0, 0}))), DrawFile_Err_TooDeep},
      {"groups 1000 deep", draw::file(nestedGroups(1000, draw::text({"x", 0, 0}))), DrawFile_Err_TooDeep},
      {"tagged objects 1000 deep", draw::file(nestedTagged(1000, draw::text({"x", 0, 0}))), DrawFile_Err_TooDeep},
      {"both kinds 65 deep", draw::file(nestedGroups(30, nestedTagged(35, draw::text({"x", 0, 0})))),
       DrawFile_Err_TooDeep},
  };
  for (const Case &c : cases) {
    // Names the case in a failure message; as the check is an EXPECT, the remaining cases still
    // run. Each import drops the previous document, so no case sees another's objects.
    SCOPED_TRACE(c.name);
    EXPECT_EQ(import(c.bytes), c.code);
  }
}

// The faulty path sits between two texts, which shows both that earlier objects are kept and that
// the import stops at the first error. The fixture keeps the document after a failed import, so
// page() can still read it.
TEST_F(DrawFileTest, WhatWasBuiltBeforeAnErrorStays) {
  draw::Path badTag = simplePath();
  badTag.components = {};
  badTag.components.move(0, 0).tag(9, {});
  ASSERT_EQ(import(draw::file(draw::text({"first", 0, 0}) + draw::path(badTag) + draw::text({"never", 0, 0}))),
            DrawFile_Err_BadPathTag);
  EXPECT_NE(page().find("text \"first\""), std::string::npos);
  EXPECT_EQ(page().find("text \"never\""), std::string::npos);
}

TEST_F(DrawFileTest, NestingLimitIsAProperty) {
  // The limit must be set before the imports it is meant to govern. With 3, three groups around a
  // text pass and a fourth fails, so the text itself does not count as a level.
  Pal_Properties_setInt(ctx_, ctx_->properties, DrawFile_MaxNestingKey, 3, 0);
  EXPECT_EQ(import(draw::file(nestedGroups(3, draw::text({"x", 0, 0})))), 0);
  EXPECT_EQ(import(draw::file(nestedGroups(4, draw::text({"x", 0, 0})))), DrawFile_Err_TooDeep);
}

// Cuts one file at each possible length. A cut between objects leaves a shorter but complete file
// and must give 0; a cut anywhere else must be reported as truncated.
TEST_F(DrawFileTest, EveryTruncationEndsWithACode) {
  draw::Path p;
  p.fill = draw::rgb(1, 2, 3);
  // The dashed style makes the path carry its dash pattern, so some of the cuts fall inside that
  // as well.
  p.style = draw::kDashed | draw::endCap(3);
  p.dashes = {0, kPoint, kPoint};
  p.components.move(0, 0).cubic(1, 2, 3, 4, 5, 6).close().end();
  const int32_t m[6] = {0x10000, 0, 0, 0x10000, 0, 0};
  // The font table precedes the texts that use its numbers. It has one name that fontMap holds,
  // Homerton.Medium, and one that it does not, X.Y.
  const std::string objects[] = {
      draw::options(draw::paperA(4), draw::kLandscape),
      draw::fontTable({{1, "Homerton.Medium"}, {2, "X.Y"}}),
      draw::text({"text", 0, 0, 1}),
      draw::transformedText(m, {"turned", 0, 0, 2}),
      draw::path(p),
      draw::group(draw::text({"in", 0, 0}) + draw::object(5, {}, "sprite")),
      draw::tagged(5, draw::path(p), "more"),
      draw::jpeg({jpegBytes(), 0, 0, kInch, kInch}),
  };
  std::string all;
  std::vector<size_t> ends;
  for (const std::string &o : objects) {
    all += o;
    // The file header takes 40 bytes, so this is the file offset just after the object: objects of
    // 20 and 60 bytes would end at 60 and 120.
    ends.push_back(40 + all.size());
  }
  const std::string bytes = draw::file(all);
  // The bound is inclusive, so the last round imports the whole file, whose length is the last
  // entry in ends.
  for (size_t n = 0; n <= bytes.size(); ++n) {
    long err = import(bytes.substr(0, n));
    // At 40 bytes the header stands alone, which is a valid file without objects; ends holds no
    // entry for it.
    bool atObjectEnd = n == 40 || std::find(ends.begin(), ends.end(), n) != ends.end();
    EXPECT_EQ(err, atObjectEnd ? 0 : DrawFile_Err_Truncated) << n;
  }
}

}  // namespace
}  // namespace drawfile_test
