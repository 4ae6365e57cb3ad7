// The file transfer datagrams on UDP 15430: the 12-byte request and reply headers, the request bodies (file-id
// name, first write block) and the reply bodies by op and offset. Multi-byte fields are big-endian except the
// file-id request's name length and the first write block's file length, which go low byte first.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace net {

inline constexpr std::uint16_t kFftpPort = 15430;
inline constexpr std::uint8_t kFftpVersion = 2;
inline constexpr std::size_t kFftpHeaderSize = 12;
// A request never exceeds 255 bytes: 12 header bytes and a block of at most 243.
inline constexpr std::size_t kFftpMaxDatagram = 255;
inline constexpr std::uint8_t kFftpMinBlock = 11;
inline constexpr std::uint8_t kFftpMaxBlock = 243;
inline constexpr std::size_t kFftpMaxName = 242;
// The offset travels in 24 bits, and the end-of-data request of a write sits at the file's length.
inline constexpr std::uint32_t kFftpMaxLength = 0xFFFFFF;
// The first block of a file carries 10 bytes more than the header: the length, the CRC and 4 reserved bytes.
inline constexpr std::size_t kFftpFirstExtra = 10;
inline constexpr std::size_t kFftpFirstDataOffset = kFftpHeaderSize + kFftpFirstExtra;  // 22

enum FftpOp : std::uint8_t {
  kFftpOpRead = 1,
  kFftpOpWrite = 2,
  kFftpOpWriteReadBack = 3,
  kFftpOpFileId = 4,
};

// Request flags (byte 3).
inline constexpr std::uint8_t kFftpFlagCaller = 0x01;
inline constexpr std::uint8_t kFftpFlagKeepOpen = 0x02;
inline constexpr std::uint8_t kFftpFlagCrc = 0x04;
inline constexpr std::uint8_t kFftpFlagEndOfData = 0x40;
// Reply flags (byte 3).
inline constexpr std::uint8_t kFftpReplyLast = 0x40;
inline constexpr std::uint8_t kFftpReplyZeroBlock = 0x20;

struct FftpHeader {
  std::uint8_t op = 0;
  std::uint8_t flags = 0;
  std::uint8_t fileId = 0;
  std::uint8_t session = 0;
  std::uint32_t offset = 0;  // 24 bits on the wire
  std::uint16_t size = 0;    // big-endian, except in a file-id request (low byte first)
};

// Writes the 12 header bytes (byte 2 the version; bytes 0 and 4 zero) into `out` (at least 12 bytes).
void FftpWriteHeader(std::uint8_t* out, const FftpHeader& h, bool sizeLowByteFirst = false);
// The header of a request or reply; nothing when fewer than 12 bytes came.
std::optional<FftpHeader> FftpReadHeader(std::span<const std::uint8_t> d, bool sizeLowByteFirst = false);

// Request: a file-id request carries its size low byte first; every other request big-endian.
std::optional<FftpHeader> FftpReadRequestHeader(std::span<const std::uint8_t> d);

// The zero-terminated name at `offset` within `d`, or nothing when no terminator lies inside.
std::optional<std::string_view> FftpNameAt(std::span<const std::uint8_t> d, std::size_t offset);

// A reply as the program reads it, every count bounded by the datagram: `data` lies inside the datagram (empty
// for a zero block, whose `size` zero bytes are not carried).
struct FftpReply {
  FftpHeader h;
  std::string_view name;            // file-id reply
  std::uint32_t fileLength = 0;     // read at offset 0
  std::uint16_t crc = 0;            // read or write at offset 0
  std::span<const std::uint8_t> data;  // read data, or the read-back data of a write
  bool zeroBlock = false;
};
enum class FftpReplyKind { Read, Write };
// Decodes a reply for a job of the given kind; nothing when the datagram is too short for what its header
// announces (a size, a read-back count or a name running past its end).
std::optional<FftpReply> FftpDecodeReply(std::span<const std::uint8_t> d, FftpReplyKind kind);
std::optional<FftpReply> FftpDecodeFileIdReply(std::span<const std::uint8_t> d);

}  // namespace net
