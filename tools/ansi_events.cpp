/*
 * Turns a stream of display bytes into a readable log by feeding it through the ANSI parser into a
 * sink. The parser calls one sink method per event, and each appends a finished line to a shared
 * string, so the log keeps the order of the events.
 */
#include "tools/ansi_events.h"

#include <cstdio>

#include "common/ansi/ansi_parser.h"

namespace quorven::tools {

namespace {

// Text with its control and high bytes written as \xNN, so every byte can be seen.
std::string Visible(std::string_view text) {
  std::string out;
  for (char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    // Quotes and backslashes are escaped too, since the result is printed between quotes and a
    // bare backslash would look like the start of an escape. The unsigned copy keeps byte 0xDB
    // printing as \xDB where char is signed.
    if (c >= 32 && c < 127 && c != '"' && c != '\\') {
      out += ch;
    } else {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\x%02X", c);
      out += buf;
    }
  }
  return out;
}

class Describer : public common::AnsiSink {
 public:
  std::string out;

  void Print(std::string_view text) override { out += "text \"" + Visible(text) + "\"\n"; }
  void CarriageReturn() override { out += "cr\n"; }
  void LineFeed() override { out += "lf\n"; }
  void CursorUp(int n) override { Move("up", n); }
  void CursorDown(int n) override { Move("down", n); }
  void CursorForward(int n) override { Move("forward", n); }
  void CursorBack(int n) override { Move("back", n); }
  void CursorPosition(int row, int col) override {
    out += "goto " + std::to_string(row) + "," + std::to_string(col) + "\n";
  }
  void SavePosition() override { out += "save\n"; }
  void RestorePosition() override { out += "restore\n"; }
  void EraseScreen() override { out += "erase-screen\n"; }
  void EraseLine() override { out += "erase-line\n"; }
  void SelectRendition(std::span<const int> params) override {
    out += "sgr";
    // The first parameter follows a blank and later ones a semicolon: 1, 33, 44 gives "sgr
    // 1;33;44", and an empty list leaves just "sgr".
    char sep = ' ';
    for (int p : params) {
      out += sep + std::to_string(p);
      sep = ';';
    }
    out += "\n";
  }
  void MusicDropped() override { out += "music-dropped\n"; }

 private:
  void Move(const char* name, int n) { out += std::string(name) + " " + std::to_string(n) + "\n"; }
};

}  // namespace

std::string DescribeAnsiEvents(std::string_view bytes) {
  Describer describer;
  common::AnsiParser parser;
  parser.Reset();
  parser.Feed(bytes, describer);
  return describer.out;
}

}  // namespace quorven::tools
