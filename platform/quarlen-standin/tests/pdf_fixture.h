// Small PDF files made through qpdf for the tests: pages with rotations, links, an outline, page labels and an
// information title, optionally behind a user password.
#pragma once

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFWriter.hh>

#include <string>
#include <vector>

namespace fixture {

// Builds a PDF in memory from a PdfSpec and returns its bytes. makePdf creates the pages first,
// because link and outline destinations refer to the page objects, then hangs the optional parts
// on the first page, the catalog and the trailer, and writes the file last. The tests compare
// against literal values that follow from the defaults here, so a changed default changes what
// they must expect.
struct PdfSpec {
  std::vector<int> rotations = {0, 90, 0};  // one page each
  bool links = true;                        // an outside link and a link to the last page on the first page
  bool outline = true;                      // "One" -> page 1 with child "Two" -> page 2
  bool labels = true;                       // i, ii, then "A-5", "A-6", ...
  // Null leaves out the information dictionary.
  const char *title = "Fixture";
  // Null writes the file without encryption.
  const char *userPassword = nullptr;
};

inline std::string makePdf(const PdfSpec &spec) {
  QPDF q;
  q.emptyPDF();
  QPDFPageDocumentHelper pages(q);
  std::vector<QPDFObjectHandle> made;
  for (int rotation : spec.rotations) {
    QPDFObjectHandle page = q.makeIndirectObject(QPDFObjectHandle::parse(
        "<< /Type /Page /MediaBox [0 0 612 792] /Rotate " + std::to_string(rotation) + " /Resources << >> >>"));
    // False appends at the end, so the pages follow the order of rotations. The handle is then
    // read back from the document, so that destinations point at the page as it stands in the page
    // tree.
    pages.addPage(QPDFPageObjectHelper(page), false);
    made.push_back(q.getAllPages().back());
  }
  QPDFObjectHandle root = q.getRoot();
  // Without pages there would be no front or back to link from and to. With a single page the
  // inner link leads to its own page.
  if (spec.links && !made.empty()) {
    QPDFObjectHandle annots = QPDFObjectHandle::newArray();
    annots.appendItem(q.makeIndirectObject(QPDFObjectHandle::parse(
        "<< /Type /Annot /Subtype /Link /Rect [10 20 110 40] /A << /S /URI /URI (https://example.org/a) >> >>")));
    QPDFObjectHandle internal = QPDFObjectHandle::parse("<< /Type /Annot /Subtype /Link /Rect [10 50 110 70] >>");
    QPDFObjectHandle dest = QPDFObjectHandle::newArray();
    dest.appendItem(made.back());
    dest.appendItem(QPDFObjectHandle::newName("/Fit"));
    // This link carries a direct destination while the first carries a URI action, so a reader
    // meets both forms.
    internal.replaceKey("/Dest", dest);
    annots.appendItem(q.makeIndirectObject(internal));
    // A link that leads nowhere is not reported.
    annots.appendItem(q.makeIndirectObject(
        QPDFObjectHandle::parse("<< /Type /Annot /Subtype /Link /Rect [10 80 110 90] /A << /S /Launch >> >>")));
    made.front().replaceKey("/Annots", annots);
  }
  // The two entries lead to the first and second page, so a shorter document gets no outline.
  if (spec.outline && made.size() >= 2) {
    QPDFObjectHandle outlines = q.makeIndirectObject(QPDFObjectHandle::parse("<< /Type /Outlines >>"));
    // A positive count marks the entry as open, with its one child showing.
    QPDFObjectHandle one = q.makeIndirectObject(QPDFObjectHandle::parse("<< /Title (One) /Count 1 >>"));
    QPDFObjectHandle two = q.makeIndirectObject(QPDFObjectHandle::parse("<< /Title (Two) >>"));
    QPDFObjectHandle d1 = QPDFObjectHandle::newArray();
    d1.appendItem(made[0]);
    d1.appendItem(QPDFObjectHandle::newName("/Fit"));
    QPDFObjectHandle d2 = QPDFObjectHandle::newArray();
    d2.appendItem(made[1]);
    d2.appendItem(QPDFObjectHandle::newName("/Fit"));
    one.replaceKey("/Dest", d1);
    one.replaceKey("/Parent", outlines);
    one.replaceKey("/First", two);
    one.replaceKey("/Last", two);
    two.replaceKey("/Dest", d2);
    two.replaceKey("/Parent", one);
    outlines.replaceKey("/First", one);
    outlines.replaceKey("/Last", one);
    // Counts the entries visible when the outline is shown: "One" and, because it is open, "Two".
    outlines.replaceKey("/Count", QPDFObjectHandle::newInteger(2));
    root.replaceKey("/Outlines", outlines);
  }
  // The numbers 0 and 2 are the page indexes at which each label range begins, so a document of
  // fewer than three pages shows roman labels alone.
  if (spec.labels)
    root.replaceKey("/PageLabels", QPDFObjectHandle::parse("<< /Nums [0 << /S /r >> 2 << /S /D /P (A-) /St 5 >>] >>"));
  if (spec.title != nullptr) {
    QPDFObjectHandle info = q.makeIndirectObject(QPDFObjectHandle::newDictionary());
    info.replaceKey("/Title", QPDFObjectHandle::newUnicodeString(spec.title));
    // The information dictionary belongs to the trailer, not to the catalog as the outline and
    // labels do.
    q.getTrailer().replaceKey("/Info", info);
  }
  QPDFWriter writer(q);
  writer.setOutputMemory();
  // A fixed file identifier instead of a generated one, so that it does not vary between runs.
  writer.setStaticID(true);
  // In qpdf's argument order the second flag denies extraction and qpdf_r3p_full allows full
  // printing. The owner password is a different one, so the user password opens the file with
  // these restricted rights.
  if (spec.userPassword != nullptr)
    writer.setR6EncryptionParameters(spec.userPassword, "owner", true, false, true, true, true, false,
                                     qpdf_r3p_full, true);
  writer.write();
  auto buffer = writer.getBufferSharedPointer();
  // Copied with an explicit length, because PDF data may contain zero bytes.
  return std::string(reinterpret_cast<const char *>(buffer->getBuffer()), buffer->getSize());
}

}  // namespace fixture
