// The benchmark's input generators.
#include "ansi_art.h"

#include <algorithm>
#include <random>
#include <string_view>

namespace quorven::bench {

namespace {

// Builds streams of terminal input in memory. Each generator hands Fill a lambda that appends one
// whole unit, such as a screen, a line or a sequence, and Fill repeats it until the requested size
// is reached. Random engines and counters live in the generator function and are captured by
// reference, so they run on from unit to unit, while a new call starts again from its seed.
constexpr int kRows = 25;
constexpr int kCols = 80;

class Random {
 public:
  explicit Random(std::uint32_t seed) : random_(seed) {}
  // Both ends are included, and low must not exceed high. The standard fixes the engine's sequence
  // but not the distribution's, so another standard library may draw other values from the same
  // seed.
  int Pick(int low, int high) { return std::uniform_int_distribution<int>(low, high)(random_); }

 private:
  std::mt19937 random_;
};

// Repeats make(out) until out holds at least size bytes.
template <typename Make>
std::string Fill(std::size_t size, Make make) {
  std::string out;
  // The slack lets the last unit overshoot size without a reallocation. A picture needs at most
  // about 12 KB: 25 lines of up to 40 runs, each 10 bytes of colour and 2 of text.
  out.reserve(size + 16 * 1024);
  // The test comes last, so size 0 still gives one unit. Each call of make must append something,
  // or the loop would not end.
  do {
    make(out);
  } while (out.size() < size);
  return out;
}

void Sequence(std::string& out, int n, char letter) {
  out += "\x1b[";
  out += std::to_string(n);
  out += letter;
}

// Lowercase words of 1-9 letters, blank separated, making about width columns.
void Words(Random& random, std::string& out, int width) {
  int col = 0;
  while (col < width) {
    // Cutting the last word makes the width exact: for width 10, picks of 4 and 9 give 4 letters,
    // a blank and 5 letters. A width of 0 adds nothing.
    const int len = std::min(random.Pick(1, 9), width - col);
    for (int i = 0; i < len; ++i) out += static_cast<char>('a' + random.Pick(0, 25));
    col += len;
    if (col < width) {
      out += ' ';
      ++col;
    }
  }
}

class Painter {
 public:
  explicit Painter(std::uint32_t seed) : random_(seed) {}

  void Picture(std::string& out) {
    // Attributes are reset before the erase because many terminals fill erased cells with the
    // current background, which would be left over from the previous picture.
    out += "\x1b[0m\x1b[2J\x1b[H";
    for (int row = 1; row <= kRows; ++row) Line(out, row);
  }

 private:
  int Pick(int low, int high) { return std::uniform_int_distribution<int>(low, high)(random_); }

  void Colour(std::string& out) {
    out += "\x1b[";
    // The 0 also drops the old background, while after 1 the old one stays unless a new one
    // follows. Background codes come in one case out of three.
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
      // The gap is at most run - 1, so at least one character follows it. A run of 5 with a gap of
      // 2 moves 2 columns and draws 3 characters, and col still advances by 5.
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
    // A line feed on the bottom row would scroll the finished picture.
    if (row < kRows) out += "\r\n";
  }

  std::mt19937 random_;
};

}  // namespace

std::string GenerateAnsiArt(std::size_t size, std::uint32_t seed) {
  Painter painter(seed);
  return Fill(size, [&](std::string& out) { painter.Picture(out); });
}

std::string GenerateMenus(std::size_t size, std::uint32_t seed) {
  Random random(seed);
  return Fill(size, [&](std::string& out) {
    out += "\x1b[0m\x1b[2J\x1b[1;1H\x1b[1;34m";
    out += std::string(78, '\xdb');
    out += "\r\n\x1b[1;37;44m";
    Words(random, out, 78);
    out += "\x1b[0m\r\n\x1b[1;33m\xda";
    out += std::string(76, '\xc4');
    out += "\xbf\r\n";
    // Options run from A to S on rows 4 to 22 and the prompt lands on row 23, so a 25-line screen
    // does not scroll.
    for (int option = 1; option <= 19; ++option) {
      out += "\x1b[1;33m\xb3\x1b[1;37m ";
      out += static_cast<char>('A' + option - 1);
      out += ") \x1b[1;36m";
      Words(random, out, 18);
      out += "\x1b[0;32m ";
      Words(random, out, 51);
      out += "\x1b[1;33m\xb3\r\n";
    }
    out += "\x1b[0;36mYour choice? ";
  });
}

std::string GeneratePlainText(std::size_t size, std::uint32_t seed) {
  Random random(seed);
  return Fill(size, [&](std::string& out) {
    Words(random, out, random.Pick(20, 79));
    out += "\r\n";
  });
}

std::string GenerateScrollStorm(std::size_t size, std::uint32_t seed) {
  Random random(seed);
  return Fill(size, [&](std::string& out) {
    // About one unit in three is a bare line feed. The others end in CR LF even when the chosen
    // width is 0, so no unit is empty.
    if (random.Pick(0, 2) == 0) {
      out += '\n';
      return;
    }
    Words(random, out, random.Pick(0, 6));
    out += "\r\n";
  });
}

std::string GenerateColouredErases(std::size_t size) {
  int colour = 0;
  return Fill(size, [&](std::string& out) {
    // The background is set first so that the erase can fill with it; the codes cycle from 40 to
    // 47.
    Sequence(out, 40 + colour, 'm');
    out += "\x1b[2J";
    colour = (colour + 1) % 8;
  });
}

std::string GenerateShortEscapes(std::size_t size, std::uint32_t seed) {
  static constexpr std::string_view kFixed[] = {"\x1b[m", "\x1b[1m", "\x1b[s",   "\x1b[u",
                                                "\x1b[H", "\x1b[K",  "\x1b[0;1m"};
  static constexpr char kMoves[] = {'A', 'B', 'C', 'D'};
  Random random(seed);
  return Fill(size, [&](std::string& out) {
    // The four kinds are equally likely, and positions stay within 25 rows and 80 columns.
    switch (random.Pick(0, 3)) {
      case 0:
        out += kFixed[static_cast<std::size_t>(
            random.Pick(0, static_cast<int>(std::size(kFixed)) - 1))];
        break;
      case 1:
        Sequence(out, 30 + random.Pick(0, 7), 'm');
        break;
      case 2:
        Sequence(out, random.Pick(1, 9), kMoves[random.Pick(0, 3)]);
        break;
      default:
        out += "\x1b[";
        out += std::to_string(random.Pick(1, 25));
        out += ';';
        out += std::to_string(random.Pick(1, 80));
        out += 'H';
        break;
    }
  });
}

std::string GenerateHugeCounts(std::size_t size) {
  // This exceeds the largest unsigned 64-bit value, 18446744073709551615, so a parser has to limit
  // the count while reading digits.
  static constexpr std::string_view kHuge = "99999999999999999999";
  static constexpr char kMoves[] = {'B', 'C', 'A', 'D'};
  std::size_t move = 0;
  return Fill(size, [&](std::string& out) {
    out += "\x1b[";
    out += kHuge;
    out += kMoves[move];
    move = (move + 1) % std::size(kMoves);
    out += "\x1b[";
    out += kHuge;
    out += ';';
    out += kHuge;
    out += 'H';
  });
}

}  // namespace quorven::bench
