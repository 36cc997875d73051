// Fuzzes the chat log's writes and erases against a plain model of a file with a write
// position: BS (08h) in the input erases, every other run of bytes is written. The
// file on disk must equal the model, and the header before the chat's text never
// changes.
#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "frontend/chat/chat_log.h"

namespace {

void Require(bool condition) {
  if (!condition) std::abort();
}

const std::filesystem::path& LogPath() {
  static const std::filesystem::path path = [] {
    std::string templ = (std::filesystem::temp_directory_path() / "quorven-fuzz-XXXXXX").string();
    Require(mkdtemp(templ.data()) != nullptr);
    return std::filesystem::path(templ) / "CHAT.LOG";
  }();
  return path;
}

void RemoveHome() {
  std::error_code ec;
  std::filesystem::remove_all(LogPath().parent_path(), ec);
}

std::string ReadAll(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// The file as it should be: bytes and the write position.
struct Model {
  std::string bytes;
  size_t pos = 0;
  size_t textStart = 0;

  void Write(std::string_view data) {
    for (char c : data) {
      if (pos < bytes.size()) {
        bytes[pos] = c;
      } else {
        bytes += c;
      }
      ++pos;
    }
  }
  void Erase() {
    if (pos <= textStart || bytes[pos - 1] == '\n') return;
    bytes[--pos] = ' ';
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The path first, so that it still exists when the removal runs at exit.
  static const bool cleanup = [] {
    (void)LogPath();
    return std::atexit(RemoveHome) == 0;
  }();
  (void)cleanup;
  const std::string header = "rule\r\nheader\r\n";
  { std::ofstream(LogPath(), std::ios::binary | std::ios::trunc) << header; }
  Model model;
  model.Write(header);
  model.textStart = model.pos;

  quorven::frontend::ChatLog log;
  log.Open(LogPath());
  log.MarkTextStart();
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  size_t i = 0;
  while (i < input.size()) {
    if (input[i] == '\b') {
      log.EraseLastByte();
      model.Erase();
      ++i;
      continue;
    }
    const size_t end = std::min(input.find('\b', i), input.size());
    log.Write(input.substr(i, end - i));
    model.Write(input.substr(i, end - i));
    i = end;
  }
  log.Write("\r\n");
  model.Write("\r\n");
  log.Close();
  const std::string onDisk = ReadAll(LogPath());
  Require(onDisk == model.bytes);
  Require(onDisk.compare(0, header.size(), header) == 0);
  return 0;
}
