// Firmware image files and the firmware upgrade requests.
#include "net/firmware_image.h"

#include <cstdio>
#include <fstream>
#include <new>

#include "common/ByteReader.h"
#include "common/crc16.h"
#include "common/file_util.h"

namespace net {

// Reads, checks and writes firmware image files and builds the request payloads that carry an
// image to a device. Reading splits a file into its decoded header and an image padded to whole
// blocks; the request builders then take the raw header, parts of a block, or a block number with
// its CRC. The builders only assemble bytes and keep no state, so the order of requests and the
// waiting for replies rest with the caller. Header fields sit at fixed little-endian offsets,
// which the encoder and the decoder must keep alike.
std::array<std::uint8_t, kFwHeaderSize> EncodeFwHeader(const FwHeader& h) {
  std::array<std::uint8_t, kFwHeaderSize> b{};
  common::storeU32Le(&b[0], h.signature);
  common::storeU16Le(&b[4], h.deviceType);
  common::storeU16Le(&b[6], h.softVersion);
  common::storeU16Le(&b[8], h.hardVersion);
  b[10] = h.kind;
  common::storeU32Le(&b[11], h.adler);
  common::storeU32Le(&b[15], h.neededSpace);
  common::storeU32Le(&b[19], h.shownChecksum);
  for (std::size_t i = 0; i < 4; ++i) b[23 + i] = h.unused[i];
  return b;
}

FwHeader DecodeFwHeader(std::span<const std::uint8_t, kFwHeaderSize> b) {
  FwHeader h;
  h.signature = common::loadU32Le(&b[0]);
  h.deviceType = common::loadU16Le(&b[4]);
  h.softVersion = common::loadU16Le(&b[6]);
  h.hardVersion = common::loadU16Le(&b[8]);
  h.kind = b[10];
  h.adler = common::loadU32Le(&b[11]);
  h.neededSpace = common::loadU32Le(&b[15]);
  h.shownChecksum = common::loadU32Le(&b[19]);
  for (std::size_t i = 0; i < 4; ++i) h.unused[i] = b[23 + i];
  return h;
}

void FwUnscrambleHeader(std::array<std::uint8_t, kFwHeaderSize>&) {}

// 0x0201 gives "1.2".
std::string FwVersionText(std::uint16_t v) {
  return std::to_string(v & 0xFF) + "." + std::to_string(v >> 8);
}

// Checks neither signature nor device type; the raw bytes go back for the caller to decode and
// judge.
std::optional<std::array<std::uint8_t, kFwHeaderSize>> FwReadHeaderFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  if (!f) return std::nullopt;
  std::array<std::uint8_t, kFwHeaderSize> raw{};
  if (!f.read(reinterpret_cast<char*>(raw.data()), std::streamsize(raw.size()))) return std::nullopt;
  FwUnscrambleHeader(raw);
  return raw;
}

FwReadOutcome FwReadImageBytes(std::span<const std::uint8_t> file, std::uint16_t deviceType, std::uint32_t signature,
                               std::optional<std::uint16_t> requiredHard) {
  FwReadOutcome out;
  // Set first, so that each early return below reports a wrong file unless it sets another result;
  // the flags tell the cause.
  out.result = FwReadResult::WrongFile;
  if (file.size() < kFwHeaderSize) return out;
  FwImage& img = out.image;
  std::copy(file.begin(), file.begin() + kFwHeaderSize, img.raw.begin());
  FwUnscrambleHeader(img.raw);
  img.header = DecodeFwHeader(img.raw);
  // Compared before the size and the checksum, so a foreign file is refused before memory is taken
  // for its image.
  if (img.header.signature != signature || img.header.deviceType != deviceType) return out;
  if (requiredHard && img.header.hardVersion != *requiredHard) {
    out.wrongHardware = true;
    return out;
  }
  const std::size_t size = file.size() - kFwHeaderSize;
  // Rounds up: 264 bytes make one block, 265 make two, and a file with nothing after the header
  // makes none.
  const std::size_t blocks = (size + kFwBlockSize - 1) / kFwBlockSize;
  if (blocks > kFwMaxBlocks) {
    out.tooLarge = true;
    return out;
  }
  try {
    // The zero fill is what pads the last block, since the copy below overwrites only the image's
    // own bytes.
    img.blocks.assign(blocks * kFwBlockSize, 0);
  } catch (const std::bad_alloc&) {
    out.result = FwReadResult::NoMemory;
    return out;
  }
  std::copy(file.begin() + kFwHeaderSize, file.end(), img.blocks.begin());
  img.imageSize = std::uint32_t(size);
  img.blockCount = std::uint16_t(blocks);
  // Summed over the file's bytes without the padding, as FwWriteImageFile does. On a mismatch the
  // image stays filled in, so the result must be looked at before the image is used.
  if (common::Adler32(file.subspan(kFwHeaderSize)) != img.header.adler) {
    out.badChecksum = true;
    return out;
  }
  out.result = FwReadResult::Ok;
  return out;
}

FwReadOutcome FwReadImageFile(const std::string& path, std::uint16_t deviceType, std::uint32_t signature,
                              std::optional<std::uint16_t> requiredHard) {
  auto bytes = common::readWholeFile(path);
  if (!bytes) {
    FwReadOutcome out;
    out.result = FwReadResult::ReadError;
    return out;
  }
  return FwReadImageBytes(*bytes, deviceType, signature, requiredHard);
}

std::uint16_t FwBlockCrc(std::span<const std::uint8_t> block) { return common::Crc16Update(0xFFFF, block); }

std::vector<std::uint8_t> FwPrepareRequest(std::span<const std::uint8_t, kFwHeaderSize> header, std::uint32_t tag) {
  common::ByteBuilder b;
  b.u8('p');
  b.bytes(header);
  b.u32le(tag);
  return b.take();
}

// The payload is always 71 bytes: five ahead of the data, then the part, cut or zero-padded to 66.
// The offset goes out as given.
std::vector<std::uint8_t> FwPartRequest(std::uint16_t block, std::uint8_t offset, std::span<const std::uint8_t> part) {
  common::ByteBuilder b;
  b.u8('q');
  b.u16le(block);
  b.u8(offset);
  b.u8('B');
  b.bytes(part.first(std::min(part.size(), kFwPartSize)));
  b.zeros(kFwPartSize - std::min(part.size(), kFwPartSize));
  return b.take();
}

std::vector<std::uint8_t> FwCheckRequest(std::uint16_t block, std::uint16_t crc) {
  common::ByteBuilder b;
  b.u8('r');
  b.u16le(block);
  b.u16le(crc);
  return b.take();
}

std::vector<std::uint8_t> FwStartRequest() { return {'s'}; }

std::vector<std::uint8_t> FwGroupForm(std::span<const std::uint8_t> request, const std::array<std::uint8_t, 4>& address) {
  std::vector<std::uint8_t> out(request.begin(), request.end());
  // 'p' (0x70) becomes 0x80 and 's' (0x73) becomes 0x83; an empty request yields just the address.
  if (!out.empty()) out[0] = std::uint8_t(out[0] + 16);
  out.insert(out.end(), address.begin(), address.end());
  return out;
}

std::vector<std::uint8_t> FwRackUnitFrame(std::span<const std::uint8_t> request, std::uint8_t unit, bool group) {
  common::ByteBuilder b;
  b.u8(0x00);
  b.u8(0x80);
  // Units count from 1 here and from 0 in the frame; a unit of 0 would wrap to 0xFF.
  b.u8(std::uint8_t(unit - 1));
  b.u8(group ? 0xC5 : 0xC4);
  b.zeros(4);
  b.bytes(request);
  // Covers the request alone, not the eight bytes put before it.
  b.u16le(common::Crc16Update(0xFFFF, request));
  return b.take();
}

// All requests of this set begin with 'p', so the second byte, 0 to 4, tells them apart.
std::vector<std::uint8_t> ZtFwPrepareRequest(std::span<const std::uint8_t, kFwHeaderSize> header, std::uint32_t tag) {
  common::ByteBuilder b;
  b.u8('p');
  b.u8(0);
  b.bytes(header);
  b.u32le(tag);
  return b.take();
}

// Unlike the generic form, the part field takes two bytes and no 'B' precedes the data; the
// payload is always 94 bytes.
std::vector<std::uint8_t> ZtFwPartRequest(std::uint16_t block, std::uint16_t part, std::span<const std::uint8_t> data) {
  common::ByteBuilder b;
  b.u8('p');
  b.u8(1);
  b.u16le(block);
  b.u16le(part);
  const std::size_t n = std::min(data.size(), kZtFwPartSize);
  b.bytes(data.first(n));
  b.zeros(kZtFwPartSize - n);
  return b.take();
}

std::vector<std::uint8_t> ZtFwCheckRequest(std::uint16_t block, std::uint16_t crc) {
  common::ByteBuilder b;
  b.u8('p');
  b.u8(2);
  b.u16le(block);
  b.u16le(crc);
  return b.take();
}

// Laid out like the check request, but the first number is a count of blocks, not a block's index.
std::vector<std::uint8_t> ZtFwFinishRequest(std::uint16_t blockCount, std::uint16_t lastCrc) {
  common::ByteBuilder b;
  b.u8('p');
  b.u8(3);
  b.u16le(blockCount);
  b.u16le(lastCrc);
  return b.take();
}

std::vector<std::uint8_t> ZtFwActivateRequest(std::uint32_t guard) {
  common::ByteBuilder b;
  b.u8('p');
  b.u8(4);
  b.u32le(guard);
  return b.take();
}

// The header is taken by value, so the caller's copy keeps its old fields. The Adler-32 is always
// computed anew, while a space figure other than zero is kept and the shown checksum is written as
// given.
bool FwWriteImageFile(const std::string& path, FwHeader header, std::span<const std::uint8_t> image, std::string* error) {
  header.adler = common::Adler32(image);
  if (header.neededSpace == 0) header.neededSpace = std::uint32_t(image.size());
  std::vector<std::uint8_t> file;
  auto raw = EncodeFwHeader(header);
  file.insert(file.end(), raw.begin(), raw.end());
  file.insert(file.end(), image.begin(), image.end());
  return common::writeFileAtomic(path, file, error);
}

}  // namespace net
