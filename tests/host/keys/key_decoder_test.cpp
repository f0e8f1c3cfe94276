/*
 * Feeds a KeyDecoder the bytes terminals send and compares the keys that come out. The decoder
 * takes one byte at a time together with the time it arrived, and appends finished keys to a
 * vector. Since an Esc may be a key or the start of a sequence, it holds bytes back until a
 * deadline, and expire settles what is still pending. The tests therefore cover terminal families,
 * sequences that are cut short or unknown, timing, and the ways of reading bytes above ASCII.
 */
#include "host/keys/key_decoder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/code_page/cp437.h"

namespace vortim {
namespace {

struct Burst {
  // Times must not decrease from one burst to the next; all bytes of a burst arrive together.
  std::uint64_t atMs;
  std::string bytes;
};

// Feeds each burst at its time, then lets everything pending run out.
std::vector<Key> decode(const std::vector<Burst>& bursts,
                        InputEncoding encoding = InputEncoding::utf8(),
                        std::vector<KeyString> described = {}) {
  KeyDecoder decoder(encoding, std::move(described));
  std::vector<Key> keys;
  std::uint64_t lastMs = 0;
  for (const Burst& burst : bursts) {
    // There is no call to expire between bursts, so feed itself has to settle whatever ran out
    // before the new byte's time. The timing cases rely on that.
    for (char byte : burst.bytes) decoder.feed(static_cast<std::uint8_t>(byte), burst.atMs, keys);
    lastMs = burst.atMs;
  }
  // Far past the 50 and 500 millisecond limits, so nothing can still be waiting.
  decoder.expire(lastMs + 10000, keys);
  // With nothing pending there must be no deadline, or a caller that sleeps until it would wake
  // for nothing.
  EXPECT_FALSE(decoder.deadline().has_value());
  return keys;
}

struct Case {
  const char* name;
  std::string bytes;
  std::vector<Key> keys;
};

void expectAll(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    // Everything arrives at time 0, so these cases depend on the bytes alone and never on a
    // timeout between them.
    EXPECT_EQ(decode({{0, c.bytes}}), c.keys) << c.name;
  }
}

// A control byte is its own key, except that 0x7f becomes 8 like Ctrl+H. The zero byte is built
// with a count, because a string made from a plain literal would end before it.
TEST(KeyDecoderTest, PlainAndControlBytes) {
  expectAll({
      {"letters", "aZ~ ", {'a', 'Z', '~', ' '}},
      {"enter", "\r", {13}},
      {"line feed", "\n", {10}},
      {"tab", "\t", {9}},
      {"ctrl+c", "\x03", {3}},
      {"ctrl+space", std::string(1, '\0'), {0}},
      {"delete byte is backspace", "\x7f", {8}},
      {"ctrl+h is backspace", "\x08", {8}},
      {"ctrl+] and ctrl+\\", "\x1d\x1c", {29, 28}},
  });
}

// The number after the semicolon is one more than the sum of shift 1, alt 2 and ctrl 4. So 5 is
// ctrl and 6 is ctrl+shift, and both give kKeyCtrlLeft with D, while 2 and 3 lack ctrl and give
// plain kKeyLeft. Keys without a ctrl variant, such as up and delete, fall back to the plain key,
// but a modified function key becomes kKeyModifiedFunction.
TEST(KeyDecoderTest, Xterm) {
  expectAll({
      {"arrows", "\x1b[A\x1b[B\x1b[C\x1b[D", {kKeyUp, kKeyDown, kKeyRight, kKeyLeft}},
      {"application arrows", "\x1bOA\x1bOD", {kKeyUp, kKeyLeft}},
      {"home end", "\x1b[H\x1b[F\x1bOH\x1bOF", {kKeyHome, kKeyEnd, kKeyHome, kKeyEnd}},
      {"ctrl+left right", "\x1b[1;5D\x1b[1;5C", {kKeyCtrlLeft, kKeyCtrlRight}},
      {"ctrl+home end", "\x1b[1;5H\x1b[1;5F", {kKeyCtrlHome, kKeyCtrlEnd}},
      {"ctrl+pgup pgdn", "\x1b[5;5~\x1b[6;5~", {kKeyCtrlPageUp, kKeyCtrlPageDown}},
      {"ctrl+shift+left", "\x1b[1;6D", {kKeyCtrlLeft}},
      {"shift+left", "\x1b[1;2D", {kKeyLeft}},
      {"alt+left", "\x1b[1;3D", {kKeyLeft}},
      {"ctrl+up", "\x1b[1;5A", {kKeyUp}},
      {"ctrl+delete", "\x1b[3;5~", {kKeyDelete}},
      {"old modifier form", "\x1b[5D\x1bO5C", {kKeyCtrlLeft, kKeyCtrlRight}},
      {"f1-f4", "\x1bOP\x1bOQ\x1bOR\x1bOS", {kKeyF1, kKeyF1 + 1, kKeyF1 + 2, kKeyF1 + 3}},
      {"shift+f1", "\x1b[1;2P", {kKeyModifiedFunction}},
      {"ctrl+f5 alt+f12", "\x1b[15;5~\x1b[24;3~", {kKeyModifiedFunction, kKeyModifiedFunction}},
      {"explicit no modifier", "\x1b[1;1P\x1b[3;1~", {kKeyF1, kKeyDelete}},
      {"shift+tab", "\x1b[Z", {kKeyShiftTab}},
      {"keypad enter and digits", "\x1bOM\x1bOp\x1bOy\x1bOk", {13, '0', '9', '+'}},
  });
}

// The numbers skip 16 and 22, so a key cannot be found by subtraction: 15 is kKeyF1 + 4, 17 is
// kKeyF1 + 5, 21 is kKeyF1 + 9 and 23 is kKeyF1 + 10. From 25 up they count as modified function
// keys.
TEST(KeyDecoderTest, Vt220) {
  expectAll({
      {"find select", "\x1b[1~\x1b[4~", {kKeyHome, kKeyEnd}},
      {"editing keys",
       "\x1b[2~\x1b[3~\x1b[5~\x1b[6~",
       {kKeyInsert, kKeyDelete, kKeyPageUp, kKeyPageDown}},
      {"f1-f5",
       "\x1b[11~\x1b[12~\x1b[13~\x1b[14~\x1b[15~",
       {kKeyF1, kKeyF1 + 1, kKeyF1 + 2, kKeyF1 + 3, kKeyF1 + 4}},
      {"f6-f12",
       "\x1b[17~\x1b[18~\x1b[19~\x1b[20~\x1b[21~\x1b[23~\x1b[24~",
       {kKeyF1 + 5, kKeyF1 + 6, kKeyF1 + 7, kKeyF1 + 8, kKeyF1 + 9, kKeyF1 + 10, kKeyF1 + 11}},
      {"f13 f20", "\x1b[25~\x1b[34~", {kKeyModifiedFunction, kKeyModifiedFunction}},
  });
}

// The modifier is in the last byte here and not in a parameter: ^ is ctrl, $ is shift and @ is
// both. For arrows it is a lower-case letter, meaning ctrl after Esc O and shift after Esc [.
TEST(KeyDecoderTest, Rxvt) {
  expectAll({
      {"home end", "\x1b[7~\x1b[8~", {kKeyHome, kKeyEnd}},
      {"ctrl+left right", "\x1bOd\x1bOc", {kKeyCtrlLeft, kKeyCtrlRight}},
      {"ctrl+up down", "\x1bOa\x1bOb", {kKeyUp, kKeyDown}},
      {"shift arrows", "\x1b[a\x1b[d", {kKeyUp, kKeyLeft}},
      {"ctrl+end home", "\x1b[8^\x1b[7^", {kKeyCtrlEnd, kKeyCtrlHome}},
      {"ctrl+pgup pgdn", "\x1b[5^\x1b[6^", {kKeyCtrlPageUp, kKeyCtrlPageDown}},
      {"ctrl+shift+end", "\x1b[8@", {kKeyCtrlEnd}},
      {"shift+home insert", "\x1b[7$\x1b[2$", {kKeyHome, kKeyInsert}},
      {"modified f-keys",
       "\x1b[11^\x1b[23$\x1b[24@",
       {kKeyModifiedFunction, kKeyModifiedFunction, kKeyModifiedFunction}},
  });
}

// The function keys have a second bracket, which would normally be a valid last byte. The decoder
// has to read one byte more, or Esc [ [ A would end early and type an A.
TEST(KeyDecoderTest, LinuxConsole) {
  expectAll({
      {"f1-f5",
       "\x1b[[A\x1b[[B\x1b[[C\x1b[[D\x1b[[E",
       {kKeyF1, kKeyF1 + 1, kKeyF1 + 2, kKeyF1 + 3, kKeyF1 + 4}},
      {"f6 f12", "\x1b[17~\x1b[24~", {kKeyF1 + 5, kKeyF1 + 11}},
      {"home end", "\x1b[1~\x1b[4~", {kKeyHome, kKeyEnd}},
      {"shift+f1 is f13", "\x1b[25~", {kKeyModifiedFunction}},
      {"keypad 5 swallowed", "\x1b[Gx", {'x'}},
  });
}

TEST(KeyDecoderTest, TmuxAndScreen) {
  expectAll({
      {"home end", "\x1b[1~\x1b[4~", {kKeyHome, kKeyEnd}},
      {"arrows both forms", "\x1bOA\x1b[B", {kKeyUp, kKeyDown}},
      {"xterm-keys ctrl+arrows", "\x1b[1;5D\x1b[1;5C", {kKeyCtrlLeft, kKeyCtrlRight}},
      {"f1 f5", "\x1bOP\x1b[15~", {kKeyF1, kKeyF1 + 4}},
      {"shift+tab", "\x1b[Z", {kKeyShiftTab}},
  });
}

// The x at the end of each case shows where the sequence stopped: a byte too few would type part
// of it, a byte too many would lose the x. A known last byte is no excuse to guess, so modifier 99
// with D gives no key at all, and a parameter of twenty nines must not overflow into a valid
// number.
TEST(KeyDecoderTest, UnknownSequencesAreSwallowedWhole) {
  expectAll({
      {"device attributes report", "\x1b[?1;2cx", {'x'}},
      {"bracketed paste marker", "\x1b[200~x", {'x'}},
      {"unused number", "\x1b[99~\x1b[0~x", {'x'}},
      {"keypad begin", "\x1b[E\x1bOE\x1b[1;5Ex", {'x'}},
      {"modifyOtherKeys", "\x1b[27;5;9~x", {'x'}},
      {"intermediate byte", "\x1b[2 qx", {'x'}},
      {"sub-parameters", "\x1b[1;5:1Dx", {'x'}},
      {"modifier out of range", "\x1b[1;99Dx", {'x'}},
      {"huge parameter", "\x1b[99999999999999999999~x", {'x'}},
      {"unknown linux key", "\x1b[[Zx", {'x'}},
  });
}

// The unfinished sequence is dropped without a key and the control byte keeps its own meaning.
// Otherwise a broken sequence could swallow an Enter or Ctrl+C.
TEST(KeyDecoderTest, ControlByteCutsSequenceShort) {
  expectAll({
      {"enter", "\x1b[1\r", {13}},
      {"ctrl+c", "\x1b[1;5\x03", {3}},
      {"esc starts anew", "\x1b[1\x1b[A", {kKeyUp}},
      {"backspace", "\x1bO2\x7f", {8}},
  });
}

// Whatever follows an Esc at once is typed, unless it continues a key's
// sequence: a fast typist's Esc then "smithj" loses nothing.
TEST(KeyDecoderTest, EscThenCharactersThatStartNoSequence) {
  // Esc O is given back as typed text when no key fits, even with digits in between: Esc O 5 z x
  // yields all five. Some literals are split after \x1b because a hex escape takes in every hex
  // digit that follows, so joined to "1" it would be one larger number.
  expectAll({
      {"esc then letters",
       "\x1b"
       "smithj",
       {27, 's', 'm', 'i', 't', 'h', 'j'}},
      {"esc then digit",
       "\x1b"
       "1",
       {27, '1'}},
      {"esc then backspace", "\x1b\x7f", {27, 8}},
      {"esc then accented", "\x1b\xc3\xa9", {27, 0x82}},
      {"esc then unknown character", "\x1b\xe2\x82\xac", {27, kKeyRefused}},
      {"bare esc [", "\x1b[", {27, '['}},
      {"bare esc O", "\x1bO", {27, 'O'}},
      {"esc then a name with O", "\x1bO'BRIEN", {27, 'O', '\'', 'B', 'R', 'I', 'E', 'N'}},
      {"esc O then a letter no key sends", "\x1bOzx", {27, 'O', 'z', 'x'}},
      {"esc O, digits, no final", "\x1bO5zx", {27, 'O', '5', 'z', 'x'}},
      {"esc esc", "\x1b\x1b[A", {27, kKeyUp}},
      {"esc then control byte", "\x1b\x03", {27, 3}},
      {"esc then enter", "\x1b\r", {27, 13}},
  });
}

TEST(KeyDecoderTest, DescribedKeysWinAndExtendTheFamilies) {
  // Strings the terminal describes are tried along with the built-in ones and win where both
  // match: Esc [1;5D is Home here and not ctrl+left.
  const std::vector<KeyString> vt52 = {
      {"\x1b"
       "A",
       kKeyUp},
      {"\x1b"
       "D",
       kKeyLeft},
      {"\x1b?x", kKeyPageUp},
      {"\x1b[", kKeyF1},  // would shadow every CSI key: not used
      {"A", kKeyDown},    // no ESC: not used
      {"\x1b[1;5D", kKeyHome},
  };
  const Case cases[] = {
      {"described arrows",
       "\x1b"
       "A\x1b"
       "D",
       {kKeyUp, kKeyLeft}},
      {"described over the built-in family", "\x1b[1;5D", {kKeyHome}},
      {"built-in family still there", "\x1b[A\x1b[1;5C", {kKeyUp, kKeyCtrlRight}},
      {"prefix of a described key then something else", "\x1b?y", {27, '?', 'y'}},
      {"described key after a prefix", "\x1b?x", {kKeyPageUp}},
      {"esc then other letters",
       "\x1b"
       "bc",
       {27, 'b', 'c'}},
      {"not described without esc", "A", {'A'}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(decode({{0, c.bytes}}, InputEncoding::utf8(), vt52), c.keys) << c.name;
  }
  // Esc ? is the start of a described key, so it waits. After 500 ms it is given up and typed, and
  // the x is then a plain letter; in time, the same bytes give kKeyPageUp.
  EXPECT_EQ(decode({{0, "\x1b?"}, {500, "x"}}, InputEncoding::utf8(), vt52),
            (std::vector<Key>{27, '?', 'x'}));
}

TEST(KeyDecoderTest, LoneEscWaitsFiftyMilliseconds) {
  KeyDecoder decoder;
  std::vector<Key> keys;
  EXPECT_FALSE(decoder.deadline().has_value());
  decoder.feed(0x1B, 1000, keys);
  // 1000 + 50. The deadline itself already counts as run out: 1049 yields nothing, 1050 yields the
  // Esc.
  EXPECT_EQ(decoder.deadline(), 1050u);
  decoder.expire(1049, keys);
  EXPECT_TRUE(keys.empty());
  decoder.expire(1050, keys);
  EXPECT_EQ(keys, std::vector<Key>{27});
  EXPECT_FALSE(decoder.deadline().has_value());
}

// A lone Esc waits 50 ms and anything longer 500 ms, and a byte that arrives exactly at the limit
// is too late. A bare Esc O that runs out is typed, but Esc [1;5 is dropped because nobody types
// that by hand at once; the late D then stands alone. A UTF-8 character cut in two by the wait
// gives two refusals, one for each half.
TEST(KeyDecoderTest, Timing) {
  struct TimedCase {
    const char* name;
    std::vector<Burst> bursts;
    std::vector<Key> keys;
  };
  const TimedCase cases[] = {
      {"esc then a letter within 50 ms", {{0, "\x1b"}, {1, "a"}}, {27, 'a'}},
      {"esc then a letter", {{0, "\x1b"}, {50, "a"}}, {27, 'a'}},
      {"sequence split within 500 ms", {{0, "\x1b["}, {300, "1;5"}, {499, "D"}}, {kKeyCtrlLeft}},
      {"ss3 split", {{0, "\x1bO"}, {400, "A"}}, {kKeyUp}},
      {"utf-8 split", {{0, "\xc3"}, {499, "\xa9"}}, {0x82}},
      {"unfinished sequence dropped", {{0, "\x1b[1;5"}, {500, "D"}}, {'D'}},
      {"bare introducer times out", {{0, "\x1bO"}, {500, "A"}}, {27, 'O', 'A'}},
      {"esc too early to start a sequence", {{0, "\x1b"}, {60, "[A"}}, {27, '[', 'A'}},
      {"broken utf-8 refused", {{0, "\xc3"}, {500, "\xa9"}}, {kKeyRefused, kKeyRefused}},
  };
  for (const TimedCase& c : cases) EXPECT_EQ(decode(c.bursts), c.keys) << c.name;
}

TEST(KeyDecoderTest, DeadlineOfAPendingSequence) {
  KeyDecoder decoder;
  std::vector<Key> keys;
  decoder.feed(0x1B, 10, keys);
  decoder.feed('[', 20, keys);
  // The bracket at 20 starts the 500 ms anew. Later bytes do not, as the 1 at 400 shows, so a slow
  // trickle cannot keep a sequence pending forever.
  EXPECT_EQ(decoder.deadline(), 520u);
  decoder.feed('1', 400, keys);
  EXPECT_EQ(decoder.deadline(), 520u);
  decoder.expire(520, keys);
  // A sequence that already has a parameter runs out silently, unlike a bare Esc [.
  EXPECT_TRUE(keys.empty());
  EXPECT_FALSE(decoder.deadline().has_value());
}

// A well-formed character that code page 437 lacks is refused once, however many bytes it has. In
// the overlong and surrogate cases the second byte is not allowed after the first, so each of the
// three bytes is refused separately. A byte that cuts a character short is still handled itself,
// be it a letter or an Esc.
TEST(KeyDecoderTest, Utf8) {
  expectAll({
      {"e acute", "\xc3\xa9", {0x82}},
      {"sharp s and no-break space", "\xc3\x9f\xc2\xa0", {0xE1, 0xFF}},
      {"box drawing", "\xe2\x95\x94", {0xC9}},
      {"euro refused", "\xe2\x82\xac", {kKeyRefused}},
      {"emoji refused whole", "\xf0\x9f\x98\x80", {kKeyRefused}},
      {"smiley is not ctrl+a", "\xe2\x98\xba", {kKeyRefused}},
      {"stray continuation", "\xa9x", {kKeyRefused, 'x'}},
      {"invalid lead bytes", "\xc0\xff", {kKeyRefused, kKeyRefused}},
      {"cut by ascii", "\xc3x", {kKeyRefused, 'x'}},
      {"cut by esc", "\xe2\x82\x1b[A", {kKeyRefused, kKeyUp}},
      {"overlong", "\xe0\x80\x80", {kKeyRefused, kKeyRefused, kKeyRefused}},
      {"surrogate", "\xed\xa0\x80", {kKeyRefused, kKeyRefused, kKeyRefused}},
      {"unfinished at the end", "\xe2\x82", {kKeyRefused}},
  });
}

TEST(KeyDecoderTest, EveryUpperGlyphTypedInUtf8GivesItsByte) {
  // An int counter, since a byte would wrap from 0xFF to 0 and the loop would not end.
  for (int byte = 0x80; byte <= 0xFF; ++byte) {
    std::string typed;
    appendUtf8(cp437ToUnicode(static_cast<std::uint8_t>(byte)), typed);
    EXPECT_EQ(decode({{0, typed}}), std::vector<Key>{byte}) << byte;
  }
}

TEST(KeyDecoderTest, SingleByteEncodings) {
  InputEncoding latin1 = InputEncoding::latin1();
  // 0xFC is a u-umlaut in Latin-1 and 0x81 in code page 437, so the byte is translated and not
  // passed through.
  EXPECT_EQ(decode({{0, "m\xfcller"}}, latin1), (std::vector<Key>{'m', 0x81, 'l', 'l', 'e', 'r'}));
  // Latin-1 letters that code page 437 lacks, and C1 controls: refused, never dropped.
  EXPECT_EQ(decode({{0, "\xc3\x80\x1b\xe9"}}, latin1),
            (std::vector<Key>{kKeyRefused, kKeyRefused, 27, 0x82}));
  // Only the kind is set, so no byte above ASCII has a meaning: each is refused singly, and the
  // letter between them passes.
  InputEncoding none;
  none.kind = InputEncoding::Kind::SingleByte;
  EXPECT_EQ(decode({{0,
                     "\xc3\xa9"
                     "a\x82"}},
                   none),
            (std::vector<Key>{kKeyRefused, kKeyRefused, 'a', kKeyRefused}));
}

// A C locale names nothing past ASCII: UTF-8 where the bytes form it,
// otherwise Latin-1, so that "müller" keeps its u-umlaut either way.
TEST(KeyDecoderTest, Utf8OrLatin1) {
  // UTF-8 is tried first and a failed attempt is read again as Latin-1: 0xE9 could start a
  // three-byte character, but the x after it rules that out and it becomes 0x82. Valid UTF-8 is
  // not read again, so the euro sign stays one refusal instead of three separate characters.
  InputEncoding either = InputEncoding::latin1(InputEncoding::Kind::Utf8OrSingleByte);
  const Case cases[] = {
      {"utf-8", "m\xc3\xbcller", {'m', 0x81, 'l', 'l', 'e', 'r'}},
      {"latin-1", "m\xfcller", {'m', 0x81, 'l', 'l', 'e', 'r'}},
      {"latin-1 lead byte cut by ascii", "\xe9x", {0x82, 'x'}},
      {"utf-8 but not in code page 437", "\xe2\x82\xac", {kKeyRefused}},
      {"latin-1 not in code page 437", "\xc3", {kKeyRefused}},
      {"two latin-1 bytes that are no utf-8", "\xe9\xe9", {0x82, 0x82}},
  };
  for (const Case& c : cases) EXPECT_EQ(decode({{0, c.bytes}}, either), c.keys) << c.name;
}

TEST(LeavesAtNoticeTest, OnlyTheLeavingKeysLeave) {
  // Both cases of q, Esc, Ctrl+C (3) and Ctrl+D (4).
  for (Key key : {Key('q'), Key('Q'), Key(27), Key(3), Key(4)}) EXPECT_TRUE(leavesAtNotice(key));
  // Enter, other letters and controls, Alt+q and function keys are held for the screen.
  for (Key key : {Key(13), Key('x'), Key('c'), Key(26), Key(17), kKeyAltCharacter, kKeyF1}) {
    EXPECT_FALSE(leavesAtNotice(key)) << key;
  }
}

}  // namespace
}  // namespace vortim
