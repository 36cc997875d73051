// The local ANSI interpreter's parser: turns the bytes of an .ANS or .ASC display
// file into drawing commands for a small interface, keeping its state between feeds
// so a file can be fed in pieces of any size. It allocates nothing; the applier
// (AnsiScreen) draws the commands on the local screen.
//
// The dialect is the old DOS one rather than ECMA-48: a sequence is ESC and the text
// collected after it, ended by a command letter wherever it comes (so "ESC [?7h"
// goes on collecting until a letter such as the H of a following "Hello" arrives),
// broken off and shown as text by a control character, a blank or more than 60
// collected characters; "ESC [M" starts a music sequence that runs to SO (14).
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace quorven::common {

class AnsiSink {
 public:
  virtual ~AnsiSink() = default;
  // Bytes to show at the cursor in the current colours: plain text, or the collected
  // text of a sequence that was broken off.
  virtual void Print(std::string_view text) = 0;
  virtual void CarriageReturn() = 0;
  virtual void LineFeed() = 0;
  // Relative moves by n >= 1 cells.
  virtual void CursorUp(int n) = 0;
  virtual void CursorDown(int n) = 0;
  virtual void CursorForward(int n) = 0;
  virtual void CursorBack(int n) = 0;
  // Row and column as written (0 or out of range possible; the applier clamps).
  virtual void CursorPosition(int row, int col) = 0;
  virtual void SavePosition() = 0;
  virtual void RestorePosition() = 0;
  virtual void EraseScreen() = 0;
  virtual void EraseLine() = 0;
  // The select-graphic-rendition parameters in order (an empty one reads as 0).
  virtual void SelectRendition(std::span<const int> params) = 0;
  // A music sequence was dropped whole (nothing of it is shown).
  virtual void MusicDropped() {}
  // The end of a Feed: a sink that puts off work finishes it here, so that what it
  // draws is whole between feeds however the bytes were split.
  virtual void FeedDone() {}
};

class AnsiParser {
 public:
  // A collected sequence longer than this is broken off at the next non-letter.
  static constexpr std::size_t kMaxSequence = 60;
  // A music sequence that runs this many bytes without its SO is abandoned (dropped
  // like a finished one), so a stray "ESC [M" cannot swallow the rest of a file.
  static constexpr std::size_t kMaxMusic = 1024;
  // Numbers far outside the screen all clamp the same way: a parameter is read as at
  // most this.
  static constexpr std::uint32_t kNumberLimit = 100000;
  // Enough for the longest sequence that can reach a command letter.
  static constexpr std::size_t kMaxParams = kMaxSequence + 1;

  // Forgets any sequence being collected.
  void Reset();
  void Feed(std::string_view bytes, AnsiSink& sink) {
    // The ESC, the collected bytes of a sequence and the byte that ends it, one at a
    // time: the common case when a file arrives byte by byte, taken without the
    // general feed loop.
    if (bytes.size() == 1) {
      const OneByte what = WhatOneByteDoes(bytes[0]);
      if (what <= OneByte::kCollects && seqLen_ <= kMaxSequence) {
        if (seqLen_ != 0) TakeArriving(static_cast<std::uint8_t>(bytes[0]), what);
        seq_[seqLen_++] = bytes[0];
        return;
      }
      if (what == OneByte::kStarts) {
        SetState(State::kSequence);
        seqLen_ = 0;
        arrivingShort_ = true;
        arrivingCount_ = 0;
        arrivingValue_ = 0;
        return;
      }
      if (state_ == State::kSequence) {
        EndOne(static_cast<std::uint8_t>(bytes[0]), sink);
        return;
      }
    }
    FeedPieces(bytes, sink);
  }
  // True when c, fed alone now, would only be printed at the cursor.
  bool PrintsAsText(char c) const { return WhatOneByteDoes(c) == OneByte::kPrints; }

  // State, for tests and invariants.
  bool InSequence() const { return state_ == State::kSequence; }
  bool InMusic() const { return state_ == State::kMusic; }
  std::string_view Sequence() const { return {seq_.data(), seqLen_}; }

 private:
  // A sequence's parameters (at least one).
  using Params = std::span<const int>;
  struct Command;
  static const Command& FindCommand(std::uint8_t letter);

  static constexpr std::uint8_t kEscByte = 27;
  // Bytes that end a run of plain text: ESC, CR and LF.
  static constexpr std::array<bool, 256> kSpecial = [] {
    std::array<bool, 256> special{};
    special[kEscByte] = special[13] = special[10] = true;
    return special;
  }();
  // Bytes that a sequence simply collects: above the blank and no command letter.
  static constexpr std::array<bool, 256> kCollected = [] {
    std::array<bool, 256> collected{};
    for (int c = '!'; c < 256; ++c) collected[static_cast<std::size_t>(c)] = true;
    for (char letter : std::string_view("ABCDHfsuJKmM")) {
      collected[static_cast<std::uint8_t>(letter)] = false;
    }
    return collected;
  }();

  // What a byte fed alone does in the current state: collected into the sequence
  // (while it has room) as a digit, a ";" or any other byte, printed as text, the ESC
  // that starts a sequence, or anything else (which the general rules handle). The
  // first three are also the kinds by which short parameters are read.
  enum class OneByte : std::uint8_t { kDigit, kSemicolon, kCollects, kPrints, kStarts, kOther };
  using OneByteTable = std::array<OneByte, 256>;
  static constexpr OneByteTable kInText = [] {
    OneByteTable table{};
    for (std::size_t c = 0; c < table.size(); ++c) {
      table[c] = c == kEscByte ? OneByte::kStarts
                 : kSpecial[c] ? OneByte::kOther
                               : OneByte::kPrints;
    }
    return table;
  }();
  static constexpr OneByteTable kInSequence = [] {
    OneByteTable table{};
    for (std::size_t c = 0; c < table.size(); ++c) {
      table[c] = !kCollected[c]         ? OneByte::kOther
                 : c == ';'             ? OneByte::kSemicolon
                 : c >= '0' && c <= '9' ? OneByte::kDigit
                                        : OneByte::kCollects;
    }
    return table;
  }();
  static constexpr OneByteTable kInMusic = [] {
    OneByteTable table{};
    table.fill(OneByte::kOther);
    return table;
  }();
  OneByte WhatOneByteDoes(char c) const { return (*oneByte_)[static_cast<std::uint8_t>(c)]; }

  // A collected byte after the first, fed alone: short parameters (digits and ";"
  // only) are read as they arrive, so that the end of the sequence need not read them
  // again; any other byte leaves them to be read then.
  void TakeArriving(std::uint8_t c, OneByte what) {
    if (what == OneByte::kCollects) {
      arrivingShort_ = false;
      return;
    }
    const auto kind = static_cast<std::uint32_t>(what);
    const std::uint32_t value = arrivingValue_;  // read once: the store to params_ may alias it
    params_[arrivingCount_] = static_cast<int>(value);
    arrivingCount_ += kind;
    // At a ";" the mask clears the value for the next field.
    arrivingValue_ = std::min(value * 10 + (c - std::uint32_t{'0'}), kNumberLimit) & (kind - 1);
  }

  void FeedPieces(std::string_view bytes, AnsiSink& sink);
  // A feed of the one byte c that ends or breaks off the sequence being collected.
  void EndOne(std::uint8_t c, AnsiSink& sink);
  // Each takes bytes from at (before end) in its state and returns where it stopped.
  const char* FeedText(const char* at, const char* end, AnsiSink& sink);
  const char* StartSequence(const char* at, const char* end, AnsiSink& sink);
  const char* FeedEscape(const char* at, const char* end, AnsiSink& sink);
  const char* FeedMusic(const char* at, const char* end, AnsiSink& sink);
  // What a byte is among a sequence's parameters (one of the kinds in the .cpp).
  static std::uint32_t Kind(std::uint8_t c);
  // Takes the bytes a sequence collects from at, at most limit of them, and returns
  // how many; short parameters (after the first character, "[") are read on the way
  // into params_, and paramCount_ says how many (0: not read).
  std::size_t Collect(const char* at, std::size_t limit);
  // The same reading for a sequence collected over several feeds.
  void ReadShortParams(std::string_view seq);
  // The collected text seq ended by the byte c.
  void EndSequence(std::string_view seq, std::uint8_t c, AnsiSink& sink);
  // The parameters of seq: those read already, else read now.
  Params ParamsOf(std::string_view seq);
  // The first parameter as a move: n >= 1.
  static int Count(Params p);

  static void Up(Params p, AnsiSink& s);
  static void Down(Params p, AnsiSink& s);
  static void Forward(Params p, AnsiSink& s);
  static void Back(Params p, AnsiSink& s);
  static void Position(Params p, AnsiSink& s);
  static void Save(Params p, AnsiSink& s);
  static void Restore(Params p, AnsiSink& s);
  static void EraseDisplay(Params p, AnsiSink& s);
  static void EraseInLine(Params p, AnsiSink& s);
  static void Rendition(Params p, AnsiSink& s);

  enum class State : std::uint8_t { kText, kSequence, kMusic };
  void SetState(State state) {
    state_ = state;
    oneByte_ = state == State::kText       ? &kInText
               : state == State::kSequence ? &kInSequence
                                           : &kInMusic;
  }
  State state_ = State::kText;
  // The table of state_, so that a byte fed alone is sorted by a single lookup.
  const OneByteTable* oneByte_ = &kInText;
  std::size_t musicLen_ = 0;
  std::array<char, kMaxSequence + 2> seq_{};
  std::size_t seqLen_ = 0;
  // The parameters of the sequence being ended.
  std::array<int, kMaxParams> params_{};
  std::size_t paramCount_ = 0;
  // The short parameters read so far of a sequence collected a byte at a time since
  // its ESC: while arrivingShort_, fields 0 to arrivingCount_ - 1 are in params_ and
  // the last one so far in arrivingValue_.
  bool arrivingShort_ = false;
  std::size_t arrivingCount_ = 0;
  std::uint32_t arrivingValue_ = 0;
};

}  // namespace quorven::common
