// Stored screen snapshots: formatting, parsing, comparing and the update switch.
#include "tests/sim/golden.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "host/cp437.h"

namespace quorven::sim {

namespace {

// Turns a screen into text that can be stored, read back and compared, so that a test can hold a
// whole screen against a file. MatchesGolden takes a Snapshot of the live screen and, when the
// environment asks for an update, writes it through FormatSnapshot; otherwise LoadGolden reads the
// stored one with ParseSnapshot and SameScreen lists the cells that differ. Characters are code
// page 437 bytes in memory and UTF-8 in the file, and FormatSnapshot and ParseSnapshot have to
// agree on the layout line by line.
constexpr int kRows = host::ScreenBuffer::kRows;
constexpr int kCols = host::ScreenBuffer::kCols;

// Rows and columns count from 1, so row 2, column 3 is 1 * 80 + 2 = 82. The range is not checked
// here; callers must keep to it.
size_t Index(int row, int col) {
  return static_cast<size_t>((row - 1) * kCols + (col - 1));
}

// What the screen shows for a byte: bytes with the same glyph (0 and the blank) compare
// equal, as they look the same to the sysop.
std::uint8_t Glyph(std::uint8_t ch) {
  // The stored file takes its characters through Unicode as well, so a live byte has to make the
  // same trip before the two can be compared.
  return host::UnicodeToCp437(host::Cp437ToUnicode(ch));
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string CellText(const host::Cell& c) {
  char attr[8];
  std::snprintf(attr, sizeof attr, "%02x", c.attr);
  return "'" + host::Cp437ToUtf8(c.ch) + "' " + attr;
}

std::vector<std::string> ContentLines(std::string_view text) {
  std::vector<std::string> lines;
  // The braces matter: with round ones this line would declare a function instead of a stream.
  std::istringstream in{std::string(text)};
  std::string line;
  while (std::getline(in, line)) {
    // The file is read in binary, so a CR from CR LF line ends is still there and would spoil the
    // length checks of the rows.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // No screen row is lost here, since even a blank one starts with its | mark.
    if (line.empty() || line[0] == '#') continue;
    lines.push_back(line);
  }
  return lines;
}

}  // namespace

Snapshot Snapshot::Of(const host::ScreenBuffer& screen) {
  Snapshot s;
  for (int r = 1; r <= kRows; ++r) {
    for (int c = 1; c <= kCols; ++c) {
      const host::Cell& cell = screen.At(r, c);
      s.At(r, c) = host::Cell{Glyph(cell.ch), cell.attr};
    }
  }
  s.cursorRow = screen.cursorRow();
  s.cursorCol = screen.cursorCol();
  s.cursorVisible = screen.cursorVisible();
  return s;
}

host::Cell& Snapshot::At(int row, int col) {
  return cells[Index(row, col)];
}
const host::Cell& Snapshot::At(int row, int col) const {
  return cells[Index(row, col)];
}

void Snapshot::Put(int row, int col, std::string_view utf8, std::uint8_t attr) {
  const std::string bytes = host::Utf8ToCp437(utf8);
  // Text that runs past the right edge is cut, not wrapped: five characters from column 78 fill
  // 78, 79 and 80. The count is in converted bytes, so a character of several UTF-8 bytes takes
  // one cell.
  for (size_t i = 0; i < bytes.size() && col + static_cast<int>(i) <= kCols; ++i) {
    At(row, col + static_cast<int>(i)) = host::Cell{static_cast<std::uint8_t>(bytes[i]), attr};
  }
}

std::string FormatSnapshot(const Snapshot& snap, std::string_view title) {
  std::string out = "# " + std::string(title) + "\n";
  out += "# Written by the tests with QUORVEN_UPDATE_GOLDEN=1; see tests/sim/golden.h.\n";
  out += "text\n";
  for (int r = 1; r <= kRows; ++r) {
    std::string bytes;
    for (int c = 1; c <= kCols; ++c) bytes += static_cast<char>(snap.At(r, c).ch);
    // The marks at both ends keep trailing blanks from getting lost unseen.
    out += "|" + host::Cp437ToUtf8(bytes) + "|\n";
  }
  out += "attr\n";
  for (int r = 1; r <= kRows; ++r) {
    char hex[3];
    for (int c = 1; c <= kCols; ++c) {
      // Always two digits, because the parser finds a cell's attribute by its position in the row.
      std::snprintf(hex, sizeof hex, "%02x", snap.At(r, c).attr);
      out += hex;
    }
    out += "\n";
  }
  out += "cursor " + std::to_string(snap.cursorRow) + " " + std::to_string(snap.cursorCol) +
         (snap.cursorVisible ? " shown" : " hidden") + "\n";
  return out;
}

// Fills snap as it goes, so after a false return it may hold part of the file; why then tells the
// reason.
bool ParseSnapshot(std::string_view text, Snapshot& snap, std::string& why) {
  const auto lines = ContentLines(text);
  // That is 53 lines: text at 0, its rows at 1 to 25, attr at 26, its rows at 27 to 51 and the
  // cursor at 52. With the count settled first, the indexes below stay inside the vector.
  if (lines.size() != 2 + 2 * kRows + 1 || lines[0] != "text" || lines[1 + kRows] != "attr") {
    why = "expected text, 25 rows, attr, 25 rows and the cursor line";
    return false;
  }
  for (int r = 1; r <= kRows; ++r) {
    const std::string& row = lines[static_cast<size_t>(r)];
    // The size comes first because a lone | would pass as both marks, and size() - 2 would then
    // wrap around.
    if (row.size() < 2 || row.front() != '|' || row.back() != '|') {
      why = "text row " + std::to_string(r) + " is not between | marks";
      return false;
    }
    const std::string bytes = host::Utf8ToCp437(std::string_view(row).substr(1, row.size() - 2));
    const std::string& attrs = lines[static_cast<size_t>(1 + kRows + r)];
    // The text is measured after conversion, as 80 cells may take more than 80 bytes of UTF-8.
    if (bytes.size() != kCols || attrs.size() != 2 * kCols) {
      why = "row " + std::to_string(r) + " does not hold 80 cells";
      return false;
    }
    for (int c = 1; c <= kCols; ++c) {
      // Cell 3 has its digits at 4 and 5; 1f gives 1 * 16 + 15 = 31.
      const int hi = HexDigit(attrs[static_cast<size_t>(2 * (c - 1))]);
      const int lo = HexDigit(attrs[static_cast<size_t>(2 * (c - 1) + 1)]);
      if (hi < 0 || lo < 0) {
        why = "attribute row " + std::to_string(r) + " holds a non-hex digit";
        return false;
      }
      snap.At(r, c) = host::Cell{static_cast<std::uint8_t>(bytes[static_cast<size_t>(c - 1)]),
                                 static_cast<std::uint8_t>(hi * 16 + lo)};
    }
  }
  char shown[16] = {};
  // The width of 15 leaves room for the closing zero in shown.
  if (std::sscanf(lines.back().c_str(), "cursor %d %d %15s", &snap.cursorRow, &snap.cursorCol,
                  shown) != 3) {
    why = "bad cursor line";
    return false;
  }
  snap.cursorVisible = std::string(shown) == "shown";
  return true;
}

::testing::AssertionResult SameScreen(const Snapshot& actual, const Snapshot& expected,
                                      const std::vector<Region>& skip) {
  std::ostringstream diff;
  int differences = 0;
  for (int r = 1; r <= kRows; ++r) {
    for (int c = 1; c <= kCols; ++c) {
      bool skipped = false;
      for (const auto& region : skip) skipped = skipped || region.Contains(r, c);
      if (skipped || actual.At(r, c) == expected.At(r, c)) continue;
      // Every difference is counted, but only the first 12 are spelled out, which keeps the
      // message short when a whole screen is off.
      if (++differences <= 12) {
        diff << "\n  row " << r << " col " << c << ": expected " << CellText(expected.At(r, c))
             << ", got " << CellText(actual.At(r, c));
      }
    }
  }
  // Only the cursor's visibility is compared; its row and column are stored but do not count as a
  // difference.
  if (actual.cursorVisible != expected.cursorVisible) {
    ++differences;
    diff << "\n  cursor " << (actual.cursorVisible ? "shown" : "hidden") << ", expected "
         << (expected.cursorVisible ? "shown" : "hidden");
  }
  if (differences == 0) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << differences << " differences:" << diff.str();
}

std::string GoldenPath(const std::string& name) {
  return std::string(QUORVEN_SOURCE_DIR) + "/tests/golden/" + name + ".txt";
}

Snapshot LoadGolden(const std::string& name) {
  Snapshot snap;
  std::ifstream in(GoldenPath(name), std::ios::binary);
  if (!in) {
    // Records the failure and goes on, so the test fails whatever the comparison with the blank
    // snapshot then says.
    ADD_FAILURE() << GoldenPath(name) << ": cannot open (QUORVEN_UPDATE_GOLDEN=1 writes it)";
    return snap;
  }
  std::ostringstream text;
  text << in.rdbuf();
  std::string why;
  if (!ParseSnapshot(text.str(), snap, why)) ADD_FAILURE() << GoldenPath(name) << ": " << why;
  return snap;
}

::testing::AssertionResult MatchesGolden(const host::ScreenBuffer& screen, const std::string& name,
                                         std::string_view title, const std::vector<Region>& skip) {
  const Snapshot actual = Snapshot::Of(screen);
  const char* update = std::getenv("QUORVEN_UPDATE_GOLDEN");
  if (update != nullptr && std::string(update) == "1") {
    // An update replaces the stored file and succeeds without comparing, so a run with the switch
    // on checks no screen. The directory must exist already, as the stream does not create it.
    std::ofstream(GoldenPath(name), std::ios::binary) << FormatSnapshot(actual, title);
    return ::testing::AssertionSuccess() << "rewrote " << GoldenPath(name);
  }
  return SameScreen(actual, LoadGolden(name), skip);
}

}  // namespace quorven::sim
