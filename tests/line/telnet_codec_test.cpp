// The telnet layer: what reaches the program from a caller (fed whole and split at
// every byte), the option answers, IAC doubling, and raw mode.
#include "host/line/telnet_codec.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

namespace quorven::host {
namespace {

constexpr char IAC = '\xff', SB = '\xfa', SE = '\xf0', WILL = '\xfb', WONT = '\xfc', DO = '\xfd',
               DONT = '\xfe', NOP = '\xf1', AYT = '\xf6';
constexpr char ECHO_ = '\x01', SGA = '\x03', BINARY = '\x00', TTYPE = '\x18', NAWS = '\x1f',
               NEW_ENVIRON = '\x27';

std::string S(std::initializer_list<char> bytes) {
  return std::string(bytes);
}

class Recorder : public TelnetCodecEvents {
 public:
  void OnCallerData(std::string_view bytes) override { data += bytes; }
  void OnWireBytes(std::string_view bytes) override { wire += bytes; }
  std::string data;
  std::string wire;
};

struct Case {
  const char* name;
  std::string input;
  std::string data;
  friend void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }
};

const std::vector<Case> kCases = {
    {"plain text", "hello", "hello"},
    {"CR LF is one CR", "ab\r\ncd", "ab\rcd"},
    {"CR NUL is one CR", "ab" + S({'\r', '\0'}) + "cd", "ab\rcd"},
    {"bare CR stays", "a\rb", "a\rb"},
    {"LF alone stays", "a\nb", "a\nb"},
    {"two newlines", "\r\n\r\n", "\r\r"},
    {"NUL not after CR stays", S({'a', '\0', 'b'}), S({'a', '\0', 'b'})},
    {"doubled IAC is one data byte", "a" + S({IAC, IAC}) + "b",
     "a\xff"
     "b"},
    {"commands removed", "a" + S({IAC, NOP, IAC, AYT}) + "b", "ab"},
    {"negotiation removed", "a" + S({IAC, DO, ECHO_, IAC, WILL, TTYPE}) + "b", "ab"},
    {"terminal type removed", "a" + S({IAC, SB, TTYPE, '\0'}) + "xterm" + S({IAC, SE}) + "b", "ab"},
    {"environment removed",
     "a" + S({IAC, SB, NEW_ENVIRON, '\0', '\0'}) + "USER" + S({'\1'}) + "evil" + S({IAC, SE}) + "b",
     "ab"},
    {"doubled IACs between commands",
     S({IAC, IAC, 'a', IAC, NOP, IAC, IAC, IAC, IAC, IAC, DO, ECHO_, IAC, IAC}),
     S({IAC, 'a', IAC, IAC, IAC})},
    {"doubled IAC inside a sub-negotiation removed",
     "a" + S({IAC, SB, TTYPE, IAC, IAC, 'x', IAC, SE, IAC, IAC}), S({'a', IAC})},
    {"CR before a doubled IAC stays", S({'\r', IAC, IAC, '\n'}), S({'\r', IAC, '\n'})},
    {"window size removed", "a" + S({IAC, SB, NAWS, '\0', 'P', '\0', '\x18', IAC, SE}) + "b", "ab"},
};

class TelnetCodecTest : public ::testing::TestWithParam<Case> {};

TEST_P(TelnetCodecTest, Whole) {
  Recorder r;
  TelnetCodec codec(r, false);
  codec.Receive(GetParam().input);
  EXPECT_EQ(r.data, GetParam().data);
}

TEST_P(TelnetCodecTest, SplitAtEveryByte) {
  const std::string& in = GetParam().input;
  for (std::size_t cut = 1; cut < in.size(); ++cut) {
    Recorder r;
    TelnetCodec codec(r, false);
    codec.Receive(std::string_view(in).substr(0, cut));
    codec.Receive(std::string_view(in).substr(cut));
    EXPECT_EQ(r.data, GetParam().data) << "split at " << cut;
  }
}

// libtelnet alone, the reference of the fast paths, reads every case the same way.
TEST_P(TelnetCodecTest, LibraryOnlyAgrees) {
  Recorder r;
  TelnetCodec codec(r, false, TelnetPaths::kLibraryOnly);
  codec.Receive(GetParam().input);
  EXPECT_EQ(r.data, GetParam().data);
}

INSTANTIATE_TEST_SUITE_P(Cases, TelnetCodecTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& p) {
                           std::string n = p.param.name;
                           for (char& c : n) {
                             if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                           }
                           return n;
                         });

TEST(TelnetCodec, OffersEchoAndSuppressGoAhead) {
  Recorder r;
  TelnetCodec codec(r, false);
  codec.Start();
  EXPECT_EQ(r.wire, S({IAC, WILL, ECHO_, IAC, WILL, SGA}));
}

struct Answer {
  std::string request;
  std::string reply;
};

TEST(TelnetCodec, AcceptsBinaryAndRefusesTheRest) {
  const std::vector<Answer> answers = {
      {S({IAC, DO, BINARY}), S({IAC, WILL, BINARY})},
      {S({IAC, WILL, BINARY}), S({IAC, DO, BINARY})},
      {S({IAC, DO, TTYPE}), S({IAC, WONT, TTYPE})},
      {S({IAC, WILL, TTYPE}), S({IAC, DONT, TTYPE})},
      {S({IAC, WILL, NAWS}), S({IAC, DONT, NAWS})},
      {S({IAC, WILL, NEW_ENVIRON}), S({IAC, DONT, NEW_ENVIRON})},
      {S({IAC, WILL, SGA}), S({IAC, DO, SGA})},
  };
  for (const Answer& a : answers) {
    Recorder r;
    TelnetCodec codec(r, false);
    codec.Receive(a.request);
    EXPECT_EQ(r.wire, a.reply);
    EXPECT_EQ(r.data, "");
  }
}

TEST(TelnetCodec, ConfirmsItsOwnOffersOnce) {
  Recorder r;
  TelnetCodec codec(r, false);
  codec.Start();
  r.wire.clear();
  codec.Receive(S({IAC, DO, ECHO_, IAC, DO, SGA}));
  EXPECT_EQ(r.wire, "") << "agreement to an offer needs no answer";
}

TEST(TelnetCodec, DoublesIacInSentData) {
  Recorder r;
  TelnetCodec codec(r, false);
  codec.Send(
      "a\xff"
      "b\r\n");
  EXPECT_EQ(r.wire,
            "a\xff\xff"
            "b\r\n");
}

// Data dense with 0xFF (code page 437 art uses it as a hard blank): doubled as libtelnet
// doubles it, and read back whole by a caller that sends it back in odd pieces.
TEST(TelnetCodec, DenseIacsMatchLibtelnetBothWays) {
  std::mt19937 random(3);
  std::string data(5000, '\0');
  for (char& c : data) c = random() % 3 == 0 ? static_cast<char>(random()) : IAC;
  Recorder fast, library;
  TelnetCodec(fast, false).Send(data);
  TelnetCodec(library, false, TelnetPaths::kLibraryOnly).Send(data);
  EXPECT_EQ(fast.wire, library.wire);
  EXPECT_EQ(fast.wire.size(), data.size() + std::count(data.begin(), data.end(), IAC));
  Recorder back, backLibrary;
  TelnetCodec reader(back, false);
  TelnetCodec readerLibrary(backLibrary, false, TelnetPaths::kLibraryOnly);
  for (std::size_t pos = 0; pos < fast.wire.size();) {
    const std::string_view piece = std::string_view(fast.wire).substr(pos, 1 + random() % 97);
    reader.Receive(piece);
    readerLibrary.Receive(piece);
    pos += piece.size();
  }
  EXPECT_EQ(back.data, backLibrary.data);
  std::string expected;
  for (std::size_t i = 0; i < data.size(); ++i) {
    if (i == 0 || data[i - 1] != '\r' || (data[i] != '\n' && data[i] != '\0')) expected += data[i];
  }
  EXPECT_EQ(back.data, expected);
}

// Long data with hard blanks, runs of them, newlines and commands anywhere among them
// (right after an IAC pair or a CR, at a piece's edge, in the middle of a wide run): the
// fast paths give what libtelnet alone gives, fed whole and in pieces of several sizes.
TEST(TelnetCodec, CommandsAmongLongDataMatchLibtelnet) {
  std::mt19937 random(11);
  const std::vector<std::string> commands = {S({IAC, NOP}), S({IAC, DO, ECHO_}),
                                             S({IAC, SB, TTYPE, '\0'}) + "vt" + S({IAC, SE}),
                                             S({IAC, WILL, NAWS})};
  // First a CR whose LF stands alone between two commands: taking it alone makes no
  // data, and the next LF is the caller's own.
  std::string stream = "x\r" + S({IAC, NOP}) + "\n" + S({IAC, NOP}) + "\n\n";
  while (stream.size() < 40000) {
    const auto what = static_cast<unsigned>(random() % 100);
    if (what < 3) {
      stream += commands[random() % commands.size()];
    } else if (what < 6) {
      stream += std::string(2 * (1 + random() % 80), IAC);  // a run of doubled IACs
    } else if (what < 30) {
      stream += S({IAC, IAC});
    } else if (what < 36) {  // newlines, and a CR whose LF comes after a command
      const std::string newlines[] = {"\r\n", S({'\r', '\0'}), "\r", "\n", "\r\r\n"};
      stream += newlines[random() % std::size(newlines)];
    } else {
      stream += std::string(1 + random() % 60, static_cast<char>('a' + random() % 26));
    }
  }
  for (const std::size_t piece :
       {stream.size(), std::size_t{1}, std::size_t{97}, std::size_t{200}, std::size_t{4096}}) {
    Recorder fast, library;
    TelnetCodec fastCodec(fast, false);
    TelnetCodec libraryCodec(library, false, TelnetPaths::kLibraryOnly);
    for (std::size_t pos = 0; pos < stream.size(); pos += piece) {
      fastCodec.Receive(std::string_view(stream).substr(pos, piece));
      libraryCodec.Receive(std::string_view(stream).substr(pos, piece));
    }
    ASSERT_EQ(fast.data.size(), library.data.size()) << "pieces of " << piece;
    EXPECT_TRUE(fast.data == library.data) << "pieces of " << piece;
    EXPECT_EQ(fast.wire, library.wire) << "pieces of " << piece;
  }
}

TEST(TelnetCodec, EndlessSubnegotiationNeverReachesTheData) {
  Recorder r;
  TelnetCodec codec(r, false);
  codec.Receive("before");
  codec.Receive(S({IAC, SB, TTYPE, '\0'}));
  const std::string junk(4096, 'x');
  for (int i = 0; i < 64; ++i) codec.Receive(junk);
  codec.Receive(S({IAC, SE}) + "after");
  EXPECT_EQ(r.data, "beforeafter");
  EXPECT_EQ(codec.OverlongSubnegotiations(), 1u);
}

// A command byte right after an IAC inside a sub-negotiation once made libtelnet hand on
// bytes from outside its input as the caller's data; neither path may give the program
// more than the caller sent.
TEST(TelnetCodec, BrokenSubnegotiationHandsOnNothingForeign) {
  const std::string stream = "vail" + S({IAC, SB, 'V', IAC, 'C'}) + "8O3VJ1m$\r\n";
  for (const auto paths : {TelnetPaths::kFast, TelnetPaths::kLibraryOnly}) {
    for (const std::size_t piece : {stream.size(), std::size_t{1}}) {
      Recorder r;
      TelnetCodec codec(r, false, paths);
      for (std::size_t pos = 0; pos < stream.size(); pos += piece) {
        codec.Receive(std::string_view(stream).substr(pos, piece));
      }
      ASSERT_GE(r.data.size(), 4u);
      EXPECT_EQ(r.data.substr(0, 4), "vail");
      EXPECT_LE(r.data.size(), stream.size());
      EXPECT_EQ(stream.find(r.data.substr(4)) != std::string::npos || r.data.size() == 4, true)
          << r.data;
    }
  }
}

// Compression is never agreed: a caller's sub-negotiation of it does not make the layer
// inflate what follows.
TEST(TelnetCodec, CallerCannotSwitchOnDecompression) {
  const std::string stream = "a" + S({IAC, SB, 86, IAC, SE}) + "plain after";
  for (const auto paths : {TelnetPaths::kFast, TelnetPaths::kLibraryOnly}) {
    Recorder r;
    TelnetCodec codec(r, false, paths);
    codec.Receive(stream);
    EXPECT_EQ(r.data, "aplain after");
  }
}

TEST(TelnetCodec, RawPassesBytesUntouched) {
  Recorder r;
  TelnetCodec codec(r, true);
  codec.Start();
  const std::string bytes = "a\r\n" + S({IAC, DO, ECHO_, '\r', '\0'});
  codec.Receive(bytes);
  codec.Send(bytes);
  EXPECT_EQ(r.data, bytes);
  EXPECT_EQ(r.wire, bytes);
}

}  // namespace
}  // namespace quorven::host
