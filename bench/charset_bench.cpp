// Speed of the built-in modem's translators beside memcpy of the same bytes, by kind of
// data: plain text, menus, code page 437 art with 0xFF hard blanks, all 0xFF. The code
// page 437 / UTF-8 streams: encoding is fed the program's bytes, decoding the UTF-8 that
// encoding made of them. The telnet layer: sending is fed the program's bytes (each IAC
// doubled), receiving the telnet bytes sending made of them (IAC pairs made one, CR LF
// one CR). All in 16 KiB feeds as the modem gives them, taken in turn from 1 MiB of
// data, so that the branches of a fast path meet data as varied as a call's and cannot
// learn one feed by heart. Every figure is MB/s of the input; a translator and memcpy
// are timed in turn in each round, and the ratios are the medians of each round's ratios,
// so a machine that drifts in speed moves both alike.
//
//   quorven_charset_bench [MiB per run] [rounds] [only the data kinds whose name contains this]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "ansi_art.h"
#include "host/line/charset_stream.h"
#include "host/line/telnet_codec.h"

namespace {

using namespace quorven::bench;
using quorven::host::Cp437ToUtf8Stream;
using quorven::host::TelnetCodec;
using quorven::host::Utf8ToCp437Stream;

constexpr std::size_t kFeed = 16 * 1024;   // one write of the program, one read of the caller
constexpr std::size_t kPattern = 1 << 20;  // the data repeats after this many bytes

double Seconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// Generated art with one of its block characters drawn as the hard blank 0xFF.
std::string Cp437Art() {
  std::string art = GenerateAnsiArt(kPattern);
  art.resize(kPattern);
  std::replace(art.begin(), art.end(), '\xb0', '\xff');
  return art;
}

std::string Sized(std::string data) {
  data.resize(kPattern);
  return data;
}

struct Kind {
  const char* name;
  std::string cp437;  // what the program writes
  std::string utf8;   // what the caller gets for it, and sends back when it echoes
  std::string wire;   // what a telnet caller gets for it (each IAC twice)
};

std::string Encoded(const std::string& cp437) {
  Cp437ToUtf8Stream encode;
  return std::string(encode.Translate(cp437));
}

// Keeps the compiler from dropping work whose result is never used.
volatile std::size_t sink = 0;

// MB/s of `data` fed to `feed` in kFeed pieces until `total` bytes went in.
template <typename Feed>
double Rate(const std::string& data, std::size_t total, Feed feed) {
  std::size_t seen = 0;
  const double start = Seconds();
  for (std::size_t done = 0; done < total;) {
    for (std::size_t at = 0; at < data.size() && done < total; at += kFeed) {
      const std::string_view piece = std::string_view(data).substr(at, kFeed);
      seen += feed(piece);
      done += piece.size();
    }
  }
  const double took = Seconds() - start;
  sink = sink + seen;
  return static_cast<double>(total) / took / 1e6;
}

double Copy(const std::string& data, std::size_t total) {
  std::vector<char> out(kFeed);
  return Rate(data, total, [&](std::string_view piece) {
    std::memcpy(out.data(), piece.data(), piece.size());
    return static_cast<std::size_t>(static_cast<unsigned char>(out[piece.size() - 1]));
  });
}

// Counts what the telnet layer hands on either way.
struct TelnetCount : quorven::host::TelnetCodecEvents {
  void OnCallerData(std::string_view bytes) override { count += bytes.size(); }
  void OnWireBytes(std::string_view bytes) override { count += bytes.size(); }
  std::size_t count = 0;
};

std::string Doubled(const std::string& data) {
  std::string wire;
  struct Keep : quorven::host::TelnetCodecEvents {
    explicit Keep(std::string& into) : to(into) {}
    void OnCallerData(std::string_view) override {}
    void OnWireBytes(std::string_view bytes) override { to.append(bytes); }
    std::string& to;
  } keep(wire);
  TelnetCodec(keep, false).Send(data);
  return wire;
}

// The telnet layer fed one way (its Send or its Receive).
double ThroughTelnet(const std::string& data, std::size_t total,
                     void (TelnetCodec::*way)(std::string_view)) {
  TelnetCount count;
  TelnetCodec codec(count, false);
  return Rate(data, total, [&](std::string_view piece) {
    (codec.*way)(piece);
    return count.count;
  });
}

double TelnetSend(const std::string& data, std::size_t total) {
  return ThroughTelnet(data, total, &TelnetCodec::Send);
}

double TelnetReceive(const std::string& data, std::size_t total) {
  return ThroughTelnet(data, total, &TelnetCodec::Receive);
}

double Encode(const std::string& data, std::size_t total) {
  Cp437ToUtf8Stream stream;
  return Rate(data, total, [&](std::string_view piece) { return stream.Translate(piece).size(); });
}

double Decode(const std::string& data, std::size_t total) {
  Utf8ToCp437Stream stream;
  return Rate(data, total, [&](std::string_view piece) { return stream.Translate(piece).size(); });
}

// `coded`: the other form of the kind's data on this way (UTF-8, or telnet's).
void Report(const Kind& kind, const char* way, const std::string& coded, const std::string& data,
            std::size_t total, int rounds, double (*translate)(const std::string&, std::size_t)) {
  std::vector<double> copy, ours, share;
  for (int i = 0; i < rounds; ++i) {
    copy.push_back(Copy(data, total));
    ours.push_back(translate(data, total));
    share.push_back(ours.back() / copy.back());
  }
  std::printf("%-12s %-14s %10.2f %12.1f %12.1f %8.1f%%\n", kind.name, way,
              static_cast<double>(coded.size()) / static_cast<double>(kind.cp437.size()),
              Median(copy), Median(ours), 100 * Median(share));
}

}  // namespace

int main(int argc, char** argv) {
  const std::size_t mib = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 64;
  const int rounds = argc > 2 ? std::atoi(argv[2]) : 7;
  const std::string only = argc > 3 ? argv[3] : "";
  if (mib == 0 || rounds <= 0) {
    std::fprintf(stderr, "usage: %s [MiB per run] [rounds] [kind]\n", argv[0]);
    return 2;
  }
  std::vector<Kind> kinds;
  for (auto [name, cp437] :
       {std::pair{"plain text", Sized(GeneratePlainText(kPattern))},
        std::pair{"menus", Sized(GenerateMenus(kPattern))}, std::pair{"CP437 art", Cp437Art()},
        std::pair{"all 0xFF", std::string(kPattern, '\xff')}}) {
    std::string utf8 = Encoded(cp437);
    std::string wire = Doubled(cp437);
    kinds.push_back({name, std::move(cp437), std::move(utf8), std::move(wire)});
  }
  const std::size_t total = mib << 20;
  std::printf("charset translation: %zu MiB of input per run in %zu KiB feeds, medians of %d\n",
              mib, kFeed / 1024, rounds);
  std::printf("%-12s %-14s %10s %12s %12s %9s\n", "data", "way", "coded/cp437", "memcpy MB/s",
              "MB/s", "/memcpy");
  for (const Kind& kind : kinds) {
    if (std::string_view(kind.name).find(only) == std::string_view::npos) continue;
    Report(kind, "encode", kind.utf8, kind.cp437, total, rounds, Encode);
    Report(kind, "decode", kind.utf8, kind.utf8, total, rounds, Decode);
    Report(kind, "telnet send", kind.wire, kind.cp437, total, rounds, TelnetSend);
    Report(kind, "telnet receive", kind.wire, kind.wire, total, rounds, TelnetReceive);
  }
  std::printf(
      "MB/s of the input: code page 437 bytes to encode and to send, the UTF-8 encoding made "
      "of them to decode, the telnet bytes sending made of them to receive\n");
  return 0;
}
