/*
 * Builds the frames of both directions and takes them apart again from a stream cut at any point.
 * The Encode functions lay out a payload and let Frame put the header before it. On the reading
 * end Feed collects a header, Header looks up its row in kKinds, and Deliver passes the full
 * payload to that row's function, which checks the values and calls the Sink. The table's length
 * bounds are what allow those functions to index the payload unchecked. The first bad header or
 * value fails the parser for good.
 */
#include "host/attach/attach_protocol.h"

#include <algorithm>
#include <array>

namespace quorven::host::attach {

namespace {

// Bounds both EncodeSize and Size, so a size encoded here is one the other end accepts.
constexpr int kMaxTerminalSide = 4096;

// The length has two bytes and is not checked, so a payload must stay below 65536. The largest, a
// raw one of 4096 or a screen of 4003 bytes, fit easily: 4003 goes out as 0x0F 0xA3.
std::string Frame(std::uint8_t type, std::string_view payload) {
  std::string out;
  out.reserve(frame::kHeaderBytes + payload.size());
  out += static_cast<char>(type);
  out += static_cast<char>((payload.size() >> 8) & 0xFF);
  out += static_cast<char>(payload.size() & 0xFF);
  out += payload;
  return out;
}

// Reads through unsigned bytes, so a high byte of 0x80 or more does not turn negative.
int Word(const std::uint8_t* p) {
  return (p[0] << 8) | p[1];
}

using Payload = std::string_view;

// The third byte may be 1 only with an extended key: (0x41, 0, 0) and (0, 0x3B, 1) pass, (0x41, 0,
// 1) and (0, 0, 0) fail the stream.
bool Key(Payload payload, FrameParser::Sink& sink, ScreenBuffer&) {
  const auto* p = reinterpret_cast<const std::uint8_t*>(payload.data());
  const KeyEvent key{p[0], p[1], p[2] != 0};
  // A character, or an extended key with its scan code; never both, never neither.
  if (p[2] > 1 || (p[0] != 0 && (p[1] != 0 || p[2] != 0)) || (p[0] == 0 && p[1] == 0)) {
    return false;
  }
  sink.OnKey(key);
  return true;
}

bool Mouse(Payload payload, FrameParser::Sink& sink, ScreenBuffer&) {
  const auto* p = reinterpret_cast<const std::uint8_t*>(payload.data());
  if (p[0] > 7 || p[1] < 1 || p[1] > ScreenBuffer::kCols || p[2] < 1 ||
      p[2] > ScreenBuffer::kRows) {
    return false;
  }
  sink.OnMouse(MouseState{p[0], p[1], p[2]});
  return true;
}

// For example 00 19 00 50 is 25 rows by 80 columns.
bool Size(Payload payload, FrameParser::Sink& sink, ScreenBuffer&) {
  const auto* p = reinterpret_cast<const std::uint8_t*>(payload.data());
  const int rows = Word(p);
  const int cols = Word(p + 2);
  if (rows < 1 || rows > kMaxTerminalSide || cols < 1 || cols > kMaxTerminalSide) return false;
  sink.OnSize(rows, cols);
  return true;
}

// The three bytes after the 4000-byte image are checked before the buffer is touched, so a refused
// frame leaves the last screen whole. The buffer belongs to the parser and is overwritten by the
// next screen frame; a sink that needs it longer must copy it.
bool Screen(Payload payload, FrameParser::Sink& sink, ScreenBuffer& screen) {
  const auto* p = reinterpret_cast<const std::uint8_t*>(payload.data());
  constexpr std::size_t kImage = frame::kScreenPayloadBytes - 3;
  const int row = p[kImage];
  const int col = p[kImage + 1];
  const int visible = p[kImage + 2];
  if (row < 1 || row > ScreenBuffer::kRows || col < 1 || col > ScreenBuffer::kCols || visible > 1) {
    return false;
  }
  screen.SetImage(std::string(payload.substr(0, kImage)));
  screen.SetCursor(row, col);
  screen.SetCursorVisible(visible != 0);
  sink.OnScreen(screen);
  return true;
}

bool Motion(Payload p, FrameParser::Sink& sink, ScreenBuffer&) {
  if (p[0] != 0 && p[0] != 1) return false;
  sink.OnMotion(p[0] != 0);
  return true;
}

// The view points into the parser's payload_, which the next frame reuses, so it holds only during
// the call.
bool Input(Payload p, FrameParser::Sink& sink, ScreenBuffer&) {
  sink.OnInput(p);
  return true;
}

bool Child(Payload p, FrameParser::Sink& sink, ScreenBuffer&) {
  if (p[0] != 0 && p[0] != 1) return false;
  sink.OnChild(p[0] != 0);
  return true;
}

bool Output(Payload p, FrameParser::Sink& sink, ScreenBuffer&) {
  sink.OnOutput(p);
  return true;
}

}  // namespace

// One row of the table: who may receive the type, how long its payload may be, and the function
// that checks and delivers it.
struct FrameParser::Kind {
  std::uint8_t type;
  Direction direction;
  std::size_t minLength;
  std::size_t maxLength;
  bool (*deliver)(std::string_view payload, FrameParser::Sink& sink, ScreenBuffer& screen);
};

namespace {

constexpr std::size_t kScreenBytes = frame::kScreenPayloadBytes;
constexpr std::size_t kRaw = frame::kMaxRawBytes;

// Fixed payloads have equal bounds; raw ones need at least one byte. A new type needs its row
// here, with bounds that cover each byte its function reads.
constexpr std::array<FrameParser::Kind, 8> kKinds = {{
    {frame::kKey, Direction::kToNode, 3, 3, Key},
    {frame::kMouse, Direction::kToNode, 3, 3, Mouse},
    {frame::kSize, Direction::kToNode, 4, 4, Size},
    {frame::kInput, Direction::kToNode, 1, kRaw, Input},
    {frame::kScreen, Direction::kToSysop, kScreenBytes, kScreenBytes, Screen},
    {frame::kMotion, Direction::kToSysop, 1, 1, Motion},
    {frame::kChild, Direction::kToSysop, 1, 1, Child},
    {frame::kOutput, Direction::kToSysop, 1, kRaw, Output},
}};

}  // namespace

std::string EncodeKey(const KeyEvent& key) {
  const char p[3] = {static_cast<char>(key.ch), static_cast<char>(key.scan),
                     static_cast<char>(key.alt ? 1 : 0)};
  return Frame(frame::kKey, {p, 3});
}

// Values go out unchecked, so the caller keeps them in range, as the client does by clamping.
std::string EncodeMouse(const MouseState& mouse) {
  const char p[3] = {static_cast<char>(mouse.buttons), static_cast<char>(mouse.col),
                     static_cast<char>(mouse.row)};
  return Frame(frame::kMouse, {p, 3});
}

// Clamped first, then split high byte first: 300 columns become 0x01 0x2C, and 5000 become 4096,
// 0x10 0x00.
std::string EncodeSize(int rows, int cols) {
  rows = std::clamp(rows, 1, kMaxTerminalSide);
  cols = std::clamp(cols, 1, kMaxTerminalSide);
  const char p[4] = {static_cast<char>(rows >> 8), static_cast<char>(rows & 0xFF),
                     static_cast<char>(cols >> 8), static_cast<char>(cols & 0xFF)};
  return Frame(frame::kSize, {p, 4});
}

// The order after the image must match the offsets Screen reads: row, column, visible.
std::string EncodeScreen(const ScreenBuffer& screen) {
  std::string payload = screen.Image();
  payload += static_cast<char>(screen.cursorRow());
  payload += static_cast<char>(screen.cursorCol());
  payload += static_cast<char>(screen.cursorVisible() ? 1 : 0);
  return Frame(frame::kScreen, payload);
}

std::string EncodeMotion(bool on) {
  const char p = on ? 1 : 0;
  return Frame(frame::kMotion, {&p, 1});
}

// Bytes past kMaxRawBytes are cut off, not split into a second frame, and an empty input gives a
// frame the parser refuses.
std::string EncodeInput(std::string_view bytes) {
  return Frame(frame::kInput, bytes.substr(0, frame::kMaxRawBytes));
}

std::string EncodeChild(bool running) {
  const char p = running ? 1 : 0;
  return Frame(frame::kChild, {&p, 1});
}

std::string EncodeOutput(std::string_view bytes) {
  return Frame(frame::kOutput, bytes.substr(0, frame::kMaxRawBytes));
}

// A null kind_ means a header is being collected, otherwise a payload. 'K', 0 in one call and 3,
// 0x41, 0, 0 in the next give one key. Frames ahead of a malformed one have been delivered by
// then; whatever follows it is discarded.
bool FrameParser::Feed(std::string_view bytes) {
  while (!failed_ && !bytes.empty()) {
    if (kind_ == nullptr) {
      header_[headerHave_++] = static_cast<std::uint8_t>(bytes.front());
      bytes.remove_prefix(1);
      if (headerHave_ == frame::kHeaderBytes && !Header()) failed_ = true;
      continue;
    }
    // Takes no more than the frame lacks, leaving the next frame's bytes for the next turn. Every
    // kind wants at least one byte, so a payload is never complete before this step.
    const std::size_t take = std::min(bytes.size(), payloadWant_ - payload_.size());
    payload_.append(bytes.data(), take);
    bytes.remove_prefix(take);
    if (payload_.size() == payloadWant_ && !Deliver()) failed_ = true;
  }
  return !failed_;
}

bool FrameParser::Header() {
  headerHave_ = 0;
  const auto it = std::find_if(kKinds.begin(), kKinds.end(), [this](const Kind& k) {
    return k.type == header_[0] && k.direction == direction_;
  });
  // An unknown type, one meant for the other end, or a length other than the type's.
  const auto length = static_cast<std::size_t>(Word(header_ + 1));
  // Refusing the length here, before any payload is stored, also limits what a peer can make
  // payload_ hold.
  if (it == kKinds.end() || length < it->minLength || length > it->maxLength) return false;
  kind_ = &*it;
  payloadWant_ = length;
  payload_.clear();
  return true;
}

bool FrameParser::Deliver() {
  const Kind* kind = kind_;
  // Cleared before delivery, so the next byte begins a new header; payload_ stays intact until the
  // next Header.
  kind_ = nullptr;
  return kind->deliver(payload_, sink_, screen_);
}

}  // namespace quorven::host::attach
