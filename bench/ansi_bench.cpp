// Speed of the local ANSI interpreter: MB/s on 10 MB of generated ANSI art against a
// full libvterm screen fed the same bytes, the worst inputs we know of, and 1-byte
// against 4 KB pieces. Prints the figures and the ratios against their goals.
#include <vterm.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "ansi_art.h"
#include "common/ansi/ansi_screen.h"

namespace {

using quorven::common::LocalAnsiInterpreter;
using quorven::common::LocalScreen;
using quorven::host::ScreenBuffer;

constexpr std::size_t kArtBytes = 10 * 1024 * 1024;
constexpr std::size_t kWorstBytes = 4 * 1024 * 1024;
constexpr std::size_t kBigPiece = 4096;

// Something that takes the bytes in pieces; made fresh for every timed run.
using Feeder = std::function<void(std::string_view)>;
using MakeFeeder = std::function<Feeder()>;

// Best MB/s of a few runs feeding all bytes in pieces of the given size.
double Measure(const std::string& bytes, std::size_t piece, const MakeFeeder& make) {
  double best = 0;
  for (int run = 0; run < 3; ++run) {
    Feeder feed = make();
    const auto start = std::chrono::steady_clock::now();
    for (std::size_t i = 0; i < bytes.size(); i += piece) {
      feed(std::string_view(bytes).substr(i, piece));
    }
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    best = std::max(best, static_cast<double>(bytes.size()) / (1024.0 * 1024.0) / took.count());
  }
  return best;
}

struct Ours {
  Ours() : local(buffer), interpreter(local) { interpreter.Reset(); }
  ScreenBuffer buffer;
  LocalScreen local;
  LocalAnsiInterpreter interpreter;
};

Feeder OursFeeder() {
  auto ours = std::make_shared<Ours>();
  return [ours](std::string_view bytes) { ours->interpreter.Feed(bytes); };
}

Feeder VtermFeeder() {
  std::shared_ptr<VTerm> vt(vterm_new(ScreenBuffer::kRows, ScreenBuffer::kCols), vterm_free);
  vterm_set_utf8(vt.get(), 0);
  vterm_screen_reset(vterm_obtain_screen(vt.get()), 1);
  return [vt](std::string_view bytes) { vterm_input_write(vt.get(), bytes.data(), bytes.size()); };
}

std::string Repeat(std::string_view unit, std::size_t size) {
  std::string out;
  out.reserve(size + unit.size());
  while (out.size() < size) out += unit;
  return out;
}

std::string ManyParameters() {
  std::string seq = "\x1b[";
  for (int i = 0; i < 29; ++i) seq += std::to_string(30 + i % 18) + ";";
  return seq + "1mX";
}

struct Worst {
  const char* name;
  std::string bytes;
};

bool Report(const char* what, double ratio, double goal) {
  const bool ok = ratio >= goal;
  std::printf("%-44s %8.3f  (goal >= %.3f) %s\n", what, ratio, goal, ok ? "ok" : "MISSED");
  return ok;
}

}  // namespace

int main() {
  const std::string art = quorven::bench::GenerateAnsiArt(kArtBytes);
  std::printf("generated art: %.1f MB\n\n", static_cast<double>(art.size()) / (1024.0 * 1024.0));

  const double ours4k = Measure(art, kBigPiece, OursFeeder);
  const double ours1 = Measure(art, 1, OursFeeder);
  const double vterm4k = Measure(art, kBigPiece, VtermFeeder);
  std::printf("%-44s %8.1f MB/s\n", "ours, 4 KB pieces", ours4k);
  std::printf("%-44s %8.1f MB/s\n", "ours, 1-byte pieces", ours1);
  std::printf("%-44s %8.1f MB/s\n\n", "libvterm screen, 4 KB pieces", vterm4k);

  // The worst inputs go to our interpreter only: libvterm crashes on a CSI with 17 or
  // more parameters, and the others are ours to bound.
  const Worst worst[] = {
      {"clear screen per sequence", Repeat("\x1b[J", kWorstBytes)},
      {"text and clear screen", Repeat("x\x1b[2J", kWorstBytes)},
      {"line feed per byte", Repeat("\n", kWorstBytes)},
      {"text and line feed", Repeat("x\n", kWorstBytes)},
      {"line erase per sequence", Repeat("\x1b[K", kWorstBytes)},
      {"huge counts",
       Repeat("\x1b[99999999999999999999B\x1b[99999999999999999999;99999H", kWorstBytes)},
      {"29 rendition parameters", Repeat(ManyParameters(), kWorstBytes)},
      {"sequence broken off at 60", Repeat("\x1b[" + std::string(60, '7') + "x", kWorstBytes)},
      {"runaway music", Repeat("\x1b[M" + std::string(3000, 'C'), kWorstBytes)},
  };
  double slowest = ours4k;
  const char* slowestName = "";
  for (const auto& w : worst) {
    const double mbps = Measure(w.bytes, kBigPiece, OursFeeder);
    std::printf("worst: %-37s %8.1f MB/s\n", w.name, mbps);
    if (mbps < slowest) {
      slowest = mbps;
      slowestName = w.name;
    }
  }
  std::printf("\n");
  bool ok = true;
  ok &= Report("ours / libvterm (4 KB pieces)", ours4k / vterm4k, 2.0);
  ok &= Report("worst / typical (ours)", slowest / ours4k, 0.1);
  std::printf("  (slowest: %s)\n", slowestName);
  ok &= Report("1-byte / 4 KB pieces (ours)", ours1 / ours4k, 0.5);
  return ok ? 0 : 1;
}
