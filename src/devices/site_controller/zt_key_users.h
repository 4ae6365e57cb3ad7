// The key reader's user list (ZtKeyUserList: an 8-byte header {u32 signature, u16 count, u16 CRC} and 50
// records of 70 bytes: name 0..61, key 62..69), its edits, the user base file ".zt_key" and the per-device
// cache "<DevCfg>/dev_<number>_iButton.cfg" (both: the header, then count records). Names are Windows-1251
// bytes as the controller keeps them.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace devices::zt {

inline constexpr std::size_t kKeyUsersMax = 50;
inline constexpr std::size_t kKeyUserRecordSize = 70;
inline constexpr std::size_t kKeyNameRoom = 62;     // zero-terminated, at most 61 characters stored
inline constexpr std::size_t kKeyNameStored = 61;
inline constexpr std::size_t kKeyHeaderSize = 8;
inline constexpr std::size_t kKeyUserListSize = kKeyHeaderSize + kKeyUsersMax * kKeyUserRecordSize;  // 3508
inline constexpr std::uint32_t kKeyFileSignature = 0x3DA56782;

using ZtKeyCode = std::array<std::uint8_t, 8>;

struct ZtKeyUserRecord {
  std::array<std::uint8_t, kKeyNameRoom> name{};
  ZtKeyCode key{};
  std::string nameText() const;  // the Windows-1251 bytes up to the first zero
  void setName(const std::string& cp1251);  // at most 61 bytes, zero-terminated
  friend bool operator==(const ZtKeyUserRecord&, const ZtKeyUserRecord&) = default;
};

struct ZtKeyUserList {
  std::uint32_t signature = 0;
  std::uint16_t count = 0;
  std::uint16_t crc = 0;
  std::array<ZtKeyUserRecord, kKeyUsersMax> records{};

  // ZtKeyUsersCrc: CRC-16 (initial 0xFFFF) over the count records; 0 for no users.
  std::uint16_t computeCrc() const;
  void updateCrc() { crc = computeCrc(); }
  void clear() { *this = ZtKeyUserList{}; }
  // Add: false when the list is full. Edit and remove: false for an index outside the users.
  bool add(const ZtKeyUserRecord& r);
  bool edit(std::size_t index, const ZtKeyUserRecord& r);
  bool remove(std::size_t index);
  std::array<std::uint8_t, kKeyHeaderSize> header() const;
  friend bool operator==(const ZtKeyUserList&, const ZtKeyUserList&) = default;
};

void encodeKeyRecord(const ZtKeyUserRecord& r, std::span<std::uint8_t, kKeyUserRecordSize> out);
ZtKeyUserRecord decodeKeyRecord(std::span<const std::uint8_t, kKeyUserRecordSize> in);

// The header and count records (user base file and cache file alike).
std::vector<std::uint8_t> encodeKeyFile(const ZtKeyUserList& list);
// Saving a user base file: the list takes the signature 0x3DA56782 and a fresh CRC, then is encoded.
std::vector<std::uint8_t> encodeUserBaseFile(ZtKeyUserList& list);

enum class ZtKeyFileError : std::uint8_t { None, WrongSignature, Damaged };
struct ZtKeyFileResult {
  ZtKeyFileError error = ZtKeyFileError::None;
  ZtKeyUserList list;
};
// A user base file: a signature other than 0x3DA56782 "Неверный файл"; a short file, a count above 50 or a
// CRC that is not the records' "Ошибка в файле".
ZtKeyFileResult decodeKeyFile(std::span<const std::uint8_t> file);
const char* keyFileErrorText(ZtKeyFileError e);

// The cache as the journal decoder reads it: the records present (a count above 50 gives the first 50; a
// record cut short is not taken); no signature or CRC check.
std::vector<ZtKeyUserRecord> keyCacheRecords(std::span<const std::uint8_t> file);

std::string keyUsersCachePath(const std::string& devCfg, std::uint16_t deviceNumber);

// The key as the user dialog shows it: "%02X:%02X:%02X:%02X:%02X:%02X:%02X:%02X".
std::string keyCodeText(const ZtKeyCode& key);
// The dialog's scan of that format: all 8 fields must convert, each taken as a byte.
std::optional<ZtKeyCode> parseKeyCode(const std::string& text);

}  // namespace devices::zt
