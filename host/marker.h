// The 16-byte inter-application area that tells a second copy the program is running.
// Kept as a 16-byte file in a runtime directory that the host empties at boot, one
// per node and installation directory.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace quorven::host {

class Marker {
 public:
  virtual ~Marker() = default;
  virtual std::array<std::uint8_t, 16> Read() = 0;
  // Writes bytes at the start of the area; the rest keeps its content.
  virtual void Write(std::string_view bytes) = 0;
};

class MemoryMarker : public Marker {
 public:
  std::array<std::uint8_t, 16> Read() override { return area; }
  void Write(std::string_view bytes) override;
  std::array<std::uint8_t, 16> area{};
};

class FileMarker : public Marker {
 public:
  // The file lives in runtimeDir (created mode 0700), named after the installation
  // directory and the node.
  FileMarker(std::filesystem::path runtimeDir, const std::filesystem::path& home,
             std::string_view node);
  std::array<std::uint8_t, 16> Read() override;
  void Write(std::string_view bytes) override;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path dir_;
  std::filesystem::path path_;
};

// $XDG_RUNTIME_DIR/quorven, else /tmp/quorven-UID.
std::filesystem::path DefaultRuntimeDir();

}  // namespace quorven::host
