// Firmware image files (*.fwu, *.bin) and the firmware upgrade requests: the 27-byte header, the image in
// 264-byte blocks, the generic request set ('p', 'q', 'r', 's') with its group and rack-unit forms, and the
// site controller board's set on port 11269 ('p' with a sub-command).
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace net {

constexpr std::size_t kFwHeaderSize = 27;
constexpr std::size_t kFwBlockSize = 264;
constexpr std::size_t kFwPartSize = 66;     // generic part: four per block
constexpr std::size_t kZtFwPartSize = 88;   // site controller part: three per block
constexpr std::size_t kFwMaxBlocks = 0xFFFF;  // the block number is a u16
// "KFWU" read low byte first; the settings file may name another (Device_Prog_Settings/Firmware_Signature).
constexpr std::uint32_t kDefaultFwSignature = 0x5557464B;

constexpr std::uint16_t kFwPortGeneric = 15428;
constexpr std::uint16_t kFwPortChannelBlock = 11268;
constexpr std::uint16_t kFwPortRack = 11266;
constexpr std::uint16_t kFwPortSiteController = 11269;

// Image kinds of the header.
enum class FwKind : std::uint8_t { Processor = 1, Logic = 2, Transceiver = 3, Disk = 4, Dsp = 5 };

// The unscrambled header. Layout (little-endian): signature 0-3, device type 4-5, software version 6-7,
// required hardware version 8-9, kind 10, Adler-32 of the image 11-14, space needed on the device 15-18,
// the checksum shown to the operator 19-22, four unused bytes 23-26.
struct FwHeader {
  std::uint32_t signature = 0;
  std::uint16_t deviceType = 0;
  std::uint16_t softVersion = 0;
  std::uint16_t hardVersion = 0;
  std::uint8_t kind = 0;
  std::uint32_t adler = 0;
  std::uint32_t neededSpace = 0;
  std::uint32_t shownChecksum = 0;
  std::array<std::uint8_t, 4> unused{};
};

std::array<std::uint8_t, kFwHeaderSize> EncodeFwHeader(const FwHeader& h);
FwHeader DecodeFwHeader(std::span<const std::uint8_t, kFwHeaderSize> raw);
// The header as stored in a file becomes the header the program works with (and sends in the prepare request).
// The devices' scrambling rule is not known to this program: files are read as they stand.
void FwUnscrambleHeader(std::array<std::uint8_t, kFwHeaderSize>& raw);

// "1.2": low byte "." high byte.
std::string FwVersionText(std::uint16_t v);

// Reads the header of a file (for the file choice). Empty when the file cannot be read or is shorter than
// the header.
std::optional<std::array<std::uint8_t, kFwHeaderSize>> FwReadHeaderFile(const std::string& path);

// An image read for writing: the header (unscrambled, as sent), the image padded with zeros to whole blocks.
struct FwImage {
  std::array<std::uint8_t, kFwHeaderSize> raw{};
  FwHeader header;
  std::uint32_t imageSize = 0;
  std::uint16_t blockCount = 0;
  std::vector<std::uint8_t> blocks;  // blockCount * 264 bytes
};

// Result codes of reading an image: 0 read, 1 read error, 2 out of memory, 3 wrong file.
enum class FwReadResult { Ok = 0, ReadError = 1, NoMemory = 2, WrongFile = 3 };
struct FwReadOutcome {
  FwReadResult result = FwReadResult::ReadError;
  bool badChecksum = false;  // WrongFile because the Adler-32 did not match
  bool tooLarge = false;     // WrongFile because the image has more blocks than a u16 numbers
  bool wrongHardware = false;  // WrongFile because the required hardware version is another
  FwImage image;
};
// Reads the whole file (opened read-only): the signature and the device type must match, the block count must
// fit a u16, the Adler-32 of the image bytes must equal the header's. `requiredHard`, when given, must equal the
// header's required hardware version too (the site controller's form).
FwReadOutcome FwReadImageFile(const std::string& path, std::uint16_t deviceType, std::uint32_t signature,
                              std::optional<std::uint16_t> requiredHard = std::nullopt);
// The same over bytes already in memory (the file's contents).
FwReadOutcome FwReadImageBytes(std::span<const std::uint8_t> file, std::uint16_t deviceType, std::uint32_t signature,
                               std::optional<std::uint16_t> requiredHard = std::nullopt);

// Block checksum: Crc16Update over the 264 bytes from 0xFFFF.
std::uint16_t FwBlockCrc(std::span<const std::uint8_t> block);

// Generic requests (payload on the window's service port).
std::vector<std::uint8_t> FwPrepareRequest(std::span<const std::uint8_t, kFwHeaderSize> header, std::uint32_t tag);
std::vector<std::uint8_t> FwPartRequest(std::uint16_t block, std::uint8_t offset, std::span<const std::uint8_t> part66);
std::vector<std::uint8_t> FwCheckRequest(std::uint16_t block, std::uint16_t crc);
std::vector<std::uint8_t> FwStartRequest();
// Type 16 with group programming: first byte + 16, the device's address appended.
std::vector<std::uint8_t> FwGroupForm(std::span<const std::uint8_t> request, const std::array<std::uint8_t, 4>& address);
// A rack unit (type 22): 0x00 0x80, unit - 1, 0xC5 (group) or 0xC4, four zero bytes, the request, CRC-16 of the
// request from 0xFFFF, low byte first.
std::vector<std::uint8_t> FwRackUnitFrame(std::span<const std::uint8_t> request, std::uint8_t unit, bool group);

// Site controller board requests on port 11269.
std::vector<std::uint8_t> ZtFwPrepareRequest(std::span<const std::uint8_t, kFwHeaderSize> header, std::uint32_t tag);
std::vector<std::uint8_t> ZtFwPartRequest(std::uint16_t block, std::uint16_t part, std::span<const std::uint8_t> part88);
std::vector<std::uint8_t> ZtFwCheckRequest(std::uint16_t block, std::uint16_t crc);
std::vector<std::uint8_t> ZtFwFinishRequest(std::uint16_t blockCount, std::uint16_t lastCrc);
std::vector<std::uint8_t> ZtFwActivateRequest(std::uint32_t guard);

// Writes a demo image file: header (with the Adler-32 and sizes filled in) and the image bytes, through a
// temporary file and a rename.
bool FwWriteImageFile(const std::string& path, FwHeader header, std::span<const std::uint8_t> image,
                      std::string* error = nullptr);

}  // namespace net
