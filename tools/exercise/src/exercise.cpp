// The readers of outside bytes driven to the end through their public entry points, for the fuzz targets
// and the corpus sweep.
#include "exercise/exercise.h"

#include <expat.h>
#include <signal.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <map>
#include <set>
#include <span>
#include <vector>

#include "agents/agent_list.h"
#include "api/engine.h"
#include "edr/edr.h"
#include "fs/encoding_detect.h"
#include "fs/file.h"
#include "fs/filepath.h"
#include "fs/memfss.h"
#include "package/ole.h"
#include "package/ooxmlcrypt.h"
#include "package/opc.h"
#include "package/zip.h"
#include "pal/context.h"
#include "pal/arraylist.h"
#include "pal/mem.h"
#include "pal/ustr.h"
#include "text/uconv.h"
#include "text/ustrdict.h"
#include "text/utf8.h"
#include "url/url.h"
#include "wasp/types.h"
#include "xml/limits.h"
#include "xml/nodemngr.h"
#include "xml/ooxml_tags.h"
#include "xml/xml_dom.h"
#include "xml/xml_walk.h"
#include "xmldoc/xml_agent.h"
#include "ooxml/ooxml_context.h"
#include "presentation/presentationml.h"
#include "spreadsheetml/spreadsheetml.h"
#include "excel/import.h"
#include "wordml/wordml.h"
#include "odt/odt.h"
#include "edr/docprops.h"
#include "autoshape/autoshape.h"
#include "autoshape/autoshape_draw.h"
#include "drawingml/drml_autoshape.h"
#include "autoshape/drml_escher.h"
#include "edr/primitives.h"
#include "edr/save.h"
#include "edr/groupstyle.h"
#include "layout/walk.h"
#include "drawing/drawinginfo.h"
#include "drawing/inkml.h"
#include "edr/privdata.h"
#include "edr/style.h"
#include "vml/escher_gradient.h"
#include "drawingml/drml_chart.h"
#include "drawingml/drml_color.h"
#include "drawingml/drml_records.h"
#include "drawingml/drml_tables.h"
#include "drawingml/drml_tablestyles.h"
#include "drawingml/drml_theme.h"
#include "drawingml/drml_theme_parser.h"
#include "drawingml/drml_text.h"
#include "drawingml/drml_treetable.h"
#include "edr/stylerule.h"
#include "edr/stylesheet.h"
#include "ooxml/drml_parser.h"
#include "ooxml/ooxml_parser.h"
#include "msword/bte.h"
#include "msword/piece.h"
#include "msword/properties.h"
#include "msword/reader.h"

namespace {

// Remembers the first error of a sequence of steps that all run.
struct FirstError {
  // Zero means that no step has failed yet. Once it holds an error, later ones no longer replace
  // it: keep(0), keep(5), keep(7) leaves 5, so the result names the step where the trouble began.
  long value = 0;
  void keep(long err) {
    if (value == 0) value = err;
  }
};

// The reads of every reader go through a buffer of this size, so that reads that end mid-member and
// the buffering of the layers below are exercised.
constexpr size_t kReadChunk = 4096;

// Copies the converted text into a std::string and frees the converter's buffer at once, so
// callers own nothing further. A null input and a conversion that gives no text both come back as
// the empty string.
std::string narrow(const char16_t *s) {
  if (s == nullptr) return "";
  char *p = Ustring_unicodeToUtf8(s);
  std::string out = p != nullptr ? p : "";
  Pal_Mem_free(p);
  return out;
}

// Folds ASCII capitals in the string but not in the suffix, so the suffix has to be given in lower
// case: "/word/Document.XML" matches ".xml", while a suffix written ".XML" could match nothing. A
// string shorter than the suffix is turned away first, which keeps the index s.size() - n + i from
// wrapping.
bool endsWith(const std::u16string &s, const char16_t *suffix) {
  size_t n = std::char_traits<char16_t>::length(suffix);
  if (s.size() < n) return false;
  for (size_t i = 0; i < n; ++i) {
    char16_t a = s[s.size() - n + i], b = suffix[i];
    if (a >= u'A' && a <= u'Z') a = char16_t(a - u'A' + u'a');
    if (a != b) return false;
  }
  return true;
}

// Callbacks that read every field the walker hands out.
long walkStart(Xml_Walk *walk, Xml_Walk_Node *node, int32_t *, int32_t *) {
  // The user data is the running sum that newWalker was given. Its value means nothing in itself;
  // adding to it makes each string be read up to its terminator.
  auto *sum = static_cast<size_t *>(Xml_Walk_getUserData(walk));
  if (node->name.text != nullptr) *sum += std::strlen(node->name.text);
  // Attributes come as name and value in turn, closed by a null name, hence the step of two and
  // the read of a[1] for the value.
  for (const char **a = node->attributes; a != nullptr && *a != nullptr; a += 2) *sum += std::strlen(a[1]);
  *sum += size_t(Xml_Walk_Node_getLevel(Xml_Walk_Node_getParent(node)));
  return 0;
}
long walkEnd(Xml_Walk *walk, Xml_Walk_Node *, int32_t *) {
  ++*static_cast<size_t *>(Xml_Walk_getUserData(walk));
  return 0;
}
// The text is taken by its length and not by a terminator, and each byte is read, so a length that
// reaches past the real data shows up under a memory checker.
long walkText(Xml_Walk *walk, Xml_Walk_Node *, const char *text, int32_t length) {
  auto *sum = static_cast<size_t *>(Xml_Walk_getUserData(walk));
  for (int32_t i = 0; i < length; ++i) *sum += uint8_t(text[i]);
  return 0;
}

// Makes a walker with the three counting callbacks above. The sum is kept by address as the
// walker's user data, so it must live as long as the walker does. A failed registration destroys
// the half-made walker and gives null, which leaves the caller one thing to check.
Xml_Walk *newWalker(size_t *sum) {
  Xml_Walk *walk = nullptr;
  if (Xml_Walk_create(&walk) != 0) return nullptr;
  if (Xml_Walk_registerStartElementEvent(walk, walkStart) != 0 || Xml_Walk_registerEndElementEvent(walk, walkEnd) != 0 ||
      Xml_Walk_registerCharDataEvent(walk, walkText) != 0) {
    Xml_Walk_destroy(walk);
    return nullptr;
  }
  Xml_Walk_setUserData(walk, sum);
  return walk;
}

// The node tree's records visited: its chain in document order, each node's children and attributes.
size_t visitNodeTree(const NodeMngr &manager) {
  size_t sum = 0;
  // The next links thread through the whole tree in document order, so a flat loop reaches the
  // nodes without recursion, however deeply the XML is nested.
  for (NodeMngr_Node *n = manager.first; n != nullptr; n = n->next) {
    sum += n->tagId + n->childCount;
    for (uint32_t i = 0; i < n->childCount; ++i) sum += n->children[i]->attributeCount;
    if (n->text != nullptr) sum += std::strlen(n->text);
    if (NodeMngr_findXmlAttrValueNoNs("id", n) != nullptr) ++sum;
  }
  return sum;
}

// The node-tree parser's state with its dictionaries, set up and torn down together.
struct NodeTreeParse {
  Ooxml_TagNameList dictionaries[Ooxml_NamespaceCount] = {};
  XMLParserData data{};
  // The two flags record how far setUp came. The destructor undoes just those steps, so a holder
  // whose setUp failed half-way, or was not called, can simply go out of scope.
  bool dictionariesMade = false;
  bool dataMade = false;

  // The two calls report success differently: the dictionaries give 0, the parser data gives 1.
  // The dictionaries come first because the parser data is created over them. Any failure is
  // turned into the plain error 1.
  long setUp() {
    if (Ooxml_setTagNameDictionaries(dictionaries) != 0) return 1;
    dictionariesMade = true;
    if (XmlParser_createParserData(&data, dictionaries) != 1) return 1;
    dataMade = true;
    return 0;
  }
  // A parser whose events build the tree, with source ranges recorded.
  long makeParser(XML_Parser *parser) {
    // Needs a successful setUp, since the parser is created over its data. On success the parser
    // belongs to the caller, who detaches the offset recording with a null parser before
    // destroying it, as QzExercise_packageOpen and QzExercise_nodeTree do.
    long err = Ooxml_Parser_create(&data, nullptr, parser);
    if (err != 0) return err;
    XML_SetElementHandler(*parser, XmlParser_parserElementStart, XmlParser_parserElementEnd);
    XML_SetCharacterDataHandler(*parser, XmlParser_parserCharacterDataHandler);
    XmlParser_storeOffsets(&data, *parser);
    return 0;
  }
  // Reverse order of setUp: the parser data was created over the dictionaries, so it goes before
  // them.
  ~NodeTreeParse() {
    if (dataMade) XmlParser_destroyXMLParserData(&data);
    if (dictionariesMade) Ooxml_freeTagNameDictionaries(dictionaries);
  }
};

// Handed to Ooxml_Parser_parse as its check, this shows the parse an error that the tree-building
// handlers have left in the parser data.
long nodeTreeCheck(void *userData) { return static_cast<XMLParserData *>(userData)->error; }

// Reads every byte of an open part; the first error.
long readPart(Opc_Part *part, std::vector<uint8_t> *bytes) {
  // Reads until a read succeeds with zero bytes. What arrived is appended before the error is
  // looked at, so the bytes delivered along with a failing read are kept too. The count is capped
  // at the buffer size before it is used as a range, and a null vector means that the bytes are
  // read and dropped.
  std::vector<uint8_t> buffer(kReadChunk);
  for (;;) {
    size_t got = 0;
    long err = Opc_Part_read(part, buffer.data(), buffer.size(), &got);
    if (bytes != nullptr) bytes->insert(bytes->end(), buffer.begin(), buffer.begin() + long(std::min(got, buffer.size())));
    if (err != 0) return err;
    if (got == 0) return 0;
  }
}

// Walks the relationships of one part and reads each field. A null part name is passed on as it
// is; QzExercise_packageOpen uses that form once before it asks for the relationships of the
// single parts.
long readRels(Opc *package, const char16_t *partName) {
  Opc_Rels *rels = nullptr;
  long err = Opc_Rels_open(package, partName, &rels);
  // Most parts have no relationships.
  if (err == Opc_Err_NoSuchPart) return 0;
  if (err != 0) return err;
  size_t sum = 0;
  Opc_Rel *rel = nullptr;
  // A failed read ends the loop just as the end of the list does, so the result of this method
  // speaks for the opening and the closing of the relationships.
  while (Opc_Rels_readRel(rels, &rel) == 0 && rel != nullptr) {
    sum += ustrlen(Opc_Rel_getId(rel)) + ustrlen(Opc_Rel_getType(rel)) + ustrlen(Opc_Rel_getTarget(rel));
    // Just the internal mode names a part inside the package, so other targets are not resolved to
    // a part name. The pointer starts as null and is freed whether or not the resolving worked.
    if (Opc_Rel_getMode(rel) == Opc_TargetMode_Internal) {
      char16_t *target = nullptr;
      if (Opc_Rel_resolveInternalPartName(rel, &target) == 0) sum += ustrlen(target);
      Pal_Mem_free(target);
    }
    Url *url = nullptr;
    if (Opc_Rel_getTargetUri(rel, &url) == 0) Url_destroy(url);
  }
  (void)sum;
  return Opc_Rels_close(rels);
}

// The names arrive as one block of terminated strings with an empty string as the end mark. For
// "/a", "/b" and the end mark, the step of length plus one moves three units from "/a" to "/b" and
// three more to the closing zero. The names are copied, so the block can be freed before
// returning. On an error the list is empty and *err says why.
std::vector<std::u16string> partNames(Opc *package, long *err) {
  std::vector<std::u16string> names;
  char16_t *block = nullptr;
  *err = Opc_getAllPartNames(package, &block);
  if (*err != 0 || block == nullptr) return names;
  for (const char16_t *p = block; *p != 0; p += ustrlen(p) + 1) names.emplace_back(p);
  Pal_Mem_free(block);
  return names;
}

// Brings the file back to its start; files that cannot seek (a decrypted package) are read from where they
// stand, which is their start when they were just opened.
long rewindFile(File *file) {
  // Asks for the position first, because a file that cannot seek would refuse even a seek to where
  // it already stands. Just a position other than 0, or one that could not be read, leads to a
  // real seek.
  uint64_t position = 0;
  long err = File_getPos(file, &position);
  if (err == 0 && position == 0) return 0;
  return File_setPos(file, 0);
}

}  // namespace

// A signal mask belongs to a thread, so this unblocks SIGALRM for the calling thread alone. It is
// called right after the engine or the library has been brought up, on the thread that did so, and
// lets an alarm timer reach that thread again.
void QzExercise_takeAlarm() {
  sigset_t alarm;
  sigemptyset(&alarm);
  sigaddset(&alarm, SIGALRM);
  pthread_sigmask(SIG_UNBLOCK, &alarm, nullptr);
}

// The engine is made on the first call and shared by later ones; C++ runs the initialiser of a
// local static once, even when threads arrive together. A failed start is remembered as well: the
// null stays, and later calls return it without another attempt.
WenaxContext *QzExercise_engine() {
  static WenaxContext *engine = [] {
    WenaxContext *ctx = nullptr;
    if (Wenax_createEngine(&ctx) != 0) return static_cast<WenaxContext *>(nullptr);
    if (Wenax_startEngine(&ctx) != 0) return static_cast<WenaxContext *>(nullptr);
    QzExercise_takeAlarm();
    // The encrypted-package file system, which the OOXML agent brings up with itself once it imports.
    if (OoxmlCrypt_initialise(ctx) != 0) return static_cast<WenaxContext *>(nullptr);
    return ctx;
  }();
  return engine;
}

// Makes a block of memory readable as a file. The registration comes first because it yields the
// URL that File_open needs. When the opening fails, the registration is undone and *url is null
// again, so the caller has nothing to close; on success both results go to QzExercise_closeBytes.
long QzExercise_openBytes(WenaxContext *ctx, const uint8_t *data, size_t size, const char *extension, File **file,
                          Url **url) {
  *file = nullptr;
  *url = nullptr;
  // An empty block still needs an address of its own.
  static const uint8_t kEmpty = 0;
  long err = FileFss_registerMemoryFile(ctx, size != 0 ? data : &kEmpty, size, extension, url);
  if (err != 0) return err;
  uint32_t granted = 0;
  err = File_open(*url, File_Flag_Read, file, &granted, ctx);
  if (err != 0) {
    // The registration is looked up by the URL, so it has to be removed while the URL still
    // exists.
    FileFss_unregisterMemoryFile(ctx, *url);
    Url_destroy(*url);
    *url = nullptr;
  }
  return err;
}

// Takes back what QzExercise_openBytes gave, in reverse: the file is closed while its bytes are
// still registered, then the registration goes, then the URL that names it. Either pointer may be
// null.
void QzExercise_closeBytes(WenaxContext *ctx, File *file, Url *url) {
  if (file != nullptr) File_close(file);
  if (url != nullptr) {
    FileFss_unregisterMemoryFile(ctx, url);
    Url_destroy(url);
  }
}

// Works in two passes: the directory is read to its end and the names are copied, then the members
// are opened by name. A bad member does not stop the others; its error is remembered and the next
// one is tried. The file stays the caller's to close.
long QzExercise_zip(WenaxContext *ctx, File *file) {
  Zip_File *zip = nullptr;
  long err = Zip_File_open(ctx, file, &zip);
  if (err != 0) return err;
  FirstError first;
  std::vector<std::u16string> names;
  for (;;) {
    const Zip_Entry *entry = nullptr;
    long e = Zip_File_readDir(zip, &entry);
    // A broken directory ends the listing but not the run: the members named up to that point are
    // still read below.
    if (e != 0) {
      first.keep(e);
      break;
    }
    if (entry == nullptr) break;
    const char16_t *name = Zip_File_getEntryName(entry);
    (void)Zip_File_getEntrySize(entry);
    (void)Zip_File_getEntryModTime(entry);
    // Encrypted members are left out of the list, since the second pass opens members by name with
    // no password to give.
    if (name != nullptr && !Zip_File_isEntryEncrypted(entry)) names.emplace_back(name);
  }
  std::vector<uint8_t> buffer(kReadChunk);
  for (const std::u16string &name : names) {
    Zip_Zipped_File *member = nullptr;
    long e = Zip_Zipped_File_open(zip, name.c_str(), &member);
    if (e != 0) {
      first.keep(e);
      continue;
    }
    // The first member is read twice, the second time after a rewind.
    for (int pass = 0; pass < (&name == &names.front() ? 2 : 1) && e == 0; ++pass) {
      // The addresses of the strings are compared, not their text, so a later member with the same
      // name as the first is still read once. An error in the first pass ends the loop before the
      // rewind. Below, got starts at 1 merely to let the reading loop begin; a read of zero bytes
      // ends it.
      if (pass == 1) e = Zip_Zipped_File_rewind(member);
      size_t got = 1;
      while (e == 0 && got != 0) e = Zip_Zipped_File_read(member, buffer.data(), buffer.size(), &got);
    }
    first.keep(e);
    // The member is closed whatever its reading came to, and before the archive it was opened
    // from.
    first.keep(Zip_Zipped_File_close(member));
  }
  first.keep(Zip_File_close(zip));
  return first.value;
}

namespace {

// Views of a stream's bytes in place, from its start, its middle and near its end, each read again by a
// copy: a view must give the bytes the copy gives. A difference stops the run, so that a fuzzer reports it.
long viewAgainstCopy(Ole_stream *stream) {
  // For a stream of 1000 bytes the starts are 0, 500 and 300; for one of 500 bytes they are 0, 250
  // and 0. The comparison with 700 keeps the unsigned subtraction from wrapping on short streams.
  uint32_t size = Ole_stream_size(stream);
  const uint32_t starts[] = {0, size / 2, size > 700 ? size - 700 : 0};
  const uint32_t lengths[] = {4, 600, 5000};
  // Holds the longest of the lengths above. A longer one added to that list needs a larger buffer
  // here, because the copy is read straight into it.
  std::vector<uint8_t> buffer(5000);
  for (uint32_t start : starts) {
    for (uint32_t length : lengths) {
      if (Ole_stream_seek(stream, start, 0) != 0) continue;
      const uint8_t *view = nullptr;
      Ole_stream_view(stream, length, &view);
      // No view is a permitted answer, for instance where the wanted length runs past the end of
      // the stream, so the pair is passed over without an error.
      if (view == nullptr) continue;
      uint32_t got = 0;
      long err = Ole_stream_readBlockFrom(stream, start, length, &got, buffer.data());
      // The trap asks for a copy that succeeded and yet is short or differs from the view. A copy
      // that fails is an ordinary error and is returned on the next line.
      if (err == 0 && (got != length || std::memcmp(view, buffer.data(), length) != 0)) __builtin_trap();
      if (err != 0) return err;
    }
  }
  return 0;
}

}  // namespace

// Visits the storage tree with a list of storages still to do instead of recursion, so a deeply
// nested file cannot exhaust the stack. For each entry the name, size and class id are read;
// streams are read to their end, probed in the middle and compared with their views. Errors are
// remembered while the walk goes on. The file stays open for the caller.
long QzExercise_compound(WenaxContext *, File *file) {
  long err = rewindFile(file);
  if (err != 0) return err;
  Ole_docFile *doc = nullptr;
  err = Ole_docFile_openByFileHandle(file, &doc);
  if (err != 0) return err;
  FirstError first;
  std::vector<int32_t> storages{0};
  // A damaged directory can name a storage as its own descendant. An entry goes onto the list just
  // once, when its number is new to this set, so such a ring ends. Entry 0, where the walk starts,
  // is in the set from the beginning.
  std::set<int32_t> seen{0};
  std::vector<uint8_t> buffer(kReadChunk);
  while (!storages.empty()) {
    int32_t storage = storages.back();
    storages.pop_back();
    int32_t entry = 0;
    // A nonzero answer ends the entries of this storage. It may be the normal end or a failure, so
    // it is not kept as an error.
    for (long e = Ole_entry_first(doc, storage, &entry); e == 0; e = Ole_entry_next(doc, storage, &entry)) {
      int32_t type = 0;
      const char16_t *name = nullptr;
      uint32_t size = 0;
      uint8_t classId[16];
      first.keep(Ole_entry_readName(doc, entry, &name));
      first.keep(Ole_entry_readSize(doc, entry, &size));
      first.keep(Ole_entry_readClassId(doc, entry, classId));
      // Without a type it is unknown whether the entry can be opened, so it is passed over; what
      // the reads before it returned has been kept already.
      if (Ole_entry_readType(doc, entry, &type) != 0) continue;
      if (type == Ole_Type_Storage || type == Ole_Type_Root) {
        if (seen.insert(entry).second) storages.push_back(entry);
        continue;
      }
      if (type != Ole_Type_Stream) continue;
      Ole_stream *stream = nullptr;
      long s = Ole_stream_open(doc, &stream, entry);
      if (s != 0) {
        first.keep(s);
        continue;
      }
      uint32_t got = 0;
      // Reads at least once, so an empty stream is exercised too. A read that fails, brings
      // nothing or reaches the end stops the loop, which keeps it from spinning on a stream that
      // yields no more bytes.
      do {
        s = Ole_stream_readBlock(stream, uint32_t(buffer.size()), &got, buffer.data());
      } while (s == 0 && got != 0 && Ole_stream_eof(stream) == 0);
      // The end-of-stream code is how a normal reading may finish, so it does not count as an
      // error.
      if (s != 0 && s != Ole_Err_EndOfStream) first.keep(s);
      // A few typed reads from the middle, where a stream's sector chain is walked again.
      uint32_t value = 0;
      if (Ole_stream_seek(stream, int64_t(Ole_stream_size(stream) / 2), 0) == 0) Ole_stream_readUInt32(stream, &value);
      first.keep(viewAgainstCopy(stream));
      first.keep(Ole_stream_close(&stream));
    }
  }
  first.keep(Ole_docFile_close(&doc));
  return first.value;
}

// Reads a package that is already open and leaves it open, so that both QzExercise_package and
// QzExercise_document can use it. After the package-wide lookups it goes part by part: content
// type, relationships, bytes and, for XML parts, the plain walker followed by the node-tree
// parser. An error in one part does not keep the next from being read.
long QzExercise_packageOpen(WenaxContext *, Opc *package) {
  FirstError first;
  long err = 0;
  std::vector<std::u16string> names = partNames(package, &err);
  first.keep(err);
  first.keep(readRels(package, nullptr));
  char16_t *main = nullptr;
  char16_t *type = nullptr;
  // Which lookups apply depends on the package's kind; each one's refusal is an answer.
  Ooxml_Opc_getMainTargetName(package, "officeDocument", &main);
  Pal_Mem_free(main);
  // Back to null because the pointer is used again: a lookup that refuses may leave it untouched,
  // and the free that follows would then release the old block a second time. The same holds for
  // the type below.
  main = nullptr;
  Ooxml_Opc_getMainContentType(package, &type);
  Pal_Mem_free(type);
  type = nullptr;
  Ooxml_OdtOpc_getMainTargetName(package, &main);
  Pal_Mem_free(main);
  Ooxml_OdtOpc_getMainContentType(package, &type);
  Pal_Mem_free(type);
  int found = 0;
  Opc_matchExistingPartName(package, "/word/", &found);

  for (const std::u16string &name : names) {
    char16_t *contentType = nullptr;
    first.keep(Opc_getContentType(package, name.c_str(), &contentType));
    Pal_Mem_free(contentType);
    // A .rels part is itself a list of relationships and has none of its own, so it is not asked
    // for any.
    if (!endsWith(name, u".rels")) first.keep(readRels(package, name.c_str()));
    Opc_Part *part = nullptr;
    long e = Opc_Part_open(package, name.c_str(), &part);
    if (e != 0) {
      first.keep(e);
      continue;
    }
    (void)Opc_Part_getSize(part);
    // The whole part is kept in memory for the walker below, which takes a block of bytes; the
    // node-tree parser reads the part again through the package.
    std::vector<uint8_t> bytes;
    first.keep(readPart(part, &bytes));
    first.keep(Opc_Part_close(part));
    // The extension alone decides what is parsed as XML. Pictures and other binary parts end here,
    // after they have been read once.
    if (!endsWith(name, u".xml") && !endsWith(name, u".rels") && !endsWith(name, u".hpf")) continue;
    first.keep(QzExercise_xmlWalk(bytes.data(), bytes.size(), 1024));
    // The node tree as the OOXML readers build it, streamed straight from the part.
    NodeTreeParse tree;
    XML_Parser parser = nullptr;
    // The second assignment runs only when the first gave 0, so no parser is made over data that
    // was not set up. The tree is local to this round of the loop: each part gets fresh
    // dictionaries and parser data, released when the round ends.
    if ((e = tree.setUp()) == 0 && (e = tree.makeParser(&parser)) == 0) {
      e = Ooxml_Parser_parse(package, parser, name.c_str(), nodeTreeCheck);
      XmlParser_storeOffsets(&tree.data, nullptr);
      Ooxml_Parser_destroy(parser);
      // The tree lives in the parser data and not in the parser, so it can still be visited after
      // the parser is gone, and also when the parse stopped half-way.
      visitNodeTree(tree.data.nodeManager);
    }
    first.keep(e);
  }
  return first.value;
}

// Rewinds first, because callers may have read from the file while finding out what it is. The
// package is destroyed here, but the file is not closed: QzExercise_encrypted closes the plain
// file itself after this returns.
long QzExercise_package(WenaxContext *ctx, File *file) {
  long err = rewindFile(file);
  if (err != 0) return err;
  Opc *package = nullptr;
  err = Opc_createFromFile(ctx, file, Opc_Flag_Read, &package);
  if (err != 0) return err;
  FirstError first;
  first.keep(QzExercise_packageOpen(ctx, package));
  first.keep(Opc_destroy(package));
  return first.value;
}

// The caller gives up the file with this call: QzExercise_document clears its own pointer
// beforehand and does not close it afterwards. With the right password the decrypted package is
// opened as a file of its own and read like any other package.
long QzExercise_encrypted(WenaxContext *ctx, File *file, const std::vector<std::string> &passwords) {
  const Url *source = nullptr;
  long err = File_getUrl(file, &source);
  // Copied before the container takes the file, since the source URL is only lent by the file. The
  // copy is needed later to open the decrypted content.
  Url *copy = err == 0 && source != nullptr ? Url_copy(source) : nullptr;
  OoxmlCrypt *crypt = nullptr;
  err = OoxmlCrypt_openFile(ctx, file, &crypt);
  if (err != 0) {
    Url_destroy(copy);
    return err;
  }
  // Set to the wrong-password code so that the loop starts. With two passwords there are at most
  // three tries: the default one at i = 0, then passwords[0] and passwords[1]. Success ends the
  // loop, and so does an error of another kind, which a further password would not cure.
  err = OoxmlCrypt_Err_BadPassword;
  for (size_t i = 0; i <= passwords.size() && err == OoxmlCrypt_Err_BadPassword; ++i)
    err = OoxmlCrypt_tryPassword(crypt, i == 0 ? OoxmlCrypt_DefaultOpenPassword : passwords[i - 1].c_str());
  if (err == 0 && copy == nullptr) err = 1;
  if (err == 0) {
    // The container travels inside the URL: with it attached, File_open gives the decrypted
    // package instead of the encrypted bytes.
    Url_setArchiveInfo(copy, reinterpret_cast<Url_ArchiveInfo *>(crypt));
    File *plain = nullptr;
    uint32_t granted = 0;
    err = File_open(copy, File_Flag_Read, &plain, &granted, ctx);
    if (err == 0) {
      err = QzExercise_package(ctx, plain);
      long closeErr = File_close(plain);
      // The reading's own error is the more telling one, so the error of closing counts only when
      // the reading went well.
      if (err == 0) err = closeErr;
    }
  }
  // The URL carries the pointer to the container, so it is destroyed before the container is
  // closed.
  Url_destroy(copy);
  long closeErr = OoxmlCrypt_closeFile(crypt);
  return err != 0 ? err : closeErr;
}

// Feeds the bytes to the walker in pieces, so that tokens are cut at the borders between them.
// With a chunk of 1024, 2500 bytes go in as 1024, 1024 and a final 452; 2048 bytes go in as 1024,
// 1024 and a final call with none.
long QzExercise_xmlWalk(const uint8_t *data, size_t size, size_t chunk) {
  size_t sum = 0;
  Xml_Walk *walk = newWalker(&sum);
  if (walk == nullptr) return 1;
  // With a chunk of 0 no piece would be shorter than the chunk, so none would be final and the
  // loop would not end.
  if (chunk == 0) chunk = 1;
  long err = 0;
  size_t at = 0;
  // A chunk is final when it is shorter than the chunk size, so a multiple of it ends with an empty one.
  for (;;) {
    size_t n = std::min(chunk, size - at);
    bool final = n < chunk;
    err = Xml_Walk_parse(walk, reinterpret_cast<const char *>(data) + at, n, final ? 1 : 0);
    at += n;
    if (err != 0 || final) break;
  }
  Xml_Walk_destroy(walk);
  return err;
}

// Builds the node tree from a block in memory, with expat fed directly, where
// QzExercise_packageOpen streams it from a part. The holder's destructor releases the data on the
// early returns as well.
long QzExercise_nodeTree(const uint8_t *data, size_t size) {
  NodeTreeParse tree;
  long err = tree.setUp();
  if (err != 0) return err;
  XML_Parser parser = nullptr;
  if ((err = tree.makeParser(&parser)) != 0) return err;
  // Two chunks, so that a source range can straddle them.
  size_t half = size / 2;
  // A block of 5 bytes goes in as 2 and 3. When the first half is refused, the second is not
  // parsed at all; what was built by then is still visited below.
  bool ok = XML_Parse(parser, reinterpret_cast<const char *>(data), int(half), 0) == XML_STATUS_OK &&
            XML_Parse(parser, reinterpret_cast<const char *>(data) + half, int(size - half), 1) == XML_STATUS_OK;
  XmlParser_storeOffsets(&tree.data, nullptr);
  Ooxml_Parser_destroy(parser);
  visitNodeTree(tree.data.nodeManager);
  // The builder's own error comes before expat's refusal, because it says what went wrong; the
  // general malformed code stands in when just expat objected.
  if (tree.data.error != 0) return tree.data.error;
  return ok ? 0 : Xml_Walk_Err_Malformed;
}

namespace {

// Returns 0 so that the visit goes on. The name and the value are measured to make sure that both
// strings can be read to their ends.
int64_t domVisit(Xml_Dom_Node **slot, void *data) {
  auto *sum = static_cast<size_t *>(data);
  *sum += ustrlen(Xml_Dom_Node_getNameAsString(*slot)) + ustrlen(Xml_Dom_Node_getValue(*slot));
  return 0;
}
int64_t domClose(Xml_Dom_Node **, void *data) {
  ++*static_cast<size_t *>(data);
  return 0;
}

}  // namespace

// Parses a loose XML file into a DOM attached to a new document, visits the DOM in three ways and
// then lets the word processor work on it. The file stays open and belongs to the caller;
// QzExercise_document closes it after this returns.
long QzExercise_xmlDocument(WenaxContext *ctx, File *file, bool word2003) {
  Edr *document = nullptr;
  Edr_Object *root = nullptr;
  long err = Edr_create(ctx, &document, &root);
  if (err != 0) return err;
  if ((err = Edr_setStringDictionary(document, Ustrdict_create(nullptr))) != 0) {
    // The root handle is given back before the document it points into is destroyed. The same
    // order is kept in the teardown at the end, and in the other methods that create a document.
    Edr_Obj_releaseHandle(document, root);
    Edr_destroy(document);
    return err;
  }
  Xml_Context state{};
  err = Xml_Context_create(ctx, &state, document, root);
  if (err == 0) {
    err = Xml_parse(ctx, &state, file);
    if (err == 0) {
      size_t sum = 0;
      Xml_Dom_Node *top = state.domDocument;
      Xml_Dom_Node_visit(&top, &sum, domVisit);
      Xml_Dom_Node_openclosevisit(&top, &sum, domVisit, domClose);
      // The concatenating visitor gathers the text in this accumulator. The string it leaves is
      // ours, hence the free after the visit.
      Xml_Dom_Accumulator text{};
      Xml_Dom_Node_visit(&top, &text, Xml_Dom_Node_Visitor_concatenate);
      Pal_Mem_free(text.string);
      long kind = Xml_WordprocessingML_detect(&state);
      // The caller can force the processing with word2003, so that XML which the detection does
      // not recognise also gets into the processor. Otherwise unrecognised XML ends here with the
      // parse's result.
      if (kind == Xml_WordprocessingML_Found || word2003) err = Xml_WordprocessingML_processor(&state);
    }
    Xml_Context_destroy(&state);
  }
  Edr_Obj_releaseHandle(document, root);
  Edr_destroy(document);
  return err;
}

namespace {

// A package imported into a new document by the translation.
long importPackage(WenaxContext *ctx, File *file, long (*translate)(Ooxml_Context *)) {
  // Takes the file over: each way out of this method closes it, so callers must not touch it
  // again. The translation gets a context that holds the file, the document and its root.
  Edr *document = nullptr;
  Edr_Object *root = nullptr;
  long err = Edr_create(ctx, &document, &root);
  if (err != 0) {
    File_close(file);
    return err;
  }
  Ooxml_Context *context = nullptr;
  // On the encrypted road the context hands the file to the container and gives back the decrypted
  // package's file (or none): that one is ours to close, the original no longer.
  err = Ooxml_Context_create(ctx, &file, document, root, &context);
  if (err == 0) {
    err = translate(context);
    // The context works on the file, so it is destroyed before the file is closed below.
    Ooxml_Context_destroy(context);
  }
  if (file != nullptr) File_close(file);
  Edr_Obj_releaseHandle(document, root);
  Edr_destroy(document);
  return err;
}

}  // namespace

// Owns the file from here on, like the other importers that go through importPackage.
long QzExercise_wordml(WenaxContext *ctx, File *file) { return importPackage(ctx, file, Wordml_translateDoc); }

// Repeats the course of importPackage with one step more: the source properties have to be on the
// document before the context is created. The file is taken over and closed here.
long QzExercise_odt(WenaxContext *ctx, File *file) {
  // The document takes the file's type, by which the element names are read with '-' as '_'.
  Edr *document = nullptr;
  Edr_Object *root = nullptr;
  long err = Edr_create(ctx, &document, &root);
  if (err == 0) err = Edr_setSourceProperties(document, file);
  Ooxml_Context *context = nullptr;
  if (err == 0) err = Ooxml_Context_create(ctx, &file, document, root, &context);
  if (err == 0) {
    // The hooks are put in before the translation starts, because the translation is what calls on
    // them.
    Odt_installWordmlHooks();
    err = Odt_translateDoc(context);
    Ooxml_Context_destroy(context);
  }
  if (file != nullptr) File_close(file);
  // A failed creation does not return early here but falls through to this teardown, so each
  // pointer is tested before it is released.
  if (root != nullptr) Edr_Obj_releaseHandle(document, root);
  if (document != nullptr) Edr_destroy(document);
  return err;
}

long QzExercise_spreadsheetml(WenaxContext *ctx, File *file) {
  return importPackage(ctx, file, Spreadsheetml_translateDoc);
}

// Unlike the importers of packages, this leaves the file to the caller: it opens the compound file
// over it, imports the workbook and closes just the compound file.
long QzExercise_excel(WenaxContext *ctx, File *file) {
  Edr *document = nullptr;
  Edr_Object *root = nullptr;
  long err = Edr_create(ctx, &document, &root);
  if (err != 0) return err;
  Ole_docFile *compound = nullptr;
  err = Ole_docFile_openByFileHandle(file, &compound);
  if (err == 0) err = Excel_translateFile(ctx, nullptr, nullptr, compound, document, root);
  Ole_docFile_close(&compound);
  Edr_Obj_releaseHandle(document, root);
  Edr_destroy(document);
  return err;
}

long QzExercise_presentationml(WenaxContext *ctx, File *file) {
  return importPackage(ctx, file, Presentationml_translateDoc);
}

namespace {

// Main text as plain words: field codes (from a field's begin to its separator or end) and the characters
// below 0x20 left out, those that part words (tabs, line, paragraph, cell, page and section ends, the
// non-breaking hyphen) as spaces.
struct FieldFilter {
  // One entry for each open field, true while its code is being read. It outlives a call of add,
  // so a field that begins in one piece of the text and ends in a later one is still followed
  // correctly.
  std::vector<bool> inCode;
  // Takes 0x13 as the begin, 0x14 as the separator and 0x15 as the end of a field. The sequence
  // 0x13, "PAGE", 0x14, "7", 0x15 leaves "7". A separator or an end with no open field is dropped
  // without effect.
  void add(const char16_t *text, uint32_t count, std::u16string *out) {
    for (uint32_t i = 0; i < count; i++) {
      char16_t c = text[i];
      if (c == 0x13) {
        inCode.push_back(true);
      } else if (c == 0x14) {
        if (!inCode.empty()) inCode.back() = false;
      } else if (c == 0x15) {
        if (!inCode.empty()) inCode.pop_back();
      } else if (std::find(inCode.begin(), inCode.end(), true) == inCode.end()) {
        if (c >= 0x20)
          out->push_back(c);
        else if (c == 0x07 || (c >= 0x09 && c <= 0x0D) || c == 0x1E)
          out->push_back(u' ');
      }
    }
  }
};

// The main text piece by piece, from the WordDocument stream.
long readMainText(WenaxContext *ctx, wordDocInfo *info, std::u16string *out) {
  // One filter serves the whole text, since its stack of open fields has to carry over from piece
  // to piece.
  FieldFilter fields;
  uint32_t end = info->fib.ccpText;
  for (uint32_t cp = 0; cp < end;) {
    uint32_t start = 0, stop = 0, fc = 0;
    int unicode = 0;
    long err = getPieceBoundsCp(cp, &start, &stop, &unicode, info);
    if (err == 0) err = cpToFc(cp, &fc, &unicode, info);
    if (err != 0) return err;
    // The last piece can reach past the main text into what follows it. With the text ending at
    // 100 and a piece from 80 to 130, stop becomes 100 and 20 characters are read: 40 bytes when
    // they are 16-bit, 20 bytes otherwise.
    if (stop > end) stop = end;
    uint32_t count = stop - cp;
    uint8_t *bytes = nullptr;
    err = MSWord_readStreamBytes(info->wordDocument, fc, unicode != 0 ? 2 * count : count, &bytes);
    if (err != 0) return err;
    if (unicode != 0) {
      std::u16string units(count, u' ');
      // The units are put together from the raw stream bytes, two for each character, as the
      // stream gives no ready char16_t array.
      for (uint32_t i = 0; i < count; i++) units[i] = readUint16NoInc(bytes + 2 * i);
      fields.add(units.data(), count, out);
    } else {
      // Eight-bit text is converted with the document's language and the Macintosh flag from its
      // header. The number of units that comes out is reported separately and used below, as it
      // need not equal the number of bytes that went in.
      MSWord_TextSpan span = {0, count, bytes};
      char16_t *text = nullptr;
      uint32_t units = 0;
      bool mac = info->fib.reserved3 == msword_fib::kMacintoshCharacterSet;
      err = convertUint8ToUnicode(&span, mac ? 1 : 0, info->fib.lid, &text, ctx, &units);
      if (err == 0 && text != nullptr) fields.add(text, units, out);
      Pal_Mem_free(text);
    }
    Pal_Mem_free(bytes);
    if (err != 0) return err;
    cp = stop;
  }
  return 0;
}

// Every paragraph of the main text with its runs, as the model builder walks them.
long walkParagraphs(wordDocInfo *info, uint64_t budget) {
  // Paragraphs and runs both draw on the budget, so a damaged file that describes far more of them
  // than its size can hold ends the walk early. Running out is no error: the result is then 0.
  uint32_t end = info->fib.ccpText;
  for (uint32_t cp = 0; cp < end && budget > 0;) {
    uint32_t limit = 0;
    long err = getParagraphLimitCp(cp, &limit, info);
    // Text after the last paragraph mark has no end to find. That is taken as the end of the walk,
    // while other errors are passed on.
    if (err != 0) return err == MSWord_Err_NoParagraphEnd ? 0 : err;
    PAP pap{};
    if ((err = getParagraphProperties(cp, &pap, nullptr, info)) != 0) return err;
    int32_t height = 0;
    const uint8_t *papx = nullptr;
    // Looks at the last character of the paragraph, its mark, because that is where Word keeps the
    // paragraph's properties. A paragraph without a record of its own is normal, so not-found is
    // let through.
    if ((err = getParagraphsPapxData(limit - 1, &height, &papx, info)) != 0 && err != MSWord_Err_NotFound) return err;
    for (uint32_t run = cp; run < limit && budget > 0; budget--) {
      uint32_t runLimit = 0;
      if ((err = getCharacterRunLimitCp(run, &runLimit, limit, info)) != 0) return err;
      if ((err = getCharacterProperties(run, nullptr, info, 0)) != 0) return err;
      // A run that does not move forward would keep the loop on the same character until the
      // budget was gone. The same guard stands after the runs for a paragraph whose limit is not
      // beyond its start.
      if (runLimit <= run) break;
      run = runLimit;
    }
    if ((err = getCharacterProperties(cp, nullptr, info, 1)) != 0) return err;
    int same = 0;
    inSamePiece(cp, limit - 1, &same, info);
    uint32_t fc = 0, back = 0;
    // Goes from a character position to a file position and back. The outcome is not compared; the
    // point is to run both lookups on positions that the file itself supplies.
    if (cpToFc(cp, &fc, nullptr, info) == 0) fcToCp(fc, &back, info);
    if (limit <= cp) break;
    cp = limit;
    budget--;
  }
  return 0;
}

}  // namespace

// The steps build on each other: the streams and the header come from the compound file, the piece
// table from the header, the tables of properties from both. The first failure skips the rest, and
// what was made by then is released with the info at the end. A null mainText means that the
// caller does not want the text.
long QzExercise_wordDocument(WenaxContext *ctx, File *file, std::string *mainText) {
  wordDocInfo *info = nullptr;
  long err = wordDocInfo_create(&info);
  if (err != 0) return err;
  info->ctx = ctx;
  // Stays 0 when the size cannot be told, in which case the walk below still gets its basic
  // allowance of 1024 steps.
  uint64_t size = 0;
  File_getInfo(file, File_Info_Size, &size);
  err = Ole_docFile_openByFileHandle(file, &info->oleFile);
  if (err == 0) err = openDocumentStreamsAndFIB(info);
  if (err == 0) err = buildPieceTable(info);
  if (err == 0) err = buildBte(info);
  FirstError first;
  first.keep(err);
  if (err == 0) {
    std::u16string text;
    first.keep(readMainText(ctx, info, &text));
    // Filled even when the reading broke off, with the text gathered up to there. The filter lets
    // no zero character through, so the conversion from c_str() does not cut the text short.
    if (mainText != nullptr) *mainText = narrow(text.c_str());
    // The allowance grows with the file: 10000 bytes give 641024 steps, far more than an honest
    // document needs and still a firm end for a damaged one.
    first.keep(walkParagraphs(info, 64 * size + 1024));
  }
  wordDocInfo_destroy(info);
  return first.value;
}

namespace {

// The document a slide's shapes go into.
struct SlideHost {
  // Handed to the parse as its global user data, from where slideHostStart takes it. It merely
  // points at the document and the root; QzExercise_drawingmlSlide creates and releases them.
  Edr *document;
  Edr_Object *root;
};

// An element whose children go through the group node carries a shape context over the document's root.
void slideHostStart(Drml_Parser *frame, const char **) {
  // Two kinds of data meet here: the global one is the host shared by the whole parse, the other
  // is the record of this frame, for which the host node sets aside the size of a
  // Drml_ShapeRecord. The nodes below expect such a record above them, filled in before the first
  // child is read.
  auto *host = static_cast<SlideHost *>(Drml_Parser_globalUserData(frame));
  auto *shape = static_cast<Drml_ShapeRecord *>(Drml_Parser_userData(frame));
  shape->document = host->document;
  shape->context = Edr_getWenaxContext(host->document);
  shape->group = host->root;
  shape->shapeId = -1;
  // A failure is reported to the parser through the check, which then stops the parse, so the
  // second rule need not be attempted.
  if (Drml_Parser_checkError(frame, Edr_StyleRule_create(&shape->attributeRule))) return;
  Drml_Parser_checkError(frame, Edr_StyleRule_create(&shape->inlineRule));
}

// Releases the two rules that slideHostStart made for this element and clears the pointers, so
// that the record does not go on naming destroyed rules.
void slideHostEnd(Drml_Parser *frame) {
  auto *shape = static_cast<Drml_ShapeRecord *>(Drml_Parser_userData(frame));
  Edr_StyleRule_destroy(shape->attributeRule);
  Edr_StyleRule_destroy(shape->inlineRule);
  shape->attributeRule = shape->inlineRule = nullptr;
}

}  // namespace

// Parses the slide part with the DrawingML tables under a small host table of its own, which
// stands in for the importers that normally lead to them. The creation steps form a chain in which
// a failure skips the rest, and the teardown at the end copes with whatever was reached.
long QzExercise_drawingmlSlide(WenaxContext *ctx, File *file, bool strip) {
  Opc *package = nullptr;
  long err = Opc_createFromFile(ctx, file, Opc_Flag_Read, &package);
  if (err != 0) return err;
  Ooxml_Context ooxml{};
  Drml_Parser_Tables *tables = Drml_Parser_Tables_create();
  SlideHost host{};
  err = tables != nullptr ? Ooxml_setTagNameDictionaries(ooxml.dictionaries) : 1;
  if (err == 0) err = Edr_create(ctx, &host.document, &host.root);
  if (err == 0) {
    Ustrdict *names = Ustrdict_create(nullptr);
    err = names != nullptr ? Edr_setStringDictionary(host.document, names) : 1;
  }
  if (err == 0) {
    if (strip) {
      // With strip the block keeps its structure but loses its handlers: the parser still finds
      // its way from node to node while nothing is built. The host rows below are made afterwards
      // and keep their handlers.
      for (Drml_Parser_TableRow &row : tables->rows) row.start = nullptr, row.end = nullptr;
      for (int i = 0; i < Drml_Parser_Tables_NodeCount; i++) Drml_Parser_Tables_node(tables, i)->charData = nullptr;
    }
    ooxml.context = ctx;
    ooxml.document = host.document;
    ooxml.package = package;
    auto tag = [](uint32_t ns, const char *local) { return Ooxml_getBuiltInTagId(ns, local); };
    // Each named element leads its children to the same group node, so shapes of presentations,
    // spreadsheets, charts and plain graphics can all be read from the one part. The row without a
    // tag closes the table.
    Drml_Parser_TableRow hostRows[] = {
        {tag(Ooxml_Ns_PresentationMain, "cSld"), slideHostStart, slideHostEnd, &tables->gSp},
        {tag(Ooxml_Ns_SpreadsheetDrawing, "twoCellAnchor"), slideHostStart, slideHostEnd, &tables->gSp},
        {tag(Ooxml_Ns_SpreadsheetDrawing, "oneCellAnchor"), slideHostStart, slideHostEnd, &tables->gSp},
        {tag(Ooxml_Ns_SpreadsheetDrawing, "absoluteAnchor"), slideHostStart, slideHostEnd, &tables->gSp},
        {tag(Ooxml_Ns_DrawingMain, "graphic"), slideHostStart, slideHostEnd, &tables->gSp},
        {tag(Ooxml_Ns_Chart, "userShapes"), slideHostStart, slideHostEnd, &tables->gSp},
        {Ooxml_TagId_None, nullptr, nullptr, nullptr},
    };
    // The size makes the parser reserve a shape record for each host element, which slideHostStart
    // fills in. The number of rows is seven: six elements and the closing row.
    Drml_Parser_TableNode hostNode{static_cast<int64_t>(sizeof(Drml_ShapeRecord)), nullptr,
                                   static_cast<int64_t>(std::size(hostRows)), hostRows};
    Drml_Parser_TableRow rootRow{Ooxml_TagId_None, nullptr, nullptr, &hostNode};
    Drml_Parser_TableNode root{0, nullptr, 1, &rootRow};
    // Filled with the namespace prefixes during the parse and emptied afterwards, also when the
    // parse failed.
    char *prefixes[Ooxml_NamespaceCount] = {};
    err = Drml_Parser_parse(&host, u"/ppt/slides/slide1.xml", prefixes, &ooxml, package, nullptr, nullptr, &root,
                            tables, nullptr, nullptr);
    Ooxml_clearPrefixTable(prefixes);
  }
  if (host.document != nullptr) {
    Edr_Obj_releaseHandle(host.document, host.root);
    Edr_destroy(host.document);
  }
  Ooxml_freeTagNameDictionaries(ooxml.dictionaries);
  Drml_Parser_Tables_destroy(tables);
  Opc_destroy(package);
  return err;
}

namespace {

// Streams a theme part through the theme node of a fresh block into a theme parse state over a new document,
// then packs the state onto a rule.
long streamTheme(WenaxContext *ctx, Ooxml_Context *ooxml, const char16_t *partName) {
  // Has tables and a document of its own, so that nothing from the tree reading of the same theme
  // in QzExercise_drawingmlTheme can influence it.
  Drml_Parser_Tables *tables = Drml_Parser_Tables_create();
  if (tables == nullptr) return 1;
  Edr *document = nullptr;
  Edr_Object *root = nullptr;
  long err = Edr_create(ctx, &document, &root);
  if (err == 0) {
    Drml_Theme_Parser state;
    Drml_Theme_Parser_initialise(&state, document);
    // Lent to the caller's context for the parse alone. The pointer is cleared right after it,
    // because the context lives on while this document is destroyed below.
    ooxml->document = document;
    char *prefixes[Ooxml_NamespaceCount] = {};
    err = Drml_Parser_parse(&state, partName, prefixes, ooxml, ooxml->package, nullptr, nullptr, &tables->theme, tables,
                            nullptr, nullptr);
    Ooxml_clearPrefixTable(prefixes);
    ooxml->document = nullptr;
    Edr_StyleRule *rule = nullptr;
    if (Edr_StyleRule_create(&rule) == 0) {
      // Applied after a failed parse as well, since a half-filled state must be usable too. The
      // parse's error keeps its place as the result.
      long applied = Drml_Theme_apply(rule, &state);
      if (err == 0) err = applied;
      Edr_StyleRule_destroy(rule);
    }
    // The state was initialised over the document, so it is finalised before the document goes.
    Drml_Theme_Parser_finalise(&state);
    Edr_Obj_releaseHandle(document, root);
    Edr_destroy(document);
  }
  Drml_Parser_Tables_destroy(tables);
  return err;
}

}  // namespace

// Reads the theme twice: first as a node tree, which is then questioned through its lookups by
// name, by index and by node, and afterwards through the streaming parser. The answers are merely
// added up; a lookup that refuses is not an error.
long QzExercise_drawingmlTheme(WenaxContext *ctx, File *file) {
  Opc *package = nullptr;
  long err = Opc_createFromFile(ctx, file, Opc_Flag_Read, &package);
  if (err != 0) return err;
  Ooxml_Context ooxml{};
  ooxml.context = ctx;
  ooxml.package = package;
  Drawingml_Theme *theme = nullptr;
  err = Ooxml_setTagNameDictionaries(ooxml.dictionaries);
  if (err == 0) err = Drml_getDrawingmlThemeContext(&ooxml, nullptr, &theme);
  if (theme != nullptr) {
    size_t sum = 0;
    // Besides the usual font references the list has the bare words and a script that does not
    // exist, so that the ways in which a lookup finds nothing are taken too. The face is preset
    // anew for each name.
    for (const char *name : {"+mj-lt", "+mj-ea", "+mj-cs", "+mn-lt", "+mn-ea", "+mn-cs", "major", "minor", "+mn-x"}) {
      const char *face = "Preset";
      if (Drawingml_Theme_getFont(theme, name, &face) == 0 && face != nullptr) sum += std::strlen(face);
    }
    Edr_Style_Color colour{};
    for (const char *name : {"dk1", "lt1", "dk2", "lt2", "accent1", "accent6", "hlink", "folHlink", "tx1", "bg2"}) {
      if (Drawingml_Theme_getColourByName(theme, name, &colour) == 0) sum += colour.r;
      sum += Drawingml_Theme_name2index(theme, name);
    }
    // Goes one step past the last colour on purpose, to have the range check of the lookup answer.
    for (uint32_t i = 0; i <= theme->colourCount; i++)
      if (Drawingml_Theme_getColourByIndex(theme, i, &colour) == 0) sum += colour.g;
    Edr_Style_Property property;
    if (Drawingml_Theme_setupPalette(theme, &property) == 0) Edr_Style_destroyProperty(&property);
    // Ends one past the placeholder colour, so the indexes cover the scheme colours and one value
    // outside them. Each index gets a property of its own, which is destroyed at the end of its
    // round.
    for (uint16_t index = 0; index <= Drml_Color_SchemePhClr + 1; index++) {
      Edr_Style_initialiseProperty(&property);
      Edr_Style_setPropertyColorIndex(&property, Edr_Style_PropertyType_Color, index, Drml_Color_IndexFlag);
      // The luminance factor is in thousandths of a percent, as in DrawingML, so 50000 halves the
      // luminance. The colour is resolved only when the transform could be added.
      if (Edr_Style_addColorTransform(&property, Edr_Style_ColorTransform_LumMod, 50000) == 0 &&
          Drawingml_Color_getColorFromProp(&colour, &property, theme) == 0)
        sum += colour.b;
      Edr_Style_destroyProperty(&property);
    }
    // Every node as the holder of a colour, as the tree readers of text, tables and charts meet them.
    for (NodeMngr_Node *node = theme->parserData.nodeManager.first; node != nullptr; node = node->next) {
      if (Drawingml_Color_getColor(&property, node, Edr_Style_PropertyType_Color, theme) == 0 &&
          Drawingml_Color_getColorFromProp(&colour, &property, theme) == 0)
        sum += colour.a;
      Edr_Style_destroyProperty(&property);
      Drawingml_RawColor raw{};
      if (Drawingml_Color_getRawColor(&raw, node) == 0) sum += raw.rgba.r;
      Drawingml_Color_destroyRawColor(&raw);
      // Takes the node as a colour map and so changes the theme as it goes. The lookup of bg1
      // right after it runs against the changed map.
      if (Drawingml_Theme_setPpmlColorPalleteMap(theme, node) == 0) sum += Drawingml_Theme_name2index(theme, "bg1");
    }
    (void)sum;
    // Finalising releases what the theme holds; the structure itself came from the heap with
    // Drml_getDrawingmlThemeContext and is freed separately.
    Drawingml_Theme_finalise(theme);
    Pal_Mem_free(theme);
  }
  // The same part through the block's theme node, as the importers read it, and the theme rule made of it.
  if (err == 0 || err == Drml_Err_ThemeMalformed) err = streamTheme(ctx, &ooxml, u"/word/theme/theme1.xml");
  Ooxml_freeTagNameDictionaries(ooxml.dictionaries);
  Opc_destroy(package);
  return err;
}

// Reads the chart part into a chart object and writes it into a new document as drawing objects.
// No page is laid out; the drawing inside the given box is as far as it goes.
long QzExercise_drawingmlChart(WenaxContext *ctx, File *file) {
  Opc *package = nullptr;
  long err = Opc_createFromFile(ctx, file, Opc_Flag_Read, &package);
  if (err != 0) return err;
  Ooxml_Context ooxml{};
  ooxml.context = ctx;
  ooxml.package = package;
  const char16_t *part = u"/xl/charts/chart1.xml";
  Drawingml_Theme *theme = nullptr;
  Edr *document = nullptr;
  Edr_Object *root = nullptr;
  err = Ooxml_setTagNameDictionaries(ooxml.dictionaries);
  // A chart can be read without a theme, so a failure here means no theme and not an error. The
  // chart part is named so that the theme is looked up from there.
  if (err == 0 && Drml_getDrawingmlThemeContext(&ooxml, part, &theme) != 0) theme = nullptr;
  if (err == 0) err = Edr_create(ctx, &document, &root);
  if (err == 0) err = Edr_setStringDictionary(document, Ustrdict_create(nullptr));
  Drawingml_Chart *chart = nullptr;
  if (err == 0) {
    ooxml.document = document;
    err = Drawingml_Chart_create(&chart, theme, &ooxml, part);
  }
  if (err == 0) {
    // Five by three inches, at 65536 units to the inch, the same scale that
    // QzExercise_slideShapesPdf converts slide sizes to.
    BoundingBox box{0, 0, 5 << 16, 3 << 16};
    err = Drawingml_Chart_emitEdr(chart, document, root, &box, 0);
    (void)Drawingml_Chart_getUserShapeRid(chart);
  }
  // The chart was created with the theme and the context, so it goes first, while both still
  // exist.
  Drawingml_Chart_destroy(chart);
  if (document != nullptr) {
    Edr_Obj_releaseHandle(document, root);
    Edr_destroy(document);
  }
  if (theme != nullptr) {
    Drawingml_Theme_finalise(theme);
    Pal_Mem_free(theme);
  }
  Ooxml_freeTagNameDictionaries(ooxml.dictionaries);
  Opc_destroy(package);
  return err;
}

namespace {

// Opens the package with a fresh DrawingML block and a new document (given a string dictionary when asked),
// runs the reading, then tears everything down: the reading's result, or the first failure before it.
long withDrawingmlDocument(WenaxContext *ctx, File *file, bool names,
                           const std::function<long(Ooxml_Context &, Drml_Parser_Tables *, Edr *, Edr_Object *)> &read) {
  // What the reading receives is lent for the length of the call: context, tables, document and
  // root are released right after it, so nothing made from them may be kept. The document is
  // destroyed before the dictionaries and the tables, and the package goes last. The file itself
  // stays open for the caller.
  Opc *package = nullptr;
  long err = Opc_createFromFile(ctx, file, Opc_Flag_Read, &package);
  if (err != 0) return err;
  Ooxml_Context ooxml{};
  ooxml.context = ctx;
  ooxml.package = package;
  Drml_Parser_Tables *tables = Drml_Parser_Tables_create();
  Edr *document = nullptr;
  Edr_Object *root = nullptr;
  err = tables != nullptr ? Ooxml_setTagNameDictionaries(ooxml.dictionaries) : 1;
  if (err == 0) err = Edr_create(ctx, &document, &root);
  // A step that stores names in the document needs the dictionary, so readers that add strings ask
  // for it. The table styles get by without one.
  if (err == 0 && names) err = Edr_setStringDictionary(document, Ustrdict_create(nullptr));
  if (err == 0) {
    ooxml.document = document;
    err = read(ooxml, tables, document, root);
  }
  if (document != nullptr) {
    Edr_Obj_releaseHandle(document, root);
    Edr_destroy(document);
  }
  Ooxml_freeTagNameDictionaries(ooxml.dictionaries);
  Drml_Parser_Tables_destroy(tables);
  Opc_destroy(package);
  return err;
}

}  // namespace

long QzExercise_drawingmlInk(WenaxContext *ctx, File *file) {
  // Reads one ink part into the document and then turns the result back into InkML. The string
  // dictionary is asked for, as ink brings names with it.
  return withDrawingmlDocument(ctx, file, true, [ctx](Ooxml_Context &ooxml, Drml_Parser_Tables *tables, Edr *document,
                                                      Edr_Object *root) {
    Drml_InkContext ink{document, ctx, root, nullptr};
    char *prefixes[Ooxml_NamespaceCount] = {};
    long err = Drml_Parser_parse(&ink, u"/ppt/ink/ink1.xml", prefixes, &ooxml, ooxml.package, nullptr, nullptr,
                                 &tables->inkMl, tables, nullptr, nullptr);
    Ooxml_clearPrefixTable(prefixes);
    // The ink read is written again as InkML, as a save writes edited ink.
    Edr_Object *group = nullptr;
    // The ink that was read hangs as a group under the root, with its data as private data on the
    // group. No group, or one without data, means that there was no ink to write, which is not an
    // error.
    if (err == 0 && Edr_Obj_getFirstChild(document, root, &group) == 0 && group != nullptr) {
      void *data = nullptr;
      if (Edr_Obj_getPrivData(document, group, &data) == 0 && data != nullptr) {
        size_t written = 0;
        // The writer hands its text over in pieces. The callback merely measures them, which
        // forces the whole output to be made without storing it.
        InkML_Info_getXML(
            static_cast<InkML_Info *>(data),
            [](const char *text, void *out) -> long {
              *static_cast<size_t *>(out) += std::strlen(text);
              return 0;
            },
            &written);
      }
      // Looking up the first child gave us a handle of our own, which is given back whether or not
      // it carried ink.
      Edr_Obj_releaseHandle(document, group);
    }
    return err;
  });
}

long QzExercise_drawingmlTableStyles(WenaxContext *ctx, File *file) {
  return withDrawingmlDocument(ctx, file, false, [](Ooxml_Context &ooxml, Drml_Parser_Tables *tables, Edr *document,
                                                    Edr_Object *) {
    Drml_TableStyles_Parser state{};
    // The styles found before an error stay in the state, so the loop below runs over them even
    // when the parse broke off.
    long err = Drml_TableStyles_Parser_initialise(&state, document);
    char *prefixes[Ooxml_NamespaceCount] = {};
    if (err == 0)
      err = Drml_Parser_parse(&state, u"/ppt/tableStyles.xml", prefixes, &ooxml, ooxml.package, nullptr, nullptr,
                              &tables->tableStyles, tables, nullptr, nullptr);
    Ooxml_clearPrefixTable(prefixes);
    // Every record as the presentation packs it into a style rule, and the built-in style of its id.
    for (int32_t i = 0; i < ArrayListStruct_size(state.styles); i++) {
      auto *style = static_cast<Drml_TableStyle *>(ArrayListStruct_getPtr(state.styles, i, nullptr));
      Edr_StyleRule *rule = nullptr;
      if (Edr_StyleRule_create(&rule) == 0) {
        // Each style is packed into a fresh rule that is thrown away again. An error of the parse,
        // or of an earlier style, is not overwritten.
        long applied = Drml_TableStyle_apply(rule, style);
        if (err == 0) err = applied;
        Edr_StyleRule_destroy(rule);
      }
      // Asks the built-in styles for the same id. Most ids a file may carry need not be among
      // them, so a refusal is passed over; a style that is found belongs to us and is destroyed at
      // once.
      Drml_TableStyle *builtIn = nullptr;
      if (Drml_EmbeddedTableStyle_create(style->styleId, &builtIn) == 0) Drml_TableStyle_destroy(builtIn);
    }
    Drml_TableStyles_Parser_finalise(&state);
    return err;
  });
}

namespace {

long parserError(void *data) { return static_cast<XMLParserData *>(data)->error; }

}  // namespace

// The theme of the package's first slide, when it reads; finalised with the holder.
struct SlideTheme {
  Drawingml_Theme theme{};
  const Drawingml_Theme *used = nullptr;
  explicit SlideTheme(Ooxml_Context &ooxml) {
    // The two calls signal success differently, the first with 1 and the second with 0. Unless
    // both succeed, used stays null, and the readers are then given no theme at all rather than a
    // half-read one.
    if (Drawingml_Theme_initialise(&theme, &ooxml, u"/ppt/theme/theme1.xml") == 1 && Drawingml_Theme_parse(&theme) == 0)
      used = &theme;
  }
  ~SlideTheme() { Drawingml_Theme_finalise(&theme); }
  // Not copyable, because used points into the object itself and the destructor finalises the
  // theme: a copy would point into the original and finalise the same contents again.
  SlideTheme(const SlideTheme &) = delete;
  SlideTheme &operator=(const SlideTheme &) = delete;
};

// A part of the package (its first slide unless named) read into a node tree (its own parser data, which the
// caller destroys), collecting the nodes of the watched tags; the parse's error.
static long readSlideTree(Ooxml_Context &ooxml, XMLParserData *data, std::span<const Ooxml_TagId> watched,
                          const char16_t *partName = u"/ppt/slides/slide1.xml") {
  // The caller destroys the data after a failure too, so it can go on to release it in one place.
  // Collected nodes belong to this data and are valid just until then.
  long err = XmlParser_createParserData(data, ooxml.dictionaries) ? 0 : 1;
  // Bounds the memory that the tree may take, by the limit the context has for XML trees, so a
  // small part with a huge number of elements ends in an error.
  NodeMngr_setByteLimit(&data->nodeManager, Xml_getMaxTreeBytes(ooxml.context));
  // The watched tags have to be known before the parse starts, as nodes are collected while they
  // are built.
  for (Ooxml_TagId tag : watched)
    if (err == 0 && !AutoArray_add(&data->watchedTagIds, tag)) err = 1;
  XML_Parser parser = nullptr;
  if (err == 0) err = Ooxml_Parser_create(data, nullptr, &parser);
  if (err == 0) {
    XML_SetElementHandler(parser, XmlParser_parserElementStart, XmlParser_parserElementEnd);
    XML_SetCharacterDataHandler(parser, XmlParser_parserCharacterDataHandler);
    err = Ooxml_Parser_parse(ooxml.package, parser, partName, parserError);
    Ooxml_Parser_destroy(parser);
    // A parse can come back without an error while the handlers have left one in the data, so that
    // one is looked at as well.
    if (err == 0) err = data->error;
  }
  return err;
}

long QzExercise_drawingmlTrees(WenaxContext *ctx, File *file) {
  return withDrawingmlDocument(ctx, file, true, [](Ooxml_Context &ooxml, Drml_Parser_Tables *, Edr *document,
                                                   Edr_Object *root) {
    // Reads the slide once and gives each collected node to the reader of its kind: tables,
    // paragraphs, list styles and the two kinds of properties. The nodes are taken in the order in
    // which they were collected, and an error in one does not stop the next.
    SlideTheme slideTheme(ooxml);
    const Drawingml_Theme *used = slideTheme.used;
    auto tag = [](const char *local) { return Ooxml_getBuiltInTagId(Ooxml_Ns_DrawingMain, local); };
    const Ooxml_TagId tbl = tag("tbl"), p = tag("p"), lstStyle = tag("lstStyle"), pPr = tag("pPr"), rPr = tag("rPr");
    XMLParserData data{};
    const Ooxml_TagId watched[] = {tbl, p, lstStyle, pPr, rPr};
    long err = readSlideTree(ooxml, &data, watched);
    FirstError first;
    first.keep(err);
    // The second entry stays 0. The first gets the number of the style name "Shape" in the
    // document's dictionary, under which the list styles are then recorded.
    uint32_t names[2] = {};
    if (err == 0) first.keep(Edr_Dict_addCharString(document, "Shape", &names[0]));
    const int32_t origin[2] = {0, 0};
    for (uint32_t i = 0; err == 0 && i < data.collectedNodes.count; i++) {
      // Collected nodes are stored as integers, so they are turned back into pointers here. They
      // point into the parser data that is destroyed at the end.
      auto *node = reinterpret_cast<const NodeMngr_Node *>(static_cast<uintptr_t>(data.collectedNodes.storage[i]));
      Edr_StyleRule *rule = nullptr;
      if (node->tagId == tbl) {
        first.keep(Drawingml_processTable(&ooxml, used, node, root, origin));
      } else if (node->tagId == p) {
        // The text reader looks at the document type in the context, so the same paragraph is read
        // once under each of the two types.
        for (int32_t type : {51, 57}) {
          ooxml.mimeCode = type;
          first.keep(DrawingML_processText(&ooxml, used, 3, node, root));
        }
      } else if (node->tagId == lstStyle) {
        first.keep(DrawingML_read_ListStyles(&ooxml, used, node, names, 4));
      } else {
        // Paragraph and character properties are read in five modes, 0 to 4. Each time the reader
        // gets an empty pointer and the rule it makes is destroyed again, so no mode sees what the
        // one before it left.
        for (int32_t mode = 0; mode <= 4; mode++) {
          long read = node->tagId == pPr ? DrawingML_read_paraProps(&ooxml, used, node, &rule, mode)
                                         : DrawingML_read_charProps(&ooxml, used, node, &rule, mode);
          first.keep(read);
          Edr_StyleRule_destroy(rule);
          rule = nullptr;
        }
      }
    }
    XmlParser_destroyXMLParserData(&data);
    return first.value;
  });
}

long QzExercise_drawingmlOfficeArt(WenaxContext *ctx, File *file) {
  return withDrawingmlDocument(ctx, file, true, [](Ooxml_Context &ooxml, Drml_Parser_Tables *, Edr *document,
                                                   Edr_Object *root) {
    // Takes the older road for shapes: gradient fills are turned into Escher descriptions and from
    // there into styles, and text bodies are put into a shape that is built step by step and drawn
    // into the document.
    SlideTheme slideTheme(ooxml);
    const Drawingml_Theme *used = slideTheme.used;
    // The shape-property elements whose gradient fills are read, and the text bodies.
    const Ooxml_TagId body = Ooxml_getBuiltInTagId(Ooxml_Ns_PresentationMain, "txBody");
    const Ooxml_TagId watched[] = {body,
                                   Ooxml_getBuiltInTagId(Ooxml_Ns_DrawingMain, "spPr"),
                                   Ooxml_getBuiltInTagId(Ooxml_Ns_DrawingMain, "grpSpPr"),
                                   Ooxml_getBuiltInTagId(Ooxml_Ns_PresentationMain, "spPr"),
                                   Ooxml_getBuiltInTagId(Ooxml_Ns_PresentationMain, "grpSpPr"),
                                   Ooxml_getBuiltInTagId(Ooxml_Ns_PresentationMain, "bgPr"),
                                   Ooxml_getBuiltInTagId(Ooxml_Ns_Chart, "spPr"),
                                   Ooxml_getBuiltInTagId(Ooxml_Ns_SpreadsheetDrawing, "spPr")};
    XMLParserData data{};
    long err = readSlideTree(ooxml, &data, watched);
    FirstError first;
    first.keep(err);
    ooxml.mimeCode = 51;
    for (uint32_t i = 0; err == 0 && i < data.collectedNodes.count; i++) {
      auto *node = reinterpret_cast<const NodeMngr_Node *>(static_cast<uintptr_t>(data.collectedNodes.storage[i]));
      // Everything watched apart from the text body is a set of shape properties, so it is asked
      // for its gradient and is then done.
      if (node->tagId != body) {
        Escher_GradientDesc *description = nullptr;
        first.keep(Drawingml_Autoshape_getGradientFill(&description, &ooxml, node, used));
        Edr_Style_Gradient *gradient = nullptr;
        // No description means that the properties have no gradient fill. There is then nothing to
        // convert, and gradient stays null.
        if (description != nullptr) first.keep(Escher_makeGradient(description, &gradient));
        Edr_Style_Gradient_destroy(gradient);
        Escher_GradientDesc_destroy(description);
        continue;
      }
      Drawingml_Escher *builder = nullptr;
      // The builder's calls answer with nonzero for success, the opposite of the error codes
      // around them, hence the plain and negated tests here and below.
      if (!Drawingml_Escher_createDrawing(&builder, &ooxml)) {
        first.keep(1);
        continue;
      }
      // DrawingML lengths are in English Metric Units, 914400 to the inch. The shape below is
      // given 1, 1, 4 and 2 inches.
      constexpr int32_t kInch = 914400;
      Edr_Object *group = nullptr;
      if (Drawingml_Escher_addShape(builder) && Drawingml_Escher_setShapeType(builder, 152) &&
          Drawingml_Escher_setShapePosition(builder, kInch, kInch, 4 * kInch, 2 * kInch)) {
        first.keep(Drawingml_Escher_setShapeText(builder, used, 2, node, 0, 0, 0));
        first.keep(Edr_Primitive_group(document, root, Edr_InsertPosition_LastChild, 0, &group));
        // The shape is drawn even when its text was refused; the error of the text has been kept
        // already.
        if (group != nullptr) first.keep(Drawingml_Escher_emitDrawing(builder, document, group));
      }
      if (group != nullptr) Edr_Obj_releaseHandle(document, group);
      Drawingml_Escher_destroyDrawing(&builder);
    }
    XmlParser_destroyXMLParserData(&data);
    return first.value;
  });
}

namespace {

// The feeding of one slide's shape tree into autoshape contexts.
struct AutoShapeFeed {
  Ooxml_Context *ooxml;
  Edr *document;
  Edr_Object *root;
  const Drawingml_Theme *theme;
  // May be null when the slide has no readable relationships. The shapes are then still fed, and
  // resolveSlideRel answers that it found nothing.
  Opc_Rels *rels;
  XMLParserData source{};
  int32_t page = 1;
  // The depth counts the open elements from 1 at the root. In p:sld, p:cSld, p:spTree, p:sp the
  // tree is at 3 and the shape at 4. The value -1 stands for a tree or a shape that has not been
  // met yet.
  int32_t depth = 0, treeDepth = -1, shapeDepth = -1;
  // Set while the elements of one shape are being fed and null between shapes; the three handlers
  // tell by it whether an event belongs to a shape.
  Drawingml_AutoShape *context = nullptr;
  int textStyle = -1;  // the master text style of the shape being fed by its placeholder: title 0, body 1, other 2
  const std::string *masterStyles = nullptr;  // the names of the slide master's three text styles
  bool placeholderHost = false;  // whether the shape being fed is a p:sp, whose placeholder selects a text style
  // These contexts are owned by the feed's user, who destroys them after the parse. They are not
  // destroyed when drawn, because QzExercise_drawingmlAutoShapes draws some of them again.
  std::vector<Drawingml_AutoShape *> shapes;  // the complete shapes, drawn again together at the end
  FirstError first;
  std::vector<std::string> failures;  // the element name and error of every shape whose drawing failed
};

// Called by the drawing code to turn a relationship id into a part name. It returns 1 when the
// name was written. With 0, *needed tells why: -1 for a relationship that was not found, otherwise
// the size it takes. For "/ppt/media/image1.png" and a buffer of 16 bytes that is 22, the 21
// characters and the terminator.
int resolveSlideRel(void *user, const char *rid, char *buffer, int32_t size, int32_t *needed) {
  *needed = -1;
  auto *rels = static_cast<Opc_Rels *>(user);
  char16_t *wide = Ustring_utf8ToUnicode(rid);
  Opc_Rel *rel = nullptr;
  char16_t *part = nullptr;
  // Each step needs the result of the one before it, so the chain stops at the first that fails,
  // beginning with an id that could not be converted.
  const bool found = wide != nullptr && rels != nullptr && Opc_Rels_getRelById(rels, wide, &rel) == 0 &&
                     rel != nullptr && Ooxml_Opc_getAbsoluteRelTarget(rel, &part) == 0 && part != nullptr;
  Pal_Mem_free(wide);
  if (!found) return 0;
  const size_t bytes = Ustring_calculateUtf8Size(part, ustrlen(part)) + 1;
  int written = 0;
  if (bytes > size_t(size)) {
    *needed = int32_t(std::min<size_t>(bytes, INT32_MAX));
  } else {
    Ustring_copyUnicodeToUtf8(buffer, part);
    written = 1;
  }
  Pal_Mem_free(part);
  return written;
}

// Compares the name without its prefix, since the prefix is up to the file: "p:sp" and "x:sp" both
// count. Elements of a shape tree that are no shapes, such as the group's own properties, give
// false.
bool fedShape(const char *name) {
  static const char *const kinds[] = {"sp", "pic", "cxnSp", "grpSp", "graphicFrame"};
  const char *colon = std::strchr(name, ':');
  const char *local = colon != nullptr ? colon + 1 : name;
  for (const char *kind : kinds)
    if (std::strcmp(local, kind) == 0) return true;
  return false;
}

// The master text style of a placeholder of the type: the title style (0) for titles, the other style (2) for
// dates, footers, headers and slide numbers, the body style (1) for the rest.
int placeholderTextStyle(const char **attributes) {
  // A placeholder without a type counts as body text, the same as one with a type not listed here,
  // "subTitle" for example. The numbers are indexes into the style names that readMaster fills in
  // the same order.
  const char *type = nullptr;
  for (const char **a = attributes; a[0] != nullptr && a[1] != nullptr; a += 2)
    if (std::strcmp(a[0], "type") == 0) type = a[1];
  if (type == nullptr) return 1;
  if (std::strcmp(type, "title") == 0 || std::strcmp(type, "ctrTitle") == 0) return 0;
  for (const char *other : {"dt", "ftr", "hdr", "sldNum"})
    if (std::strcmp(type, other) == 0) return 2;
  return 1;
}

// Draws a placeholder shape's context as the last of the three of its inheritance, the master's and the
// layout's standing in as default shapes: the master's carries the style name of the master's text style for
// the placeholder, which the shape's text group takes as its style name.
long drawPlaceholder(AutoShapeFeed *f) {
  // Needs a text style of 0 to 2 and the master's style names, which autoShapeEnd checks before it
  // calls. The order in the array is master, layout, shape, and later entries override earlier
  // ones.
  Drawingml_AutoShape *chain[3] = {nullptr, nullptr, f->context};
  long err = 0;
  for (int i = 0; i < 2 && err == 0; i++)
    err = Drawingml_AutoShape_createDefaultShape(&chain[i], f->ooxml, &f->source, nullptr, f->context->group);
  if (err == 0) err = Drawingml_AutoShape_setPageNumber(chain[0], f->page);
  if (err == 0) err = Drawingml_AutoShape_setStyleId(chain[0], f->masterStyles[f->textStyle].c_str());
  if (err == 0) err = Drawingml_AutoShape_draw(chain, 3);
  for (int i = 0; i < 2; i++) Drawingml_AutoShape_destroyContext(chain[i]);
  return err;
}

// Has three situations to tell apart: inside a shape the element is passed on to its context;
// before the shape tree it merely watches for the tree; inside the tree a new shape opens a
// context. The depth is counted up first, so that it is the depth of this element in all of them.
void XMLCALL autoShapeStart(void *user, const char *name, const char **attributes) {
  auto *f = static_cast<AutoShapeFeed *>(user);
  f->depth++;
  if (f->context != nullptr) {
    // A shape's placeholder: p:sp/p:nvSpPr/p:nvPr/p:ph.
    const char *colon = std::strchr(name, ':');
    // For a shape at depth 4 its p:nvSpPr is at 5, p:nvPr at 6 and p:ph at 7, hence the 3. The
    // check of the host keeps pictures and graphic frames out, which have their placeholder at the
    // same depth.
    if (f->depth == f->shapeDepth + 3 && f->placeholderHost && std::strcmp(colon != nullptr ? colon + 1 : name, "ph") == 0)
      f->textStyle = placeholderTextStyle(attributes);
    f->first.keep(Drawingml_AutoShape_addStartElement(f->context, name, attributes));
    return;
  }
  // The namespace declarations are taken from the root element before any shape is opened, as the
  // contexts resolve the prefixes of their elements through this table.
  if (f->depth == 1) (void)Ooxml_processXmlns(nullptr, f->source.prefixTable, attributes, 0);
  const char *colon = std::strchr(name, ':');
  if (f->treeDepth < 0 && std::strcmp(colon != nullptr ? colon + 1 : name, "spTree") == 0) f->treeDepth = f->depth;
  // Just the direct children of the tree open a context. A shape inside a group is one level
  // deeper and goes to the context of the group as part of its content.
  if (f->treeDepth < 0 || f->depth != f->treeDepth + 1 || !fedShape(name)) return;
  Edr_Object *group = nullptr;
  if (Edr_Primitive_group(f->document, f->root, Edr_InsertPosition_LastChild, 0, &group) != 0) return;
  // Answers with nonzero for success. When it fails, context stays null and the elements of this
  // shape are passed over, because they lie deeper than the tree's children.
  if (Drawingml_AutoShape_createContext(&f->context, f->ooxml, &f->source, nullptr, group,
                                        const_cast<Drawingml_Theme *>(f->theme))) {
    Drawingml_AutoShape_registerServiceHandler(f->context, 0, reinterpret_cast<void *>(resolveSlideRel), f->rels);
    // No box: every shape and graphic frame of a slide is placed by its own transform, charts included.
    f->first.keep(Drawingml_AutoShape_setPageNumber(f->context, f->page));
    f->first.keep(Drawingml_AutoShape_setStyleId(f->context, "Shape"));
    f->first.keep(Drawingml_AutoShape_addStartElement(f->context, name, attributes));
    f->shapeDepth = f->depth;
    // Cleared for the new shape, or it would inherit the text style from the placeholder of the
    // one before it.
    f->textStyle = -1;
    f->placeholderHost = std::strcmp(colon != nullptr ? colon + 1 : name, "sp") == 0;
  }
  // Just our own handle is given back here; the group stays in the document as the place for the
  // shape's drawing.
  Edr_Obj_releaseHandle(f->document, group);
}

// The depth is counted down last, so that during this call it is still that of the element being
// closed and can be compared with the depth of the shape.
void XMLCALL autoShapeEnd(void *user, const char *name) {
  auto *f = static_cast<AutoShapeFeed *>(user);
  if (f->context != nullptr) {
    f->first.keep(Drawingml_AutoShape_addEndElement(f->context));
    if (f->depth == f->shapeDepth) {
      Drawingml_AutoShape_setDataComplete(f->context);
      // A placeholder is drawn through its chain of three, provided the feed was given the
      // master's style names. QzExercise_drawingmlAutoShapes gives none, so there each shape is
      // drawn alone.
      const long err = f->textStyle >= 0 && f->masterStyles != nullptr ? drawPlaceholder(f)
                                                                        : Drawingml_AutoShape_draw(&f->context, 1);
      // One entry reads like "p:pic 8": the element as it is written in the file and the error
      // number. The slide's name is put in front by QzExercise_slideShapesPdf.
      if (err != 0) f->failures.push_back(std::string(name) + " " + std::to_string(err));
      f->first.keep(err);
      f->shapes.push_back(f->context);
      f->context = nullptr;
    }
  }
  f->depth--;
}

// Text outside a shape is dropped. Inside one, expat may deliver a run of text in several calls,
// and each piece is passed on as it comes.
void XMLCALL autoShapeText(void *user, const char *text, int length) {
  auto *f = static_cast<AutoShapeFeed *>(user);
  if (f->context != nullptr) f->first.keep(Drawingml_AutoShape_addCharacterData(f->context, text, length));
}

long noCheck(void *) { return 0; }

}  // namespace

long QzExercise_drawingmlAutoShapes(WenaxContext *ctx, File *file) {
  return withDrawingmlDocument(ctx, file, true, [](Ooxml_Context &ooxml, Drml_Parser_Tables *, Edr *document,
                                                   Edr_Object *root) {
    // Feeds the slide's shapes through the autoshape contexts and draws each as soon as it is
    // complete. Afterwards up to three of them are drawn together as if they were one shape and
    // its ancestors.
    SlideTheme slideTheme(ooxml);
    ooxml.mimeCode = 51;
    const char16_t *slide = u"/ppt/slides/slide1.xml";
    AutoShapeFeed f{&ooxml, document, root, slideTheme.used, nullptr};
    if (Opc_Rels_open(ooxml.package, slide, &f.rels) != 0) f.rels = nullptr;
    long err = XmlParser_createParserData(&f.source, ooxml.dictionaries) ? 0 : 1;
    // A plain expat parser without namespace handling, so the names arrive with their prefixes.
    // That is why the handlers cut the prefix off before they compare.
    XML_Parser parser = err == 0 ? XML_ParserCreate(nullptr) : nullptr;
    if (parser != nullptr) {
      XML_SetUserData(parser, &f);
      XML_SetElementHandler(parser, autoShapeStart, autoShapeEnd);
      XML_SetCharacterDataHandler(parser, autoShapeText);
      f.first.keep(Ooxml_Parser_parse(ooxml.package, parser, slide, noCheck));
      XML_ParserFree(parser);
    } else {
      f.first.keep(1);
    }
    // Three contexts of one shape: later ones override earlier ones, the last one's text with all three
    // style atoms.
    std::vector<Drawingml_AutoShape *> three;
    // Takes the first three shapes for which no drawing type is reported, fewer when the slide has
    // fewer, and passes over the rest.
    for (Drawingml_AutoShape *shape : f.shapes)
      if (three.size() < 3 && Drawingml_AutoShape_getDrawingType(&shape, 1) == nullptr) three.push_back(shape);
    if (!three.empty()) f.first.keep(Drawingml_AutoShape_draw(three.data(), int32_t(three.size())));
    for (Drawingml_AutoShape *shape : f.shapes) Drawingml_AutoShape_destroyContext(shape);
    // Still set when the XML broke off inside a shape: its end was not reached, so the context is
    // not on the list above.
    Drawingml_AutoShape_destroyContext(f.context);
    Opc_Rels_close(f.rels);
    XmlParser_destroyXMLParserData(&f.source);
    f.first.keep(err);
    return f.first.value;
  });
}

namespace {

// A number attribute of the first element of the XML text with the local name, 0 when none.
int64_t attributeNumber(const std::string &xml, const char *element, const char *attribute) {
  // Searches the text instead of parsing it. In <p:sldSz cx="9144000" cy="6858000"/> the search
  // for " cx=\"" finds the blank, and length 2 plus 3 skips the blank, the name, the equals sign
  // and the quote. An attribute found beyond the closing bracket belongs to another element and
  // gives 0. The element needs a prefix to be found.
  const size_t at = xml.find(std::string(":") + element + " ");
  if (at == std::string::npos) return 0;
  const size_t end = xml.find('>', at);
  const size_t key = xml.find(std::string(" ") + attribute + "=\"", at);
  if (key == std::string::npos || key > end) return 0;
  return std::atoll(xml.c_str() + key + std::strlen(attribute) + 3);
}

// A group of the document under the parent, Display Block with the width and height. With a theme, the group
// is a slide's: it carries the theme's palette, against which the scheme colours of the drawings inside it
// resolve, and the 18 points that text of no size takes, as the presentation importer's slide rule does.
Edr_Object *blockGroup(Edr *document, Edr_Object *parent, int32_t width, int32_t height,
                       const Drawingml_Theme *theme = nullptr) {
  // The caller gets a handle to release, or null when no group could be made. A failure with the
  // styling still returns the group, only without its style.
  Edr_Object *group = nullptr;
  if (Edr_Primitive_group(document, parent, Edr_InsertPosition_LastChild, 0, &group) != 0) return nullptr;
  Edr_StyleRule *rule = nullptr;
  if (Edr_StyleRule_create(&rule) != 0) return group;
  Edr_Style_Property property;
  // One property is used for all values in turn, so it is cleared before each of them; otherwise
  // leftovers of the previous kind could remain in it.
  Edr_Style_clearProperty(&property);
  Edr_Style_setPropertyType(&property, Edr_Style_PropertyType_Display, Edr_Style_PropertyValue_Block);
  long err = Edr_StyleRule_addProperty(rule, &property);
  Edr_Style_clearProperty(&property);
  Edr_Style_setPropertyLength(&property, Edr_Style_PropertyType_Width, width);
  if (err == 0) err = Edr_StyleRule_addProperty(rule, &property);
  Edr_Style_clearProperty(&property);
  Edr_Style_setPropertyLength(&property, Edr_Style_PropertyType_Height, height);
  if (err == 0) err = Edr_StyleRule_addProperty(rule, &property);
  if (err == 0 && theme != nullptr) {
    Edr_Style_clearProperty(&property);
    // The size is 1800 hundredths of a point, with 7200 of them to the inch and 65536 units to the
    // inch: the result is 16384, a quarter of an inch or 18 points.
    Edr_Style_setPropertyLength(&property, Edr_Style_PropertyType_FontSize, 1800 * 65536 / 7200);
    err = Edr_StyleRule_addProperty(rule, &property);
  }
  // A scheme without its twelve colours leaves the drawing without a palette.
  if (err == 0 && theme != nullptr && Drawingml_Theme_setupPalette(theme, &property) == 0) {
    // The palette is destroyed after it has been added, unlike the plain lengths above, which hold
    // nothing that needs releasing.
    err = Edr_StyleRule_addProperty(rule, &property);
    Edr_Style_destroyProperty(&property);
  }
  // With the rule handed to the group, it is no longer destroyed here; that is left to the road on
  // which it could not be completed.
  if (err == 0) (void)Edr_Obj_setGroupInlineStyleRule(document, group, rule);
  else Edr_StyleRule_destroy(rule);
  return group;
}

// Every paragraph level is a block, as the presentation importer's default text style makes it: a paragraph
// lays out its own lines, in its own direction.
long addLevelBlocks(Edr *document) {
  // Uses the style sheet that the document already has, or makes one and adds it, and then puts in
  // a rule for each of the nine paragraph levels.
  Edr_StyleSheet *sheet = nullptr;
  long err = Edr_getStyleSheet(document, nullptr, &sheet);
  if (err == 0 && sheet == nullptr) {
    err = Edr_StyleSheet_create(document, Edr_StyleSheet_Origin_Author, &sheet);
    if (err == 0) {
      // One reference stays with the document, the other is ours.
      Edr_StyleSheet_createReference(sheet);
      // When the document refuses the sheet, the reference meant for it is given back here and
      // ours at the end of the method, so the sheet does not outlive the failure.
      if ((err = Edr_addStyleSheet(document, sheet)) != 0) Edr_StyleSheet_destroy(sheet);
    }
  }
  for (int32_t level = 1; err == 0 && level <= 9; level++) {
    uint32_t type = 0;
    Edr_StyleRule *rule = nullptr;
    // A level is addressed through a type number that belongs to this document. The same number
    // has to be used as the selector, or the rule would match no paragraph.
    err = DrawingML_getTxLevelRef(document, level, &type);
    if (err == 0) err = Edr_StyleRule_create(&rule);
    if (err == 0) err = Edr_StyleRule_setTypeSelector(rule, type);
    Edr_Style_Property block;
    Edr_Style_clearProperty(&block);
    Edr_Style_setPropertyType(&block, Edr_Style_PropertyType_Display, Edr_Style_PropertyValue_Block);
    if (err == 0) err = Edr_StyleRule_addProperty(rule, &block);
    if (err == 0) err = Edr_StyleSheet_addRule(sheet, &rule);
    Edr_StyleRule_destroy(rule);
  }
  if (sheet != nullptr) Edr_StyleSheet_destroy(sheet);
  return err;
}

// The node collected at the index of the parser data.
const NodeMngr_Node *collected(const XMLParserData &data, uint32_t index) {
  // The index must be below the count of collected nodes; it is not checked here. The pointer is
  // valid until the parser data is destroyed.
  return reinterpret_cast<const NodeMngr_Node *>(static_cast<uintptr_t>(data.collectedNodes.storage[index]));
}

// The target of the part's first relationship of the type, empty when there is none.
std::u16string relTarget(Opc *package, const std::u16string &part, const char *type) {
  // An empty part name gives an empty result. Calls can therefore be nested, from slide to layout
  // to master, and a link missing on the way simply ends in an empty name.
  std::u16string out;
  Opc_Rels *rels = nullptr;
  if (part.empty() || Opc_Rels_open(package, part.c_str(), &rels) != 0 || rels == nullptr) return out;
  char16_t *target = nullptr;
  if (Ooxml_Opc_getTargetName(rels, type, 1, &target) == 0 && target != nullptr) out = target;
  Pal_Mem_free(target);
  Opc_Rels_close(rels);
  return out;
}

// What the slides of a master take from it: its colour map and the style names of its text styles. Kept in
// place: the map's attributes point into the texts.
struct SlideMaster {
  // Names and values in turn. The attribute pointers below point into these strings, so the list
  // must not grow or be moved once they are taken; the map that holds the masters keeps its
  // entries in place.
  std::vector<std::string> pairs;
  std::vector<char *> attributes;
  NodeMngr_Node colourMap{};
  std::string styles[3];  // the style names of its title, body and other text styles
};

// The master's colour map, which maps bg1, tx1, bg2 and tx2 onto the theme's colours, and its title, body and
// other text styles as rules of the document: a paragraph level of a text group whose style name is the
// master's style name of one of them takes that level of it.
// The master's colour map and text styles. The map goes onto `mapped` (the theme of the master, when it has
// one of its own) before the styles are read, so that their scheme colours take it.
long readMaster(Ooxml_Context &ooxml, Edr *document, const Drawingml_Theme *theme, Drawingml_Theme *mapped,
                const std::u16string &name, SlideMaster *master) {
  // A master part that cannot be opened is no error: the slide is then drawn with no colour map
  // and with empty style names.
  std::vector<uint8_t> bytes;
  Opc_Part *part = nullptr;
  if (Opc_Part_open(ooxml.package, name.c_str(), &part) != 0 || part == nullptr) return 0;
  (void)readPart(part, &bytes);
  Opc_Part_close(part);
  const std::string xml(bytes.begin(), bytes.end());
  if (const size_t at = xml.find(":clrMap "); at != std::string::npos) {
    const size_t end = xml.find('>', at);
    // The position is always the blank before a name. From bg1="lt1" tx1="dk1" come the four
    // strings bg1, lt1, tx1, dk1, which count as two attributes. A missing quote, or one beyond
    // the end of the element, stops the loop, and so does a search that finds no further blank.
    for (size_t key = xml.find(' ', at); key < end;) {
      const size_t eq = xml.find("=\"", key), close = eq == std::string::npos ? eq : xml.find('"', eq + 2);
      if (close == std::string::npos || close > end) break;
      master->pairs.push_back(xml.substr(key + 1, eq - key - 1));
      master->pairs.push_back(xml.substr(eq + 2, close - eq - 2));
      key = xml.find(' ', close);
    }
  }
  // Done in a loop of its own after the list is complete, because adding to the list can move the
  // strings and leave earlier pointers dangling.
  for (std::string &text : master->pairs) master->attributes.push_back(text.data());
  master->colourMap.tagId = Ooxml_getBuiltInTagId(Ooxml_Ns_PresentationMain, "clrMap");
  master->colourMap.attributeCount = uint32_t(master->pairs.size() / 2);
  master->colourMap.attributes = master->attributes.data();
  // Changes just the theme that the caller passed as its own. With none passed, the shared theme
  // of the package is left as it is, so one master's map does not reach the slides of another.
  if (mapped != nullptr && master->colourMap.attributeCount != 0)
    (void)Drawingml_Theme_setPpmlColorPalleteMap(mapped, &master->colourMap);
  // The order title, body, other is the numbering that placeholderTextStyle returns, so the two
  // have to be changed together.
  static const char *const kStyles[][2] = {{"titleStyle", "TxTitle"}, {"bodyStyle", "TxBody"}, {"otherStyle", "TxOther"}};
  Ooxml_TagId watched[3];
  for (int i = 0; i < 3; i++) {
    watched[i] = Ooxml_getBuiltInTagId(Ooxml_Ns_PresentationMain, kStyles[i][0]);
    // The name of the master part is added to the style name, as in "TxTitle
    // /ppt/slideMasters/slideMaster1.xml", which keeps the styles of several masters in one
    // document apart.
    master->styles[i] = std::string(kStyles[i][1]) + " " + narrow(name.c_str());
  }
  // A master that does not read leaves its text styles out.
  XMLParserData data{};
  long err = 0;
  const uint32_t count = readSlideTree(ooxml, &data, watched, name.c_str()) == 0 ? data.collectedNodes.count : 0;
  for (uint32_t i = 0; err == 0 && i < count; i++) {
    const NodeMngr_Node *styles = collected(data, i);
    uint32_t names[2] = {};
    // Finds which of the three styles this node is and enters its name in the dictionary; the
    // number it gets there is what the levels are recorded under.
    for (int k = 0; k < 3; k++)
      if (styles->tagId == watched[k]) err = Edr_Dict_addCharString(document, master->styles[k].c_str(), &names[0]);
    if (err == 0) err = DrawingML_read_ListStyles(&ooxml, theme, styles, names, 4);
  }
  XmlParser_destroyXMLParserData(&data);
  return err;
}

}  // namespace

long QzExercise_slideShapesPdf(WenaxContext *ctx, File *file, const std::vector<std::u16string> &slides,
                               const char *pdf, QzExercise_SlideShapes *report) {
  // Puts each slide into one document as a section of the slide's size, draws its shapes into it,
  // then lays the document out and exports it once. A slide with errors still gets its page; the
  // first error is kept and returned after the export.
  return withDrawingmlDocument(ctx, file, true, [&](Ooxml_Context &ooxml, Drml_Parser_Tables *, Edr *document,
                                                    Edr_Object *root) {
    long err = Edr_setDocType(document, 332);
    if (err == 0) err = Edr_DrawingInfo_create(document, nullptr, 0);
    if (err != 0) return err;
    SlideTheme slideTheme(ooxml);
    ooxml.mimeCode = 51;
    // Pictures are read from the package file's parts by their pack URIs, which lie inside the document.
    ooxml.file = file;
    if (const Url *source = nullptr; File_getUrl(file, &source) == 0 && source != nullptr)
      if ((err = Edr_setSourceUrl(document, source)) != 0) return err;
    std::vector<uint8_t> bytes;
    Opc_Part *part = nullptr;
    if (Opc_Part_open(ooxml.package, u"/ppt/presentation.xml", &part) == 0 && part != nullptr) {
      (void)readPart(part, &bytes);
      Opc_Part_close(part);
    }
    const std::string presentation(bytes.begin(), bytes.end());
    int64_t cx = attributeNumber(presentation, "sldSz", "cx"), cy = attributeNumber(presentation, "sldSz", "cy");
    // Without a usable size the slide is taken as 10 by 7.5 inches.
    if (cx <= 0 || cy <= 0) cx = 9144000, cy = 6858000;
    // Converts from 914400 to 65536 units per inch: 9144000 becomes 655360 and 6858000 becomes
    // 491520. The multiplication is done in 64 bits, as the product of such sizes does not fit
    // into 32.
    const auto width = int32_t(cx * 65536 / 914400), height = int32_t(cy * 65536 / 914400);
    // Every paragraph level outside the masters' text styles takes the presentation's default text style.
    if ((err = addLevelBlocks(document)) != 0) return err;
    {
      XMLParserData data{};
      const Ooxml_TagId watched[] = {Ooxml_getBuiltInTagId(Ooxml_Ns_PresentationMain, "defaultTextStyle")};
      // No style name: a list of just the zero makes these levels the defaults, where readMaster
      // passes the name of a master's style.
      const uint32_t none[] = {0};
      if (readSlideTree(ooxml, &data, watched, u"/ppt/presentation.xml") == 0 && data.collectedNodes.count > 0)
        err = DrawingML_read_ListStyles(&ooxml, slideTheme.used, collected(data, 0), none, 4);
      XmlParser_destroyXMLParserData(&data);
      if (err != 0) return err;
    }
    // Keyed by part name, so a master shared by several slides is read once. The entries stay
    // where they are while others are added, which the pointers inside SlideMaster depend on.
    std::map<std::u16string, SlideMaster> masters;
    std::vector<std::u16string> names = slides;
    if (names.empty()) {
      // Takes the slide parts in the order in which the package lists them, which need not be the
      // order of the presentation. A caller who cares about the order passes the names.
      for (const std::u16string &name : partNames(ooxml.package, &err))
        if (name.rfind(u"/ppt/slides/slide", 0) == 0 && name.find(u"/_rels/") == std::u16string::npos &&
            endsWith(name, u".xml"))
          names.push_back(name);
    }
    FirstError first;
    int32_t page = 0;
    for (const std::u16string &slide : names) {
      // The theme of the slide's master, else the package's first.
      Drawingml_Theme *theme = nullptr;
      if (Drml_getDrawingmlThemeContext(&ooxml, slide.c_str(), &theme) != 0) theme = nullptr;
      // A theme that has no colours yet is parsed now. If that fails, it is released on the spot
      // and the slide uses the package's first theme instead.
      if (theme != nullptr && theme->colourCount == 0 && Drawingml_Theme_parse(theme) != 0) {
        Drawingml_Theme_finalise(theme);
        Pal_Mem_free(theme);
        theme = nullptr;
      }
      const Drawingml_Theme *used = theme != nullptr ? theme : slideTheme.used;
      // The slide's master, read on its first slide: its colour map and text styles.
      std::u16string masterName = relTarget(ooxml.package, relTarget(ooxml.package, slide, "slideLayout"), "slideMaster");
      if (masterName.empty()) masterName = u"/ppt/slideMasters/slideMaster1.xml";
      // The flag says whether this master is new. Just then is it read, and the reference to its
      // entry stays valid for the rest of the run.
      auto [at, added] = masters.try_emplace(masterName);
      SlideMaster &master = at->second;
      if (added) first.keep(readMaster(ooxml, document, used, theme, masterName, &master));
      // The theme is fetched afresh for each slide, so the colour map has to be put onto it each
      // time, even when the master was read long before.
      if (theme != nullptr && master.colourMap.attributeCount != 0)
        (void)Drawingml_Theme_setPpmlColorPalleteMap(theme, &master.colourMap);
      // A section of the slide's size holding the slide's drawing, whose palette is the theme's.
      Edr_Object *section = blockGroup(document, root, width, -height);
      Edr_Object *drawing = section != nullptr ? blockGroup(document, section, width, height, used) : nullptr;
      if (drawing == nullptr || Edr_Primitive_positionedOrigins(document, drawing) != 0) {
        first.keep(1);
      } else {
        // The drawing group takes the place of the root, so the groups of the shapes are made
        // under it and find the slide's palette and font size there.
        AutoShapeFeed f{&ooxml, document, drawing, used, nullptr};
        f.masterStyles = master.styles;
        // Counts the slides that are drawn, so the page number is the position in this run and not
        // the number in the part's name.
        f.page = ++page;
        if (Opc_Rels_open(ooxml.package, slide.c_str(), &f.rels) != 0) f.rels = nullptr;
        long e = XmlParser_createParserData(&f.source, ooxml.dictionaries) ? 0 : 1;
        XML_Parser parser = e == 0 ? XML_ParserCreate(nullptr) : nullptr;
        if (parser != nullptr) {
          XML_SetUserData(parser, &f);
          XML_SetElementHandler(parser, autoShapeStart, autoShapeEnd);
          XML_SetCharacterDataHandler(parser, autoShapeText);
          f.first.keep(Ooxml_Parser_parse(ooxml.package, parser, slide.c_str(), noCheck));
          XML_ParserFree(parser);
        } else {
          f.first.keep(1);
        }
        if (report != nullptr) {
          // The counts are added to what the report already holds; setting them to zero beforehand
          // is up to the caller.
          report->slides++;
          report->shapes += int(f.shapes.size());
          if (f.first.value != 0) report->failedSlides++;
          for (const std::string &failure : f.failures) report->failures.push_back(narrow(slide.c_str()) + " " + failure);
        }
        // The contexts were created with the slide's theme and parser data, so they are destroyed
        // before either of the two.
        for (Drawingml_AutoShape *shape : f.shapes) Drawingml_AutoShape_destroyContext(shape);
        Drawingml_AutoShape_destroyContext(f.context);
        Opc_Rels_close(f.rels);
        XmlParser_destroyXMLParserData(&f.source);
        first.keep(f.first.value);
      }
      if (theme != nullptr) {
        Drawingml_Theme_finalise(theme);
        Pal_Mem_free(theme);
      }
      if (drawing != nullptr) Edr_Obj_releaseHandle(document, drawing);
      if (section != nullptr) Edr_Obj_releaseHandle(document, section);
    }
    // A presentation without slides has no page to write.
    if (names.empty()) return first.value;
    // The layout runs over the finished document under its read lock, which is given back before
    // the export, whatever the layout came to.
    Edr_readLockDocument(document);
    err = Layout_walkEdr(document, nullptr);
    Edr_readUnlockDocument(document);
    Url *url = nullptr;
    if (err == 0) err = Url_fromFilename(pdf, &url, 0);
    if (err == 0) err = Edr_exportAs(nullptr, document, url, 0, nullptr, 0);
    Url_destroy(url);
    if (report != nullptr) report->exportError = err;
    // A failed export comes before the errors of single slides, as it means that there is no
    // complete PDF. The slide errors alone still reach the caller as the result.
    return err != 0 ? err : first.value;
  });
}

// Runs the bytes through the detection, the whole-text conversions and the streaming filters. The
// result speaks for the detection alone: bytes that are not valid in some encoding are expected,
// so refusals of the conversions do not count.
long QzExercise_encodings(WenaxContext *ctx, const uint8_t *data, size_t size) {
  FirstError first;
  Uconv_Encoding best = Uconv_Latin1;
  int found = 0;
  first.keep(EncodingDetector_getBestEncoding(ctx, data, size, Uconv_Latin1, &best, &found));
  // The detector fed piece by piece must reach the same answer.
  EncodingDetector *detector = nullptr;
  if (EncodingDetector_create(ctx, &detector) == 0) {
    // Pieces of seven bytes cut through multi-byte sequences at changing places. 20 bytes go in as
    // 7, 7 and 6, the last one cut to what is left.
    for (size_t at = 0; at < size; at += 7) EncodingDetector_feed(detector, data + at, std::min<size_t>(7, size - at));
    (void)EncodingDetector_bestEncoding(detector, Uconv_Latin1, &found);
    EncodingDetector_destroy(detector);
  }
  // Whole conversions from every encoding to UTF-16 and back.
  for (Uconv_Encoding id = 0; id < Uconv_Undecided; ++id) {
    if (!Uconv_isEncodingSupported(id, ctx)) continue;
    char16_t *wide = nullptr;
    // The way back starts from what the way there produced. The two texts are not compared, since
    // bytes that an encoding cannot represent do not survive the trip.
    if (Uconv_toUnicodeN(data, size, &wide, id, ctx) == 0 && wide != nullptr) {
      char *back = nullptr;
      if (Uconv_fromUnicode(wide, &back, id, ctx) == 0) Pal_Mem_free(back);
    }
    Pal_Mem_free(wide);
  }
  // Every streaming filter, through a small output window so that sequences split across calls.
  for (const Uconv_FilterRow &row : Uconv_filters) {
    Uconv_FilterState state{};
    Uconv_resetFilter(&state, row.filter);
    size_t at = 0;
    uint8_t out[64];
    // The number of steps is capped at 1048576, so a filter that moves forward by tiny amounts
    // still comes to an end.
    for (int steps = 0; at < size && steps < 1 << 20; ++steps) {
      size_t consumed = 0, produced = 0;
      long e = row.filter(data + at, size - at, out, sizeof out, &consumed, &produced, &state, ctx);
      at += consumed;
      // A full window is the normal reason to call again, but only if something was read or
      // written; without that the same call would repeat itself for ever.
      if (e == Uconv_Err_OutputFull && (consumed != 0 || produced != 0)) continue;
      if (e != 0 || consumed == 0) break;
    }
  }
  return first.value;
}

// The return value covers just the opening of the file. What recognition and reading came to is
// left in the report, so a sweep can tell an unreadable path from a file that a reader refused.
long QzExercise_document(WenaxContext *ctx, const char *path, const std::vector<std::string> &passwords,
                         QzExercise_Report *report) {
  *report = QzExercise_Report{};
  Url *url = nullptr;
  long err = Url_fromFilename(path, &url, 0);
  if (err != 0) return err;
  File *file = nullptr;
  uint32_t granted = 0;
  err = File_open(url, File_Flag_Read, &file, &granted, ctx);
  if (err != 0) {
    Url_destroy(url);
    return err;
  }
  const char16_t *mime = nullptr;
  DocumentAgent *agent = nullptr;
  report->recognitionError = AgentList_evaluateContentAndExt(ctx, file, &mime, &agent);
  report->agent = narrow(mime);
  // Recognition has read from the file, so it is brought back to its start before the first
  // container check.
  File_setPos(file, 0);

  // Which container the file is, by what its reader accepts: the order matters only for files that
  // are two things at once.
  int encrypted = 0;
  Ole_docFile *probe = nullptr;
  if (OoxmlCrypt_isEncrypted(ctx, file, &encrypted) == 0 && encrypted) {
    report->container = "encrypted";
    // The encrypted road takes the file over. Clearing our pointer keeps the close at the end from
    // closing it a second time.
    File *owned = file;
    file = nullptr;
    report->readError = QzExercise_encrypted(ctx, owned, passwords);
  } else if (File_setPos(file, 0) == 0 && Ole_docFile_openByFileHandle(file, &probe) == 0) {
    // Opened just to see whether the reader accepts the file. It is closed before
    // QzExercise_compound opens it again for itself.
    Ole_docFile_close(&probe);
    report->container = "compound";
    report->readError = QzExercise_compound(ctx, file);
    // A Word document goes through the DOC reader as well.
    if (report->agent == "application/msword" && File_setPos(file, 0) == 0) {
      long w = QzExercise_wordDocument(ctx, file, nullptr);
      // The error of the container reader has priority; the DOC reader's error is reported when
      // the container itself was read without one.
      if (report->readError == 0) report->readError = w;
    }
  } else {
    Zip_File *zip = nullptr;
    File_setPos(file, 0);
    if (Zip_File_open(ctx, file, &zip) == 0) {
      Zip_File_close(zip);
      report->container = "zip";
      report->readError = QzExercise_zip(ctx, file);
      Opc *package = nullptr;
      File_setPos(file, 0);
      if (Opc_createFromFile(ctx, file, Opc_Flag_Read, &package) == 0) {
        // A package is a zip as well, so the member-by-member reading has already been done; the
        // name is changed once the package layer accepts the file.
        report->container = "package";
        long e = QzExercise_packageOpen(ctx, package);
        long d = Opc_destroy(package);
        if (report->readError == 0) report->readError = e != 0 ? e : d;
        // A word-processing package goes through its importer as well.
        if (report->agent.find("wordprocessingml") != std::string::npos ||
            report->agent.find("ms-word.") != std::string::npos) {
          // By now the package has been destroyed, so the file is free to be rewound and given to
          // the importer, which closes it. Our pointer is cleared for the same reason as on the
          // encrypted road.
          File_setPos(file, 0);
          File *owned = file;
          file = nullptr;
          long w = QzExercise_wordml(ctx, owned);
          if (report->readError == 0) report->readError = w;
        }
      }
    } else {
      const uint8_t *bytes = nullptr;
      uint32_t size = 0;
      File_setPos(file, 0);
      long e = File_readAll(file, &bytes, &size);
      // Looks at no more than the first 512 bytes. A file without bytes gives an empty view over a
      // real address instead of one over null.
      std::string_view head(reinterpret_cast<const char *>(bytes != nullptr ? bytes : reinterpret_cast<const uint8_t *>("")),
                            std::min<uint32_t>(size, 512));
      // The declaration may stand behind a byte order mark or other leading bytes, so it is
      // searched for, while a file without one has to begin with the bracket.
      bool looksXml = head.find("<?xml") != std::string_view::npos || (!head.empty() && head.front() == '<');
      if (e != 0) {
        report->readError = e;
      } else if (looksXml) {
        report->container = "xml";
        FirstError first;
        first.keep(QzExercise_xmlWalk(bytes, size, 4096));
        first.keep(QzExercise_nodeTree(bytes, size));
        File *again = nullptr;
        uint32_t g = 0;
        // The DOM reader gets a file of its own, opened anew from the URL and standing at its
        // start, while the first one stays as it is until the end.
        long o = File_open(url, File_Flag_Read, &again, &g, ctx);
        first.keep(o);
        if (o == 0) {
          first.keep(QzExercise_xmlDocument(ctx, again, false));
          File_close(again);
        }
        report->readError = first.value;
      } else {
        report->container = "text";
        report->readError = QzExercise_encodings(ctx, bytes, size);
      }
    }
  }
  // Null when one of the readers that take the file over has had it.
  if (file != nullptr) File_close(file);
  Url_destroy(url);
  return 0;
}
