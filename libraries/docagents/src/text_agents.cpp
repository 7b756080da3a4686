// The agents that recognise their formats from the first bytes of the file: HTML (and the mail-composition
// variant over it), plain text, comma-separated values, XML and draw files, with the shared text and PDF
// sniffers.
#include <cstring>

#include "agents/agent_list.h"
#include "css/css.h"
#include "drawfile/drawfile.h"
#include "docagents/agents.h"
#include "docagents_internal.h"
#include "fs/encoding_detect.h"
#include "fs/file.h"
#include "pal/context.h"
#include "pal/mem.h"
#include "pal/ustr.h"
#include "properties/properties.h"
#include "spreadsheetml/csv.h"
#include "text/uconv.h"
#include "txt/txt.h"
#include "edr/docprops.h"
#include "edr/edr.h"
#include "edr/sections.h"
#include "edr/primitives.h"
#include "fs/file_services.h"
#include "html/attributes.h"
#include "html/html.h"
#include "html/innerhtml.h"
#include "html/veviduze.h"
#include "xmldoc/xml_agent.h"

namespace {

constexpr size_t kSniffBytes = 1024;
constexpr int32_t kTypeCsv = 5;
constexpr int32_t kTypeHtml = 11;
constexpr int32_t kTypeTxt = 31;
constexpr int32_t kXhtmlPreference = 65537;
constexpr const char *kAcceptPreferencesKey = "Vorlix_HttpAccept_Preferences";

// Borrows up to n bytes from the start of the file and gives them back unread when it goes.
class Sniff {
 public:
  Sniff(File *file, size_t n) : file_(file) { err_ = File_read(file, n, &bytes_, &got_); }
  ~Sniff() {
    if (err_ == 0) File_readDone(file_, 0);
  }
  long error() const { return err_; }
  const uint8_t *bytes() const { return bytes_; }
  size_t size(size_t limit) const { return got_ < limit ? got_ : limit; }
  Sniff(const Sniff &) = delete;
  Sniff &operator=(const Sniff &) = delete;

 private:
  File *file_;
  const uint8_t *bytes_ = nullptr;
  size_t got_ = 0;
  long err_;
};

// The engine's character test for text: control bytes and C1 controls are not text; escape is.
bool isTextByte(uint8_t b) {
  if (b == 0x1B) return true;
  if (b <= 0x08 || (b >= 0x0E && b <= 0x1A) || (b >= 0x1C && b <= 0x1F)) return false;
  return !(b >= 0x7F && b <= 0x9F);
}

uint8_t lower(uint8_t b) { return b >= 'A' && b <= 'Z' ? static_cast<uint8_t>(b + 32) : b; }

bool equalsIgnoringCase(const uint8_t *bytes, const char *word, size_t n) {
  for (size_t i = 0; i < n; i++)
    if (lower(bytes[i]) != static_cast<uint8_t>(word[i])) return false;
  return true;
}

bool mimeIs(const char16_t *mime, const char *name) { return docagents::mimeIsOneOf(mime, {name}); }

void fillCommon(DocumentAgent *agent, DocumentAgent_EvaluateMimeTypeFn mime, DocumentAgent_EvaluateContentFn content) {
  docagents::fillAgent(agent, mime, content);
}

// ---- HTML -------------------------------------------------------------------------------------------------

constexpr int32_t kDocTypeHtml = 323;

// The HTML agent's private record: its attribute and tag-group look-ups, made by the HTML layer.
struct HtmlPrivate {
  Html_AgentTables tables;
};

// The importer reads the whole file with content checking; the agent closes it whatever the import gives.
long htmlTranslate(WenaxContext *ctx, DocumentAgent *agent, Wenax_AgentLoadData *loadData, File *file, Edr *document,
                   Edr_Object *parent) {
  long err = File_setContentCheck(file, 1);
  if (err == 0) err = Edr_setDocType(document, kDocTypeHtml);
  if (err == 0) err = Edr_setLayoutPolicy(document, 1);
  if (err == 0) err = Edr_Class_set(document, edr_class::kFlowDocument);
  if (err == 0) err = Edr_Class_set(document, edr_class::kMarkup);
  auto *p = static_cast<HtmlPrivate *>(agent->privateData);
  if (err == 0)
    err = HtmlEntry(ctx, p != nullptr ? &p->tables : nullptr, reinterpret_cast<Html_AgentLoadData *>(loadData), file,
                    document, parent, 0);
  long closed = File_close(file);
  return err != 0 ? err : closed;
}

// The markup replaces the element's content; it is read as UTF-16 from a memory file.
long htmlSetInnerHtml(WenaxContext *ctx, DocumentAgent *agent, Edr *document, Edr_Object *group, const char16_t *text,
                      int32_t length) {
  if (document == nullptr || group == nullptr || text == nullptr || length < 0) return Html_Err_BadArgument;
  File *file = nullptr;
  long err = File_openMemFss(text, static_cast<uint64_t>(length) * sizeof(char16_t), 0, File_Flag_Read, &file,
                             nullptr, ctx);
  if (err != 0) return err;
  err = Edr_Obj_destroyGroupContents(document, group);
  auto *p = static_cast<HtmlPrivate *>(agent->privateData);
  if (err == 0) err = HtmlEntry(ctx, p != nullptr ? &p->tables : nullptr, nullptr, file, document, group, 1);
  long closed = File_close(file);
  return err != 0 ? err : closed;
}

long htmlFinaliseContext(Edr *document) {
  Html_finaliseAgentContext(document);
  return 0;
}

long htmlMime(WenaxContext *ctx, DocumentAgent *, const char16_t *mime, int32_t *score) {
  *score = 0;
  if (mimeIs(mime, "text/html")) {
    *score = 100;
  } else if (mimeIs(mime, "application/xhtml+xml") || mimeIs(mime, "application/vnd.wap.xhtml+xml")) {
    uint32_t preference = ctx != nullptr ? Pal_Properties_getInt(ctx, ctx->properties, kAcceptPreferencesKey, 0) : 0;
    if (preference == kXhtmlPreference) *score = 100;
  }
  return 0;
}

long htmlContent(WenaxContext *ctx, DocumentAgent *, File *file, int32_t *score, int32_t *fileType) {
  *score = 0;
  Sniff sniff(file, kSniffBytes);
  if (sniff.error() != 0) return sniff.error();
  const uint8_t *b = sniff.bytes();
  size_t n = sniff.size(kSniffBytes);
  for (size_t i = 0; i < n; i++) {
    if (b[i] != '<') continue;
    size_t left = n - i;
    if (left >= 5 && (equalsIgnoringCase(b + i, "<html", 5) || equalsIgnoringCase(b + i, "<head", 5) ||
                      equalsIgnoringCase(b + i, "<body", 5))) {
      *score = 90;
      break;
    }
    if (left >= 9 && equalsIgnoringCase(b + i, "<!doctype", 9)) {
      *score = 90;
      break;
    }
  }
  if (*score == 0 && DA_Common_isTextData(ctx, b, n) != 0) *score = 10;
  if (*score != 0) *fileType = kTypeHtml;
  return 0;
}

// The HTML agent starts the CSS module and stops it with itself.
long htmlFinalise(WenaxContext *ctx, DocumentAgent *agent) {
  auto *p = static_cast<HtmlPrivate *>(agent->privateData);
  if (p != nullptr) {
    Html_destroyTagGroupLookUp(p->tables.tagGroupLookUp);
    Html_destroyAttributeLookUp(p->tables.attributeLookUp);
  }
  Pal_Mem_free(agent->privateData);
  agent->privateData = nullptr;
  Css_finalise(ctx);
  return 0;
}

// ---- Mail composition over HTML ------------------------------------------------------------------------

// The private block: the inner agent's private pointer, then the whole inner HTML agent record.
struct VeviduzePrivate {
  void *innerPrivate;
  DocumentAgent inner;
};

VeviduzePrivate *veviduzeOf(DocumentAgent *agent) { return static_cast<VeviduzePrivate *>(agent->privateData); }

long veviduzeMime(WenaxContext *ctx, DocumentAgent *agent, const char16_t *mime, int32_t *score) {
  VeviduzePrivate *p = veviduzeOf(agent);
  long err = p->inner.evaluateMimeType(ctx, agent, mime, score);
  if (err == 0) *score = *score > 10 ? *score - 10 : 0;
  return err;
}

long veviduzeContent(WenaxContext *ctx, DocumentAgent *agent, File *file, int32_t *score, int32_t *fileType) {
  VeviduzePrivate *p = veviduzeOf(agent);
  long err = p->inner.evaluateContent(ctx, agent, file, score, fileType);
  if (err == 0) *score = *score > 10 ? *score - 10 : 0;
  return err;
}

// The mail is imported by the inner HTML agent with the mail-composition callbacks; the caller's sizes and
// child-document word are kept.
long veviduzeTranslate(WenaxContext *ctx, DocumentAgent *agent, Wenax_AgentLoadData *loadData, File *file,
                       Edr *document, Edr_Object *parent) {
  VeviduzePrivate *p = veviduzeOf(agent);
  Html_AgentLoadData *data = Veviduze_AgentLoadData_create();
  if (data == nullptr) {
    File_close(file);
    return 1;
  }
  if (loadData != nullptr) {
    const auto *given = reinterpret_cast<const Html_AgentLoadData *>(loadData);
    data->marginWidth = given->marginWidth;
    data->marginHeight = given->marginHeight;
    data->width = given->width;
    data->height = given->height;
    data->childWord = given->childWord;
  }
  // The HTML agent's translate finds its own private record in the slot it is handed.
  agent->privateData = p->innerPrivate;
  long err = p->inner.translate(ctx, agent, reinterpret_cast<Wenax_AgentLoadData *>(data), file, document, parent);
  agent->privateData = p;
  Pal_Mem_free(data);
  return err;
}

// Until the HTML agent can set inner HTML, neither can the agent built over it.
constexpr long kErrNoInnerOperation = 8;

long veviduzeFinalise(WenaxContext *ctx, DocumentAgent *agent) {
  VeviduzePrivate *p = veviduzeOf(agent);
  if (p != nullptr) {
    p->inner.finalise(ctx, &p->inner);
    Pal_Mem_free(p);
  }
  agent->privateData = nullptr;
  return 0;
}

// ---- Plain text and comma-separated values ---------------------------------------------------------------

long txtMime(WenaxContext *, DocumentAgent *, const char16_t *mime, int32_t *score) {
  *score = mimeIs(mime, "text/plain") ? 100 : 0;
  return 0;
}

long txtContent(WenaxContext *ctx, DocumentAgent *, File *file, int32_t *score, int32_t *fileType) {
  Sniff sniff(file, kSniffBytes);
  if (sniff.error() != 0) return sniff.error();
  *score = DA_Common_isTextData(ctx, sniff.bytes(), sniff.size(kSniffBytes));
  if (*score > 0) *fileType = kTypeTxt;
  return 0;
}

long csvMime(WenaxContext *, DocumentAgent *, const char16_t *mime, int32_t *score) {
  *score = mimeIs(mime, "text/comma-separated-values") ? 100 : 0;
  return 0;
}

bool startsWithByteOrderMark(const uint8_t *b, size_t n) {
  if (n >= 3 && b[0] == 0xEF && b[1] == 0xBB && b[2] == 0xBF) return true;
  return n >= 2 && b[0] != 0xEF && ((b[0] == 0xFE && b[1] == 0xFF) || (b[0] == 0xFF && b[1] == 0xFE));
}

long csvContent(WenaxContext *, DocumentAgent *, File *file, int32_t *score, int32_t *fileType) {
  *score = 0;
  Sniff sniff(file, kSniffBytes);
  if (sniff.error() != 0) return sniff.error();
  const uint8_t *b = sniff.bytes();
  size_t n = sniff.size(kSniffBytes);
  if (n == 0) return 0;
  if (!startsWithByteOrderMark(b, n)) {
    for (size_t i = 0; i < n; i++)
      if (!isTextByte(b[i])) return 0;
  }
  size_t commas = 0;
  size_t lineFeeds = 0;
  for (size_t i = 0; i < n; i++) {
    commas += b[i] == ',';
    lineFeeds += b[i] == '\n';
  }
  if (lineFeeds > 0 && commas / lineFeeds > 2)
    *score = 60;
  else if (commas > 0)
    *score = 5;
  if (*score != 0) *fileType = kTypeCsv;
  return 0;
}

// ---- XML and draw files ----------------------------------------------------------------------------------

long xmlMime(WenaxContext *, DocumentAgent *, const char16_t *mime, int32_t *score) {
  *score = mimeIs(mime, "text/xml") ? 100 : 0;
  return 0;
}

// The position just past the first occurrence of the text at or after i, or n when it is not there.
size_t pastText(const uint8_t *b, size_t n, size_t i, const char *text) {
  const size_t k = std::strlen(text);
  for (; i + k <= n; i++)
    if (std::memcmp(b + i, text, k) == 0) return i + k;
  return n;
}

// Whether the document element of the XML in the sniffed bytes is "html" (XHTML): the declaration,
// processing instructions, comments, the document type and white space before it are passed over.
bool rootIsHtml(const uint8_t *b, size_t n) {
  size_t i = 0;
  while (i < n) {
    uint8_t c = b[i];
    if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
      i++;
    } else if (n - i >= 2 && c == '<' && b[i + 1] == '?') {
      i = pastText(b, n, i + 2, "?>");
    } else if (n - i >= 4 && std::memcmp(b + i, "<!--", 4) == 0) {
      i = pastText(b, n, i + 4, "-->");
    } else if (n - i >= 2 && c == '<' && b[i + 1] == '!') {
      // The document type, with the internal subset its brackets hold.
      int depth = 0;
      for (i += 2; i < n && !(b[i] == '>' && depth == 0); i++) depth += b[i] == '[' ? 1 : b[i] == ']' ? -1 : 0;
      i++;
    } else if (c == '<') {
      size_t start = ++i;
      while (i < n && b[i] != '>' && b[i] != '/' && b[i] != ' ' && b[i] != '\t' && b[i] != '\r' && b[i] != '\n')
        i++;
      // A prefixed name counts by its local part.
      for (size_t k = start; k < i; k++)
        if (b[k] == ':') start = k + 1;
      return i - start == 4 && i < n && equalsIgnoringCase(b + start, "html", 4);
    } else {
      return false;
    }
  }
  return false;
}

long xmlContent(WenaxContext *, DocumentAgent *, File *file, int32_t *score, int32_t *) {
  *score = 0;
  Sniff sniff(file, kSniffBytes);
  if (sniff.error() != 0) return sniff.error();
  const size_t n = sniff.size(kSniffBytes);
  // An XHTML page is a web page: it is left to the HTML agent, which finds its html element.
  if (n >= 5 && equalsIgnoringCase(sniff.bytes(), "<?xml", 5) && !rootIsHtml(sniff.bytes(), n)) *score = 100;
  return 0;
}

long drawMime(WenaxContext *, DocumentAgent *, const char16_t *mime, int32_t *score) {
  *score = mimeIs(mime, "application/vnd.riscos.drawfile") ? 100 : 0;
  return 0;
}

long drawContent(WenaxContext *, DocumentAgent *, File *file, int32_t *score, int32_t *) {
  *score = 0;
  Sniff sniff(file, 8);
  if (sniff.error() != 0) return sniff.error();
  static constexpr uint8_t kSignature[8] = {'D', 'r', 'a', 'w', 0xC9, 0x00, 0x00, 0x00};
  if (sniff.size(8) == 8 && std::memcmp(sniff.bytes(), kSignature, 8) == 0) *score = 100;
  return 0;
}

// Whether the encoding the detector picks for the bytes decodes at least one of them: 1 yes, 0 no, -1 out
// of memory. An encoding whose tables are not there decodes as ISO-8859-1.
long decodesAsText(WenaxContext *ctx, const uint8_t *b, size_t n) {
  Uconv_Encoding id = Uconv_Undecided;
  int found = 0;
  if (EncodingDetector_getBestEncoding(ctx, b, n, Uconv_Undecided, &id, &found) != 0) return -1;
  Uconv_FilterState state{};
  Uconv_Filter decode = Uconv_getFilter(id, Uconv_Utf16, &state, nullptr);
  if (decode == nullptr) return 0;
  pal::MemPtr<uint8_t> out(static_cast<uint8_t *>(Pal_Mem_malloc(2 * n)));
  if (out.get() == nullptr) return -1;
  size_t consumed = 0;
  size_t produced = 0;
  long err = decode(b, n, out.get(), 2 * n, &consumed, &produced, &state, ctx);
  if (err == Uconv_Err_Unsupported || err == Uconv_Err_NoTable) {
    consumed = 0;
    Uconv_convertLatin1ToUnicode(b, n, out.get(), 2 * n, &consumed, &produced);
  }
  return consumed > 0 ? 1 : 0;
}

}  // namespace

// ---------------------------------------------------------------------------------------------------------

int DA_Common_isPdfData(void *, const uint8_t *b, size_t n) {
  static constexpr char kPs[] = "%!PS-Adobe-#.# PDF-#.#";
  auto digit = [](uint8_t c) { return c >= '0' && c <= '9'; };
  for (size_t i = 0; i < n; i++) {
    if (b[i] != '%') continue;
    size_t left = n - i;
    if (left >= 8 && std::memcmp(b + i, "%PDF-", 5) == 0 && digit(b[i + 5]) && b[i + 6] == '.' && digit(b[i + 7]))
      return 1;
    if (left >= 22) {
      bool match = true;
      for (size_t k = 0; k < 22 && match; k++)
        match = kPs[k] == '#' ? digit(b[i + k]) : b[i + k] == static_cast<uint8_t>(kPs[k]);
      if (match) return 1;
    }
  }
  return 0;
}

int32_t DA_Common_isTextData(WenaxContext *ctx, const uint8_t *b, size_t n) {
  if (n == 0 || DA_Common_isPdfData(nullptr, b, n)) return 0;
  if (n == 2 && ((b[0] == 0xFE && b[1] == 0xFF) || (b[0] == 0xFF && b[1] == 0xFE))) return 50;
  if (n >= 3 && startsWithByteOrderMark(b, n)) return 50;
  long decoded = decodesAsText(ctx, b, n);
  if (decoded < 0) return 0;
  if (decoded > 0) return 50;
  size_t rejected = 0;
  for (size_t i = 0; i < n; i++) rejected += !isTextByte(b[i]);
  if (rejected == 0) return 50;
  return rejected * 100 / n < 3 ? 20 : 0;
}

long DA_Html_initialise(WenaxContext *ctx, DocumentAgent *agent) {
  fillCommon(agent, htmlMime, htmlContent);
  agent->finalise = htmlFinalise;
  agent->translate = htmlTranslate;
  agent->finaliseContext = htmlFinaliseContext;
  agent->setInnerHtml = htmlSetInnerHtml;
  agent->getInnerHtml = DA_Html_getInnerHtml;
  agent->getInnerText = DA_Html_getInnerText;
  auto *p = static_cast<HtmlPrivate *>(Pal_Mem_calloc(1, sizeof(HtmlPrivate)));
  agent->privateData = p;
  long err = p != nullptr ? Html_createAttributeLookUp(&p->tables.attributeLookUp) : 1;
  if (err == 0) err = Html_createTagGroupLookUp(&p->tables.tagGroupLookUp);
  if (err == 0) err = Css_initialise(ctx);
  if (err != 0) {
    if (p != nullptr) {
      Html_destroyTagGroupLookUp(p->tables.tagGroupLookUp);
      Html_destroyAttributeLookUp(p->tables.attributeLookUp);
    }
    Pal_Mem_free(agent->privateData);
    agent->privateData = nullptr;
    Css_finalise(ctx);
  }
  return err;
}

long DA_Html_getInnerHtml(WenaxContext *, DocumentAgent *, Edr *document, Edr_Object *group, char16_t **out) {
  return Html_getInnerHtml(document, group, out);
}

long DA_Html_getInnerText(WenaxContext *, DocumentAgent *, Edr *document, Edr_Object *group, char16_t **out) {
  return Html_getInnerText(document, group, out);
}

long DA_Veviduze_setInnerHtml(WenaxContext *ctx, DocumentAgent *agent, Edr *document, Edr_Object *group,
                              const char16_t *text, int32_t length) {
  VeviduzePrivate *p = veviduzeOf(agent);
  if (p == nullptr || p->inner.setInnerHtml == nullptr) return kErrNoInnerOperation;
  // The HTML agent's operation finds its own private record in the slot it is handed.
  agent->privateData = p->innerPrivate;
  long err = p->inner.setInnerHtml(ctx, agent, document, group, text, length);
  agent->privateData = p;
  return err;
}

long DA_Veviduze_initialise(WenaxContext *ctx, DocumentAgent *agent) {
  auto *p = static_cast<VeviduzePrivate *>(Pal_Mem_calloc(1, sizeof(VeviduzePrivate)));
  if (p == nullptr) return 1;
  long err = DA_Html_initialise(ctx, &p->inner);
  if (err != 0) {
    if (p->inner.finalise != nullptr) p->inner.finalise(ctx, &p->inner);
    Pal_Mem_free(p);
    return err;
  }
  p->innerPrivate = p->inner.privateData;
  fillCommon(agent, veviduzeMime, veviduzeContent);
  agent->finalise = veviduzeFinalise;
  agent->translate = veviduzeTranslate;
  agent->finaliseContext = p->inner.finaliseContext;
  agent->getInnerHtml = p->inner.getInnerHtml;
  agent->getInnerText = p->inner.getInnerText;
  agent->setInnerText = p->inner.setInnerText;
  agent->getPropertyValue = p->inner.getPropertyValue;
  agent->setPropertyValue = p->inner.setPropertyValue;
  agent->isAttribute = p->inner.isAttribute;
  agent->setInnerHtml = DA_Veviduze_setInnerHtml;
  agent->privateData = p;
  return 0;
}

long DA_Txt_evaluateMimeType(WenaxContext *ctx, DocumentAgent *agent, const char16_t *mime, int32_t *score) {
  return txtMime(ctx, agent, mime, score);
}

long DA_Txt_evaluateContent(WenaxContext *ctx, DocumentAgent *agent, File *file, int32_t *score, int32_t *fileType) {
  return txtContent(ctx, agent, file, score, fileType);
}

long DA_Txt_translate(WenaxContext *ctx, DocumentAgent *, Wenax_AgentLoadData *options, File *file, Edr *document,
                      Edr_Object *root) {
  long err = File_setContentCheck(file, 1);
  if (err == 0) err = Edr_Class_set(document, edr_class::kPaged);
  if (err == 0) err = Edr_Class_set(document, edr_class::kEditableText);
  if (err != 0) {
    File_close(file);
    return err;
  }
  // The importer owns the file from here on and closes it on every path that does not keep it.
  err = Txt_Parse(ctx, file, document, root, options);
  if (err == 0) err = Edr_Class_set(document, edr_class::kFlowDocument);
  if (err == 0) err = Edr_Class_set(document, edr_class::kMarkup);
  return err;
}

long DA_Txt_translatePage(Edr *document, Edr_Object *section) {
  if (document == nullptr) return Txt_Err_BadArgument;
  auto *pc = static_cast<Txt_ParseContext *>(Edr_getAgentContext(document));
  if (pc == nullptr) return Txt_Err_BadIndex;
  int32_t index = 0;
  long err = Edr_Obj_getSectionNumber(document, section, &index);
  if (err != 0) return err;
  if (index < pc->firstSection) return Txt_Err_BadIndex;
  return Txt_Parse_translatePage(pc, static_cast<uint32_t>(index - pc->firstSection));
}

long DA_Txt_finaliseContext(Edr *document) {
  if (document == nullptr) return Txt_Err_BadArgument;
  auto *pc = static_cast<Txt_ParseContext *>(Edr_getAgentContext(document));
  if (pc == nullptr) return 0;
  long err = Edr_setAgentContext(document, nullptr);
  Txt_Parse_finaliseContext(pc);
  return err;
}

long DA_Txt_finalise(WenaxContext *, DocumentAgent *) { return 0; }

long DA_Txt_initialise(WenaxContext *, DocumentAgent *agent) {
  fillCommon(agent, DA_Txt_evaluateMimeType, DA_Txt_evaluateContent);
  agent->translate = DA_Txt_translate;
  agent->translatePage = DA_Txt_translatePage;
  agent->finaliseContext = DA_Txt_finaliseContext;
  agent->finalise = DA_Txt_finalise;
  return 0;
}

// The CSV importer builds the table; the file is closed whatever it gives, and its error wins over the close's.
long DA_Csv_translate(WenaxContext *ctx, DocumentAgent *, Wenax_AgentLoadData *, File *file, Edr *document,
                      Edr_Object *parent) {
  long err = CSV_Parse(ctx, file, document, parent);
  long closed = File_close(file);
  return err != 0 ? err : closed;
}

long DA_Csv_initialise(WenaxContext *, DocumentAgent *agent) {
  fillCommon(agent, csvMime, csvContent);
  agent->translate = DA_Csv_translate;
  return 0;
}

// The XML agent reads the whole file into a DOM and builds the document from it: Word 2003 XML keeps the
// text of its paragraphs, any other XML is shown with its style sheets.
long DA_Xml_translate(WenaxContext *ctx, DocumentAgent *, Wenax_AgentLoadData *, File *file, Edr *document,
                      Edr_Object *parent) {
  Xml_Context state;
  long err = Xml_Context_create(ctx, &state, document, parent);
  if (err != 0) {
    File_close(file);
    return err;
  }
  err = Xml_parse(ctx, &state, file);
  File_close(file);
  if (err == 0) {
    long kind = Xml_WordprocessingML_detect(&state);
    if (kind == Xml_WordprocessingML_Found)
      err = Xml_WordprocessingML_processor(&state);
    else if (kind == 0 || kind == Xml_WordprocessingML_Other)
      err = Xml_Default_processor(&state);
    else
      err = kind;
  }
  Xml_Context_destroy(&state);
  return err;
}

long DA_Xml_initialise(WenaxContext *, DocumentAgent *agent) {
  fillCommon(agent, xmlMime, xmlContent);
  agent->translate = DA_Xml_translate;
  return 0;
}

namespace {

// The importer reads the file; the agent closes it whatever the import gives.
long drawTranslate(WenaxContext *ctx, DocumentAgent *, Wenax_AgentLoadData *, File *file, Edr *document,
                   Edr_Object *parent) {
  long err = DrawFile_translate(ctx, file, document, parent);
  long closed = File_close(file);
  return err != 0 ? err : closed;
}

}  // namespace

long DA_DrawFile_initialise(WenaxContext *, DocumentAgent *agent) {
  fillCommon(agent, drawMime, drawContent);
  agent->translate = drawTranslate;
  return 0;
}

namespace {

long noFinalise(WenaxContext *, DocumentAgent *) { return 0; }

long notTranslated(WenaxContext *, DocumentAgent *, Wenax_AgentLoadData *, File *file, Edr *, Edr_Object *) {
  if (file != nullptr) File_close(file);
  return kDocAgentFormatNotAvailable;
}

}  // namespace

void docagents::fillAgent(DocumentAgent *agent, DocumentAgent_EvaluateMimeTypeFn mime,
                          DocumentAgent_EvaluateContentFn content) {
  agent->evaluateMimeType = mime;
  agent->evaluateContent = content;
  agent->translate = notTranslated;
  agent->finalise = noFinalise;
  agent->evaluatesContent = 1;
}

bool docagents::mimeIsOneOf(const char16_t *mime, std::initializer_list<const char *> names) {
  if (mime == nullptr) return false;
  for (const char *name : names)
    if (ustrcasecmpchar(mime, name) == 0) return true;
  return false;
}
