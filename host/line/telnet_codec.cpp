// Telnet layer over libtelnet; see telnet_codec.h.
#include "host/line/telnet_codec.h"

#include <libtelnet.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <stdexcept>

#include "host/line/byte_copy.h"
#include "host/line/iac_shuffle.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

// Sixteen bytes at a time: a bit for each IAC among them, lowest bit first byte.
constexpr std::size_t kBlock = 16;
constexpr unsigned kAllIac = 0xFFFF;

unsigned IacMask(const char* at) {
#if defined(__SSE2__)
  const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
  return static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(block, _mm_set1_epi8(-1))));
#else
  unsigned mask = 0;
  for (std::size_t i = 0; i < kBlock; ++i) {
    mask |= (static_cast<unsigned char>(at[i]) == TELNET_IAC ? 1u : 0u) << i;
  }
  return mask;
#endif
}

// Copies a whole block; where fewer bytes are meant, the rest is written over next.
void CopyBlock(char* to, const char* from) {
  std::memcpy(to, from, kBlock);
}

// Sparse IACs (art's hard blanks) go four blocks at a time: a run between two IACs is
// copied as one wide block, whatever its length, without a branch on it.
constexpr std::size_t kWide = 4 * kBlock;

std::uint64_t WideIacMask(const char* at) {
  std::uint64_t mask = 0;
  for (std::size_t i = 0; i < kWide / kBlock; ++i) {
    mask |= static_cast<std::uint64_t>(IacMask(at + i * kBlock)) << (i * kBlock);
  }
  return mask;
}

void CopyWide(char* to, const char* from) {
  std::memcpy(to, from, kWide);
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
  // The shuffles take everything, as they join telnet's newlines in the same pass; without
  // them, the data before the first IAC goes on as it is, but for its newlines.
  std::size_t plain = 0;
  if (!IacUndoubleAvailable()) {
    const void* iac = std::memchr(bytes.data(), TELNET_IAC, bytes.size());
    if (iac == nullptr) {
      if (!discarding_) DataFromCaller(bytes);
      return bytes.size();
    }
    plain = static_cast<const char*>(iac) - bytes.data();
    if (!discarding_) DataFromCaller(bytes.substr(0, plain));
  }
  // From the first IAC on, a block at a time: a block without IAC is copied whole, one of
  // IACs only is eight doubled ones; otherwise the bytes up to its first IAC are copied
  // and that IAC's pair becomes one 0xFF. `used` always stands between pairs.
  const char* in = bytes.data();
  const std::size_t size = bytes.size();
  char* out = Scratch(size - plain + kBlock);
  std::size_t used = plain;
  std::size_t made = 0;
  if (IacUndoubleAvailable()) {
    // The shuffles make telnet's newlines one CR as well: their bytes go on as they are.
    // Bytes taken that make none (the newline's LF or NUL before a command) still end
    // what follows a CR.
    bool afterCr = afterCr_;
    const std::size_t taken = UndoubleIacBlocks(in + used, size - used, out, made, afterCr);
    used += taken;
    if (!discarding_ && taken > 0) afterCr_ = afterCr;
    if (!discarding_ && made > 0) events_.OnCallerData({out, made});
    out += made;
    made = 0;
  }
  // Wide blocks while a run's copy cannot read past the input: each IAC pair between
  // runs becomes one 0xFF; a pair may end in the next wide block.
  bool command = false;
  while (!command && used + 2 * kWide <= size) {
    std::uint64_t mask = WideIacMask(in + used);
    if (mask == ~std::uint64_t{0}) {
      std::memset(out + made, TELNET_IAC, kWide / 2);
      made += kWide / 2;
      used += kWide;
      continue;
    }
    std::size_t start = used;
    while (mask != 0) {
      const std::size_t found = used + static_cast<std::size_t>(std::countr_zero(mask));
      CopyWide(out + made, in + start);
      made += found - start;
      start = found;
      if (static_cast<unsigned char>(in[found + 1]) != TELNET_IAC) {
        command = true;
        break;
      }
      out[made++] = in[found];
      start = found + 2;
      mask &= mask - 1;
      mask &= mask - 1;  // its partner (none is left when that is in the next block)
    }
    if (!command && start < used + kWide) {
      CopyWide(out + made, in + start);
      made += used + kWide - start;
      start = used + kWide;
    }
    used = start;
  }
  while (!command && used + kBlock <= size) {
    const unsigned mask = IacMask(in + used);
    if (mask == kAllIac) {
      std::memset(out + made, TELNET_IAC, kBlock / 2);
      made += kBlock / 2;
      used += kBlock;
      continue;
    }
    CopyBlock(out + made, in + used);
    if (mask == 0) {
      made += kBlock;
      used += kBlock;
      continue;
    }
    const auto first = static_cast<std::size_t>(std::countr_zero(mask));
    made += first;
    used += first;
    // A command, or a last IAC whose partner has not come: the bytes one at a time.
    if (used + 1 == size || static_cast<unsigned char>(in[used + 1]) != TELNET_IAC) break;
    out[made++] = in[used];
    used += 2;
  }
  // The last bytes (and a command's IAC) one at a time: `pending` is 1 after the first
  // IAC of a pair; its partner is written over, any other byte after it begins a command.
  unsigned pending = 0;
  while (used < size) {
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
  // The bytes before the first IAC are copied too, so that the write reaches the wire
  // in one piece: sent as two, its short first part would go as a segment of its own.
  const std::size_t plain = static_cast<const char*>(iac) - bytes.data();
  char* const out = Scratch(plain + 2 * (bytes.size() - plain) + kBlock);
  CopyBytes(out, bytes.data(), plain);
  char* at = out + plain;
  // A block at a time: one without IAC is copied whole, one of IACs only twice; otherwise
  // the bytes up to and with its first IAC are copied and the IAC once more. The output
  // never runs ahead of twice the input, so a whole block's copy always fits.
  const std::string_view rest = bytes.substr(plain);
  const char* const in = rest.data();
  std::size_t i = 0;
  if (IacShuffleAvailable()) {
    at = DoubleIacBlocks(in, rest.size() / kBlock, at);
    i = rest.size() / kBlock * kBlock;
  }
  // Wide blocks while a run's copy cannot read past the input.
  while (i + 2 * kWide <= rest.size()) {
    std::uint64_t mask = WideIacMask(in + i);
    if (mask == ~std::uint64_t{0}) {
      std::memset(at, TELNET_IAC, 2 * kWide);
      at += 2 * kWide;
      i += kWide;
      continue;
    }
    std::size_t start = i;
    for (; mask != 0; mask &= mask - 1) {
      const std::size_t found = i + static_cast<std::size_t>(std::countr_zero(mask));
      CopyWide(at, in + start);
      at += found + 1 - start;
      *at++ = static_cast<char>(TELNET_IAC);
      start = found + 1;
    }
    CopyWide(at, in + start);
    at += i + kWide - start;
    i += kWide;
  }
  while (i + kBlock <= rest.size()) {
    const unsigned mask = IacMask(in + i);
    if (mask == kAllIac) {
      std::memset(at, TELNET_IAC, 2 * kBlock);
      at += 2 * kBlock;
      i += kBlock;
      continue;
    }
    CopyBlock(at, in + i);
    if (mask == 0) {
      at += kBlock;
      i += kBlock;
      continue;
    }
    const auto through = static_cast<std::size_t>(std::countr_zero(mask)) + 1;
    at += through;
    *at++ = static_cast<char>(TELNET_IAC);
    i += through;
  }
  // The last bytes without a branch per byte: (byte + 1) >> 8 is 1 for an IAC only, so
  // each byte is written twice and kept twice when it is one.
  for (; i < rest.size(); ++i) {
    const char c = in[i];
    at[0] = c;
    at[1] = c;
    at += 1 + ((static_cast<unsigned char>(c) + 1u) >> 8);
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
  if (bytes.empty()) return;
  std::size_t start = afterCr_ && (bytes[0] == '\n' || bytes[0] == '\0') ? 1 : 0;
  afterCr_ = false;
  const void* cr = std::memchr(bytes.data() + start, '\r', bytes.size() - start);
  if (cr == nullptr) {
    if (start < bytes.size()) events_.OnCallerData(bytes.substr(start));
    return;
  }
  // The runs between the bytes to drop (an LF or NUL after a CR) joined, so that the
  // program gets them in one piece rather than one a line.
  if (joined_.size() < bytes.size()) joined_.resize(bytes.size());
  std::size_t made = 0;
  while (cr != nullptr) {
    const std::size_t at = static_cast<const char*>(cr) - bytes.data();
    CopyBytes(joined_.data() + made, bytes.data() + start, at + 1 - start);
    made += at + 1 - start;
    start = at + 1;
    if (start == bytes.size()) {
      afterCr_ = true;
      break;
    }
    if (bytes[start] == '\n' || bytes[start] == '\0') ++start;
    cr = std::memchr(bytes.data() + start, '\r', bytes.size() - start);
  }
  CopyBytes(joined_.data() + made, bytes.data() + start, bytes.size() - start);
  made += bytes.size() - start;
  events_.OnCallerData({joined_.data(), made});
}

}  // namespace quorven::host
