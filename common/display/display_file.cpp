// Showing and sending display files, line piece by line piece.
#include "common/display/display_file.h"

#include <string>

#include "common/ansi/ansi_screen.h"
#include "common/ansi/colour_code.h"
#include "common/display/display_file_reader.h"

namespace quorven::common {

namespace {

constexpr std::string_view kCrLf = "\r\n";
constexpr double kClearToSendWait = 0.2;
constexpr double kAfterFileWait = 0.05;
constexpr double kMissingPcbWait = 2.0;

// Applies the codes and characters of a .PCB line through SendText.
class PcbRenderer : public ColourCodeSink {
 public:
  explicit PcbRenderer(Terminal& terminal) : terminal_(terminal) {}

  // Sets only the local screen's colour. fg_ and bg_ stay untouched, so the last code still
  // colours the new line's characters.
  void BeginLine(bool clearScreen) {
    if (clearScreen) terminal_.local().Clear();
    terminal_.local().SetColour(7, 0);
  }
  void Char(std::uint8_t ch) override {
    const char c = static_cast<char>(ch);
    terminal_.SendText(fg_, bg_, std::string_view(&c, 1), 0);
  }
  void Code(ColourPair pair) override {
    fg_ = pair.fg;
    bg_ = pair.bg;
    terminal_.local().SetColour(fg_, bg_);
  }
  // Reached only when no code is open at the line end. For a line ending in "@X1" the parser calls
  // Code instead, and this Say is not made.
  void LineEnd() override {
    terminal_.local().SetColour(fg_, bg_);
    terminal_.Say(16, 0, "", 1);
  }

 private:
  Terminal& terminal_;
  int fg_ = 0;
  int bg_ = 0;
};

bool LineHasCls(DisplayFileReader& reader, std::string_view piece, bool lineEnds) {
  constexpr std::string_view kCls = "CLS";
  if (piece.find(kCls) != std::string_view::npos) return true;
  // A long line arrives in several pieces, so "CLS" may lie further on or across the boundary, as
  // "C" at the end of this piece and "LS" in the next. The search returns to its starting offset,
  // so Next still delivers the rest.
  return !lineEnds && reader.RestOfLineContains(piece, kCls);
}

void ShowAnsiFile(Terminal& terminal, std::string_view name) {
  DisplayFileReader reader(terminal.Resolve(name));
  if (!reader.IsOpen()) {
    terminal.ShowLocalNotice(std::string(name) + " Does not exist.");
    return;
  }
  LocalAnsiInterpreter interpreter(terminal.local());
  interpreter.Reset();
  std::string piece;
  bool lineEnds = false;
  while (reader.Next(piece, lineEnds)) {
    interpreter.Feed(piece);
    // The reader strips CR, LF or CR LF alike and also reports a line end at the end of the text,
    // so the screen gets CR LF in each case.
    if (lineEnds) interpreter.Feed(kCrLf);
  }
}

// Before a line goes out while CTS is low: wait, then drop what the caller sent.
void PaceLine(Terminal& terminal) {
  if (terminal.ClearToSend(terminal.comPort)) return;
  terminal.Wait(kClearToSendWait);
  terminal.ReadLineInput();
}

}  // namespace

// Case counts: "MENU.pcb" is not a .PCB name here and takes the raw path.
bool IsPcbName(std::string_view name) {
  return name.ends_with(".PCB");
}

void RenderPcbFile(Terminal& terminal, std::string_view name) {
  // An empty path is not a regular file, so a missing file ends in the same IsOpen check as an
  // unreadable one.
  DisplayFileReader reader(terminal.FileExists(name) ? terminal.Resolve(name)
                                                     : std::filesystem::path());
  if (!reader.IsOpen()) {
    terminal.ShowLocalNotice("File does not exist");
    terminal.Wait(kMissingPcbWait);
    return;
  }
  PcbRenderer renderer(terminal);
  ColourCodeParser parser;
  std::string piece;
  bool lineEnds = false;
  bool lineStart = true;
  while (reader.Next(piece, lineEnds)) {
    // Must come before Feed, or the clear would wipe the line's own text. Only the first piece of
    // a line gets here: with lineEnds false, false, true, the second and third pieces skip it.
    if (lineStart) renderer.BeginLine(LineHasCls(reader, piece, lineEnds));
    parser.Feed(piece, renderer);
    if (lineEnds) parser.EndLine(renderer);
    lineStart = lineEnds;
  }
  terminal.ReturnHome();
}

void ShowDisplayFile(Terminal& terminal, std::string_view name) {
  if (IsPcbName(name)) {
    if (terminal.FileExists(name)) {
      RenderPcbFile(terminal, name);
    } else {
      terminal.ShowLocalNotice(std::string(name) + " Does not exist.");
    }
    terminal.ReturnHome();
    return;
  }
  if (!terminal.FileExists(name)) {
    terminal.ShowLocalNotice(std::string(name) + " Does not exist.");
    return;
  }
  ShowAnsiFile(terminal, name);
}

bool DisplayFileReadable(Terminal& terminal, std::string_view name) {
  return DisplayFileReader(terminal.Resolve(name)).IsOpen();
}

void SendDisplayFile(Terminal& terminal, std::string_view name) {
  terminal.local().Clear();
  ShowDisplayFile(terminal, name);
  // Checked after showing, so a missing file produces the notice from ShowDisplayFile and then
  // this one.
  if (!terminal.FileExists(name)) {
    terminal.ShowLocalNotice(std::string(name) + "Does not exist!");
    return;
  }
  // A .PCB file has reached the caller already, rendered, while it was shown.
  if (IsPcbName(name)) return;
  // Opens the file a second time, because ShowAnsiFile has read its own reader to the end for the
  // local screen.
  DisplayFileReader reader(terminal.Resolve(name));
  if (!reader.IsOpen()) return;
  std::string piece;
  std::string out;
  bool lineEnds = false;
  bool lineStart = true;
  while (reader.Next(piece, lineEnds)) {
    if (!terminal.Online()) return;
    // The carrier is checked for every piece, but pacing applies only where a line starts, so the
    // pieces of one long line are not held apart.
    if (lineStart) PaceLine(terminal);
    out.assign(piece);
    if (lineEnds) out += kCrLf;
    terminal.SendToLine(out, lineEnds);
    lineStart = lineEnds;
  }
  terminal.Wait(kAfterFileWait);
}

}  // namespace quorven::common
