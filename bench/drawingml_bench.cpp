// The table-driven XML driver over a generated 50 MB slide part, streamed through the shared DrawingML block
// with every callback removed, beside expat alone with empty handlers over the same bytes in the same
// chunks: what the driver's dispatch costs over the XML parser itself (the target is at most 1.5 times).
#include <benchmark/benchmark.h>

#include <expat.h>

#include <algorithm>
#include <string>

#include "exercise/exercise.h"
#include "mutate/mutate.h"

namespace {

// 50 << 20 is 52,428,800 bytes. It is a lower bound: slidePart() adds whole shapes until the size
// reaches it, then the closing tags, so the part ends up slightly larger.
constexpr size_t kPartBytes = size_t{50} << 20;
constexpr size_t kChunk = 1024;  // the driver's read size

// Shapes with text, fills, lines and geometry, a group every so often, until the part is 50 MB.
const std::string &slidePart() {
  // Built by the lambda on the first call and kept in a static, so both benchmarks read the same
  // bytes and later calls only return the reference.
  static const std::string part = [] {
    std::string xml =
        "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?><p:sld "
        "xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\" "
        "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\" "
        "xmlns:p=\"http://schemas.openxmlformats.org/presentationml/2006/main\"><p:cSld><p:spTree>";
    const std::string shape =
        "<p:sp><p:nvSpPr><p:cNvPr id=\"2\" name=\"Shape\"/><p:cNvSpPr/><p:nvPr/></p:nvSpPr><p:spPr><a:xfrm>"
        "<a:off x=\"838200\" y=\"365125\"/><a:ext cx=\"10515600\" cy=\"1325563\"/></a:xfrm><a:prstGeom "
        "prst=\"rect\"><a:avLst/></a:prstGeom><a:solidFill><a:schemeClr val=\"accent1\"><a:lumMod val=\"75000\"/>"
        "</a:schemeClr></a:solidFill><a:ln w=\"12700\"><a:solidFill><a:srgbClr val=\"1F4E79\"/></a:solidFill>"
        "</a:ln></p:spPr><p:txBody><a:bodyPr/><a:lstStyle/><a:p><a:pPr algn=\"ctr\"/><a:r><a:rPr lang=\"en-GB\" "
        "sz=\"2400\" b=\"1\"/><a:t>The quick brown fox jumps over the lazy dog</a:t></a:r><a:endParaRPr "
        "lang=\"en-GB\"/></a:p></p:txBody></p:sp>\n";
    int n = 0;
    while (xml.size() < kPartBytes) {
      // The first pass and every sixteenth after it add a group that holds one shape, before the
      // plain shape each pass adds. Sixteen passes therefore add 17 shapes, and no pass leaves an
      // element half written.
      if (n++ % 16 == 0) xml += "<p:grpSp><p:nvGrpSpPr><p:cNvPr id=\"3\" name=\"G\"/><p:cNvGrpSpPr/><p:nvPr/>"
                                "</p:nvGrpSpPr><p:grpSpPr/>" + shape + "</p:grpSp>";
      xml += shape;
    }
    // The closing tags make the part well formed, which expat checks on its final call.
    return xml + "</p:spTree></p:cSld></p:sld>";
  }();
  return part;
}

void XMLCALL noStart(void *, const XML_Char *, const XML_Char **) {}
void XMLCALL noEnd(void *, const XML_Char *) {}
void XMLCALL noText(void *, const XML_Char *, int) {}

void rawExpat(benchmark::State &state) {
  const std::string &xml = slidePart();
  for (auto _ : state) {
    // An expat parser takes one document, so each iteration makes its own, and creating and
    // freeing it are part of the time.
    XML_Parser parser = XML_ParserCreate(nullptr);
    XML_SetElementHandler(parser, noStart, noEnd);
    XML_SetCharacterDataHandler(parser, noText);
    // The test is <= so that a part whose size is a multiple of 1024 still gets a final call: 2048
    // bytes go in as 1024, 1024 and 0. A part of 2050 bytes goes in as 1024, 1024 and 2, and the
    // loop then ends at 3072.
    for (size_t at = 0; at <= xml.size(); at += kChunk) {
      size_t n = std::min(kChunk, xml.size() - at);
      // Only the last chunk is shorter than kChunk, so n < kChunk doubles as expat's
      // end-of-document flag.
      if (XML_Parse(parser, xml.data() + at, static_cast<int>(n), n < kChunk) != XML_STATUS_OK) {
        state.SkipWithError("expat rejected the part");
        // Leaves the chunk loop only, so the parser is still freed below.
        break;
      }
    }
    XML_ParserFree(parser);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * xml.size()));
}
BENCHMARK(rawExpat)->Unit(benchmark::kMillisecond);

void driverWithoutCallbacks(benchmark::State &state) {
  WenaxContext *ctx = QzExercise_engine();
  if (ctx == nullptr) {
    state.SkipWithError("no engine");
    return;
  }
  // The package is zipped once, before the timed loop. Opening and closing it do happen inside the
  // loop and count towards the driver's time.
  static const std::string package = qz_mutate::writeZip(
      {{"[Content_Types].xml",
        "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\"><Default Extension=\"xml\" "
        "ContentType=\"application/xml\"/></Types>"},
       {"ppt/slides/slide1.xml", slidePart()}},
      false);
  for (auto _ : state) {
    File *file = nullptr;
    Url *url = nullptr;
    long err = QzExercise_openBytes(ctx, reinterpret_cast<const uint8_t *>(package.data()), package.size(), ".zip",
                                    &file, &url);
    // The slide is parsed only if the package opened, so err keeps the first failure. The close
    // below runs in either case, with file and url still null if the open never set them.
    if (err == 0) err = QzExercise_drawingmlSlide(ctx, file, true);
    QzExercise_closeBytes(ctx, file, url);
    if (err != 0) {
      state.SkipWithError(("parse failed: " + std::to_string(err)).c_str());
      break;
    }
  }
  // Counts the bytes of the slide's XML, not those of the zip, so the rate compares directly with
  // rawExpat.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * slidePart().size()));
}
BENCHMARK(driverWithoutCallbacks)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
