// One HWPX XML part: the input is stored as a package's only XML part and walked twice, once through a table
// whose catch-all row takes every element (with the frame accessors and the value decoders run on what it
// sees) and once through a table that accepts only a section element and its paragraphs, so that skipped
// subtrees, rejected document elements and unwinding are reached. The prefix table carries over between the
// two walks as it does between the parts of one import.
#include <string>
#include <utility>
#include <vector>

#include "fuzz_support.h"
#include "hangul/hwpx.h"
#include "hangul/hwpx_parser.h"
#include "package/opc.h"
#include "stored_zip.h"

namespace {

void traceStart(HwpML_ParserFrame *frame, const char **attributes) {
  for (const char **a = attributes; a != nullptr && a[0] != nullptr; a += 2) {
    (void)HwpML_Util_getColor(a[1]);
    (void)HwpML_Util_getBorderLineIndex(a[1]);
    (void)HwpML_Util_normalNumber(a[1]);
    (void)HwpML_Util_normalSignedNumber(a[1]);
  }
  HwpML_Parser_setSaveTag(frame, HwpML_Parser_tagName(frame));
  (void)HwpML_Parser_getSaveTagId(frame);
  (void)HwpML_Parser_getNextMasterLayoutId(frame);
  (void)HwpML_Util_getParser(frame, 3);
  // Fall back on every third element, and fail on elements named "fail", so that errors unwind.
  if ((HwpML_Parser_tagId(frame) & 3) == 0) HwpML_Parser_setFallback(frame);
  const char *name = HwpML_Parser_tagName(frame);
  HwpML_Parser_checkError(frame, name != nullptr && std::string(name) == "fail" ? Hwpx_Err_Value : 0);
}

void traceEnd(HwpML_ParserFrame *frame) { (void)HwpML_Parser_checkError(frame, 0); }

void traceText(HwpML_ParserFrame *frame, const char *text, int32_t length) {
  if (length > 0 && text[0] == '#') (void)HwpML_Util_getColor(std::string(text, static_cast<size_t>(length)).c_str());
  (void)HwpML_Parser_checkError(frame, 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  WenaxContext *ctx = QzExercise_engine();
  std::string package = qz_fuzz::storedZip(
      {{"mimetype", "application/hwp+zip"},
       {"META-INF/container.xml",
        "<ocf:container xmlns:ocf=\"urn:oasis:names:tc:opendocument:xmlns:container\"><ocf:rootfiles><ocf:rootfile "
        "full-path=\"Contents/content.hpf\" media-type=\"application/hwpml-package+xml\"/></ocf:rootfiles>"
        "</ocf:container>"},
       {"Contents/part.xml", std::string(reinterpret_cast<const char *>(data), size)}});
  qz_fuzz::InputFile input(ctx, reinterpret_cast<const uint8_t *>(package.data()), package.size(), ".hwpx");
  if (input.get() == nullptr) return 0;
  Opc *opc = nullptr;
  if (Opc_createFromFile(ctx, input.get(), Opc_Flag_Read, &opc) != 0) return 0;
  char *prefixes[Owpml_SlotCount] = {};
  HwpML_Parser_TableRow any{HwpML_TagId_Any, traceStart, traceEnd, nullptr};
  HwpML_Parser_TableNode tracing{40, traceText, 1, &any};
  (void)HwpML_Parser_parse(nullptr, u"/Contents/part.xml", prefixes, nullptr, opc, &tracing, nullptr, nullptr);
  HwpML_Parser_TableNode paragraph{8, traceText, 1, &any};
  HwpML_Parser_TableRow rows[] = {{Owpml_tagIdOf(Owpml_Ns_Section, "sec"), traceStart, traceEnd, nullptr},
                                  {Owpml_tagIdOf(Owpml_Ns_Paragraph, "p"), traceStart, traceEnd, &paragraph}};
  HwpML_Parser_TableNode section{0, nullptr, 2, rows};
  (void)HwpML_Parser_parse(nullptr, u"/Contents/part.xml", prefixes, nullptr, opc, &section, nullptr, nullptr);
  Owpml_freePrefixes(prefixes);
  Opc_destroy(opc);
  return 0;
}
