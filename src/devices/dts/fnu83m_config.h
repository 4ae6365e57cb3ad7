// The ФНУ-83М configuration record (28 bytes), its wire forms, the default record, the variant codes and the
// files: the last configuration "KERVA_FNU83M.dat" (the 28 bytes as held) with "KERVA_FNU83M.pair" beside it
// (the station address of the pair the record belongs to, then a copy of the record), and the operator's
// ".cfg" (identifier, version 1, record bytes 0-25). Texts are UTF-8.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace devices::dts {

inline constexpr std::size_t kRecordSize = 28;
inline constexpr std::size_t kConfigReplySize = 29;
inline constexpr std::size_t kCfgFileSize = 44;
inline constexpr const char* kCfgIdentifier = "KERVA_FNU83M";
inline constexpr const char* kLastConfigFile = "KERVA_FNU83M.dat";
inline constexpr std::size_t kLastConfigFileSize = kRecordSize;
// The pair file: the station address (4 bytes), then the record it was saved with, so that a pair file left
// by a save whose record did not get written is not taken as the owner of another record.
inline constexpr const char* kLastConfigPairExtension = ".pair";
inline constexpr std::size_t kLastConfigPairSize = 4 + kRecordSize;
inline constexpr std::uint16_t kDtsServicePort = 0x2B00;
inline constexpr std::uint8_t kFreeVip = 0xFF;

struct Fnu83mConfig {
  std::array<std::uint8_t, kRecordSize> b{};
  std::uint16_t word() const { return std::uint16_t(b[26] | (b[27] << 8)); }
  void setWord(std::uint16_t w) {
    b[26] = std::uint8_t(w);
    b[27] = std::uint8_t(w >> 8);
  }
  std::uint8_t& operator[](std::size_t i) { return b[i]; }
  std::uint8_t operator[](std::size_t i) const { return b[i]; }
  bool operator==(const Fnu83mConfig&) const = default;
};

// The configuration word as 4 upper-case hexadecimal digits.
std::string wordText(std::uint16_t w);

// Reply 0x02 (29 bytes: record 0-19, the word big-endian, record 20-25); byte 26-27 of `into` take the word.
bool decodeConfigReply(std::span<const std::uint8_t> reply, Fnu83mConfig& into);
std::vector<std::uint8_t> encodeConfigReply(const Fnu83mConfig& c);
// The write command: 0x03 and record bytes 0-24.
std::vector<std::uint8_t> writeCommand(const Fnu83mConfig& c);
// Applies a write command's 25 bytes to a record (the simulated unit).
bool applyWriteCommand(std::span<const std::uint8_t> q, Fnu83mConfig& into);

// The default record; bytes 22 and 25 keep what `c` holds.
void setDefaultRecord(Fnu83mConfig& c);

// "ФНУ83С-К-ЧР8-ЯЮ8-Eth" and the like, from the variant selections.
std::string stationCode(const Fnu83mConfig& s);
std::string remoteCode(const Fnu83mConfig& a);

// The last-configuration file, one for every pair: false (and the default record, bytes 22 and 25 kept) when
// it cannot be read whole or its pair file names another station (or was left with another record); a file
// without a pair file (as written before there was one) is taken. `status` gets the texts to show. Saving
// writes the record, then the pair file.
std::string lastConfigPairPath(const std::string& lastConfigPath);
bool loadLastConfig(const std::string& path, const std::array<std::uint8_t, 4>& station, Fnu83mConfig& c,
                    std::vector<std::string>* status);
bool saveLastConfig(const std::string& path, const std::array<std::uint8_t, 4>& station, const Fnu83mConfig& c,
                    std::string* status);

// The ".cfg" file.
enum class CfgResult { Ok, CannotOpen, Short, BadIdentifier, BadVersion, CannotWrite };
std::vector<std::uint8_t> encodeCfgFile(const Fnu83mConfig& c);
// Copies record bytes 0-25 (the word stays) only when the whole file is right.
CfgResult decodeCfgFile(std::span<const std::uint8_t> bytes, Fnu83mConfig& c);
CfgResult openCfgFile(const std::string& path, Fnu83mConfig& c, std::string* status);
CfgResult saveCfgFile(const std::string& path, const Fnu83mConfig& c, std::string* status);

}  // namespace devices::dts
