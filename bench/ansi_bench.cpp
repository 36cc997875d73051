// Speed of the local ANSI interpreter, class of input by class of input: each class
// fed to it in 4 KB pieces and in 1-byte pieces, to a full libvterm screen in 4 KB
// pieces, and typical art in 4 KB pieces beside it. The four are timed in turn in
// every round, and each figure is the median over the rounds of the ratio measured
// within one round, so a machine that drifts in speed moves both sides alike.
#include <vterm.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "ansi_art.h"
#include "common/ansi/ansi_screen.h"

namespace {

using quorven::common::LocalAnsiInterpreter;
using quorven::common::LocalScreen;
using quorven::host::ScreenBuffer;
namespace gen = quorven::bench;

constexpr std::size_t kClassBytes = 2 * 1024 * 1024;
constexpr std::size_t kBigPiece = 4096;
// libvterm is slow on some classes (about 1 MB/s on scrolls and erases): it gets the
// first part of each class only.
constexpr std::size_t kVtermBytes = 256 * 1024;
constexpr int kRounds = 7;

// MB/s of one run feeding all bytes in pieces of the given size to a fresh Feeder:
// a type with Feed(bytes), called directly as the display-file code calls the
// interpreter, so a one-byte piece costs no more than the call it needs.
template <typename Feeder>
double Measure(const std::string& bytes, std::size_t piece) {
  auto feeder = std::make_unique<Feeder>();
  // A local view: the feeder's stores cannot reach it, so the loop does not load the
  // string's pointer and size again for every piece.
  const std::string_view all(bytes);
  const auto start = std::chrono::steady_clock::now();
  for (std::size_t i = 0; i < all.size(); i += piece) feeder->Feed(all.substr(i, piece));
  const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
  return static_cast<double>(bytes.size()) / (1024.0 * 1024.0) / took.count();
}

struct Ours {
  Ours() : local(buffer), interpreter(local) { interpreter.Reset(); }
  void Feed(std::string_view bytes) { interpreter.Feed(bytes); }
  ScreenBuffer buffer;
  LocalScreen local;
  LocalAnsiInterpreter interpreter;
};

// The screen layer of libvterm with its cells kept, as a terminal program uses it.
struct Vterm {
  Vterm() : vt(vterm_new(ScreenBuffer::kRows, ScreenBuffer::kCols)) {
    vterm_set_utf8(vt, 0);
    vterm_screen_reset(vterm_obtain_screen(vt), 1);
  }
  ~Vterm() { vterm_free(vt); }
  Vterm(const Vterm&) = delete;
  Vterm& operator=(const Vterm&) = delete;
  void Feed(std::string_view bytes) { vterm_input_write(vt, bytes.data(), bytes.size()); }
  VTerm* vt;
};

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

// The class the others are held against; always first.
constexpr const char* kTypical = "art";

struct InputClass {
  const char* name;
  std::string bytes;
  double oneByteGoal;  // 1-byte / 4 KB pieces; 0 when there is none
  bool vterm;          // false: libvterm crashes on it (a CSI of 17 or more parameters)
};

std::vector<InputClass> Classes() {
  const std::size_t n = kClassBytes;
  std::vector<InputClass> classes;
  classes.push_back({kTypical, gen::GenerateAnsiArt(n), 0.5, true});
  classes.push_back({"menus", gen::GenerateMenus(n), 0.5, true});
  classes.push_back({"plain text", gen::GeneratePlainText(n), 0.25, true});
  classes.push_back({"scroll storm", gen::GenerateScrollStorm(n), 0.25, true});
  classes.push_back({"coloured screen erase", gen::GenerateColouredErases(n), 0, true});
  classes.push_back({"short escapes in a row", gen::GenerateShortEscapes(n), 0, true});
  classes.push_back({"huge cursor counts", gen::GenerateHugeCounts(n), 0, true});
  classes.push_back({"screen erase per sequence", Repeat("\x1b[J", n), 0, true});
  classes.push_back({"text and screen erase", Repeat("x\x1b[2J", n), 0, true});
  classes.push_back({"line feed per byte", Repeat("\n", n), 0, true});
  classes.push_back({"text and line feed", Repeat("x\n", n), 0, true});
  classes.push_back({"line erase per sequence", Repeat("\x1b[K", n), 0, true});
  classes.push_back({"29 rendition parameters", Repeat(ManyParameters(), n), 0, false});
  classes.push_back(
      {"sequence broken off at 60", Repeat("\x1b[" + std::string(60, '7') + "x", n), 0, true});
  classes.push_back({"runaway music", Repeat("\x1b[M" + std::string(3000, 'C'), n), 0, true});
  return classes;
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// Medians over the rounds: speeds in MB/s and the ratios taken within each round.
struct Figures {
  double ours4k = 0;
  double ours1 = 0;
  double vterm = 0;
  double vsVterm = 0;     // ours 4 KB / libvterm 4 KB
  double oneVsBig = 0;    // ours 1-byte / ours 4 KB
  double vsTypical = 0;   // ours 4 KB / art 4 KB
  double vsTypical1 = 0;  // ours 1-byte / art 1-byte
};

Figures Run(const InputClass& c, const std::string& art) {
  const std::string vtermBytes = c.bytes.substr(0, kVtermBytes);
  std::vector<double> ours4k, ours1, vterm, vsVterm, oneVsBig, vsTypical, vsTypical1;
  for (int round = 0; round <= kRounds; ++round) {
    const double a4k = Measure<Ours>(art, kBigPiece);
    const double a1 = Measure<Ours>(art, 1);
    const double o4k = Measure<Ours>(c.bytes, kBigPiece);
    const double o1 = Measure<Ours>(c.bytes, 1);
    const double v = c.vterm ? Measure<Vterm>(vtermBytes, kBigPiece) : 0;
    if (round == 0) continue;  // warming up
    ours4k.push_back(o4k);
    ours1.push_back(o1);
    vterm.push_back(v);
    vsVterm.push_back(c.vterm ? o4k / v : 0);
    oneVsBig.push_back(o1 / o4k);
    vsTypical.push_back(o4k / a4k);
    vsTypical1.push_back(o1 / a1);
  }
  return {Median(ours4k),   Median(ours1),     Median(vterm),     Median(vsVterm),
          Median(oneVsBig), Median(vsTypical), Median(vsTypical1)};
}

const char* Mark(double value, double goal) {
  return value >= goal ? "  " : " !";
}

// which is empty when no class of the kind was run (a filtered run): nothing to report.
bool Report(const char* what, double ratio, double goal, const char* which) {
  if (*which == '\0') {
    std::printf("%-40s       -  (goal >= %.2f)        no class run\n", what, goal);
    return true;
  }
  const bool ok = ratio >= goal;
  std::printf("%-40s %7.3f  (goal >= %.2f) %-6s %s\n", what, ratio, goal, ok ? "ok" : "MISSED",
              which);
  return ok;
}

}  // namespace

// With an argument, only typical art and the classes whose names contain it are run.
int main(int argc, char** argv) {
  std::vector<InputClass> classes = Classes();
  if (argc > 1) {
    const std::string_view only = argv[1];
    std::erase_if(classes, [&](const InputClass& c) {
      const std::string_view name = c.name;
      return name != kTypical && name.find(only) == std::string_view::npos;
    });
  }
  const std::string& art = classes.front().bytes;
  std::printf("%zu classes of about %.1f MB, %d rounds; MB/s and ratios are medians\n",
              classes.size(), static_cast<double>(kClassBytes) / (1024.0 * 1024.0), kRounds);
  std::printf(
      "(! marks a ratio under its goal: x libvterm >= 2, 1 B / 4 KB per class, "
      "/ art >= 0.25)\n\n");
  std::printf("%-26s %8s %8s %8s %9s %9s %9s %9s\n", "class", "4 KB", "1 B", "libvterm", "x vterm",
              "1B / 4KB", "/ art", "/ art 1B");

  double worstVterm = 1e9, worstTypical = 1e9, worstArtMenus = 1e9, worstTextScroll = 1e9;
  const char *worstVtermName = "", *worstTypicalName = "", *worstArtMenusName = "",
             *worstTextScrollName = "";
  auto keepLowest = [](double value, const char* name, double& lowest, const char*& lowestName) {
    if (value < lowest) lowest = value, lowestName = name;
  };
  for (const InputClass& c : classes) {
    const Figures f = Run(c, art);
    char vterm[32] = "-", vsVterm[32] = "-";
    if (c.vterm) {
      std::snprintf(vterm, sizeof vterm, "%8.1f", f.vterm);
      std::snprintf(vsVterm, sizeof vsVterm, "%7.2f%s", f.vsVterm, Mark(f.vsVterm, 2.0));
      keepLowest(f.vsVterm, c.name, worstVterm, worstVtermName);
    }
    std::printf("%-26s %8.1f %8.1f %8s %9s %7.3f%s %7.3f%s %9.3f\n", c.name, f.ours4k, f.ours1,
                vterm, vsVterm, f.oneVsBig,
                c.oneByteGoal > 0 ? Mark(f.oneVsBig, c.oneByteGoal) : "  ", f.vsTypical,
                Mark(f.vsTypical, 0.25), f.vsTypical1);
    keepLowest(f.vsTypical, c.name, worstTypical, worstTypicalName);
    if (c.oneByteGoal == 0.5) keepLowest(f.oneVsBig, c.name, worstArtMenus, worstArtMenusName);
    if (c.oneByteGoal == 0.25) keepLowest(f.oneVsBig, c.name, worstTextScroll, worstTextScrollName);
    std::fflush(stdout);
  }
  std::printf("\n");
  bool ok = true;
  ok &= Report("ours / libvterm, lowest class", worstVterm, 2.0, worstVtermName);
  ok &= Report("worst / typical art (4 KB pieces)", worstTypical, 0.25, worstTypicalName);
  ok &= Report("1-byte / 4 KB pieces, art and menus", worstArtMenus, 0.5, worstArtMenusName);
  ok &= Report("1-byte / 4 KB, plain text and scrolls", worstTextScroll, 0.25, worstTextScrollName);
  return ok ? 0 : 1;
}
