// The WAV recorder: a 44-byte RIFF header whose two size fields are rewritten after
// every tone, followed by the samples in little-endian order.
#include "host/speaker_wav.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <limits>
#include <string_view>

#include "host/error.h"

namespace quorven::host {

namespace {

// 12 bytes of RIFF preamble, 24 of format chunk and 8 of data chunk heading; the samples start
// right behind them.
constexpr std::size_t kHeaderBytes = 44;
constexpr std::uint64_t kRiffSizeOffset = 4;
constexpr std::uint64_t kDataSizeOffset = 40;
constexpr std::uint16_t kChannels = 1;
constexpr std::uint16_t kBitsPerSample = 16;
constexpr std::uint16_t kBlockAlign = kChannels * kBitsPerSample / 8;
// The RIFF size field is 32 bits; the data may not grow past what it can count.
constexpr std::uint32_t kMaxDataBytes = std::numeric_limits<std::uint32_t>::max() - 36;

void PutLe16(unsigned char* at, std::uint16_t v) {
  at[0] = static_cast<unsigned char>(v & 0xFF);
  at[1] = static_cast<unsigned char>(v >> 8);
}

// Lowest byte first, whatever the host's byte order: 22050 (0x5622) is stored as 22 56 00 00.
void PutLe32(unsigned char* at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) at[i] = static_cast<unsigned char>((v >> (8 * i)) & 0xFF);
}

// A chunk's four-letter name, without a terminating NUL.
void PutTag(unsigned char* at, std::string_view tag) {
  std::copy(tag.begin(), tag.end(), at);
}

std::array<unsigned char, kHeaderBytes> Header(std::uint32_t dataBytes) {
  std::array<unsigned char, kHeaderBytes> h{};
  unsigned char* p = h.data();
  PutTag(p, "RIFF");
  // A RIFF size leaves out the tag and the size field themselves: 44 - 8 = 36 header bytes, plus
  // the samples.
  PutLe32(p + 4, 36 + dataBytes);
  PutTag(p + 8, "WAVEfmt ");
  PutLe32(p + 16, 16);  // size of the format chunk
  PutLe16(p + 20, 1);   // PCM
  PutLe16(p + 22, kChannels);
  PutLe32(p + 24, WavSpeaker::kSampleRate);
  // Bytes per second: 22050 * 2 = 44100.
  PutLe32(p + 28, WavSpeaker::kSampleRate * kBlockAlign);
  PutLe16(p + 32, kBlockAlign);
  PutLe16(p + 34, kBitsPerSample);
  PutTag(p + 36, "data");
  PutLe32(p + 40, dataBytes);
  return h;
}

}  // namespace

WavSpeaker::WavSpeaker(const std::filesystem::path& path) : path_(path) {
  fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd_ < 0) ThrowErrno(errno, "open", path.string());
  const auto header = Header(0);
  if (!WriteAt(0, header.data(), header.size())) {
    // close may overwrite errno, so it is saved first. The destructor does not run when a
    // constructor throws, hence the close by hand.
    const int err = errno;
    ::close(fd_);
    fd_ = -1;
    ThrowErrno(err, "write", path.string());
  }
}

WavSpeaker::~WavSpeaker() {
  if (fd_ >= 0) ::close(fd_);
}

// Writes all size bytes at offset, going on after short writes. pwrite leaves the file position
// alone, so Tone can append samples and patch the header in any order. On false, errno holds the
// reason.
bool WavSpeaker::WriteAt(std::uint64_t offset, const void* data, std::size_t size) {
  const auto* p = static_cast<const unsigned char*>(data);
  while (size > 0) {
    const ssize_t n = ::pwrite(fd_, p, size, static_cast<off_t>(offset));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // A write of zero bytes sets no errno, yet the callers build their message from it.
      if (n == 0) errno = ENOSPC;
      return false;
    }
    p += n;
    offset += static_cast<std::uint64_t>(n);
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

void WavSpeaker::Tone(double hz, double seconds) {
  if (fd_ < 0) return;
  samples_.clear();
  wave_.Render(hz, seconds, samples_);
  if (samples_.empty()) return;
  const std::uint64_t size = samples_.size() * kBlockAlign;
  // dataBytes_ never exceeds kMaxDataBytes, so the subtraction cannot wrap. A tone that does not
  // fit is dropped whole.
  if (size > kMaxDataBytes - dataBytes_) {
    Stop("Sound recording " + path_.string() + " is full; recording stopped.");
    return;
  }
  bytes_.resize(size);
  for (std::size_t i = 0; i < samples_.size(); ++i) {
    // The cast keeps the two's complement bits: -8000 becomes 0xE0C0, stored as C0 E0.
    PutLe16(&bytes_[2 * i], static_cast<std::uint16_t>(samples_[i]));
  }
  // Samples go in before the sizes: if this write fails, the header still counts just the earlier
  // tones.
  if (!WriteAt(kHeaderBytes + dataBytes_, bytes_.data(), bytes_.size())) {
    Stop("Sound recording " + path_.string() + " stopped: " + std::strerror(errno));
    return;
  }
  dataBytes_ += static_cast<std::uint32_t>(size);
  unsigned char field[4];
  // After a first tone of one second, 44100 bytes of samples, the two fields hold 44136 and 44100.
  PutLe32(field, 36 + dataBytes_);
  bool ok = WriteAt(kRiffSizeOffset, field, 4);
  PutLe32(field, dataBytes_);
  // Skipped if the first field failed, which also keeps that failure's errno for the message.
  ok = ok && WriteAt(kDataSizeOffset, field, 4);
  if (!ok) Stop("Sound recording " + path_.string() + " stopped: " + std::strerror(errno));
}

void WavSpeaker::Stop(const std::string& why) {
  if (fd_ >= 0) ::close(fd_);
  // -1 marks the recording as over: later tones return at once and the destructor closes nothing
  // twice.
  fd_ = -1;
  notice_ = why;
}

std::string WavSpeaker::TakeNotice() {
  std::string out;
  out.swap(notice_);
  return out;
}

}  // namespace quorven::host
