// Turns the bytes a terminal sends for key presses and mouse reports into PC key events
// and mouse states. It keeps its state between feeds, allocates nothing, and drops escape
// sequences it does not know whole, so they never show up as typed text.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "host/console.h"

namespace quorven::host::terminal {

class KeyDecoder {
 public:
  class Sink {
   public:
    virtual ~Sink() = default;
    virtual void OnKey(const KeyEvent& key) = 0;
    // The mouse after a report: buttons held and the 1-based column and row.
    virtual void OnMouse(const MouseState& mouse) = 0;
  };

  // How long (ms) a lone ESC, or a sequence that stopped arriving, waits for more bytes
  // before it counts as the Esc key (or an Alt key, or is dropped).
  static constexpr std::int64_t kDefaultEscTimeoutMs = 80;

  explicit KeyDecoder(Sink& sink, std::int64_t escTimeoutMs = kDefaultEscTimeoutMs);

  // Decodes bytes that arrived at nowMs (a monotonic time in milliseconds). Whatever was
  // pending from an earlier feed and has timed out is resolved first.
  void Feed(std::string_view bytes, std::int64_t nowMs);
  // Resolves what is pending once its timeout has passed at nowMs.
  void Flush(std::int64_t nowMs);
  // When Flush should next be called, or nothing when no bytes are pending.
  std::optional<std::int64_t> Deadline() const;
  // Forgets everything pending (for example when a child program had the terminal).
  void Reset();

  // Parameters kept per control sequence; a sequence with more is dropped.
  static constexpr int kMaxParams = 8;

 private:
  enum class State : std::uint8_t { kGround, kEscape, kCsi, kSs3, kLinuxFn, kX10Mouse, kUtf8 };

  void Byte(std::uint8_t b);
  void Ground(std::uint8_t b);
  void Escape(std::uint8_t b);
  void Csi(std::uint8_t b);
  void Ss3(std::uint8_t b);
  void LinuxFn(std::uint8_t b);
  void X10Mouse(std::uint8_t b);
  void Utf8(std::uint8_t b);
  void Plain(std::uint8_t b);
  void Control(std::uint8_t b);

  void StartSequence(State state);
  void Digit(std::uint8_t b);
  void Separator();
  void FinishCsi(std::uint8_t final);
  void FinishSs3(std::uint8_t final);
  void EmitExtended(std::uint8_t scan, int modifierParam);
  void SgrMouse(bool release);
  void ApplyMouseReport(int code, int col, int row, bool release);
  void FlushUtf8AsBytes();
  void TimeOut();

  Sink& sink_;
  std::int64_t escTimeoutMs_;
  State state_ = State::kGround;
  std::int64_t lastByteMs_ = 0;
  bool afterCr_ = false;

  // The control sequence being read.
  std::uint8_t privateMarker_ = 0;
  std::uint8_t intermediate_ = 0;
  bool malformed_ = false;
  int paramCount_ = 0;
  int params_[kMaxParams] = {};

  // A UTF-8 character being read.
  std::uint8_t utf8Bytes_[4] = {};
  int utf8Have_ = 0;
  int utf8Need_ = 0;

  MouseState mouse_;
};

}  // namespace quorven::host::terminal
