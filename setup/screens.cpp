/*
 * Draws the setup program's screens at fixed rows and columns of the Terminal it is given. Nothing
 * is kept between calls: the status screen is redrawn whole from the flags passed in, and the
 * closing texts get the backup name and line numbers as arguments. The title and status screens
 * hold the program for a set time, the closing texts until a key.
 */
#include "setup/screens.h"

#include "common/text.h"
#include "setup/logos.h"
#include "setup/texts.h"

namespace quorven::setup {

namespace {

constexpr int kBlue = 1;
constexpr int kWhite = 7;
constexpr int kLightCyan = 11;
constexpr int kYellow = 14;
constexpr int kBrightWhite = 15;
// Codes of the PC character set (code page 437), above 127 and so outside ASCII.
constexpr std::uint8_t kCheckMark = 251;
constexpr std::uint8_t kFullBlock = 219;
constexpr std::uint8_t kDoubleLine = 205;

}  // namespace

KeyAnswer AskKey(common::Terminal& term, std::string_view prompt, int fg, int bg) {
  term.Say(fg, bg, std::string(prompt) + " ");
  const std::string key = common::UpperCase(term.WaitEitherKey());
  // Set before the returns, so the prompt's colours do not carry over, whichever key was pressed.
  term.local().SetColour(kWhite, 0);
  if (key == "Y") return {-1, key};
  if (key == "N") return {0, key};
  return {1, key};
}

void ShowTitle(common::Terminal& term) {
  term.ClearScreen();
  DrawSmallLogo(term);
  for (int row = 11; row <= 14; ++row) {
    term.CursorTo(row, 21);
    // Forty blanks from column 21 fill the box to column 60; they come first because the texts are
    // written over them.
    term.Say(kYellow, kBlue, std::string(40, ' '));
  }
  term.CursorTo(12, 22);
  term.Say(kYellow, kBlue, texts::kTitle);
  term.CursorTo(13, 22);
  term.Say(kBrightWhite, kBlue, texts::kUnsure);
  // The 29 characters of kUnsure fill columns 22 to 50, so this follows them directly.
  term.CursorTo(13, 51);
  term.Say(kYellow, kBlue, texts::kReturn);
  term.CursorTo(14, 22);
  term.Say(kYellow, kBlue, texts::kInitializing);
  // After the 13 characters of kInitializing the dots run from column 35 to 59, inside the box,
  // and take 1.75 s.
  for (int dot = 0; dot < 25; ++dot) {
    term.Say(kYellow, kBlue, ".");
    term.Wait(0.07);
  }
  term.local().SetColour(kYellow, 0);
  term.Wait(3.0);
}

void ShowSetupStatus(common::Terminal& term, const SetupStatus& status) {
  term.ClearScreen();
  for (size_t i = 0; i < status.size(); ++i) {
    term.CursorTo(11 + static_cast<int>(i), 18);
    term.Say(kYellow, 0, std::string(1, static_cast<char>(status[i] ? kCheckMark : kFullBlock)));
  }
  term.CursorTo(8, 20);
  term.Say(kLightCyan, 0, texts::kStatusTitle);
  term.CursorTo(9, 20);
  term.Say(kLightCyan, 0, common::Repeat(kDoubleLine, 20));
  for (size_t i = 0; i < texts::kSteps.size(); ++i) {
    // The same row as the step's mark: index 2 is on row 13, with its mark in column 18.
    term.CursorTo(11 + static_cast<int>(i), 20);
    term.Say(kLightCyan, 0, texts::kSteps[i]);
  }
  term.local().SetColour(kWhite, 0);
  term.Wait(1.0);
}

void ShowUsage(common::Terminal& term) {
  DrawSmallLogo(term);
  for (const auto line : texts::kUsage) term.Say(kWhite, 0, line, 1);
  term.Present();
}

void ShowErrorScreen(common::Terminal& term) {
  term.ShowLocalNotice(texts::kUndeterminedError);
  term.CursorTo(24, 1);
  for (const auto line : texts::kMoveByHand) term.Say(kWhite, 0, line, 1);
  term.Present();
}

void ShowClosingTexts(common::Terminal& term, std::string_view backupName,
                      const std::vector<int>& alteredLines) {
  term.Say(kWhite, 0, "", 1);
  term.Say(kYellow, kBlue, texts::kComplete, 1);
  for (const auto line : texts::kClosing) term.Say(kBrightWhite, 0, line, 1);
  if (!backupName.empty()) {
    term.Say(kBrightWhite, 0, std::string(backupName) + std::string(texts::kBackupPrivate), 1);
  }
  if (!alteredLines.empty()) {
    std::string line(texts::kValuesCut);
    for (const int n : alteredLines) line += " " + std::to_string(n);
    term.Say(kBrightWhite, 0, line, 1);
  }
  // The answer is ignored: any key ends the screen.
  AskKey(term, texts::kMayRun, kYellow, kBlue);
}

}  // namespace quorven::setup
