// The "@" colour codes of .PCB display files: "@", one character that is not
// examined, a background digit and a foreground digit. The parser turns the bytes of
// a line into characters and colour pairs for a small interface; the .PCB renderer
// applies them. Codes never span lines: a code cut short by the line end takes the
// line end as one of its characters and reads the missing digits as 0.
#pragma once

#include <cstdint>
#include <string_view>

namespace quorven::common {

// A PC colour pair: foreground 0-15, 16-31 blinking; background 0-15 as written
// (8-15 only come with a blinking foreground).
struct ColourPair {
  int fg = 0;
  int bg = 0;
  bool operator==(const ColourPair&) const = default;
};

// The pair of a code from its background and foreground characters; -1 stands for a
// character missing at the end of the line.
ColourPair DecodeColourCode(int bgChar, int fgChar);

class ColourCodeSink {
 public:
  virtual ~ColourCodeSink() = default;
  // A character to show (never "@" and never Ctrl-E).
  virtual void Char(std::uint8_t ch) = 0;
  // A complete code: the pair now in force.
  virtual void Code(ColourPair pair) = 0;
  // The line's own end, when no code took it.
  virtual void LineEnd() = 0;
};

// Keeps a code that is split between two feeds of the same line.
class ColourCodeParser {
 public:
  // Bytes of the current line (without its line end).
  void Feed(std::string_view bytes, ColourCodeSink& sink);
  // The end of the current line (the CR the renderer appends to every line).
  void EndLine(ColourCodeSink& sink);
  // True while a code is open (between its "@" and its fourth character).
  bool InCode() const { return seen_ != 0; }

 private:
  int seen_ = 0;  // characters of the open code seen so far, "@" included; 0 when none
  int bgChar_ = -1;
};

}  // namespace quorven::common
