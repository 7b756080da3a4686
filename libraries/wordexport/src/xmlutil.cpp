// Empty elements with attributes, the namespace sets of WordprocessingML and OpenDocument parts, and text
// conversion for the writers.
#include "wordexport/xmlutil.h"

#include "pal/mem.h"
#include "text/utf8.h"

#include <cstdarg>
#include <cstring>

// Supplies the export writers with namespace declarations, one-call empty elements and UTF-8 text.
// The two namespace functions each hand a fixed prefix and URI table to declareAll, which passes
// it to the writer in table order. The element helper takes its attributes as a variable argument
// list and starts and ends the element itself. The functions keep no state of their own and report
// the first nonzero error to the caller.
const Export_Namespace Export_WordmlNamespaces[Export_WordmlNamespaceCount] = {
    {"mo", "http://schemas.microsoft.com/office/mac/office/2008/main"},
    {"wpc", "http://schemas.microsoft.com/office/word/2010/wordprocessingCanvas"},
    {"cx", "http://schemas.microsoft.com/office/drawing/2014/chartex"},
    {"cx1", "http://schemas.microsoft.com/office/drawing/2015/9/8/chartex"},
    {"ve", "http://schemas.openxmlformats.org/markup-compatibility/2006"},
    {"mv", "urn:schemas-microsoft-com:mac:vml"},
    {"o", "urn:schemas-microsoft-com:office:office"},
    {"r", "http://schemas.openxmlformats.org/officeDocument/2006/relationships"},
    {"m", "http://schemas.openxmlformats.org/officeDocument/2006/math"},
    {"v", "urn:schemas-microsoft-com:vml"},
    {"wp14", "http://schemas.microsoft.com/office/word/2010/wordprocessingDrawing"},
    {"wp", "http://schemas.openxmlformats.org/drawingml/2006/wordprocessingDrawing"},
    {"w10", "urn:schemas-microsoft-com:office:word"},
    {"w", "http://schemas.openxmlformats.org/wordprocessingml/2006/main"},
    {"w14", "http://schemas.microsoft.com/office/word/2010/wordml"},
    {"w15", "http://schemas.microsoft.com/office/word/2012/wordml"},
    {"w16cid", "http://schemas.microsoft.com/office/word/2016/wordml/cid"},
    {"w16se", "http://schemas.microsoft.com/office/word/2015/wordml/symex"},
    {"wpg", "http://schemas.microsoft.com/office/word/2010/wordprocessingGroup"},
    {"wpi", "http://schemas.microsoft.com/office/word/2010/wordprocessingInk"},
    {"wne", "http://schemas.microsoft.com/office/word/2006/wordml"},
    {"wps", "http://schemas.microsoft.com/office/word/2010/wordprocessingShape"},
};

const Export_Namespace Export_OdtNamespaces[Export_OdtNamespaceCount] = {
    {"office", "urn:oasis:names:tc:opendocument:xmlns:office:1.0"},
    {"style", "urn:oasis:names:tc:opendocument:xmlns:style:1.0"},
    {"text", "urn:oasis:names:tc:opendocument:xmlns:text:1.0"},
    {"table", "urn:oasis:names:tc:opendocument:xmlns:table:1.0"},
    {"draw", "urn:oasis:names:tc:opendocument:xmlns:drawing:1.0"},
    {"svg", "urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0"},
    {"number", "urn:oasis:names:tc:opendocument:xmlns:datastyle:1.0"},
    {"xlink", "http://www.w3.org/1999/xlink"},
    {"dc", "http://purl.org/dc/elements/1.1/"},
    {"fo", "urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0"},
};

namespace {

// A failure in the middle of the set leaves the earlier prefixes declared, so the caller has to
// give up the output on error. The table holds the prefix first while the writer takes the URI
// first, hence the swapped arguments.
long declareAll(XmlWriter *writer, const Export_Namespace *set, int count) {
  if (writer == nullptr) return XmlWriter_Err_BadArgument;
  for (int i = 0; i < count; ++i) {
    long err = XmlWriter_namespace(writer, set[i].uri, set[i].prefix);
    if (err != 0) return err;
  }
  return 0;
}

}  // namespace

// The count is of name and value pairs, so 2 reads four more arguments. Each must be a const char
// pointer; a count larger than the pairs passed is undefined behaviour.
long Export_writeElementWithAttrs(XmlWriter *writer, const char *name, int count, ...) {
  if (writer == nullptr || name == nullptr) return XmlWriter_Err_BadArgument;
  // Refused before the element is started, so a bad count writes nothing.
  if (count < 0) return 8;
  long err = XmlWriter_startElement(writer, name);
  if (err != 0) return err;
  va_list args;
  va_start(args, count);
  // The loop ends on an error instead of returning, so that va_end below runs on every path.
  for (int i = 0; i < count && err == 0; ++i) {
    const char *attribute = va_arg(args, const char *);
    const char *value = va_arg(args, const char *);
    err = XmlWriter_attribute(writer, attribute, value);
  }
  va_end(args);
  // After a failed attribute the element stays started and is not ended.
  if (err != 0) return err;
  return XmlWriter_endElement(writer);
}

long Export_writeXmlNamespace(XmlWriter *writer) {
  return declareAll(writer, Export_WordmlNamespaces, Export_WordmlNamespaceCount);
}

long Export_writeXmlNamespaceOdt(XmlWriter *writer) {
  return declareAll(writer, Export_OdtNamespaces, Export_OdtNamespaceCount);
}

// The caller owns the returned buffer, which comes from Pal_Mem and has to go back to it.
long Export_getUtf8FromUnicode(const char16_t *text, char **out) {
  // Cleared before the arguments are checked, so every failure leaves a null result when there is
  // a place for one.
  if (out != nullptr) *out = nullptr;
  if (text == nullptr || out == nullptr) return XmlWriter_Err_BadArgument;
  size_t utf8Bytes = 0;
  size_t utf16Bytes = 0;
  // The copy below is given no limit, so the buffer must have exactly the size measured here from
  // the same text.
  Ustring_calculateUtf8AndUnicodeSizes(text, &utf8Bytes, &utf16Bytes);
  auto *buffer = static_cast<char *>(Pal_Mem_malloc(utf8Bytes));
  if (buffer == nullptr) return 1;
  Ustring_copyUnicodeToUtf8(buffer, text);
  *out = buffer;
  return 0;
}
