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
  // The owner of the area: Claim makes this process its owner until Release or until
  // the process ends, however it ends; OwnerAlive tells whether some process that has
  // not ended holds it, so a marker left by a killed process can be told from one of a
  // node still running.
  virtual void Claim() {}
  virtual void Release() {}
  virtual bool OwnerAlive() { return true; }
};

class MemoryMarker : public Marker {
 public:
  std::array<std::uint8_t, 16> Read() override { return area; }
  void Write(std::string_view bytes) override;
  void Claim() override { ownerAlive = true; }
  void Release() override { ownerAlive = false; }
  bool OwnerAlive() override { return ownerAlive; }
  std::array<std::uint8_t, 16> area{};
  // Set false by a test to stand for an owner that has ended.
  bool ownerAlive = true;
};

// The owner holds an exclusive flock on the file, which the kernel drops when the
// process ends (killed, or the machine losing power empties the runtime directory).
class FileMarker : public Marker {
 public:
  // The file lives in runtimeDir (created mode 0700), named after the installation
  // directory and the node.
  FileMarker(std::filesystem::path runtimeDir, const std::filesystem::path& home,
             std::string_view node);
  ~FileMarker() override;
  FileMarker(const FileMarker&) = delete;
  FileMarker& operator=(const FileMarker&) = delete;
  std::array<std::uint8_t, 16> Read() override;
  void Write(std::string_view bytes) override;
  // Takes the lock when no other process holds it (a second copy started with /CLEAR
  // beside a live one runs without it).
  void Claim() override;
  void Release() override;
  bool OwnerAlive() override;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path dir_;
  std::filesystem::path path_;
  int lockFd_ = -1;  // open while this process owns the marker
};

// Creates a runtime directory mode 0700 and refuses one that is a link or is not the
// user's own (HostError), so no other user can plant or read what lies in it.
void EnsurePrivateDir(const std::filesystem::path& dir);

// $XDG_RUNTIME_DIR/quorven, else /tmp/quorven-UID.
std::filesystem::path DefaultRuntimeDir();
// A node's file in the runtime directory, named after the installation directory and the
// node: "<hash>-node<N><suffix>" (".marker" for the marker).
std::filesystem::path NodeRuntimeFile(const std::filesystem::path& runtimeDir,
                                      const std::filesystem::path& home, std::string_view node,
                                      std::string_view suffix);
// Creates the runtime directory mode 0700 and refuses (HostError) one that is a link or
// is not the user's own, so no other user can plant or read what it holds.
void EnsurePrivateDir(const std::filesystem::path& dir);

}  // namespace quorven::host
