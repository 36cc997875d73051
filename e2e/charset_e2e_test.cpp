// The demo menu to a real telnet client in a pseudo-terminal, decoded by libvterm: as a
// UTF-8 terminal (the built-in modem finds that out and translates, so the code page
// 437 box characters are their Unicode forms cell for cell) and as a byte terminal (the
// bytes of the display file arrive unchanged, one cell each). A board program learns
// the caller's character set and ANSI from its environment.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <string>
#include <vector>

#include "e2e/installation.h"
#include "host/cp437.h"

namespace quorven::e2e {
namespace {

struct MenuLine {
  std::string raw;    // as in the file
  std::string shown;  // the text a terminal shows for it, as UTF-8
};

// The demo menu's lines from the first to the last that holds a box or block byte.
std::vector<MenuLine> BoxLines() {
  const std::string file = FileBytes(QUORVEN_SOURCE_DIR "/examples/demo/ANSI/MENU.ANS");
  std::vector<MenuLine> lines;
  for (std::size_t start = 0; start < file.size();) {
    std::size_t end = file.find("\r\n", start);
    if (end == std::string::npos) end = file.size();
    MenuLine line{file.substr(start, end - start), ""};
    std::string text;
    for (std::size_t i = 0; i < line.raw.size(); ++i) {
      if (line.raw[i] == '\x1b') {
        while (i < line.raw.size() && !std::isalpha(static_cast<unsigned char>(line.raw[i]))) ++i;
        continue;
      }
      text += line.raw[i];
    }
    while (!text.empty() && text.back() == ' ') text.pop_back();
    line.shown = host::Cp437ToUtf8(text);
    lines.push_back(line);
    start = end + 2;
  }
  auto boxed = [](const MenuLine& l) {
    return l.raw.find_first_of("\xB0\xB1\xB2\xB3\xC4\xDA\xDB\xDC\xDF") != std::string::npos;
  };
  while (!lines.empty() && !boxed(lines.front())) lines.erase(lines.begin());
  while (!lines.empty() && !boxed(lines.back())) lines.pop_back();
  return lines;
}

// A UTF-8 text split into its characters.
std::vector<std::string> Characters(const std::string& text) {
  std::vector<std::string> out;
  for (std::size_t k = 0; k < text.size();) {
    const auto lead = static_cast<unsigned char>(text[k]);
    const std::size_t n = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    out.push_back(text.substr(k, n));
    k += n;
  }
  return out;
}

// The row that shows text, 0 when none does.
int RowShowing(const PtyScreen& screen, const std::string& text) {
  for (int r = 1; r <= screen.rows(); ++r) {
    if (screen.RowText(r) == text) return r;
  }
  return 0;
}

class CharsetE2E : public ::testing::Test {
 protected:
  void SetUp() override {
    // The first board tells what it was told, and hands the caller back.
    std::ofstream(inst.home() / "BAT" / "BBS1.BAT")
        << "printf 'charset=%s ansi=%s\\r\\n' \"$QUORVEN_CHARSET\" \"$QUORVEN_ANSI\"\n";
    options = inst.Launch();
    local = std::make_unique<PtyScreen>(options);
    ASSERT_TRUE(local->WaitForText("Modem Activity:", 10s)) << local->Dump();
  }
  std::unique_ptr<PtyScreen> Call(bool utf8) {
    LaunchOptions o = TelnetCall(ModemPortOf(options));
    o.utf8 = utf8;
    auto caller = std::make_unique<PtyScreen>(o);
    EXPECT_TRUE(caller->WaitForText("Welcome, caller.", 30s)) << caller->Dump() << local->Dump();
    return caller;
  }
  void BoardIsTold(PtyScreen& caller, const std::string& facts) {
    caller.Type("1");
    EXPECT_TRUE(caller.WaitFor([&] { return caller.CountInOutput(facts) > 0; }, 15s))
        << caller.Dump();
    // Back from the board, the menu comes again.
    EXPECT_TRUE(caller.WaitFor([&] { return caller.CountInOutput("Welcome, caller.") >= 2; }, 20s))
        << caller.Dump();
    caller.Type("H");
    EXPECT_TRUE(caller.WaitForText("Connection closed", 15s)) << caller.Dump();
  }

  Installation inst;
  LaunchOptions options;
  std::unique_ptr<PtyScreen> local;
};

TEST_F(CharsetE2E, Utf8TerminalShowsTheBoxCharactersAsUnicodeCellForCell) {
  const std::vector<MenuLine> lines = BoxLines();
  ASSERT_GE(lines.size(), 10u);
  auto caller = Call(true);
  // The greeting comes before the rest of the menu: wait for its last line.
  EXPECT_TRUE(caller->WaitFor([&] { return RowShowing(*caller, lines.back().shown) > 0; }, 15s))
      << caller->Dump();
  const int top = RowShowing(*caller, lines[0].shown);
  ASSERT_GT(top, 0) << caller->Dump();
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const int row = top + static_cast<int>(i);
    const std::vector<std::string> cells = Characters(lines[i].shown);
    for (std::size_t col = 1; col <= cells.size(); ++col) {
      ASSERT_EQ(caller->CellText(row, static_cast<int>(col)), cells[col - 1])
          << "row " << row << " col " << col << "\n"
          << caller->Dump();
    }
  }
  EXPECT_EQ(caller->CountInOutput("\xDB"), 0) << "no code page 437 byte reaches the terminal";
  BoardIsTold(*caller, "charset=utf8 ansi=1");
}

TEST_F(CharsetE2E, ByteTerminalGetsTheDisplayFileBytesUnchanged) {
  const std::vector<MenuLine> lines = BoxLines();
  auto caller = Call(false);
  // The greeting comes before the rest of the menu: wait for all of it.
  const auto everyLineSent = [&] {
    return std::all_of(lines.begin(), lines.end(), [&](const MenuLine& line) {
      return line.raw.empty() || caller->CountInOutput(line.raw) > 0;
    });
  };
  EXPECT_TRUE(caller->WaitFor(everyLineSent, 15s)) << caller->Dump();
  for (const MenuLine& line : lines) {
    if (line.raw.empty()) continue;
    EXPECT_GT(caller->CountInOutput(line.raw), 0) << "sent as it is in the file: " << line.shown;
  }
  // One cell for each byte, as this emulator shows a byte of 160 or more without UTF-8:
  // the character of its low seven bits.
  const int top = RowShowing(*caller, "   012" + std::string(67, '[') + "210");
  ASSERT_GT(top, 0) << caller->Dump();
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const int row = top + static_cast<int>(i);
    const std::vector<std::string> cells = Characters(lines[i].shown);
    std::string bytes = host::Utf8ToCp437(lines[i].shown);
    ASSERT_EQ(bytes.size(), cells.size());
    for (std::size_t col = 1; col <= bytes.size(); ++col) {
      const auto byte = static_cast<unsigned char>(bytes[col - 1]);
      const std::string want(1, static_cast<char>(byte >= 0xA0 ? byte & 0x7F : byte));
      ASSERT_EQ(caller->CellText(row, static_cast<int>(col)), want)
          << "row " << row << " col " << col << "\n"
          << caller->Dump();
    }
  }
  BoardIsTold(*caller, "charset=cp437 ansi=1");
}

// What a caller without ANSI receives up to the menu's prompt, on the node at port.
std::string PlainCallerReceives(const std::string& port) {
  LaunchOptions o = TelnetCall(port);
  o.answerQueries = false;
  PtyScreen caller(o);
  constexpr std::string_view kPromptEnd = ">\x1b[24;2H";
  EXPECT_TRUE(
      caller.WaitFor([&] { return caller.Output().find(kPromptEnd) != std::string::npos; }, 30s))
      << caller.Dump();
  const std::string& out = caller.Output();
  return out.substr(0, out.find(kPromptEnd) + kPromptEnd.size());
}

TEST_F(CharsetE2E, CallerWithoutAnsiGetsByteForByteWhatANodeThatNeverTranslatesSends) {
  Installation other;
  LaunchOptions never = other.Launch();
  const std::string neverPort = ModemPortOf(never);
  for (auto& [name, value] : never.env) {
    if (name == "QUORVEN_COM1") value += ",cp437";
  }
  PtyScreen neverLocal(never);
  ASSERT_TRUE(neverLocal.WaitForText("Modem Activity:", 10s)) << neverLocal.Dump();
  const std::string automatic = PlainCallerReceives(ModemPortOf(options));
  const std::string untranslated = PlainCallerReceives(neverPort);
  ASSERT_NE(automatic.find("\xDB\xDB\xDB"), std::string::npos) << "the menu's own bytes";
  EXPECT_EQ(automatic, untranslated);
}

}  // namespace
}  // namespace quorven::e2e
