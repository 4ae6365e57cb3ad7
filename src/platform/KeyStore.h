// A small binary key store: named binary values in one 0600 file, standing in for the registry key that
// holds the administrator record. Also the computer's BIOS identification that binds the users files to it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// File "keystore.dat" in the given folder (the users folder). Format, little-endian:
//   u32 magic 0x4B53544C, u16 entry count, then per entry: u8 name length, name bytes, u16 data length, data.
// Every change rewrites the whole file through a temporary file with mode 0600 and a rename.
class KeyStore {
 public:
  enum class Status { Ok, Missing, Damaged, IoError };

  explicit KeyStore(std::string folder);
  const std::string& folder() const { return m_folder; }
  std::string filePath() const;

  // Ok with the value; Missing when the file or the value is absent; Damaged when the file cannot be parsed;
  // IoError when it exists but cannot be read.
  Status read(std::string_view name, std::vector<std::uint8_t>& out) const;
  // Creates the folder (0700) and the file when needed. False with `error` on failure; nothing changes then.
  bool write(std::string_view name, const std::vector<std::uint8_t>& data, std::string* error = nullptr);
  // Removing an absent value succeeds.
  bool erase(std::string_view name, std::string* error = nullptr);
  // Moves a damaged store aside under `newPath`; false when it cannot.
  bool moveFileAside(const std::string& newPath, std::string* error = nullptr);

 private:
  struct Entry {
    std::string name;
    std::vector<std::uint8_t> data;
  };
  Status load(std::vector<Entry>& entries) const;
  bool save(const std::vector<Entry>& entries, std::string* error);
  std::string m_folder;
};

// The BIOS identification bytes: the text of <dmiFolder>/bios_version without its line end, two zero bytes,
// then the text of <dmiFolder>/bios_date without its line end. A missing or unreadable file gives the fixed
// text "unknown" in its place. These bytes must never change, or every users file becomes unreadable.
std::vector<std::uint8_t> BiosIdentityBytes(const std::string& dmiFolder = "/sys/class/dmi/id");

}  // namespace platform
