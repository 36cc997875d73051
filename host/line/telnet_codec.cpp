// Telnet layer over libtelnet; see telnet_codec.h.
#include "host/line/telnet_codec.h"

#include <libtelnet.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <stdexcept>

namespace quorven::host {

namespace {

// What we do (us) and let the caller do (him); anything else libtelnet refuses.
const telnet_telopt_t kOptions[] = {
    {TELNET_TELOPT_ECHO, TELNET_WILL, TELNET_DONT},
    {TELNET_TELOPT_SGA, TELNET_WILL, TELNET_DO},
    {TELNET_TELOPT_BINARY, TELNET_WILL, TELNET_DO},
    {-1, 0, 0},
};

// Some libtelnet versions leave the code unset, so it is read as a plain int.
int ErrorCode(const telnet_event_t& event) {
  int code = 0;
  std::memcpy(&code, &event.error.errcode, sizeof code);
  return code;
}

// Eight bytes at a time: a word with no IAC, or one of IACs only, is handled whole.
constexpr std::uint64_t kOnes = 0x0101010101010101u;
constexpr std::uint64_t kAllIac = ~std::uint64_t{0};

std::uint64_t Word(const char* at) {
  std::uint64_t w = 0;
  std::memcpy(&w, at, sizeof w);
  return w;
}

bool HasIac(std::uint64_t w) {
  const std::uint64_t inverted = ~w;  // an IAC is a zero byte here
  return ((inverted - kOnes) & ~inverted & (kOnes << 7)) != 0;
}

}  // namespace

TelnetCodec::TelnetCodec(TelnetCodecEvents& events, bool raw, TelnetPaths paths)
    : events_(events), raw_(raw), fast_(paths == TelnetPaths::kFast) {
  if (raw_) return;
  telnet_ = telnet_init(kOptions, &TelnetCodec::OnEvent, 0, this);
  if (telnet_ == nullptr) throw std::bad_alloc();
}

TelnetCodec::~TelnetCodec() {
  if (telnet_ != nullptr) telnet_free(telnet_);
}

void TelnetCodec::Start() {
  if (raw_) return;
  telnet_negotiate(telnet_, TELNET_WILL, TELNET_TELOPT_ECHO);
  telnet_negotiate(telnet_, TELNET_WILL, TELNET_TELOPT_SGA);
}

void TelnetCodec::Receive(std::string_view bytes) {
  if (raw_) {
    events_.OnCallerData(bytes);
    return;
  }
  if (!fast_) {
    FeedLibrary(bytes);
    return;
  }
  // Data between commands would come out of libtelnet unchanged (a doubled IAC as one
  // 0xFF): it skips libtelnet's per-byte parsing, which sees only the commands.
  while (!bytes.empty()) {
    if (shadow_.BetweenCommands()) {
      bytes.remove_prefix(TakeData(bytes));
      if (bytes.empty()) return;
    }
    const std::size_t command = shadow_.ScanCommand(bytes);
    FeedLibrary(bytes.substr(0, command));
    bytes.remove_prefix(command);
  }
}

// Two things of the caller's commands never reach libtelnet (0.21) as they came:
// - a byte other than SE or IAC after an IAC inside a sub-negotiation, where libtelnet
//   then hands on bytes from outside its input as data: the sub-negotiation is ended
//   first with the SE it lacks, so the IAC and the byte arrive as the command libtelnet
//   means to treat them as;
// - a sub-negotiation of the compression options, with which libtelnet would start
//   inflating everything the caller sends (compression is never agreed here): its option
//   byte is replaced by one libtelnet treats as any other refused option.
void TelnetCodec::FeedLibrary(std::string_view bytes) {
  static constexpr char kEndThenIac[] = {static_cast<char>(TELNET_SE),
                                         static_cast<char>(TELNET_IAC)};
  static constexpr unsigned char kCompressOption = 85;  // the first compression option
  static constexpr char kHarmlessOption[] = {static_cast<char>(TELNET_TELOPT_SGA)};
  std::size_t start = 0;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const auto c = static_cast<unsigned char>(bytes[i]);
    if (fed_.AfterIacInSubnegotiation() && c != TELNET_SE && c != TELNET_IAC) {
      telnet_recv(telnet_, bytes.data() + start, i - start);
      telnet_recv(telnet_, kEndThenIac, sizeof kEndThenIac);
      fed_.Scan({kEndThenIac, sizeof kEndThenIac});
      start = i;
    } else if (fed_.AtSubnegotiationOption() &&
               (c == kCompressOption || c == TELNET_TELOPT_COMPRESS2)) {
      telnet_recv(telnet_, bytes.data() + start, i - start);
      telnet_recv(telnet_, kHarmlessOption, sizeof kHarmlessOption);
      fed_.Scan({kHarmlessOption, sizeof kHarmlessOption});
      start = i + 1;
      continue;
    }
    fed_.Scan(bytes.substr(i, 1));
  }
  telnet_recv(telnet_, bytes.data() + start, bytes.size() - start);
}

// Hands on the data at the front of bytes, one 0xFF for each doubled IAC, up to the IAC
// of a command (or a last IAC whose partner has not come); returns the bytes used.
std::size_t TelnetCodec::TakeData(std::string_view bytes) {
  const void* iac = std::memchr(bytes.data(), TELNET_IAC, bytes.size());
  if (iac == nullptr) {
    if (!discarding_) DataFromCaller(bytes);
    return bytes.size();
  }
  const std::size_t plain = static_cast<const char*>(iac) - bytes.data();
  if (!discarding_) DataFromCaller(bytes.substr(0, plain));
  // From the first IAC on, without a branch per byte: `pending` is 1 after the first IAC
  // of a pair; its partner is written over, any other byte after it begins a command.
  const char* in = bytes.data();
  const std::size_t size = bytes.size();
  char* out = Scratch(size - plain);
  std::size_t used = plain;
  std::size_t made = 0;
  unsigned pending = 0;
  while (used < size) {
    if (pending == 0 && used + 8 <= size) {
      const std::uint64_t w = Word(in + used);
      if (w == kAllIac) {  // four doubled IACs
        std::memset(out + made, TELNET_IAC, 4);
        made += 4;
        used += 8;
        continue;
      }
      if (!HasIac(w)) {
        std::memcpy(out + made, &w, sizeof w);
        made += 8;
        used += 8;
        continue;
      }
    }
    const unsigned isIac = (static_cast<unsigned char>(in[used]) + 1u) >> 8;
    if ((pending & ~isIac) != 0) break;
    out[made] = in[used];
    made += 1 - pending;
    pending = (1 - pending) & isIac;
    ++used;
  }
  if (pending != 0) {  // the command's IAC, or a last one whose partner has not come
    --made;
    --used;
  }
  if (!discarding_) DataFromCaller({out, made});
  return used;
}

void TelnetCodec::Send(std::string_view bytes) {
  // Without an IAC byte libtelnet would pass the bytes on unchanged (we never compress
  // what we send); with them it doubles each, which is done here in one pass.
  const void* iac = raw_ ? nullptr : std::memchr(bytes.data(), TELNET_IAC, bytes.size());
  if (iac == nullptr) {
    events_.OnWireBytes(bytes);
    return;
  }
  if (!fast_) {
    telnet_send(telnet_, bytes.data(), bytes.size());
    return;
  }
  const std::size_t plain = static_cast<const char*>(iac) - bytes.data();
  events_.OnWireBytes(bytes.substr(0, plain));
  char* const out = Scratch(2 * (bytes.size() - plain));
  char* at = out;
  // Whole words where they have no IAC or only IACs; else without a branch per byte:
  // (byte + 1) >> 8 is 1 for an IAC only, so each byte is written twice and kept twice
  // when it is one.
  const std::string_view rest = bytes.substr(plain);
  std::size_t i = 0;
  while (i < rest.size()) {
    if (i + 8 <= rest.size()) {
      const std::uint64_t w = Word(rest.data() + i);
      if (w == kAllIac || !HasIac(w)) {
        std::memcpy(at, &w, sizeof w);
        if (w == kAllIac) std::memcpy(at + 8, &w, sizeof w);
        at += w == kAllIac ? 16 : 8;
        i += 8;
        continue;
      }
    }
    const std::size_t end = std::min(rest.size(), i + 8);
    for (; i < end; ++i) {
      const char c = rest[i];
      const unsigned byte = static_cast<unsigned char>(c);
      at[0] = c;
      at[1] = c;
      at += 1 + ((byte + 1) >> 8);
    }
  }
  events_.OnWireBytes({out, static_cast<std::size_t>(at - out)});
}

// A buffer of at least size bytes, kept for the next call.
char* TelnetCodec::Scratch(std::size_t size) {
  if (scratch_.size() < size) scratch_.resize(size);
  return scratch_.data();
}

void TelnetCodec::OnEvent(telnet_t*, telnet_event_t* event, void* user) {
  static_cast<TelnetCodec*>(user)->Handle(*event);
}

void TelnetCodec::Handle(const telnet_event_t& event) {
  switch (event.type) {
    case TELNET_EV_DATA:
      // After an overflow libtelnet hands the rest of the sub-negotiation on as data.
      if (!discarding_) DataFromCaller({event.data.buffer, event.data.size});
      return;
    case TELNET_EV_SEND:
      events_.OnWireBytes({event.data.buffer, event.data.size});
      return;
    case TELNET_EV_COMPRESS:
      // The caller's stream is compressed from here on: only libtelnet can read it.
      shadow_.GiveUp();
      fed_.GiveUp();
      return;
    case TELNET_EV_IAC:
      if (event.iac.cmd == TELNET_SE) discarding_ = false;
      return;
    case TELNET_EV_WARNING:
    case TELNET_EV_ERROR:
      // The message names the sub-negotiation where the code is missing.
      if (!discarding_ &&
          (ErrorCode(event) == TELNET_EOVERFLOW ||
           (event.error.msg != nullptr && std::strstr(event.error.msg, "subnegotiation")))) {
        discarding_ = true;
        ++overlong_;
      }
      return;
    default:
      // Negotiation replies are generated by libtelnet; everything else is dropped.
      return;
  }
}

void TelnetCodec::DataFromCaller(std::string_view bytes) {
  // Hands on runs between the bytes to drop (an LF or NUL after a CR).
  if (bytes.empty()) return;
  std::size_t start = 0;
  if (afterCr_ && !bytes.empty() && (bytes[0] == '\n' || bytes[0] == '\0')) start = 1;
  while (start < bytes.size()) {
    const void* cr = std::memchr(bytes.data() + start, '\r', bytes.size() - start);
    if (cr == nullptr) {
      events_.OnCallerData(bytes.substr(start));
      afterCr_ = false;
      return;
    }
    const std::size_t at = static_cast<const char*>(cr) - bytes.data();
    events_.OnCallerData(bytes.substr(start, at + 1 - start));
    start = at + 1;
    if (start == bytes.size()) {
      afterCr_ = true;
      return;
    }
    if (bytes[start] == '\n' || bytes[start] == '\0') ++start;
  }
  afterCr_ = false;
}

}  // namespace quorven::host
