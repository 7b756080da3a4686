// The parse driver: set-up, the block loop with its decoding, the end of the input, the rebuild after a
// charset switch, raw text parsed as markup, and the teardown; the importer's entry and load data.
#include <cstring>
#include <initializer_list>

#include "agents/agent_list.h"
#include "agents/progress.h"
#include "css/css_parser.h"
#include "edr/docprops.h"
#include "edr/edr-locks.h"
#include "edr/edr.h"
#include "edr/events.h"
#include "edr/groupdata.h"
#include "edr/groupstyle.h"
#include "edr/modelhooks.h"
#include "edr/primitives.h"
#include "edr/sections.h"
#include "edr/style.h"
#include "edr/stylerule.h"
#include "edr/stylesheet.h"
#include "fs/encoding_detect.h"
#include "fs/file.h"
#include "fs/filepath.h"
#include "html/context.h"
#include "html/styles.h"
#include "pal/context.h"
#include "pal/mem.h"
#include "pal/ustr.h"
#include "properties/properties.h"
#include "text/ustrdict.h"
#include "url/url.h"

namespace {

// Doubles as the end test: mainLoop takes a read shorter than this as the last block, so a file of
// exactly 8192 bytes needs a third, empty read to finish.
constexpr size_t kBlockBytes = 4096;
// In bytes, not characters: 8192 bytes hold 4096 UTF-16 units, just enough for one block of a
// single-byte charset.
constexpr size_t kFirstBufferBytes = 8192;
// Generated style names count up from here through styleNameCounter, which the size rule for the
// body and the image maps both draw from.
constexpr uint32_t kFirstStyleName = 5000;
constexpr int32_t kDefaultCharsetErrorEvent = 15;
constexpr int32_t kSourceInfoEvent = 35;
constexpr int32_t kStandardBlue = 2;
constexpr int32_t kStandardPurple = 11;
constexpr int32_t kTextState = Html_State_Text;
// Used twice in Html_restartParse: as slack in the new buffer and as the limit on extra bytes read
// to complete a cut character.
constexpr size_t kScratchSpare = 256;
constexpr char16_t kCompatibilitySheet[] =
    u"table, caption {font-size:12pt;font-weight: normal;font-style: normal;font-variant: "
    u"normal;}table{text-align:none}";
// Html_Edr_finalise passes the length 114 to css_parse as a literal, so a change to the text has
// to change this number and that call together.
static_assert(sizeof kCompatibilitySheet / sizeof(char16_t) - 1 == 114, "the compatibility sheet is 114 characters");

// The two answers after which decoding is tried again as Latin-1 instead of failing.
bool isFallback(long answer) { return answer == Uconv_Err_Unsupported || answer == Uconv_Err_NoTable; }

// ---- Tokeniser hooks ------------------------------------------------------------------------------------

Html_ImportContext *of(void *user) { return static_cast<Html_ImportContext *>(user); }

// The user pointer is the import context that setUp stores in the hook table; the four hooks get
// back to the parse through it.
long hookTag(void *user, Html_ParseContext *, Html_InputBuffer *in, int selfClosing) {
  Html_ImportContext *pc = of(user);
  return Html_Edr_tag(pc->ctx, pc, in, selfClosing);
}

// The tokeniser hands over a half-open range, so the length is end minus start and the text has no
// terminator.
long hookText(void *user, Html_ParseContext *, const char16_t *start, const char16_t *end) {
  Html_ImportContext *pc = of(user);
  return Html_Edr_text(pc->ctx, pc, const_cast<char16_t *>(start), static_cast<size_t>(end - start));
}

// Asked of the innermost open group, so the answer changes as tag handlers open and close
// elements; while it is 1 the tokeniser treats the content as raw text.
int hookRawText(void *user, Html_ParseContext *) { return isCDATA(Html_getCurrentGroupType(of(user))) ? 1 : 0; }

// A charset switch is only flagged while a tag is handled and carried out here. Html_restartParse
// replaces the buffer and rewrites pc->in.pos in place, so pointers taken from it earlier are
// stale afterwards.
long hookRestart(void *user, Html_ParseContext *tok, Html_InputBuffer *) {
  if (!tok->restartRequested) return 0;
  return Html_restartParse(of(user));
}

// ---- The input buffer -----------------------------------------------------------------------------------

void shift(Html_InputBuffer *pos, char16_t *from, char16_t *to) {
  auto move = [from, to](char16_t *&p) {
    // A null mark means that no comment is open and has to stay null; rebasing it would turn it
    // into a bogus address.
    if (p != nullptr) p = to + (p - from);
  };
  move(pos->scan);
  move(pos->end);
  move(pos->tokenStart);
  move(pos->textStart);
  move(pos->commentMark);
}

// Pairs each File_read of the block loop with one File_readDone. The flag is cleared first, so the
// calls from the loop, the restart and the teardown cannot acknowledge the same block twice.
// Reporting rawConsumed rather than the block size matters: the loop keeps no carry of its own and
// relies on the next read starting at the first byte not yet decoded.
long releaseBlock(Html_ImportContext *pc) {
  Html_Input &in = pc->in;
  if (!in.readPending) return 0;
  in.readPending = 0;
  if (in.progress != nullptr) Progress_increment(in.progress, 0, static_cast<int32_t>(in.rawConsumed));
  return File_readDone(in.file, in.rawConsumed);
}

// Keeps the unconsumed tail and makes room behind it: the buffer doubles while the pending text fills it.
long makeRoom(Html_ImportContext *pc) {
  Html_Input &in = pc->in;
  Html_InputBuffer &pos = in.pos;
  // Text waiting to be emitted and a half-read token can both reach back into old data, so the
  // earlier of the two bounds what may be dropped.
  char16_t *keep = pos.tokenStart < pos.textStart ? pos.tokenStart : pos.textStart;
  if (keep > in.buffer) {
    size_t units = static_cast<size_t>(pos.end - keep);
    // Source and destination overlap when the tail is longer than the gap in front of it, which
    // memcpy would not allow.
    std::memmove(in.buffer, keep, units * sizeof(char16_t));
    shift(&pos, keep, in.buffer);
  }
  size_t used = static_cast<size_t>(pos.end - in.buffer) * sizeof(char16_t);
  // Grows only after the filter reported a full buffer and compaction did not free two blocks.
  // With 8192 bytes of capacity and 3000 pending, 5192 are free, less than 8192, so the capacity
  // becomes 16384.
  if (in.grow && in.capacity - used < 2 * kBlockBytes) {
    // Keeps the doubling from wrapping around.
    if (in.capacity > SIZE_MAX / 4) return Html_Err_NoMemory;
    size_t capacity = in.capacity * 2;
    auto *grown = static_cast<char16_t *>(Pal_Mem_realloc(in.buffer, capacity));
    if (grown == nullptr) return Html_Err_NoMemory;
    // The pointers are rebased before in.buffer is overwritten, since the old base is needed to
    // work out their offsets.
    shift(&pos, in.buffer, grown);
    in.buffer = grown;
    in.capacity = capacity;
  }
  in.grow = 0;
  return 0;
}

// Collects the bytes that were decoded, without the byte order mark, so that Html_restartParse can
// decode the document again from its start. Bytes left unconsumed are not stored, because the next
// read delivers them again and they would appear twice.
long keepRaw(Html_ImportContext *pc, const uint8_t *bytes, size_t n) {
  Html_Input &in = pc->in;
  if (!pc->keepRaw || n == 0) return 0;
  if (in.rawCopyLength + n > in.rawCopyRoom) {
    // Starts at one block and doubles: a second full block raises 4096 to 8192, a third to 16384.
    size_t room = in.rawCopyRoom == 0 ? kBlockBytes : in.rawCopyRoom;
    while (room < in.rawCopyLength + n) room *= 2;
    auto *grown = static_cast<uint8_t *>(Pal_Mem_realloc(in.rawCopy, room));
    if (grown == nullptr) return Html_Err_NoMemory;
    in.rawCopy = grown;
    in.rawCopyRoom = room;
  }
  std::memcpy(in.rawCopy + in.rawCopyLength, bytes, n);
  in.rawCopyLength += n;
  return 0;
}

// Returns how many leading bytes to skip before decoding. The test depends on the encoding already
// chosen: EF BB BF at the start gives 3 under UTF-8, while under Latin-1 the same bytes are
// ordinary text and the answer is 0.
size_t byteOrderMark(Uconv_Encoding encoding, const uint8_t *b, size_t n) {
  switch (encoding) {
    case Uconv_Utf16be:
    case Uconv_Utf16le:
      return n >= 2 && ((b[0] == 0xFF && b[1] == 0xFE) || (b[0] == 0xFE && b[1] == 0xFF)) ? 2 : 0;
    case Uconv_Utf8:
      return n > 2 && b[0] == 0xEF && b[1] == 0xBB && b[2] == 0xBF ? 3 : 0;
    case Uconv_Utf16:
      return n > 3 && ((b[0] == 0xFF && b[1] == 0xFE && b[2] == 0 && b[3] == 0) ||
                       (b[0] == 0 && b[1] == 0 && b[2] == 0xFE && b[3] == 0xFF))
                 ? 4
                 : 0;
    default:
      return 0;
  }
}

void useFilter(Html_ImportContext *pc, Uconv_Encoding encoding) {
  Uconv_Filter f = Uconv_getFilter(encoding, Uconv_Utf16, &pc->filterState, nullptr);
  // The Latin-1 filter stands in for an encoding without a converter, so pc->filter is not null
  // once this has run.
  if (f == nullptr) f = Uconv_filterLatin1ToUnicode;
  pc->filter = f;
  Uconv_resetFilter(&pc->filterState, f);
}

// The first block decides the encoding: the transport's charset, else the detector's choice.
void chooseEncoding(Html_ImportContext *pc, const uint8_t *bytes, size_t n) {
  // setUp leaves this flag zero for a fragment, so its identity filter survives the first block.
  if (!pc->autoDetect) return;
  Uconv_Encoding chosen = pc->encoding;
  const char16_t *charset = nullptr;
  // A charset sent by the transport shuts out the detector even when its name is not recognised;
  // in that case the default encoding stays.
  if (File_getInfo(pc->in.file, File_Info_Charset, &charset) == 0 && charset != nullptr && charset[0] != 0) {
    Uconv_Encoding id = 0;
    if (Uconv_checkEncoding(charset, &id) == 0) {
      chosen = id;
      // Recorded apart from pc->encoding, and only for a recognised name, so that it stays known
      // that the encoding came from the transport.
      pc->transportEncoding = id;
    }
  } else if (n > 0 && pc->in.detector != nullptr) {
    // The detector sees the first block only, before the byte order mark is skipped, and starts
    // from the configured encoding as its default.
    EncodingDetector_feed(pc->in.detector, bytes, n < kBlockBytes ? n : kBlockBytes);
    chosen = EncodingDetector_bestEncoding(pc->in.detector, pc->encoding, nullptr);
  }
  if (chosen == pc->encoding) return;
  // The filter is looked up with a local state, so an encoding without a converter leaves the
  // current encoding, filter and state as they were.
  Uconv_FilterState state{};
  Uconv_Filter f = Uconv_getFilter(chosen, Uconv_Utf16, &state, nullptr);
  if (f == nullptr) return;
  pc->encoding = chosen;
  pc->filter = f;
  pc->filterState = state;
  Uconv_resetFilter(&pc->filterState, f);
  Edr_setEncoding(pc->document, static_cast<int32_t>(chosen));
}

// Converts bytes behind the end of the decoded text; 1024 and 1027 switch to Latin-1 for good and the bytes
// are converted again.
long convert(Html_ImportContext *pc, const uint8_t *bytes, size_t n, size_t *consumed, long *answer) {
  // Reports through two channels: the return value is a fatal error, while answer holds the
  // filter's own result, which mainLoop needs in order to tell end, cut character and full buffer
  // apart.
  Html_Input &in = pc->in;
  // The filter counts room and output in bytes, whereas pos.end moves in UTF-16 units; hence the
  // factor here and the halving below.
  size_t used = static_cast<size_t>(in.pos.end - in.buffer) * sizeof(char16_t);
  size_t room = in.capacity - used;
  size_t produced = 0;
  // The first attempt may already have changed the state, so the second one starts from this copy.
  // Its output is written over that of the first, since pos.end has not moved yet.
  Uconv_FilterState before = pc->filterState;
  *answer = pc->filter(bytes, n, in.pos.end, room, consumed, &produced, &pc->filterState, pc->ctx);
  if (isFallback(*answer)) {
    pc->filter = Uconv_filterLatin1ToUnicode;
    pc->filterState = before;
    Uconv_resetFilter(&pc->filterState, pc->filter);
    *answer = pc->filter(bytes, n, in.pos.end, room, consumed, &produced, &pc->filterState, pc->ctx);
  }
  // Checked before pos.end moves; counts beyond the limits would put the end of the text outside
  // the buffer.
  if (*consumed > n || produced > room) return Uconv_Err_Unsupported;
  // An odd byte count would leave half a UTF-16 unit and misalign whatever is decoded after it.
  if (produced % 2 != 0) return Html_Err_OddOutput;
  in.pos.end += produced / 2;
  return 0;
}

long tokenise(Html_ImportContext *pc) { return processDataSource(pc->ctx, &pc->in.pos, &pc->tok); }

// ---- The block loop -------------------------------------------------------------------------------------

long mainLoop(Html_ImportContext *pc) {
  Html_Input &in = pc->in;
  for (;;) {
    // The order is fixed: the previous block is acknowledged before the next read, and room is
    // made before decoding, because convert writes directly behind pos.end.
    long err = releaseBlock(pc);
    if (err == 0) err = makeRoom(pc);
    if (err != 0) return err;
    const uint8_t *bytes = nullptr;
    size_t got = 0;
    err = File_read(in.file, kBlockBytes, &bytes, &got);
    if (err != 0) return err;
    size_t n = got < kBlockBytes ? got : kBlockBytes;
    in.readPending = 1;
    in.raw = bytes;
    in.rawLeft = n;
    in.rawConsumed = 0;
    // The mark is skipped in the first block only; later the same bytes count as text. It still
    // has to be part of rawConsumed, or the file would deliver it again.
    size_t mark = 0;
    bool first = in.firstBlock != 0;
    if (first) {
      in.firstBlock = 0;
      chooseEncoding(pc, bytes, n);
      mark = byteOrderMark(pc->encoding, bytes, n);
    }
    size_t consumed = 0;
    long answer = 0;
    err = convert(pc, bytes + mark, n - mark, &consumed, &answer);
    // The copy is extended before the tokeniser runs, because a charset declaration in this block
    // can trigger the restart from inside tokenise and the block must then be in the copy.
    if (err == 0) err = keepRaw(pc, bytes + mark, consumed);
    if (err != 0) return err;
    in.rawConsumed = mark + consumed;
    in.raw += in.rawConsumed;
    in.rawLeft -= in.rawConsumed;
    bool last;
    if (answer == 0 || answer == Uconv_Err_Incomplete) {
      // A 10000-byte file arrives as 4096, 4096 and 1808 bytes, and the third read ends the loop.
      // A character still cut at that point is dropped.
      last = got < kBlockBytes;
    } else if (answer == Uconv_Err_OutputFull) {
      // A full buffer does not end the loop even after a short read: the undecoded rest of the
      // block comes back with the next read, once makeRoom has enlarged the buffer.
      in.grow = 1;
      last = false;
    } else {
      // Any other filter answer ends the input here; what was decoded up to that point is still
      // tokenised, and the answer itself is not returned as an error.
      last = true;
    }
    // Sent once, after the encoding has been settled and before the first markup is built. A
    // fragment belongs to a document that has its source already.
    if (first && !pc->fragment) {
      Edr_setSourceInfo(pc->document, in.file);
      Edr_Event_dispatchInfo(pc->document, kSourceInfoEvent, 0);
    }
    err = tokenise(pc);
    // A stop request leaves the loop without an error, so the closing steps of HtmlParse_Parse
    // still run.
    if (err != 0 || last || pc->tok.stop) return err;
  }
}

long endOfInput(Html_ImportContext *pc) {
  Html_InputBuffer &pos = pc->in.pos;
  // Each round reopens one construct that the input left unclosed and tokenises again from there.
  // A fragment skips this and only has its trailing text flushed.
  for (; !pc->fragment;) {
    int32_t state = pc->tok.state;
    // A range test, so it depends on the comment states being numbered consecutively in the
    // enumeration.
    if (state >= Html_State_Comment && state <= Html_State_BangDashDash) {
      if (pos.commentMark == nullptr) break;
      // An unclosed comment would swallow the rest of the page. Scanning goes back to the mark in
      // text state, so what follows is read as content; the mark is cleared so that the same place
      // is not replayed.
      pos.scan = pos.tokenStart = pos.textStart = pos.commentMark;
      pos.commentMark = nullptr;
      pc->tok.state = kTextState;
    } else if (state == kTextState && isCDATA(Html_getCurrentGroupType(pc))) {
      int32_t depth = pc->groupCount;
      // An unclosed raw-text element is closed as if its end tag had come, and its content is then
      // scanned again as markup from textStart.
      long err = Html_processCloseTag(pc->ctx, pc, nullptr, 0, Html_getCurrentGroupType(pc), 1);
      if (err != 0) return err;
      // If closing did not shrink the stack, another round would meet the same state and the loop
      // would not end.
      if (pc->groupCount >= depth) break;
      pos.scan = pos.textStart;
    } else {
      break;
    }
    long err = tokenise(pc);
    if (err != 0) return err;
  }
  // The tokeniser leaves text pending until something ends it. For input ending in "</b>abc"
  // nothing follows the "abc", so it is emitted here.
  if (pc->tok.state == kTextState && pos.textStart < pos.end) {
    long err = Html_Edr_text(pc->ctx, pc, pos.textStart, static_cast<size_t>(pos.end - pos.textStart));
    // Moved before the error check, so the text counts as emitted whatever the result.
    pos.textStart = pos.end;
    if (err != 0) return err;
  }
  return 0;
}

// ---- Set-up ---------------------------------------------------------------------------------------------

long startEncoding(Html_ImportContext *pc) {
  WenaxContext *ctx = pc->ctx;
  pc->autoDetect = Pal_Properties_getInt(ctx, ctx->properties, "EnableAutoDetect", 1) != 0;
  // Latin-1 holds unless the property names a known charset. An empty or unknown name raises an
  // event and the parse goes on.
  pc->encoding = Uconv_Latin1;
  char16_t *name = Pal_Properties_getString(ctx, ctx->properties, "DefaultCharacterSet", nullptr);
  if (name != nullptr) {
    Uconv_Encoding id = Uconv_Latin1;
    if (name[0] != 0 && Uconv_checkEncoding(name, &id) == 0) {
      pc->encoding = id;
    } else {
      Edr_Event_dispatchError(pc->document, 0, kDefaultCharsetErrorEvent, nullptr);
    }
    Pal_Mem_free(name);
  }
  // Run after the property has been read, so that filter and encoding agree before the first
  // block; chooseEncoding may still replace both.
  useFilter(pc, pc->encoding);
  return Edr_setEncoding(pc->document, static_cast<int32_t>(pc->encoding));
}

long startSheet(Html_ImportContext *pc) {
  Edr_StyleSheet *sheet = nullptr;
  long err = Edr_StyleSheet_create(pc->document, Edr_StyleSheet_Origin_Local, &sheet);
  if (err != 0) return err;
  err = Edr_addStyleSheet(pc->document, sheet);
  if (err != 0) return err;
  err = Edr_readLockDocument(pc->document);
  if (err != 0) return err;
  // The parse takes a reference of its own besides the document's, because rules are added to the
  // sheet up to the teardown. Html_Edr_finalise gives it back.
  Edr_StyleSheet_createReference(sheet);
  pc->sheet = sheet;
  return Edr_readUnlockDocument(pc->document);
}

long startLinkRules(Html_ImportContext *pc) {
  Edr_Style_Color blue{}, purple{};
  Edr_Style_setStandardColor(&blue, kStandardBlue);
  Edr_Style_setStandardColor(&purple, kStandardPurple);
  long err = Html_Styles_addLinkStyle(pc->sheet, edr_pseudo::kLink, &blue);
  if (err == 0) err = Html_Styles_addLinkStyle(pc->sheet, edr_pseudo::kVisited, &purple);
  return err;
}

// A user style sheet named by the properties store; its failures other than memory and stop are ignored.
long startUserSheet(Html_ImportContext *pc) {
  WenaxContext *ctx = pc->ctx;
  char16_t *name = Pal_Properties_getString(ctx, ctx->properties, "Vorlix_userStyleSheet", nullptr);
  if (name == nullptr) return 0;
  long err = 0;
  Url *url = nullptr;
  if (name[0] != 0) err = Url_fromUtf16Filename(name, &url, 0);
  Pal_Mem_free(name);
  // A name that gives no URL is treated like a missing sheet; only lack of memory stops the parse.
  if (err != 0) return err == Html_Err_NoMemory ? err : 0;
  if (url != nullptr) {
    Edr_StyleSheet *sheet = nullptr;
    err = Edr_StyleSheet_create(pc->document, Edr_StyleSheet_Origin_User, &sheet);
    if (err != 0) {
      // The URL is freed here only because css_readStyleSheet was not reached; that call takes the
      // URL over, whether it succeeds or not.
      Url_destroy(url);
    } else {
      err = css_readStyleSheet(ctx, pc->document, url, sheet);
      if (err == 0)
        err = Edr_addStyleSheet(pc->document, sheet);
      else
        Edr_StyleSheet_destroy(sheet);
    }
  }
  return err == Html_Err_NoMemory || err == Html_Err_Stop ? err : 0;
}

// Expects a zeroed context with tok, document, file and target filled in. It returns at the first
// failure without undoing anything: the teardown in HtmlParse_Parse copes with a half-built
// context.
long setUp(Html_ImportContext *pc, Html_AgentLoadData *loadData) {
  WenaxContext *ctx = pc->ctx;
  Edr *doc = pc->document;
  // 1.
  pc->tok.state = Html_State_Start;
  pc->styleNameCounter = kFirstStyleName;
  pc->scriptLanguage = 1;
  pc->defaultScriptType = 1;
  pc->keepRaw = 1;
  for (int32_t t : {Html_Tag_Doctype, Html_Tag_Xml, Html_Tag_Body, Html_Tag_Head, Html_Tag_Html})
    Html_TagSet_add(pc->onceOnly, t);
  // The context itself is the last entry and comes back to the hooks as their user pointer.
  pc->tok.hooks = Html_TokeniserHooks{hookTag, hookText, hookRawText, hookRestart, pc};
  // 2.
  pc->imagesEnabled = Pal_Properties_getInt(ctx, ctx->properties, "EnableImages", 1) != 0;
  pc->animationsEnabled = Pal_Properties_getInt(ctx, ctx->properties, "EnableAnimations", 1) != 0;
  // 3.
  long err = 0;
  // A fragment's text is UTF-16 already, so it passes through the identity filter, and the
  // document's encoding is taken over only as a record. It also shares the document's first sheet
  // instead of creating one.
  if (pc->fragment) {
    int32_t encoding = 0;
    Edr_getEncoding(doc, &encoding);
    pc->encoding = static_cast<Uconv_Encoding>(encoding);
    pc->filter = Uconv_filterIdentity;
    // The document's first sheet comes with a reference of its own.
    err = Edr_getStyleSheet(doc, nullptr, &pc->sheet);
  } else {
    err = startEncoding(pc);
    if (err == 0) err = startSheet(pc);
  }
  // One tag set per document notes which tags have had their rules added. It hangs on the
  // document, not on the parse, so a later fragment finds the marks of the first load;
  // Html_finaliseAgentContext frees it.
  if (err == 0 && Edr_getAgentContext(doc) == nullptr) {
    void *set = Pal_Mem_calloc(1, Html_TagSetBytes);
    err = set == nullptr ? Html_Err_NoMemory : Edr_setAgentContext(doc, set);
    if (err != 0) Pal_Mem_free(set);
  }
  if (err != 0) return err;
  pc->rulesAdded = static_cast<uint8_t *>(Edr_getAgentContext(doc));
  // Possible for a fragment whose document has no sheet; the later steps need one for their rules.
  if (pc->sheet == nullptr) return Html_Err_BadArgument;
  // 4. Group-type atoms are tag ids.
  if (!Edr_hasStringDictionary(doc)) {
    Ustrdict *dict = Html_createTagDictionary();
    if (dict == nullptr) return Html_Err_NoMemory;
    err = Edr_setStringDictionary(doc, dict);
    if (err != 0) {
      Ustrdict_destroy(dict);
      return err;
    }
  }
  // 5.
  Html_Tables_construct(&pc->tableStack);
  Html_Objects_construct(doc, &pc->objects);
  // A fragment works on a sheet that the document already had, so only a full parse adds the link
  // colours.
  if (!pc->fragment) err = startLinkRules(pc);
  if (err == 0) err = create_StyleStack(pc);
  if (err != 0) return err;
  // 6.
  pc->in.progress = Edr_getProgress(doc);
  if (pc->in.progress != nullptr) {
    uint64_t size = 0;
    // Progress counts in 32-bit integers, so an unknown, empty or larger size is replaced by -1.
    if (File_getInfo(pc->in.file, File_Info_Size, &size) == 0 && size != 0 && size < INT32_MAX)
      Progress_incrementMax(pc->in.progress, 0, static_cast<int32_t>(size));
    else
      Progress_setMax(pc->in.progress, 0, -1);
  }
  // 7.
  pc->in.buffer = static_cast<char16_t *>(Pal_Mem_malloc(kFirstBufferBytes));
  if (pc->in.buffer == nullptr) return Html_Err_NoMemory;
  pc->in.capacity = kFirstBufferBytes;
  Html_InputBuffer &pos = pc->in.pos;
  // With all four pointers at the start the buffer is empty: nothing is pending, and the first
  // makeRoom has nothing to move.
  pos.scan = pos.end = pos.tokenStart = pos.textStart = pc->in.buffer;
  pos.commentMark = nullptr;
  pc->in.firstBlock = 1;
  err = EncodingDetector_create(ctx, &pc->in.detector);
  if (err != 0) return err;
  // Each callback falls back on its own, so load data may set some of them and leave the others
  // null.
  pc->addText = loadData != nullptr && loadData->addText != nullptr ? loadData->addText : Html_Edr_addText;
  pc->isValidUrl = loadData != nullptr && loadData->isValidUrl != nullptr ? loadData->isValidUrl : Html_Edr_isValidUrl;
  pc->getCharsetOverride = loadData != nullptr && loadData->getCharsetOverride != nullptr ? loadData->getCharsetOverride
                                                                                          : Html_Edr_getCharsetOverride;
  pc->isValidImgUrl =
      loadData != nullptr && loadData->isValidImgUrl != nullptr ? loadData->isValidImgUrl : Html_Edr_isValidImgUrl;
  // 8.
  if (pc->fragment) {
    if (pc->target == nullptr) return Html_Err_BadArgument;
    // The fragment takes a handle on the existing section; a full parse creates the section
    // further down. Either way HtmlParse_Parse releases pc->section.
    Edr_Object *section = Edr_getSectionGroup(doc, 0);
    if (section != nullptr) err = Edr_Obj_claimHandle(doc, section, &pc->section);
    Edr_Object *cursor = nullptr;
    if (err == 0) err = Edr_Obj_claimHandle(doc, pc->target, &cursor);
    // The target and its ancestors, the outermost at the bottom.
    while (err == 0 && cursor != nullptr) {
      // Walks up from the target. The loop owns one handle at a time: the current one is released
      // once its parent is known, and the parent's handle takes its place. On an error the
      // parent's handle is released as well, so none is left over.
      err = Html_Edr_enterElement(pc, cursor);
      Edr_Object *parent = nullptr;
      if (err == 0) err = Edr_Obj_getParent(doc, cursor, &parent);
      Edr_Obj_releaseHandle(doc, cursor);
      cursor = err == 0 ? parent : nullptr;
      if (err != 0 && parent != nullptr) Edr_Obj_releaseHandle(doc, parent);
    }
    if (err != 0) return err;
    // The walk pushed the innermost element first. For a cell the stack reads td, tr, table, body,
    // html, and reversing it puts html at the bottom, as a full parse would have left it.
    Html_reverseGroups(pc);
    for (int32_t i = 0; i < pc->groupCount; i++) {
      Edr_Object **handle = nullptr;
      switch (pc->groups[i].type) {
        case Html_Tag_Html:
          handle = &pc->html;
          break;
        case Html_Tag_Head:
          handle = &pc->head;
          break;
        case Html_Tag_Body:
        case Html_Tag_Frameset:
          handle = &pc->body;
          break;
        default:
          break;
      }
      // The first match from the bottom wins, so a nested second body or frameset does not replace
      // the outer one. Marking the tag as seen lets the parse treat a further one in the fragment
      // as a repeat.
      if (handle != nullptr && *handle == nullptr) {
        err = Edr_Obj_claimHandle(doc, pc->groups[i].group, handle);
        if (err != 0) return err;
        Html_TagSet_add(pc->seen, pc->groups[i].type);
      }
    }
    return 0;
  }
  err = startUserSheet(pc);
  if (err != 0) return err;
  Edr_Object *section = nullptr;
  // All content of a full parse goes below this group, which is what allows Html_restartParse to
  // discard the first pass by emptying it.
  err = Edr_Primitive_group(doc, pc->target, Edr_InsertPosition_LastChild, Html_Tag_Section, &section);
  if (err != 0) return err;
  pc->section = section;
  return Html_enterGroup(pc, section);
}

// Each call takes one entry off the list of that tag, so the loop runs until its head is null.
void freeRestoreLists(Html_ImportContext *pc) {
  for (int32_t t = 0; t < Html_TagRows; t++)
    while (pc->restoreLists[t] != nullptr) Html_removeTagFromRestoreStack(pc, t);
}

// The handles are nulled as they are released, so the restart and the teardown can both call this.
void releaseStructure(Html_ImportContext *pc) {
  for (Edr_Object **h : {&pc->html, &pc->head, &pc->body, &pc->selectWidget, &pc->currentWidget}) {
    if (*h != nullptr) Edr_Obj_releaseHandle(pc->document, *h);
    *h = nullptr;
  }
}

// Only gives the handles back; nothing that normally happens on leaving an element is run. Callers
// therefore have to reset the open counts themselves.
void popAll(Html_ImportContext *pc) {
  while (pc->groupCount > 0) {
    Html_GroupEntry &e = pc->groups[--pc->groupCount];
    Edr_Obj_releaseHandle(pc->document, e.group);
  }
}

void clearImageMaps(Html_ImportContext *pc) {
  // Placeholders and maps are freed together and all four list ends are cleared, so a restarted
  // parse begins with empty lists.
  html_cleanPlaceHolders(pc->document, pc->firstPlaceHolder);
  html_cleanImageMaps(pc->firstMap);
  pc->firstPlaceHolder = pc->lastPlaceHolder = nullptr;
  pc->firstMap = pc->currentMap = nullptr;
}

// The transport's "Refresh:" header is read like a refresh declaration; a refresh URL then sends the
// document on after its delay.
long redirect(Html_ImportContext *pc) {
  char *header = nullptr;
  long err = File_getHeader(pc->in.file, "Refresh", &header);
  if (err == 0 && header != nullptr) {
    size_t bytes = std::strlen(header);
    // UTF-8 does not turn into more UTF-16 units than it has bytes: three bytes of a euro sign
    // give one unit, four bytes of an emoji give two. One unit per byte is therefore enough, and
    // the extra one keeps the size above zero for an empty header.
    auto *text = static_cast<char16_t *>(Pal_Mem_malloc((bytes + 1) * sizeof(char16_t)));
    size_t consumed = 0, produced = 0;
    if (text == nullptr) {
      err = Html_Err_NoMemory;
    } else if (Uconv_convertUtf8ToUnicode(header, bytes, text, bytes * sizeof(char16_t), &consumed, &produced) == 0) {
      err = Html_parseRefresh(pc, text, produced / sizeof(char16_t));
    }
    Pal_Mem_free(text);
  } else {
    err = 0;  // no header, or a transport without headers
  }
  Pal_Mem_free(header);
  // The URL may equally have been set by a refresh declaration met during the parse, so this is
  // checked even without a header.
  if (err != 0 || pc->refreshUrl == nullptr) return err;
  Url *url = pc->refreshUrl;
  // The redirection takes the URL over; the field is cleared so that Html_Edr_finalise does not
  // destroy it as well.
  pc->refreshUrl = nullptr;
  err = Edr_Redirection_setTimed(pc->document, pc->refreshDelay, url);
  return err == edr_err::kNotAvailable ? 0 : err;
}

}  // namespace

// ---- The rebuild after a charset switch -----------------------------------------------------------------

long Html_restartParse(Html_ImportContext *pc) {
  // Runs inside the tokeniser, through hookRestart. pc->filter has to be the new charset's filter
  // by now; this function only resets it and decodes again. Sheet rules added by the first pass
  // stay, and so does the tag set that records them.
  Html_Input &in = pc->in;
  Html_InputBuffer &pos = in.pos;
  // 1.
  pc->tok.state = kTextState;
  pc->tok.restartRequested = 0;
  pc->charsetConfirmed = 1;
  // 2. Everything built so far goes.
  popAll(pc);
  freeRestoreLists(pc);
  // popAll drops the groups without counting them down, so both tables are cleared by hand;
  // leftovers would make the second pass believe that elements are still open.
  if (pc->openCounts != nullptr) std::memset(pc->openCounts, 0, Html_TagRows * sizeof(int16_t));
  if (pc->restoreCounts != nullptr) std::memset(pc->restoreCounts, 0, Html_TagRows * sizeof(int16_t));
  Html_Tables_destruct(&pc->tableStack);
  // The objects of the first pass belong to groups that go with it.
  Html_Objects_destruct(&pc->objects, pc->ctx, nullptr);
  Html_Objects_construct(pc->document, &pc->objects);
  clearImageMaps(pc);
  pc->inWidget = pc->inSelect = pc->inOption = pc->optionHasValue = pc->inButton = pc->inTextarea = 0;
  // The section survives the rebuild and goes back to the bottom of the stack, as setUp left it;
  // only its contents are destroyed.
  long err = Html_enterGroup(pc, pc->section);
  if (err == 0) err = Edr_setTitle(pc->document, nullptr, 0);
  // These handles point into the contents about to be destroyed, so they are given back first.
  releaseStructure(pc);
  if (err == 0) err = Edr_Obj_destroyGroupContents(pc->document, pc->section);
  // Otherwise the second pass would take its own html, head and body for repeats.
  std::memset(pc->seen, 0, sizeof pc->seen);
  if (err != 0) return err;
  // 3. The raw copy under the new filter.
  if (in.rawCopyLength == 0) return 0;
  // Two output bytes per raw byte plus 512 of slack: a copy of 4096 bytes gets 8704. The slack
  // also leaves room for a character completed below.
  size_t capacity = in.rawCopyLength * 2 + 2 * kScratchSpare;
  auto *buffer = static_cast<char16_t *>(Pal_Mem_malloc(capacity));
  if (buffer == nullptr) return Html_Err_NoMemory;
  Uconv_resetFilter(&pc->filterState, pc->filter);
  Uconv_FilterState before = pc->filterState;
  size_t consumed = 0, produced = 0;
  long answer =
      pc->filter(in.rawCopy, in.rawCopyLength, buffer, capacity, &consumed, &produced, &pc->filterState, pc->ctx);
  if (isFallback(answer)) {
    pc->filter = Uconv_filterLatin1ToUnicode;
    pc->filterState = before;
    answer =
        pc->filter(in.rawCopy, in.rawCopyLength, buffer, capacity, &consumed, &produced, &pc->filterState, pc->ctx);
  }
  if (consumed > in.rawCopyLength || produced > capacity || produced % 2 != 0) {
    Pal_Mem_free(buffer);
    return produced % 2 != 0 ? Html_Err_OddOutput : Uconv_Err_Unsupported;
  }
  // If nothing was decoded, the old buffer and its positions stay in use.
  if (consumed == 0 && produced == 0) {
    Pal_Mem_free(buffer);
    return 0;
  }
  // The old buffer goes only after the new text has been accepted, so on each error path above
  // in.buffer is still valid for the teardown to free.
  Pal_Mem_free(in.buffer);
  in.buffer = buffer;
  in.capacity = capacity;
  pos.scan = pos.tokenStart = pos.textStart = buffer;
  pos.end = buffer + produced / 2;
  pos.commentMark = nullptr;
  // 4. A character cut at the end of the copy is completed from the file, one byte at a time.
  if (consumed < in.rawCopyLength) {
    uint8_t scratch[kScratchSpare + 16];
    size_t n = in.rawCopyLength - consumed;
    if (n > 16) n = 16;
    std::memcpy(scratch, in.rawCopy + consumed, n);
    // The block in progress is still unacknowledged. It has to be given back before another
    // File_read, and doing so places the file just behind the bytes in the copy.
    err = releaseBlock(pc);
    if (err != 0) return err;
    size_t room = capacity - produced;
    for (size_t extra = 0; extra <= kScratchSpare; extra++) {
      // Each attempt works on a copy of the state, which is kept only if all bytes were used; an
      // incomplete attempt must not disturb the next. With E2 left over, two more reads bring 82
      // and AC, and the third attempt yields the single unit 20AC.
      Uconv_FilterState state = pc->filterState;
      size_t used = 0, made = 0;
      long a = pc->filter(scratch, n, pos.end, room, &used, &made, &state, pc->ctx);
      if (a == 0 && used == n && made % 2 == 0) {
        pc->filterState = state;
        pos.end += made / 2;
        break;
      }
      const uint8_t *byte = nullptr;
      size_t got = 0;
      err = File_read(in.file, 1, &byte, &got);
      if (err != 0) return err;
      if (got == 0) {
        // An empty read still needs its acknowledgement.
        File_readDone(in.file, 0);
        break;
      }
      scratch[n++] = byte[0];
      err = File_readDone(in.file, 1);
      if (err != 0) return err;
      // These bytes bypass releaseBlock, so the progress is counted here.
      if (in.progress != nullptr) Progress_increment(in.progress, 0, 1);
      if (n >= sizeof scratch) break;
    }
  }
  return 0;
}

// ---- Raw text as markup ---------------------------------------------------------------------------------

// The text is parsed through an input of its own at the current place of the tree; the tokeniser's state
// is kept around it.
long Html_processCdata(WenaxContext *ctx, Html_ImportContext *pc, const char16_t *text, size_t length) {
  if (length == 0) return 0;
  // The tokeniser needs a writable buffer, and a private copy does not depend on where the
  // caller's text is stored.
  auto *copy = static_cast<char16_t *>(Pal_Mem_malloc(length * sizeof(char16_t)));
  if (copy == nullptr) return Html_Err_NoMemory;
  std::memcpy(copy, text, length * sizeof(char16_t));
  Html_InputBuffer inner{copy, copy + length, copy, copy, nullptr};
  // The outer tokeniser is in the middle of its own input; its state is put back below, after
  // errors too.
  int32_t state = pc->tok.state;
  pc->tok.state = kTextState;
  // Marks the nested parse for the tag handlers. A restart in between sets the counts to zero,
  // which is why the decrement below tests for a positive value first.
  if (pc->openCounts != nullptr) pc->openCounts[Html_Tag_CondComment]++;
  long err = processDataSource(ctx, &inner, &pc->tok);
  // As at the end of the main input, text without a following tag is still pending. It is left
  // alone when a raw-text element is open.
  if (err == 0 && pc->tok.state == kTextState && !isCDATA(Html_getCurrentGroupType(pc)) && inner.textStart < inner.end)
    err = Html_Edr_text(ctx, pc, inner.textStart, static_cast<size_t>(inner.end - inner.textStart));
  if (pc->openCounts != nullptr && pc->openCounts[Html_Tag_CondComment] > 0) pc->openCounts[Html_Tag_CondComment]--;
  pc->tok.state = state;
  Pal_Mem_free(copy);
  return err;
}

// ---- Sizes of frames and objects ------------------------------------------------------------------------

long updateContentObjectStyles(Html_ImportContext *pc, int32_t width, int32_t height, int32_t marginWidth,
                               int32_t marginHeight) {
  // Zero means unset for width and height, but for the margins only a negative value does: a
  // margin of 0 is written as a rule. Width 300, height 0 and margins of -1 give a rule with the
  // width alone.
  if ((width == 0 && height == 0 && marginWidth < 0 && marginHeight < 0) || pc->body == nullptr) return 0;
  Edr_StyleRule *rule = nullptr;
  long err = Edr_StyleRule_create(&rule);
  if (err != 0) return err;
  uint32_t name = pc->styleNameCounter++;
  // After the first failure the remaining calls do nothing, so the sequence needs a single check
  // at the end.
  auto length = [&](int32_t id, int32_t value) {
    if (err != 0) return;
    Edr_Style_Property p;
    Edr_Style_initialiseProperty(&p);
    Edr_Style_setPropertyLength(&p, id, value);
    err = Edr_StyleRule_addProperty(rule, &p);
  };
  if (marginHeight >= 0) {
    length(Edr_Style_PropertyType_MarginTop, marginHeight);
    length(Edr_Style_PropertyType_MarginBottom, marginHeight);
  }
  if (marginWidth >= 0) {
    length(Edr_Style_PropertyType_MarginLeft, marginWidth);
    length(Edr_Style_PropertyType_MarginRight, marginWidth);
  }
  if (width != 0) length(Edr_Style_PropertyType_Width, width);
  if (height != 0) length(Edr_Style_PropertyType_Height, height);
  // The rule and the body are tied together by the fresh name, and the body gets it only after the
  // rule is in the sheet.
  if (err == 0) err = Edr_StyleRule_setStyleNameSelector(rule, name);
  if (err == 0) err = Edr_StyleSheet_addRule(pc->sheet, &rule);
  Edr_StyleRule_destroy(rule);
  if (err == 0) err = Edr_Obj_setGroupStyle(pc->document, pc->body, name);
  return err;
}

// ---- Teardown -------------------------------------------------------------------------------------------

void Html_Edr_finalise(WenaxContext *ctx, Html_ImportContext *pc) {
  // 1. The compatibility sheet under layout policy 1.
  if (!pc->fragment && pc->sheet != nullptr) {
    // Added at the end of the parse, behind the rules that the markup brought in. A failed query
    // skips it, and the result of css_parse is ignored, since the document is complete without it.
    int32_t policy = 1;
    if (Edr_getLayoutPolicy(pc->document, &policy) == 0 && policy == 1) {
      Url *base = nullptr;
      Edr_getResolutionUrl(pc->document, &base);
      css_parse(ctx, pc->document, base, kCompatibilitySheet, 114, pc->sheet, nullptr, nullptr);
      Url_destroy(base);
    }
  }
  // 2.
  clearImageMaps(pc);
  // 3. The group stack, the handles, the restore lists and the counts.
  if (pc->groupCount > 0) {
    // Only the top group is left through Html_leaveGeneratedGroup, after its entry has been taken
    // off; popAll just releases those below. The array is freed after popAll, which still reads
    // it.
    Html_GroupEntry &top = pc->groups[--pc->groupCount];
    Edr_Obj_releaseHandle(pc->document, top.group);
    Html_leaveGeneratedGroup(pc);
  }
  releaseStructure(pc);
  freeRestoreLists(pc);
  Pal_Mem_free(pc->openCounts);
  Pal_Mem_free(pc->restoreCounts);
  pc->openCounts = pc->restoreCounts = nullptr;
  popAll(pc);
  Pal_Mem_free(pc->groups);
  pc->groups = nullptr;
  pc->groupRoom = 0;
  // 4.
  if (pc->sheet != nullptr) Edr_StyleSheet_destroy(pc->sheet);
  pc->sheet = nullptr;
  Html_Objects_destruct(&pc->objects, ctx, pc);
  Url_destroy(pc->firstEmbeddedUrl);
  pc->firstEmbeddedUrl = nullptr;
  Html_Tables_destruct(&pc->tableStack);
  Pal_Mem_free(pc->scriptText);
  pc->scriptText = nullptr;
  pc->scriptLength = 0;
  Url_destroy(pc->scriptUrl);
  Url_destroy(pc->refreshUrl);
  Url_destroy(pc->baseUrl);
  pc->scriptUrl = pc->refreshUrl = pc->baseUrl = nullptr;
}

// ---- The driver -----------------------------------------------------------------------------------------

long HtmlParse_Parse(WenaxContext *ctx, const Html_AgentTables *tables, void *frames, Html_AgentLoadData *loadData,
                     File *file, Edr *document, Edr_Object *target, int fragment) {
  if (ctx == nullptr || document == nullptr || file == nullptr) return Html_Err_BadArgument;
  // Zeroed memory is what lets one teardown serve all outcomes: whatever setUp did not reach is
  // null or zero and is passed over.
  auto *pc = static_cast<Html_ImportContext *>(Pal_Mem_calloc(1, sizeof(Html_ImportContext)));
  if (pc == nullptr) return Html_Err_NoMemory;
  long err = Html_ParseContext_initialise(&pc->tok);
  // These fields are filled in even if the tokeniser's initialisation failed, because the teardown
  // uses the context and the document.
  pc->ctx = ctx;
  pc->document = document;
  pc->target = target;
  pc->tables = tables;
  pc->frames = static_cast<Html_Frames *>(frames);
  pc->fragment = fragment != 0;
  pc->in.file = file;
  if (err == 0) err = setUp(pc, loadData);
  if (err == 0) err = mainLoop(pc);
  if (err == 0) err = endOfInput(pc);
  // A page with frames gets margins of 0 on its body, whatever the load data says; a page without
  // frames takes its margins from there.
  if (err == 0 && Html_Frames_checkFrames(pc->frames))
    err = updateContentObjectStyles(pc, loadData != nullptr ? loadData->width : 0,
                                    loadData != nullptr ? loadData->height : 0, 0, 0);
  else if (err == 0 && loadData != nullptr)
    err =
        updateContentObjectStyles(pc, loadData->width, loadData->height, loadData->marginWidth, loadData->marginHeight);
  // 4 and 5. Image maps, then the transport's refresh and the timed redirection.
  if (err == 0 && pc->sheet != nullptr)
    err = html_addImageMapsToDocument(document, pc->firstPlaceHolder, pc->firstMap, &pc->styleNameCounter, pc->sheet);
  if (err == 0 && !pc->fragment) err = redirect(pc);
  // Teardown.
  if (pc->section != nullptr) Edr_Obj_releaseHandle(document, pc->section);
  pc->section = nullptr;
  EncodingDetector_destroy(pc->in.detector);
  // An early exit can leave a block unacknowledged. Its error is reported only if nothing failed
  // before it.
  long released = releaseBlock(pc);
  if (err == 0) err = released;
  Pal_Mem_free(pc->in.buffer);
  Pal_Mem_free(pc->in.rawCopy);
  // Comes after the buffers but before the tokeniser and the context itself, whose lists, stack
  // and handles it still reads.
  Html_Edr_finalise(ctx, pc);
  Html_ParseContext_finalise(&pc->tok);
  Pal_Mem_free(pc);
  return err;
}

// The frames belong to this function and the parse only borrows them. Their contents are loaded
// once the parse has succeeded, and they are destroyed in either case.
long HtmlEntry(WenaxContext *ctx, const Html_AgentTables *tables, Html_AgentLoadData *loadData, File *file,
               Edr *document, Edr_Object *target, int fragment) {
  Html_Frames *frames = nullptr;
  long err = Html_Frames_createFrames(loadData, &frames);
  if (err == 0) err = HtmlParse_Parse(ctx, tables, frames, loadData, file, document, target, fragment);
  if (err == 0) err = Html_Frames_loadFrames(ctx, frames);
  Html_Frames_destroyFrames(&frames, document);
  return err;
}

// ---- Load data and the default callbacks ----------------------------------------------------------------

namespace {
void finaliseLoadData(Wenax_AgentLoadData *data) {
  // The casts here and in copyLoadData require Html_AgentLoadData to begin with the layout of the
  // general load data.
  Html_AgentLoadData_finalise(reinterpret_cast<Html_AgentLoadData *>(data));
}
Wenax_AgentLoadData *copyLoadData(const Wenax_AgentLoadData *data) {
  return reinterpret_cast<Wenax_AgentLoadData *>(
      Html_AgentLoadData_copy(reinterpret_cast<const Html_AgentLoadData *>(data)));
}
}  // namespace

// Sizes and margins start at zero, so without changes the body of a page gets margins of 0 and no
// width or height.
Html_AgentLoadData *Html_AgentLoadData_create() {
  auto *d = static_cast<Html_AgentLoadData *>(Pal_Mem_calloc(1, sizeof(Html_AgentLoadData)));
  if (d == nullptr) return nullptr;
  d->finalise = finaliseLoadData;
  d->copy = copyLoadData;
  d->addText = Html_Edr_addText;
  d->isValidUrl = Html_Edr_isValidUrl;
  d->getCharsetOverride = Html_Edr_getCharsetOverride;
  d->isValidImgUrl = Html_Edr_isValidImgUrl;
  return d;
}

Html_AgentLoadData *Html_AgentLoadData_copy(const Html_AgentLoadData *data) {
  if (data == nullptr) return nullptr;
  auto *d = static_cast<Html_AgentLoadData *>(Pal_Mem_malloc(sizeof(Html_AgentLoadData)));
  // A flat copy: pointers inside the structure are shared by both, so what they point to has to
  // outlive both.
  if (d != nullptr) std::memcpy(d, data, sizeof *d);
  return d;
}

// Nothing inside the structure is freed, which fits the flat copy above; the memory of the
// structure itself is left to the caller.
void Html_AgentLoadData_finalise(Html_AgentLoadData *) {}

int Html_Edr_isValidUrl(Html_ImportContext *, const char16_t *) { return 1; }
// Null means no override, so the charset is settled by the usual steps.
const char16_t *Html_Edr_getCharsetOverride(Html_ImportContext *) { return nullptr; }

void Html_finaliseAgentContext(Edr *document) {
  void *set = Edr_getAgentContext(document);
  if (set == nullptr) return;
  // Detached before it is freed, so the document does not hold a pointer to released memory, and a
  // second call finds null and returns.
  Edr_setAgentContext(document, nullptr);
  Pal_Mem_free(set);
}

// Takes the URL over on all paths: it is destroyed here if no sheet can be created, otherwise
// css_readStyleSheet has it.
long HtmlParse_fetchStyleSheet(Html_ImportContext *, WenaxContext *ctx, Url *url, int32_t origin, Edr *document,
                               Edr_Object *linkGroup) {
  Edr_StyleSheet *sheet = nullptr;
  long err = Edr_StyleSheet_create(document, origin, &sheet);
  if (err != 0) {
    Url_destroy(url);
    return err;
  }
  err = css_readStyleSheet(ctx, document, url, sheet);
  if (err != 0) {
    Edr_StyleSheet_destroy(sheet);
    return err;
  }
  if (linkGroup != nullptr) {
    // The extra reference keeps the sheet alive while it is tied to the link group, and is given
    // back right after, whether or not that worked.
    Edr_StyleSheet_createReference(sheet);
    err = Edr_addStyleSheet(document, sheet);
    if (err == 0) err = Edr_Obj_setGroupLinkSheet(document, linkGroup, sheet);
    Edr_StyleSheet_destroy(sheet);
    return err;
  }
  return Edr_addStyleSheet(document, sheet);
}

// ---- External scripts -----------------------------------------------------------------------------------

namespace {

constexpr uint32_t kRemoteScriptAccess = 513;  // read, through the cache
constexpr uint32_t kLocalScriptAccess = File_Flag_Read;
constexpr uint32_t kScriptPriority = 3;
constexpr int32_t kOwnScriptLanguage = 12;  // already UTF-16: its bytes are kept as they are
constexpr size_t kScriptPieceBytes = 1024;
// A character cut at the end of a block is carried to the next one; no encoding has longer sequences.
constexpr size_t kScriptCarryBytes = 16;

// The decoded script, grown as pieces arrive.
struct ScriptText {
  uint8_t *bytes = nullptr;
  size_t length = 0;
  size_t room = 0;

  // Frees the text on each early return of fetchScript; on success fetchScript takes the pointer
  // and leaves null here.
  ~ScriptText() { Pal_Mem_free(bytes); }
  long append(const void *piece, size_t n) {
    if (n == 0) return 0;
    // Compared as a difference because length plus n could wrap around.
    if (n > room - length) {
      // Room starts at 4096 bytes and doubles: four pieces of 1024 fill it, and a fifth raises it
      // to 8192.
      size_t want = room == 0 ? kScriptPieceBytes * 4 : room;
      while (want - length < n) {
        if (want > SIZE_MAX / 2) return Html_Err_NoMemory;
        want *= 2;
      }
      // Two bytes more than room records, kept for the terminator that fetchScript writes behind
      // the text.
      auto *grown = static_cast<uint8_t *>(Pal_Mem_realloc(bytes, want + sizeof(char16_t)));
      if (grown == nullptr) return Html_Err_NoMemory;
      bytes = grown;
      room = want;
    }
    std::memcpy(bytes + length, piece, n);
    length += n;
    return 0;
  }
};

// Converts one block through a piece of output at a time; what a cut character leaves is returned in carry.
long convertScriptBlock(Uconv_Filter filter, Uconv_FilterState *state, WenaxContext *ctx, const uint8_t *in, size_t n,
                        ScriptText *text, uint8_t *carry, size_t *carried) {
  // Output goes through a small fixed piece, so a full piece is normal and just leads to another
  // round with the rest of the input.
  uint8_t piece[kScriptPieceBytes];
  *carried = 0;
  for (;;) {
    size_t consumed = 0, produced = 0;
    long answer = filter(in, n, piece, sizeof piece, &consumed, &produced, state, ctx);
    if (consumed > n || produced > sizeof piece) return Uconv_Err_Unsupported;
    long err = text->append(piece, produced);
    if (err != 0) return err;
    in += consumed;
    n -= consumed;
    if (answer == Uconv_Err_OutputFull) {
      // Without input used or output made, the next round would be identical and the loop would
      // not end.
      if (consumed == 0 && produced == 0) return Uconv_Err_Unsupported;
      continue;
    }
    if (answer == Uconv_Err_Incomplete) {
      // More than 16 leftover bytes cannot be a cut character, and they would not fit in front of
      // the next block.
      if (n > kScriptCarryBytes) return Uconv_Err_Unsupported;
      std::memcpy(carry, in, n);
      *carried = n;
      return 0;
    }
    return answer;  // 0 when the block is used up
  }
}

long readScript(Html_ImportContext *pc, WenaxContext *ctx, File *file, ScriptText *text) {
  Uconv_Filter filter = nullptr;
  Uconv_FilterState state{};
  uint8_t joined[kScriptCarryBytes + kBlockBytes];
  size_t carried = 0;
  for (;;) {
    const uint8_t *bytes = nullptr;
    size_t got = 0;
    long err = File_read(file, kBlockBytes, &bytes, &got);
    if (err != 0) return err;
    size_t n = got < kBlockBytes ? got : kBlockBytes;
    // Here the end is an empty read, unlike in mainLoop, where a short one is enough. A character
    // still incomplete by then is dropped.
    if (n == 0) return File_readDone(file, 0);
    // The filter is chosen from the first block and kept with its state for the rest, so shift
    // states carry over from block to block. If detection finds none, the page's own filter is
    // used, then Latin-1.
    if (filter == nullptr) {
      if (pc->scriptLanguage == kOwnScriptLanguage)
        filter = Uconv_filterIdentity;
      else
        filter = EncodingDetect_getBestFilter(ctx, file, bytes, n, pc->encoding);
      if (filter == nullptr) filter = pc->filter;
      if (filter == nullptr) filter = Uconv_filterLatin1ToUnicode;
      Uconv_resetFilter(&state, filter);
    }
    const uint8_t *in = bytes;
    size_t inBytes = n;
    if (carried != 0) {
      // The carried bytes sit at the front of joined, so the new block goes right behind them:
      // with 2 carried and 4096 read, 4098 bytes are converted in one go.
      std::memcpy(joined + carried, bytes, n);
      in = joined;
      inBytes = carried + n;
    }
    err = convertScriptBlock(filter, &state, ctx, in, inBytes, text, joined, &carried);
    // Acknowledged after the conversion, which reads straight from the file's block. The full size
    // is reported, because leftovers are carried here and must not be delivered again.
    long done = File_readDone(file, n);
    if (err != 0) return err;
    if (done != 0) return done;
  }
}

long fetchScript(Html_ImportContext *pc, WenaxContext *ctx, Url *url) {
  Edr *doc = pc->document;
  // A refused URL counts as success without a script: the earlier script text and URL stay as they
  // are.
  if (CDE_checkAllowUnsecuredObj(ctx, doc, url, 0) == 0) return 0;
  bool remote = File_isRemoteUrl(ctx, url) != 0;
  // A page must not read files outside its own tree, nor devices and pipes that never end.
  if (!remote && !Html_isFileUrlAllowed(doc, url)) return 0;
  Url *source = nullptr;
  long err = Edr_getSourceUrl(doc, &source);
  if (err == 0 && source != nullptr && Edr_checkSendHttpReferrer(doc, url, source))
    err = Url_setRefererFromUrl(url, source, ctx);
  Url_destroy(source);
  if (err != 0) return err;
  File *file = nullptr;
  uint32_t granted = 0;
  if (remote)
    err = File_openCached(url, kRemoteScriptAccess, &file, &granted, ctx,
                          reinterpret_cast<void *>(Edr_progressCallback), Edr_getId(doc), kScriptPriority);
  else
    err = File_open(url, kLocalScriptAccess, &file, &granted, ctx);
  if (err != 0) return err;
  // The previous script goes once the new file is open, so a failed open keeps it, while a failed
  // read leaves no script at all.
  Pal_Mem_free(pc->scriptText);
  Url_destroy(pc->scriptUrl);
  pc->scriptText = nullptr;
  pc->scriptLength = 0;
  pc->scriptUrl = nullptr;
  ScriptText text;
  err = readScript(pc, ctx, file, &text);
  // The file is closed even after a failed read, and the read's error takes precedence.
  long closed = File_close(file);
  if (err == 0) err = closed;
  if (err == 0 && text.length % 2 != 0) err = Html_Err_OddOutput;
  if (err != 0) return err;
  // The caller destroys its URL on return, so the context needs a copy.
  Url *copy = Url_copy(url);
  if (copy == nullptr) return Html_Err_NoMemory;
  // An empty script never allocated anything; it still gets a buffer for the terminator, so
  // scriptText is then an empty string and not null.
  if (text.bytes == nullptr) text.bytes = static_cast<uint8_t *>(Pal_Mem_malloc(sizeof(char16_t)));
  if (text.bytes == nullptr) {
    Url_destroy(copy);
    return Html_Err_NoMemory;
  }
  std::memset(text.bytes + text.length, 0, sizeof(char16_t));
  pc->scriptText = reinterpret_cast<char16_t *>(text.bytes);
  pc->scriptLength = text.length / sizeof(char16_t);
  pc->scriptUrl = copy;
  // Ownership has moved to the context; without this the destructor would free the script just
  // stored.
  text.bytes = nullptr;
  return 0;
}

}  // namespace

// Takes the URL over in all cases, bad arguments included, so callers must not use or free it
// afterwards.
long HtmlParse_fetchScript(Html_ImportContext *pc, WenaxContext *ctx, Url *url) {
  long err =
      pc == nullptr || pc->document == nullptr || url == nullptr ? Html_Err_BadArgument : fetchScript(pc, ctx, url);
  Url_destroy(url);
  return err;
}
