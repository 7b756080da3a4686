// The multibyte decoder and encoder: Shift-JIS, EUC-JP, ISO-2022-JP, GB18030, Big5 and code
// page 949 byte vectors, partial input, full output and missing tables.
#include "text/uconv.h"
#include "text/uconv_tables.h"
#include "uconv_test_support.h"

#include <gtest/gtest.h>

#include <iterator>
#include <string>
#include <thread>
#include <vector>

using namespace qztest;

namespace {

// One decoding step and what it must leave behind. The bytes are a C string that ends at its first
// zero, so a case cannot contain a zero byte.
struct DecodeCase {
  Uconv_Encoding id;
  const char *bytes;
  std::u16string text;
  long status;
  // Counted in bytes. With Uconv_Err_Incomplete it stops at the start of the unfinished sequence,
  // so the caller can present those bytes again with more behind them: "A\x82" consumes only the
  // A.
  size_t consumed;
};

TEST(MultibyteDecode, ByteVectors) {
  UconvContext ctx;
  ASSERT_EQ(ctx.status(), 0);
  // In the ISO-2022-JP rows the escapes count as consumed bytes: 3 for the escape, 2 for the
  // character, 3 for the way back and 1 for the A make 9. A line feed also ends the two-byte mode,
  // which is why the $" after it reads as plain text. A literal is split where the next letter
  // would be taken as another digit of a hex escape.
  const DecodeCase cases[] = {
      {Uconv_ShiftJis, "\x82\xA0", u"\u3042", 0, 2},
      {Uconv_ShiftJis, "\x88\x9F", u"\u4E9C", 0, 2},
      {Uconv_ShiftJis, "\xB1", u"\uFF71", 0, 1},
      {Uconv_ShiftJis, "\x87\x91", u"\u2261", 0, 2},  // round-trip row
      {Uconv_ShiftJis, "\xFA\x4A", u"\u2160", 0, 2},  // round-trip row
      {Uconv_ShiftJis, "\xEE\xF9", u"\uFFE2", 0, 2},  // round-trip row between two table codes
      {Uconv_ShiftJis, "\x87\x90", u"\uFFFD", 0, 2},
      {Uconv_ShiftJis, "\xF0\x40", u"\uFFFD@", 0, 2},
      {Uconv_ShiftJis, "\x82\x0A", u"\uFFFD\n", 0, 2},
      {Uconv_ShiftJis, "\x82\x39\x82\xA0", u"\uFFFD9\u3042", 0, 4},
      {Uconv_ShiftJis, "\x82\x60", u"\uFF21", 0, 2},
      {Uconv_ShiftJis, "\x80\xA0\xFD\xFE\xFF", u"", 0, 5},
      {Uconv_ShiftJis, "A\x82", u"A", Uconv_Err_Incomplete, 1},
      {Uconv_EucJp, "\xA4\xA2", u"\u3042", 0, 2},
      {Uconv_EucJp, "\x8E\xB1", u"\uFF71", 0, 2},
      {Uconv_EucJp, "\x8F\xA2\xAF", u"\uFFFD", 0, 3},
      {Uconv_EucJp, "\x8F\xA2\x41", u"\uFFFDA", 0, 3},
      {Uconv_EucJp, "\x8F\x41", u"\uFFFDA", 0, 2},
      {Uconv_EucJp, "\x8F\xA2", u"", Uconv_Err_Incomplete, 0},
      {Uconv_EucJp, "\xA4\x41", u"\uFFFDA", 0, 2},
      {Uconv_EucJp, "\x85\xA4\xA2", u"\uFFFD\u3042", 0, 3},
      {Uconv_Iso2022Jp, "\x1B$B$\"\x1B(BA", u"\u3042A", 0, 9},
      {Uconv_Iso2022Jp, "\x1B(J\\~", u"\u00A5~", 0, 5},
      {Uconv_Iso2022Jp, "\x1B$B$\"\n$\"", u"\u3042\n$\"", 0, 8},
      {Uconv_Iso2022Jp, "\x1B$@$\"\xA4", u"\u3042\uFFFD", 0, 6},
      {Uconv_Iso2022Jp, "\x1B$", u"", Uconv_Err_Incomplete, 0},
      {Uconv_Gb, "\x81\x30\x81\x30", u"\u0080", 0, 4},
      {Uconv_Gb, "\x84\x31\xA4\x39", u"\uFFFF", 0, 4},
      {Uconv_Gb, "\x90\x30\x81\x30", u"\U00010000", 0, 4},
      {Uconv_Gb, "\xE3\x32\x9A\x34", u"\U0010FFFE", 0, 4},
      {Uconv_Gb, "\xE3\x32\x9A\x35", u"\uFFFD", 0, 4},
      {Uconv_Gb, "\x84\x31\xA5\x30", u"\uFFFD", 0, 4},  // past the BMP indexes
      {Uconv_Gb, "\x81\x30", u"", Uconv_Err_Incomplete, 0},
      {Uconv_Gb, "\xB0\xA1", u"\u554A", 0, 2},
      {Uconv_Gb, "\xA3\xA0", u"\u3000", 0, 2},
      {Uconv_Gb,
       "\x80"
       "A",
       u"\uFFFDA", 0, 2},
      // A broken sequence gives U+FFFD for its lead and keeps the ASCII byte after it.
      {Uconv_Gb, "\xB0\x7F", u"\uFFFD\u007F", 0, 2},
      {Uconv_Gb, "\xB0\x20", u"\uFFFD ", 0, 2},
      {Uconv_Gb, "\xB0\xFF", u"\uFFFD", 0, 2},
      {Uconv_Gb, "\xB0\x30\x41\xA1", u"\uFFFD0A", Uconv_Err_Incomplete, 3},
      {Uconv_Gb, "\x81\x30\x20\x41", u"\uFFFD0 A", 0, 4},
      {Uconv_Gb, "\x81\x30\x81\x41", u"\uFFFD0\u4E04", 0, 4},
      {Uconv_Gb, "\x81\x30\x81", u"", Uconv_Err_Incomplete, 0},
      {Uconv_Gb, "\x81\x40", u"\u4E02", 0, 2},
      {Uconv_Big5, "\xA1\x45", u"\u2022", 0, 2},
      {Uconv_Big5, "\xA4\x40", u"\u4E00", 0, 2},
      {Uconv_Big5, "\xA3\xE1", u"\uFFFD", 0, 2},
      {Uconv_Big5, "\xA1\x30", u"\uFFFD0", 0, 2},
      {Uconv_Big5, "\xA4\x0A\xA4\x40", u"\uFFFD\n\u4E00", 0, 4},
      {Uconv_Big5, "\x80<", u"\uFFFD<", 0, 2},
      {Uconv_Big5, "\xA4\x7E", u"\u624D", 0, 2},
      {Uconv_Windows949, "\xB0\xA1", u"\uAC00", 0, 2},
      {Uconv_Windows949, "\xA8\xA5", u"\uFFDE", 0, 2},
      {Uconv_Windows949, "\x81\x41", u"\uAC02", 0, 2},
      {Uconv_Windows949, "\xB0\x30", u"\uFFFD0", 0, 2},
      {Uconv_Windows949, "\xC9\x41", u"\uFFFDA", 0, 2},
      {Uconv_Windows949, "\xB0\x20\xB0\xA1", u"\uFFFD \uAC00", 0, 4},
      {Uconv_Windows949, "A\xB0", u"A", Uconv_Err_Incomplete, 1},
  };
  for (const DecodeCase &c : cases) {
    Decoded d = decodeStep(ctx.get(), c.id, c.bytes);
    // Compared as hex so that a failure shows the code units and not unprintable text.
    EXPECT_EQ(hex(d.text), hex(c.text)) << "id " << c.id << " bytes " << hex(std::string(c.bytes));
    EXPECT_EQ(d.status, c.status) << hex(std::string(c.bytes));
    EXPECT_EQ(d.consumed, c.consumed) << hex(std::string(c.bytes));
  }
}

struct EncodeCase {
  Uconv_Encoding id;
  std::u16string text;
  std::string bytes;
};

TEST(MultibyteEncode, ByteVectors) {
  UconvContext ctx;
  // Supplementary characters in GB follow from a linear index. The bytes 94 39 FC 36 give 19 *
  // 12600 + 9 * 1260 + 123 * 10 + 6 = 251976; U+10000 is at 189000, and the difference of 62976 is
  // 0xF600, hence U+1F600. The other encodings here have no code for it and write a single '?' for
  // the whole surrogate pair.
  const EncodeCase cases[] = {
      {Uconv_ShiftJis, u"\u2261", "\x81\xDF"},  // never the round-trip code 87 91
      {Uconv_ShiftJis, u"\u2170", "\xFA\x40"},  // the IBM code, not the NEC-selected one
      {Uconv_ShiftJis, u"\u3042A\uFF71",
       "\x82\xA0"
       "A\xB1"},
      {Uconv_EucJp, u"\u3042\uFF71", "\xA4\xA2\x8E\xB1"},
      // The IBM extensions have no JIS row: EUC-JP takes their NEC-selected duplicates.
      {Uconv_EucJp, u"\u2170\u2160", "\xFC\xF1\xAD\xB5"},
      {Uconv_Gb, u"\u0080", std::string("\x81\x30\x81\x30", 4)},
      {Uconv_Gb, u"\U0001F600", "\x94\x39\xFC\x36"},
      {Uconv_Gb, u"\u554A", "\xB0\xA1"},
      {Uconv_Gb, u"\u3000", "\xA1\xA1"},  // the standard code of the ideographic space
      {Uconv_Gb, u"\uFFFD", "\x84\x31\xA4\x37"},
      {Uconv_ShiftJis, u"\U0001F600", "?"},
      {Uconv_Windows949, u"\U0001F600", "?"},
      {Uconv_Big5, u"\U0001F600", "?"},
      {Uconv_Big5, u"\uFFFD", "?"},
      {Uconv_ShiftJis, u"\uFFFD", "?"},
      {Uconv_Windows949, u"\uAC00", "\xB0\xA1"},
      {Uconv_Big5, u"\u4E00", "\xA4\x40"},
      {Uconv_ShiftJis,
       u"\xD800"
       u"A",
       "?A"},  // a lone surrogate reads as U+FFFD
  };
  for (const EncodeCase &c : cases) {
    Encoded e = encodeStep(ctx.get(), c.id, c.text);
    EXPECT_EQ(e.status, 0) << hex(c.text);
    EXPECT_EQ(hex(e.bytes), hex(c.bytes)) << "id " << c.id << " text " << hex(c.text);
    // Input is counted in bytes, two for each UTF-16 unit, so a surrogate pair counts as four.
    EXPECT_EQ(e.consumed, c.text.size() * 2);
  }
}

// The encoding tables are made on the first encoding: threads that encode at once into a fresh context
// all get the same codes, and the tables that lose the race are freed.
TEST(MultibyteEncode, FirstEncodingsOnSeveralThreadsAgree) {
  // The context must be new and must not have encoded anything before the threads start, or the
  // tables would exist already and there would be no race to test.
  UconvContext ctx;
  ASSERT_EQ(ctx.status(), 0);
  const EncodeCase cases[] = {
      {Uconv_EucJp, u"\u2170\u3042", "\xFC\xF1\xA4\xA2"},
      {Uconv_ShiftJis, u"\u2170\u3042", "\xFA\x40\x82\xA0"},
      {Uconv_Gb, u"\u554A", "\xB0\xA1"},
      {Uconv_Big5, u"\u4E00", "\xA4\x40"},
      {Uconv_Windows949, u"\uAC00", "\xB0\xA1"},
  };
  // Sized before the threads start, so each one writes only its own elements and needs no lock.
  // With 5 cases, thread 2 puts case 3 at 2 * 5 + 3 = 13.
  std::vector<std::string> got(8 * std::size(cases));
  std::vector<std::thread> threads;
  for (size_t t = 0; t < 8; t++)
    threads.emplace_back([&, t] {
      for (size_t i = 0; i < std::size(cases); i++)
        got[t * std::size(cases) + i] = encodeStep(ctx.get(), cases[i].id, cases[i].text).bytes;
    });
  // All writes are finished only after the joins; the results are then compared on the main
  // thread.
  for (std::thread &t : threads) t.join();
  for (size_t i = 0; i < got.size(); i++)
    EXPECT_EQ(hex(got[i]), hex(cases[i % std::size(cases)].bytes)) << "thread " << i / std::size(cases);
}

TEST(MultibyteEncode, Iso2022JpShiftsAndFlushes) {
  UconvContext ctx;
  // The first value is the current mode, 0 for ASCII, and the second is the flush flag. The step
  // updates the mode in place, so the state is set again before each independent check.
  Uconv_FilterState flush{0, 1};
  EXPECT_EQ(encodeStep(ctx.get(), Uconv_Iso2022Jp, u"\u3042A", 64, &flush).bytes, "\x1B$B$\"\x1B(BA");
  EXPECT_EQ(flush.mode, 0);
  // Here the text ends in the two-byte mode, so the flush itself has to add the escape back to
  // ASCII. In the case above the A had already brought it.
  flush = {0, 1};
  EXPECT_EQ(encodeStep(ctx.get(), Uconv_Iso2022Jp, u"\u3042", 64, &flush).bytes, "\x1B$B$\"\x1B(B");
  // Without the flush flag the mode is carried to the next step.
  Uconv_FilterState carry{0, 0};
  EXPECT_EQ(encodeStep(ctx.get(), Uconv_Iso2022Jp, u"\u3042", 64, &carry).bytes, "\x1B$B$\"");
  EXPECT_EQ(carry.mode, 2);
  // The mode carried over is already the two-byte one, so only the two bytes of the character are
  // written and no second escape.
  EXPECT_EQ(encodeStep(ctx.get(), Uconv_Iso2022Jp, u"\u3044", 64, &carry).bytes, "$$");
  // An unencodable character is written as '?' in ASCII, never as a lone byte inside JIS X 0208.
  carry = {0, 0};
  // The escapes around the '?' are part of the result: the encoder leaves the two-byte mode for it
  // and has to enter it again for the next character.
  EXPECT_EQ(encodeStep(ctx.get(), Uconv_Iso2022Jp, u"\u3042\U0001F600\u3042", 64, &carry).bytes,
            "\x1B$B$\"\x1B(B?\x1B$B$\"");
  // ISO-2022-JP reaches only JIS X 0208 too.
  flush = {0, 1};
  // These are the bytes of the EUC-JP code FC F1 with the high bit removed: 7C 71, or "|q".
  EXPECT_EQ(encodeStep(ctx.get(), Uconv_Iso2022Jp, u"\u2170", 64, &flush).bytes, "\x1B$B|q\x1B(B");
  // The escape and the character must fit together.
  carry = {0, 0};
  // The escape takes 3 bytes and the character 2, one more than the 4 available. Nothing is
  // written, not even the escape, so the output never ends in a shift with no character after it.
  Encoded tight = encodeStep(ctx.get(), Uconv_Iso2022Jp, u"\u3042", 4, &carry);
  EXPECT_EQ(tight.status, Uconv_Err_OutputFull);
  EXPECT_EQ(tight.bytes, "");
  EXPECT_EQ(tight.consumed, 0u);
  // So must the closing escape of a flushing step.
  flush = {0, 1};
  // The escape and character fill 5 of the 6 bytes and the closing escape needs 3 more. The
  // character is still reported as consumed, so a caller must advance by the consumed count even
  // when the status is Uconv_Err_OutputFull.
  tight = encodeStep(ctx.get(), Uconv_Iso2022Jp, u"\u3042", 6, &flush);
  EXPECT_EQ(tight.status, Uconv_Err_OutputFull);
  EXPECT_EQ(tight.consumed, 2u);
}

TEST(MultibyteEncode, StopsBeforeWhatDoesNotFit) {
  UconvContext ctx;
  // The A takes one of the two bytes, which leaves too little for a two-byte code. The character
  // is left whole for the next step instead of being cut.
  Encoded e = encodeStep(ctx.get(), Uconv_ShiftJis, u"A\u3042", 2);
  EXPECT_EQ(e.status, Uconv_Err_OutputFull);
  EXPECT_EQ(e.bytes, "A");
  EXPECT_EQ(e.consumed, 2u);
  e = encodeStep(ctx.get(), Uconv_Gb, u"\u0080", 3);
  EXPECT_EQ(e.status, Uconv_Err_OutputFull);
  EXPECT_EQ(e.consumed, 0u);
  // A high surrogate as the last unit waits for its partner.
  e = encodeStep(ctx.get(), Uconv_Gb, u"A\xD83D", 16);
  // This differs from a high surrogate followed by some other unit, which can no longer be
  // completed and is replaced at once.
  EXPECT_EQ(e.status, Uconv_Err_Incomplete);
  EXPECT_EQ(e.bytes, "A");
  EXPECT_EQ(e.consumed, 2u);
}

TEST(MultibyteDecode, StopsWhenTheOutputIsFull) {
  UconvContext ctx;
  // For decoding, the limit counts UTF-16 units and not bytes, so a limit of 1 has room for one of
  // the two characters.
  Decoded d = decodeStep(ctx.get(), Uconv_ShiftJis, "\x82\xA0\x82\xA2", 1);
  EXPECT_EQ(d.status, Uconv_Err_OutputFull);
  EXPECT_EQ(d.consumed, 2u);
  EXPECT_EQ(d.text, u"\u3042");
  // A supplementary character needs two units at once.
  d = decodeStep(ctx.get(), Uconv_Gb, "A\x90\x30\x81\x30", 2);
  // The A uses one of the two units. Half a surrogate pair is never written, so the four-byte code
  // stays unread and only one byte is consumed.
  EXPECT_EQ(d.status, Uconv_Err_OutputFull);
  EXPECT_EQ(d.consumed, 1u);
}

TEST(MultibyteTables, MissingTablesAreReportedWithNothingConsumed) {
  WenaxContext *ctx = Wenax_newContext();
  ASSERT_NE(ctx, nullptr);
  // A zeroed state stands for a context in which no table has been registered. It is put in by
  // hand because the contexts used by the other tests come with their tables.
  ctx->uconv = static_cast<Uconv_State *>(Pal_Mem_calloc(1, sizeof(Uconv_State)));
  ASSERT_NE(ctx->uconv, nullptr);
  // Big5 asks for its table before it reads anything, so even plain ASCII is refused.
  Decoded d = decodeStep(ctx, Uconv_Big5, "A");
  EXPECT_EQ(d.status, Uconv_Err_NoTable);
  EXPECT_EQ(d.consumed, 0u);
  // The Japanese table is needed only by a two-byte code.
  d = decodeStep(ctx, Uconv_ShiftJis, "A\xB1");
  EXPECT_EQ(d.status, 0);
  EXPECT_EQ(d.text, u"A\uFF71");
  d = decodeStep(ctx, Uconv_ShiftJis, "A\x82\xA0");
  EXPECT_EQ(d.status, Uconv_Err_NoTable);
  // The A before the two-byte code is not counted either, so the whole step can be repeated once
  // the table is there.
  EXPECT_EQ(d.consumed, 0u);
  // Encoding is stricter than decoding: here the missing table stops even ASCII.
  EXPECT_EQ(encodeStep(ctx, Uconv_ShiftJis, u"A").status, Uconv_Err_NoTable);
  EXPECT_EQ(Uconv_isEncodingSupported(Uconv_ShiftJis, ctx), 0);
  EXPECT_EQ(Uconv_isEncodingSupported(Uconv_Windows1252, ctx), 1);
  long status = 0;
  toUnicode(ctx, Uconv_Big5, "A", &status);
  // The whole-string calls report an encoding without its table as unsupported, where the single
  // step gives Uconv_Err_NoTable.
  EXPECT_EQ(status, Uconv_Err_Unsupported);
  fromUnicode(ctx, Uconv_Big5, u"A", &status);
  EXPECT_EQ(status, Uconv_Err_Unsupported);
  // Registration fills in one kind at a time and never twice.
  ASSERT_EQ(Uconv_registerBig5(ctx->uconv), 0);
  // Kept to show that the second registration succeeds without building the table again, as the
  // pointer must stay the same.
  Uconv_MultibyteTable *big5 = ctx->uconv->big5;
  ASSERT_EQ(Uconv_registerBig5(ctx->uconv), 0);
  EXPECT_EQ(ctx->uconv->big5, big5);
  EXPECT_EQ(decodeStep(ctx, Uconv_Big5, "\xA4\x40").text, u"\u4E00");
  EXPECT_EQ(Uconv_isEncodingSupported(Uconv_Big5, ctx), 1);
  // Has to come before the context is freed, because it reads and clears ctx->uconv. The cleared
  // pointer is what makes the second call harmless.
  Uconv_finalise(ctx);
  EXPECT_EQ(ctx->uconv, nullptr);
  Uconv_finalise(ctx);  // nothing left to free
  Pal_Mem_free(ctx);
}

TEST(MultibyteTables, JisArithmetic) {
  // Two JIS rows share one Shift-JIS lead byte. The last two vectors sit at the gaps: cell 0x60 of
  // an odd row gives trail 0x80 because 0x7F is skipped, and row 0x5F gives lead 0xE0 because 0xA0
  // to 0xDF do not serve as leads.
  EXPECT_EQ(uconv_jis2sjis(0x24, 0x22), 0x82A0);  // あ
  EXPECT_EQ(uconv_jis2sjis(0x30, 0x21), 0x889F);  // 亜
  EXPECT_EQ(uconv_jis2sjis(0x21, 0x60), 0x8180);
  EXPECT_EQ(uconv_jis2sjis(0x5F, 0x21), 0xE040);
  // Goes through all 94 by 94 cells. uconv_sjis2jis rewrites both bytes in place, so the code is
  // split into two variables first and these must end up as the row and cell it was made from.
  for (uint32_t row = 0x21; row <= 0x7E; ++row) {
    for (uint32_t cell = 0x21; cell <= 0x7E; ++cell) {
      uint16_t code = uconv_jis2sjis(row, cell);
      uint8_t lead = static_cast<uint8_t>(code >> 8);
      uint8_t trail = static_cast<uint8_t>(code);
      uconv_sjis2jis(&lead, &trail);
      ASSERT_EQ(lead, row);
      ASSERT_EQ(trail, cell);
    }
  }
  uint8_t lead = 0x82;
  uint8_t trail = 0xA0;
  // Also works in place. The EUC-JP bytes are the JIS row and cell with 0x80 added: 24 22 becomes
  // A4 A2.
  uconv_sjis2euc(&lead, &trail);
  EXPECT_EQ(lead, 0xA4);
  EXPECT_EQ(trail, 0xA2);
}

TEST(MultibyteTables, RoundTripTableIsOnlyTheJapaneseOne) {
  UconvContext ctx;
  const Uconv_State *st = ctx.get()->uconv;
  EXPECT_EQ(uconv_rtripTable(0x8791, st->japanese), 0x2261);
  EXPECT_EQ(uconv_rtripTable(0xFA5B, st->japanese), 0x2235);
  // The lookup depends on the table passed in as well as on the code: the same code with the Big5
  // table finds nothing. U+FFFD is the answer for no entry, as it is for 0x8790, the direct
  // neighbour of a code that has one.
  EXPECT_EQ(uconv_rtripTable(0x8791, st->big5), 0xFFFD);
  EXPECT_EQ(uconv_rtripTable(0x8790, st->japanese), 0xFFFD);
  EXPECT_EQ(st->gbFourByteCount, 206);
  // Each range adds its delta to the four-byte index. Index 0 plus 128 is U+0080, the code 81 30
  // 81 30, and this range ends at index 35, just before the next one starts.
  EXPECT_EQ(st->gbFourByte[0].firstIndex, 0);
  EXPECT_EQ(st->gbFourByte[0].delta, 128);
  EXPECT_EQ(st->gbFourByte[1].firstIndex, 36);
  EXPECT_EQ(st->gbFourByte[2].delta, 131);
}

}  // namespace
