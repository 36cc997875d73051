// Measures the virtual modem's data path beside a plain loopback socket copy, for three
// kinds of data (plain text, code page 437 art with 0xFF hard blanks, all 0xFF), echoed
// by the caller and one way, as they are and translated to UTF-8 for the caller, with the CPU
// each side used meanwhile (which side sets the pace); then what paced calls cost beside an
// unpaced one, and the modem's idle CPU. The program writes the same pieces to the modem as to
// the plain socket; every socket keeps the system's default buffers and has no Nagle delay.
//
//   quorven_modem_bench [MiB per run] [rounds] [seconds per paced call] [idle seconds]
//                       [only the data kinds whose name contains this]
//                       [only these paths and ways, for profiling: a string of p(lain) t(elnet)
//                       r(aw)
//                        u(tf8), e(choed) o(ne way)]
#include <cstring>
#include <functional>
#include <random>
#include <string_view>
#include <thread>

#include "ansi_art.h"
#include "host/line/charset_stream.h"
#include "modem_bench_common.h"

namespace {

using namespace quorven::bench;
using quorven::host::VirtualModemOptions;

constexpr std::size_t kWrite = 16 * 1024;   // one write of the program
constexpr std::size_t kWindow = 48 * 1024;  // echoed: below the modem's receive buffer
constexpr std::size_t kPattern = 1 << 20;   // the data repeats after this many bytes

std::string PlainText() {
  static const char* const kWords[] = {"the",   "caller", "reads", "a",     "bulletin", "of",
                                       "files", "and",    "mail",  "from",  "node",     "two",
                                       "when",  "menus",  "load",  "quick", "message"};
  std::mt19937 random(1);
  std::string out;
  while (out.size() < kPattern) {
    std::string line;
    while (line.size() < 70) {
      line += kWords[random() % std::size(kWords)];
      line += ' ';
    }
    out += line + "\r\n";
  }
  out.resize(kPattern);
  return out;
}

// Generated art with one of its block characters drawn as the hard blank 0xFF.
std::string Cp437Art() {
  std::string art = GenerateAnsiArt(kPattern);
  art.resize(kPattern);
  std::replace(art.begin(), art.end(), '\xb0', '\xff');
  return art;
}

struct Kind {
  const char* name;
  std::string data;
};

enum class Way { kEchoed, kOneWay };
enum class Path { kPlain, kTelnet, kRaw };

// The program's side of a connection and the caller's socket.
struct Link {
  std::function<void(std::string_view)> write;
  std::function<std::size_t()> read;  // waits for some bytes back; how many came
  int callerFd = -1;
  bool telnet = false;
  bool utf8 = false;     // the modem translates for a UTF-8 caller
  bool doubled = false;  // a plain copy of what telnet sends: each 0xFF twice, echoed as it is
};

// The bytes of each piece as a UTF-8 caller gets them, and how many of the caller's
// echo of those reach the program (characters without a code page 437 form do not).
struct Translated {
  std::size_t wire;
  std::size_t back;
};

// Fresh for each run, as the modem's translation is for each call.
struct Translator {
  Translated operator()(std::string_view piece) {
    const std::string_view utf8 = out.Translate(piece);
    return {utf8.size(), in.Translate(utf8).size()};
  }
  quorven::host::Cp437ToUtf8Stream out;
  quorven::host::Utf8ToCp437Stream in;
};

// Bytes the caller sees for `data`: telnet doubles each 0xFF.
std::size_t WireBytes(std::string_view data, bool telnet) {
  return data.size() + (telnet ? std::count(data.begin(), data.end(), '\xff') : 0);
}

// Bytes the program gets back for echoed `data`: telnet turns CR LF and CR NUL into CR.
std::size_t EchoedBytes(std::string_view data, bool telnet, char& previous) {
  std::size_t dropped = 0;
  if (telnet) {
    for (char c : data) {
      if (previous == '\r' && (c == '\n' || c == '\0')) ++dropped;
      previous = c;
    }
  }
  return data.size() - dropped;
}

double ProcessCpuSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

double ThreadCpuSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

// What a run measured: the program's bytes a second, and the CPU of each side over the run
// as a share of one core. The program's side is the process but for the caller's thread, so
// it takes in the modem's I/O thread.
struct Measured {
  double rate = 0;
  double programCpu = 0;
  double callerCpu = 0;
};

// The caller's thread records its CPU time as it ends.
struct CallerCpu {
  double seconds = 0;
};

// Echoes everything back until the peer closes.
std::thread Echo(int fd, CallerCpu& cpu) {
  return std::thread([fd, &cpu] {
    struct Record {
      CallerCpu& to;
      ~Record() { to.seconds = ThreadCpuSeconds(); }
    } record{cpu};
    std::vector<char> buffer(65536);
    while (true) {
      const ssize_t n = recv(fd, buffer.data(), buffer.size(), 0);
      if (n <= 0) return;
      const std::size_t got = static_cast<std::size_t>(n);
      for (std::size_t from = 0; from < got;) {
        const ssize_t w = send(fd, buffer.data() + from, got - from, MSG_NOSIGNAL);
        if (w <= 0) return;
        from += static_cast<std::size_t>(w);
      }
    }
  });
}

// Reads until `total` bytes came; returns when the last one did.
std::thread Sink(int fd, std::size_t total, double& end, CallerCpu& cpu) {
  return std::thread([fd, total, &end, &cpu] {
    std::vector<char> buffer(65536);
    std::size_t got = 0;
    while (got < total) {
      const ssize_t n = recv(fd, buffer.data(), buffer.size(), 0);
      if (n <= 0) break;
      got += static_cast<std::size_t>(n);
    }
    end = Seconds();
    cpu.seconds = ThreadCpuSeconds();
  });
}

std::string_view Piece(const std::string& data, std::size_t sent) {
  return std::string_view(data).substr(sent % data.size(), kWrite);
}

Measured EchoedRun(Link& link, const std::string& data, std::size_t total) {
  // What comes back for each piece, counted before the clock starts.
  std::vector<std::size_t> back;
  char previous = 0;
  Translator translate;
  for (std::size_t at = 0; at < total; at += kWrite) {
    const std::string_view piece = Piece(data, at);
    const std::size_t lost = link.utf8 ? piece.size() - translate(piece).back : 0;
    back.push_back(link.doubled ? WireBytes(piece, true)
                                : EchoedBytes(piece, link.telnet, previous) - lost);
  }
  CallerCpu caller;
  std::thread echo = Echo(link.callerFd, caller);
  std::size_t sent = 0, due = 0, got = 0;
  const double start = Seconds();
  const double cpuStart = ProcessCpuSeconds();
  while (sent < total || got < due) {
    if (sent < total && due - got < kWindow) {
      link.write(Piece(data, sent));
      due += back[sent / kWrite];
      sent += kWrite;
    } else {
      got += link.read();
    }
  }
  const double wall = Seconds() - start;
  const double cpu = ProcessCpuSeconds() - cpuStart;
  shutdown(link.callerFd, SHUT_RDWR);
  echo.join();
  return {static_cast<double>(total) / wall, (cpu - caller.seconds) / wall, caller.seconds / wall};
}

Measured OneWayRun(Link& link, const std::string& data, std::size_t total) {
  std::size_t wire = 0;
  Translator translate;
  for (std::size_t at = 0; at < total; at += kWrite) {
    const std::string_view piece = Piece(data, at);
    wire += link.utf8 ? translate(piece).wire : WireBytes(piece, link.telnet || link.doubled);
  }
  double end = 0;
  CallerCpu caller;
  const double start = Seconds();
  const double cpuStart = ProcessCpuSeconds();
  std::thread sink = Sink(link.callerFd, wire, end, caller);
  for (std::size_t sent = 0; sent < total; sent += kWrite) link.write(Piece(data, sent));
  sink.join();
  const double wall = end - start;
  const double cpu = ProcessCpuSeconds() - cpuStart;
  return {static_cast<double>(total) / wall, (cpu - caller.seconds) / wall, caller.seconds / wall};
}

Measured Run(Link& link, Way way, const std::string& data, std::size_t total) {
  return way == Way::kEchoed ? EchoedRun(link, data, total) : OneWayRun(link, data, total);
}

void SendAll(int fd, std::string_view bytes) {
  for (std::size_t off = 0; off < bytes.size();) {
    const ssize_t n = send(fd, bytes.data() + off, bytes.size() - off, MSG_NOSIGNAL);
    if (n <= 0) return;
    off += static_cast<std::size_t>(n);
  }
}

// What a telnet call carries for data: each 0xFF twice.
std::string Doubled(std::string_view data) {
  std::string out;
  out.reserve(2 * data.size());
  for (const char c : data) out.append(c == '\xff' ? 2 : 1, c);
  return out;
}

// With `doubled`, each piece goes as telnet sends a program's write: in one send, each
// 0xFF twice (the pieces doubled before the clock starts).
Measured PlainCopy(Way way, const std::string& data, std::size_t total, bool doubled = false) {
  const auto [program, caller] = ConnectLoopback();
  std::vector<char> buffer(65536);
  std::vector<std::string> doubledPieces;
  if (doubled) {
    for (std::size_t at = 0; at < data.size(); at += kWrite)
      doubledPieces.push_back(Doubled(Piece(data, at)));
  }
  Link link{[&](std::string_view piece) {
              if (!doubled) return SendAll(program, piece);
              SendAll(program,
                      doubledPieces[static_cast<std::size_t>(piece.data() - data.data()) / kWrite]);
            },
            [&]() -> std::size_t {
              const ssize_t n = recv(program, buffer.data(), buffer.size(), 0);
              return n > 0 ? static_cast<std::size_t>(n) : 0;
            },
            caller, false};
  link.doubled = doubled;
  const Measured measured = Run(link, way, data, total);
  for (int fd : {program, caller}) close(fd);
  return measured;
}

constexpr std::string_view kCursorQuery = "\x1b[6n";

void ReadExactly(int fd, std::size_t bytes) {
  char buffer[64];
  while (bytes > 0) {
    const ssize_t n = recv(fd, buffer, std::min(bytes, sizeof buffer), 0);
    if (n <= 0) return;
    bytes -= static_cast<std::size_t>(n);
  }
}

Measured ThroughModem(Way way, bool raw, const std::string& data, std::size_t total,
                      bool utf8 = false) {
  VirtualModemOptions options;
  options.raw = raw;
  if (utf8) options.charset = quorven::host::CharsetMode::kUtf8;
  Call call(options);
  // The call as it is once under way: the node's start asked the caller's terminal where
  // its cursor is (this caller does not answer, so the call stays code page 437 when the
  // data begins), and the caller has taken what came before the data.
  call.modem.Write(kCursorQuery);
  ReadExactly(call.fd, (raw ? 0 : kTelnetOffers) + kCursorQuery.size());
  // As the program reads the line: what is waiting, and a sleep on the wait descriptor
  // only when nothing is.
  Link link{[&](std::string_view piece) { call.modem.Write(piece); },
            [&]() -> std::size_t {
              std::size_t waiting = call.modem.BytesWaiting();
              if (waiting == 0) {
                pollfd p{call.modem.WaitFd(), POLLIN, 0};
                poll(&p, 1, 1000);
                waiting = call.modem.BytesWaiting();
              }
              return call.modem.Read(waiting).size();
            },
            call.fd, !raw, utf8};
  return Run(link, way, data, total);
}

// The median of several rounds, the paths interleaved so that a busy moment of the
// machine does not favour one of them. Beside the plain copy of the data, a plain copy of
// what a telnet call puts on the wire for it (0xFF doubled).
std::vector<double> Of(const std::vector<Measured>& runs, double Measured::*field) {
  std::vector<double> out;
  for (const Measured& m : runs) out.push_back(m.*field);
  return out;
}

void Throughput(std::size_t total, int rounds, const std::string& only, const std::string& paths) {
  const auto runs = [&](char path) { return paths.find(path) != std::string::npos; };
  const std::vector<Kind> kinds = {{"plain text", PlainText()},
                                   {"CP437 art", Cp437Art()},
                                   {"all 0xFF", std::string(kPattern, '\xff')}};
  std::printf(
      "data path: %zu MiB per run, %zu-byte writes from the program in both, %zu KiB in "
      "flight when echoed, medians of %d (of the rates, and of each round's ratios)\n",
      total >> 20, kWrite, kWindow / 1024, rounds);
  std::printf("%-12s %-8s %12s %12s %8s %12s %8s %12s %8s %12s %8s\n", "data", "way", "plain MB/s",
              "telnet MB/s", "/plain", "raw MB/s", "/plain", "utf8 MB/s", "/plain", "wire MB/s",
              "/wire");
  std::string cpuRows;
  for (const Kind& kind : kinds) {
    if (std::string_view(kind.name).find(only) == std::string_view::npos) continue;
    for (const Way way : {Way::kEchoed, Way::kOneWay}) {
      if (!runs(way == Way::kEchoed ? 'e' : 'o')) continue;
      std::vector<Measured> plain, telnet, wire;
      std::vector<double> raw, utf8;
      for (int i = 0; i < rounds; ++i) {
        plain.push_back(runs('p') ? PlainCopy(way, kind.data, total) : Measured{});
        telnet.push_back(runs('t') ? ThroughModem(way, false, kind.data, total) : Measured{});
        raw.push_back(runs('r') ? ThroughModem(way, true, kind.data, total).rate : 0);
        utf8.push_back(runs('u') ? ThroughModem(way, false, kind.data, total, true).rate : 0);
        const bool doubles = kind.data.find('\xff') != std::string::npos;
        wire.push_back(!runs('p') ? Measured{}
                       : doubles  ? PlainCopy(way, kind.data, total, true)
                                  : plain.back());
      }
      // The ratios are the medians of each round's ratio: a round's paths ran side by side.
      std::vector<double> telnetShare, rawShare, utf8Share, wireShare;
      for (std::size_t i = 0; i < plain.size(); ++i) {
        const auto share = [](double rate, double limit) { return limit > 0 ? rate / limit : 0; };
        telnetShare.push_back(share(telnet[i].rate, plain[i].rate));
        rawShare.push_back(share(raw[i], plain[i].rate));
        utf8Share.push_back(share(utf8[i], plain[i].rate));
        wireShare.push_back(share(telnet[i].rate, wire[i].rate));
      }
      const char* wayName = way == Way::kEchoed ? "echoed" : "one way";
      std::printf("%-12s %-8s %12.1f %12.1f %7.0f%% %12.1f %7.0f%% %12.1f %7.0f%% %12.1f %7.0f%%\n",
                  kind.name, wayName, Median(Of(plain, &Measured::rate)) / 1e6,
                  Median(Of(telnet, &Measured::rate)) / 1e6, 100 * Median(telnetShare),
                  Median(raw) / 1e6, 100 * Median(rawShare), Median(utf8) / 1e6,
                  100 * Median(utf8Share), Median(Of(wire, &Measured::rate)) / 1e6,
                  100 * Median(wireShare));
      char row[160];
      std::snprintf(row, sizeof row, "%-12s %-8s %8.0f%% %8.0f%% %8.0f%% %8.0f%% %8.0f%% %8.0f%%\n",
                    kind.name, wayName, 100 * Median(Of(plain, &Measured::programCpu)),
                    100 * Median(Of(plain, &Measured::callerCpu)),
                    100 * Median(Of(telnet, &Measured::programCpu)),
                    100 * Median(Of(telnet, &Measured::callerCpu)),
                    100 * Median(Of(wire, &Measured::programCpu)),
                    100 * Median(Of(wire, &Measured::callerCpu)));
      cpuRows += row;
    }
  }
  std::printf(
      "goals (MB/s of the program's bytes), both ways: telnet at or above 50%% of plain for "
      "every kind; translated to UTF-8, at or above 50%% for plain text (art and 0xFF are shown "
      "for what they cost: their UTF-8 takes 1.4 and 2 times the bytes on the wire). wire: a "
      "plain copy of the telnet bytes, 0xFF doubled, each write's in one send as telnet sends "
      "them, in the data's bytes a second\n\n");
  std::printf(
      "CPU of each side while the data moved, in shares of one core (medians): the program's "
      "side (through the modem, its I/O thread too) and the caller's; the side near 100%% sets "
      "the pace\n");
  std::printf("%-12s %-8s %9s %9s %9s %9s %9s %9s\n", "data", "way", "plain", "caller", "telnet",
              "caller", "wire", "caller");
  std::printf("%s\n", cpuRows.c_str());
}

double CpuShareOver(double seconds) {
  const double cpu = ProcessCpuSeconds();
  const double start = Seconds();
  std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
  return (ProcessCpuSeconds() - cpu) / (Seconds() - start);
}

void IdleCpu(double seconds) {
  {
    quorven::host::VirtualModem modem{VirtualModemOptions{}};
    modem.Open(quorven::host::ComSpecParts{1, 38400, 0, false});
    std::printf("idle CPU, listening:           %.4f %%\n", 100 * CpuShareOver(seconds));
    const int fd = Connect(modem.ListeningPort());
    std::printf("idle CPU, ringing (2 s of 6):  %.4f %%\n", 100 * CpuShareOver(seconds));
    close(fd);
  }
  Call call(VirtualModemOptions{});
  std::printf("idle CPU, quiet call on line:  %.4f %%\n", 100 * CpuShareOver(seconds));
}

}  // namespace

int main(int argc, char** argv) {
  const std::size_t megabytes = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 32;
  const int rounds = argc > 2 ? std::atoi(argv[2]) : 5;
  const double pacedSeconds = argc > 3 ? std::strtod(argv[3], nullptr) : 3.0;
  const double idleSeconds = argc > 4 ? std::strtod(argv[4], nullptr) : 2.0;
  const std::string only = argc > 5 ? argv[5] : "";
  const std::string paths = argc > 6 ? argv[6] : "ptrueo";
  if (megabytes > 0 && rounds > 0) Throughput(megabytes << 20, rounds, only, paths);
  if (pacedSeconds > 0) PacedCalls(pacedSeconds);
  if (idleSeconds > 0) IdleCpu(idleSeconds);
  return 0;
}
