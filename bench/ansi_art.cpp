// The benchmark's picture generator.
#include "ansi_art.h"

#include <random>

namespace quorven::bench {

namespace {

constexpr int kRows = 25;
constexpr int kCols = 80;

class Painter {
 public:
  explicit Painter(std::uint32_t seed) : random_(seed) {}

  void Picture(std::string& out) {
    out += "\x1b[0m\x1b[2J\x1b[H";
    for (int row = 1; row <= kRows; ++row) Line(out, row);
  }

 private:
  int Pick(int low, int high) { return std::uniform_int_distribution<int>(low, high)(random_); }

  void Colour(std::string& out) {
    out += "\x1b[";
    out += Pick(0, 1) ? "1;" : "0;";
    out += std::to_string(30 + Pick(0, 7));
    if (Pick(0, 2) == 0) {
      out += ';';
      out += std::to_string(40 + Pick(0, 7));
    }
    out += 'm';
  }

  void Text(std::string& out, int count) {
    static constexpr unsigned char kBlocks[] = {0xB0, 0xB1, 0xB2, 0xDB, 0xDC, 0xDD, 0xDE, 0xDF};
    for (int i = 0; i < count; ++i) {
      if (Pick(0, 3) == 0) {
        out += static_cast<char>(Pick(0x21, 0x7E));
      } else {
        out += static_cast<char>(kBlocks[Pick(0, 7)]);
      }
    }
  }

  void Line(std::string& out, int row) {
    // A line drawn at its place now and then, as editors save them.
    if (Pick(0, 7) == 0) {
      out += "\x1b[";
      out += std::to_string(row);
      out += ";1H";
    }
    int col = 0;
    while (col < kCols) {
      Colour(out);
      int run = std::min(Pick(2, 6), kCols - col);
      if (run >= 3 && Pick(0, 9) == 0) {
        // A gap skipped with a cursor move.
        const int gap = Pick(1, run - 1);
        out += "\x1b[";
        out += std::to_string(gap);
        out += 'C';
        col += gap;
        run -= gap;
      }
      Text(out, run);
      col += run;
    }
    if (row < kRows) out += "\r\n";
  }

  std::mt19937 random_;
};

}  // namespace

std::string GenerateAnsiArt(std::size_t size, std::uint32_t seed) {
  Painter painter(seed);
  std::string out;
  out.reserve(size + 16 * 1024);
  do {
    painter.Picture(out);
  } while (out.size() < size);
  return out;
}

}  // namespace quorven::bench
