// The attach frames: what each end accepts, split anywhere, and what it refuses.
#include "host/attach/attach_protocol.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quorven::host::attach {
namespace {

// Writes each callback it overrides as one line of text, so a single vector comparison checks the
// kind, the values and the order of what the parser delivered.
struct Recorder : FrameParser::Sink {
  void OnKey(const KeyEvent& key) override { events.push_back("key " + key.AsText()); }
  void OnMouse(const MouseState& m) override {
    events.push_back("mouse " + std::to_string(m.buttons) + " " + std::to_string(m.col) + " " +
                     std::to_string(m.row));
  }
  void OnSize(int rows, int cols) override {
    events.push_back("size " + std::to_string(rows) + "x" + std::to_string(cols));
  }
  void OnScreen(const ScreenBuffer& s) override {
    events.push_back("screen " + s.RowText(1) + " @" + std::to_string(s.cursorRow()) + "," +
                     std::to_string(s.cursorCol()) + (s.cursorVisible() ? " shown" : " hidden"));
  }
  void OnMotion(bool on) override { events.push_back(on ? "motion on" : "motion off"); }
  std::vector<std::string> events;
};

// Appends byte by byte, so zero bytes stay in the string; one built from a C string would end at
// the first of them.
std::string Raw(std::initializer_list<int> bytes) {
  std::string s;
  for (int b : bytes) s += static_cast<char>(b);
  return s;
}

// Encodes one stream for each end and feeds it in pieces; however it is cut, the events must be
// the same.
TEST(AttachProtocol, FramesReachTheirEndWholeOrSplitAnywhere) {
  // F1 + 3 is F4, scan code 0x3E, and Alt-C has 0x2E; as text each is a zero byte and that code,
  // which is what nodeEvents expects.
  const std::string toNode =
      EncodeKey(KeyEvent::Char('a')) + EncodeKey(KeyEvent::Extended(scan::kF1 + 3)) +
      EncodeKey(KeyEvent::Alt('c')) + EncodeMouse({1, 80, 25}) + EncodeSize(50, 132);
  const std::vector<std::string> nodeEvents = {"key a", std::string("key ") + '\0' + '\x3e',
                                               std::string("key ") + '\0' + '\x2e', "mouse 1 80 25",
                                               "size 50x132"};
  ScreenBuffer screen;
  screen.PutRun(1, 1, "Modem Activity:", 0x1E);
  screen.SetCursor(25, 80);
  screen.SetCursorVisible(false);
  const std::string toSysop = EncodeScreen(screen) + EncodeMotion(true) + EncodeMotion(false);
  const std::vector<std::string> sysopEvents = {"screen Modem Activity: @25,80 hidden", "motion on",
                                                "motion off"};
  // The sum is at least as long as either stream, so it feeds each one whole; 1 cuts the frames at
  // every byte, inside the type and length too.
  for (size_t chunk : {toNode.size() + toSysop.size(), size_t{1}, size_t{2}, size_t{7}}) {
    // Fresh for each chunk size, so no half-read frame or earlier event carries over.
    Recorder node;
    FrameParser nodeParser(Direction::kToNode, node);
    Recorder sysop;
    FrameParser sysopParser(Direction::kToSysop, sysop);
    for (size_t at = 0; at < toNode.size(); at += chunk) {
      EXPECT_TRUE(nodeParser.Feed(std::string_view(toNode).substr(at, chunk)));
    }
    for (size_t at = 0; at < toSysop.size(); at += chunk) {
      EXPECT_TRUE(sysopParser.Feed(std::string_view(toSysop).substr(at, chunk)));
    }
    EXPECT_EQ(node.events, nodeEvents) << "chunk " << chunk;
    EXPECT_EQ(sysop.events, sysopEvents) << "chunk " << chunk;
  }
}

// The direction names the end that receives the bytes, because a frame valid one way is refused
// the other.
struct Malformed {
  const char* what;
  Direction direction;
  std::string bytes;
};

TEST(AttachProtocol, MalformedInputFailsTheStreamAndDeliversNothingAfter) {
  const std::string screenToNode = EncodeScreen(ScreenBuffer{});
  std::string badCursor = EncodeScreen(ScreenBuffer{});
  // The cursor row is the third byte from the end of a screen frame and the visibility is the
  // last; 26 is one past the bottom row.
  badCursor[badCursor.size() - 3] = 26;  // row 26
  std::string badVisible = EncodeScreen(ScreenBuffer{});
  badVisible.back() = 2;
  // A frame is a type byte, a two-byte length with the high byte first, and the payload: 'K', 0, 3
  // announces three bytes. Several cases sit one step past a limit, such as mouse column 81, or a
  // size whose last two bytes, 0x10 and 0x01, make 4097 columns.
  const Malformed cases[] = {
      {"unknown type", Direction::kToNode, Raw({'X', 0, 0})},
      {"text, not frames", Direction::kToNode, "GET / HTTP/1.0\r\n"},
      {"a screen sent to the node", Direction::kToNode, screenToNode},
      {"a key sent to the sysop", Direction::kToSysop, EncodeKey(KeyEvent::Char('a'))},
      {"motion sent to the node", Direction::kToNode, EncodeMotion(true)},
      {"key too short", Direction::kToNode, Raw({'K', 0, 2, 'a', 0})},
      {"key too long", Direction::kToNode, Raw({'K', 0, 4, 'a', 0, 0, 0})},
      {"length far beyond any frame", Direction::kToNode, Raw({'K', 0xFF, 0xFF})},
      {"key with character and scan code", Direction::kToNode, Raw({'K', 0, 3, 'a', 0x3B, 0})},
      {"key with neither", Direction::kToNode, Raw({'K', 0, 3, 0, 0, 0})},
      {"alt that is neither 0 nor 1", Direction::kToNode, Raw({'K', 0, 3, 0, 0x2E, 2})},
      {"alt on a character", Direction::kToNode, Raw({'K', 0, 3, 'a', 0, 1})},
      {"mouse buttons beyond three", Direction::kToNode, Raw({'M', 0, 3, 8, 1, 1})},
      {"mouse column 0", Direction::kToNode, Raw({'M', 0, 3, 0, 0, 1})},
      {"mouse column 81", Direction::kToNode, Raw({'M', 0, 3, 0, 81, 1})},
      {"mouse row 26", Direction::kToNode, Raw({'M', 0, 3, 0, 1, 26})},
      {"size of no rows", Direction::kToNode, Raw({'Z', 0, 4, 0, 0, 0, 80})},
      {"size beyond 4096 columns", Direction::kToNode, Raw({'Z', 0, 4, 0, 25, 0x10, 0x01})},
      {"screen cursor row 26", Direction::kToSysop, badCursor},
      {"screen cursor visibility 2", Direction::kToSysop, badVisible},
      {"motion 2", Direction::kToSysop, Raw({'R', 0, 1, 2})},
  };
  for (const auto& c : cases) {
    Recorder sink;
    FrameParser parser(c.direction, sink);
    // Valid for the direction under test, so only the failure before it can keep it from being
    // delivered.
    const std::string good =
        c.direction == Direction::kToNode ? EncodeKey(KeyEvent::Char('z')) : EncodeMotion(true);
    // Both go in one Feed: the good frame behind the bad one must be dropped with it.
    EXPECT_FALSE(parser.Feed(c.bytes + good)) << c.what;
    EXPECT_TRUE(parser.failed()) << c.what;
    // The failure lasts: a later Feed holding nothing but a good frame is refused too.
    EXPECT_FALSE(parser.Feed(good)) << c.what;
    // The message, with its front(), is evaluated only when the check fails, and then there is an
    // event to show.
    EXPECT_TRUE(sink.events.empty()) << c.what << ": " << sink.events.front();
  }
}

}  // namespace
}  // namespace quorven::host::attach
