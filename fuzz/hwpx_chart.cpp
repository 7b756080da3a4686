// A chart part of an HWPX package read into a node tree and built into chart elements: the input is the part,
// named by the one chart of a small package and imported through the agent's road.
#include "hangul/hwpx_chart.h"
#include "hangul/hwpx_drawing.h"
#include "hwpx_import.h"
#include "stored_zip.h"

#include <string>

// Surrounds the input with fixed, valid-looking package parts so that the bytes vary in just one
// place, the chart XML. The container names the content file, whose spine lists the header and
// then the section, and the section's single run holds the chart reference. The chart converter is
// set before the import starts, and the finished archive stays in a local string until the import
// returns.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  WenaxContext *ctx = QzExercise_engine();
  Hwpx_setChartConverter(OwpDrawingml_Chart_convertPart);
  // The head, paragraph, version, app and section namespaces are all built on this one prefix, so
  // they stay consistent; head, for example, becomes the prefix followed by "/hwpml/2011/head".
  const std::string maker = Owpml_MakerUriPrefix;
  const std::string head = "xmlns:hh=\"" + maker + "/hwpml/2011/head\"";
  const std::string para = "xmlns:hp=\"" + maker + "/hwpml/2011/paragraph\"";
  // The parts are joined by matching strings, so a rename must be made on both sides: idref
  // "section0" needs the manifest item with that id, charPrIDRef "0" needs the header's charPr 0,
  // and chartIDRef "Chart/chart1.xml" must equal the last entry's name. That entry is built from
  // pointer and size, so zero bytes in the input are kept and an empty input gives an empty part.
  const std::string package = qz_fuzz::storedZip({
      {"mimetype", "application/hwp+zip"},
      {"META-INF/container.xml",
       "<ocf:container xmlns:ocf=\"urn:oasis:names:tc:opendocument:xmlns:container\"><ocf:rootfiles><ocf:rootfile "
       "full-path=\"Contents/content.hpf\" media-type=\"application/hwpml-package+xml\"/></ocf:rootfiles>"
       "</ocf:container>"},
      {"version.xml", "<hv:HCFVersion xmlns:hv=\"" + maker +
                          "/hwpml/2011/version\" major=\"5\" minor=\"1\" micro=\"1\" appVersion=\"fuzz\"/>"},
      {"settings.xml", "<ha:HWPApplicationSetting xmlns:ha=\"" + maker +
                           "/hwpml/2011/app\"><ha:CaretPosition listIDRef=\"0\" paraIDRef=\"0\" pos=\"0\"/>"
                           "</ha:HWPApplicationSetting>"},
      {"Contents/content.hpf",
       "<opf:package xmlns:opf=\"http://www.idpf.org/2007/opf/\"><opf:manifest><opf:item id=\"header\" "
       "href=\"Contents/header.xml\" media-type=\"application/xml\"/><opf:item id=\"section0\" "
       "href=\"Contents/section0.xml\" media-type=\"application/xml\"/></opf:manifest><opf:spine><opf:itemref "
       "idref=\"header\"/><opf:itemref idref=\"section0\"/></opf:spine></opf:package>"},
      {"Contents/header.xml",
       "<hh:head " + head +
           "><hh:refList><hh:fontfaces itemCnt=\"1\"><hh:fontface lang=\"HANGUL\" fontCnt=\"1\"><hh:font id=\"0\" "
           "face=\"F0\"/></hh:fontface></hh:fontfaces><hh:charProperties itemCnt=\"1\"><hh:charPr id=\"0\" "
           "height=\"1000\"/></hh:charProperties><hh:paraProperties itemCnt=\"1\"><hh:paraPr id=\"0\"/>"
           "</hh:paraProperties></hh:refList></hh:head>"},
      {"Contents/section0.xml",
       "<hs:sec xmlns:hs=\"" + maker + "/hwpml/2011/section\" " + para +
           "><hp:p id=\"0\" paraPrIDRef=\"0\" styleIDRef=\"0\"><hp:run charPrIDRef=\"0\"><hp:switch><hp:case><hp:chart "
           "chartIDRef=\"Chart/chart1.xml\"><hp:sz width=\"36000\" height=\"21600\"/><hp:pos treatAsChar=\"1\"/>"
           "</hp:chart></hp:case></hp:switch></hp:run></hp:p></hs:sec>"},
      {"Chart/chart1.xml", std::string(reinterpret_cast<const char *>(data), size)},
  });
  // The length is passed explicitly because zip data contains zero bytes.
  qz_fuzz::importHwpx(ctx, reinterpret_cast<const uint8_t *>(package.data()), package.size());
  return 0;
}
