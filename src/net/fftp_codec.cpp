// The file transfer headers and reply bodies, read and written field by field.
#include "net/fftp_codec.h"

#include "common/ByteReader.h"

namespace net {

// Turns transfer datagrams into structs and back. The decoders build on FftpReadHeader, then test
// the length before touching anything past the header, and return nothing when the datagram is too
// short. Names and data in a decoded reply are views into the datagram, so its buffer must outlive
// the reply.
void FftpWriteHeader(std::uint8_t* out, const FftpHeader& h, bool sizeLowByteFirst) {
  out[0] = 0;
  out[1] = h.op;
  out[2] = kFftpVersion;
  out[3] = h.flags;
  out[4] = 0;
  out[5] = h.fileId;
  out[6] = h.session;
  out[7] = std::uint8_t(h.offset >> 16);
  out[8] = std::uint8_t(h.offset >> 8);
  out[9] = std::uint8_t(h.offset);
  if (sizeLowByteFirst) common::storeU16Le(out + 10, h.size);
  else common::storeU16Be(out + 10, h.size);
}

std::optional<FftpHeader> FftpReadHeader(std::span<const std::uint8_t> d, bool sizeLowByteFirst) {
  if (d.size() < kFftpHeaderSize) return std::nullopt;
  FftpHeader h;
  h.op = d[1];
  h.flags = d[3];
  h.fileId = d[5];
  h.session = d[6];
  h.offset = std::uint32_t(d[7]) << 16 | std::uint32_t(d[8]) << 8 | d[9];
  h.size = sizeLowByteFirst ? common::loadU16Le(&d[10]) : common::loadU16Be(&d[10]);
  return h;
}

std::optional<FftpHeader> FftpReadRequestHeader(std::span<const std::uint8_t> d) {
  // Checked here as well because d[1] is read before FftpReadHeader makes its own test.
  if (d.size() < kFftpHeaderSize) return std::nullopt;
  return FftpReadHeader(d, d[1] == kFftpOpFileId);
}

std::optional<std::string_view> FftpNameAt(std::span<const std::uint8_t> d, std::size_t offset) {
  // An offset at or past the end skips the loop and yields nothing.
  for (std::size_t i = offset; i < d.size(); ++i)
    if (d[i] == 0) return std::string_view(reinterpret_cast<const char*>(d.data() + offset), i - offset);
  return std::nullopt;
}

std::optional<FftpReply> FftpDecodeFileIdReply(std::span<const std::uint8_t> d) {
  auto h = FftpReadHeader(d);
  if (!h) return std::nullopt;
  auto name = FftpNameAt(d, kFftpHeaderSize);
  if (!name) return std::nullopt;
  FftpReply r;
  r.h = *h;
  r.name = *name;
  return r;
}

std::optional<FftpReply> FftpDecodeReply(std::span<const std::uint8_t> d, FftpReplyKind kind) {
  auto h = FftpReadHeader(d);
  if (!h) return std::nullopt;
  FftpReply r;
  r.h = *h;
  const bool first = h->offset == 0;
  if (kind == FftpReplyKind::Read) {
    std::size_t at = kFftpHeaderSize;
    if (first) {
      if (d.size() < kFftpFirstDataOffset) return std::nullopt;
      r.fileLength = common::loadU32Be(&d[12]);
      r.crc = common::loadU16Be(&d[16]);
      at = kFftpFirstDataOffset;
    }
    r.zeroBlock = (h->flags & kFftpReplyZeroBlock) != 0;
    if (!r.zeroBlock) {
      // The first test keeps the subtraction from wrapping below zero. Bytes beyond the announced
      // size are ignored.
      if (d.size() < at || d.size() - at < h->size) return std::nullopt;
      r.data = d.subspan(at, h->size);
    }
    return r;
  }
  // A write reply: the CRC of the file now on the device (offset 0), then the read-back count and data.
  std::size_t countAt = kFftpHeaderSize;
  if (first) {
    if (d.size() >= 18) r.crc = common::loadU16Be(&d[16]);
    countAt = kFftpFirstDataOffset;
  }
  // A reply that ends before the count byte means no read-back data. At offset 0 the count sits at
  // byte 22, so a count of 10 needs 33 bytes: 22 before it, itself and 10 of data.
  const std::size_t count = d.size() > countAt ? d[countAt] : 0;
  if (count && d.size() - (countAt + 1) < count) return std::nullopt;
  if (count) r.data = d.subspan(countAt + 1, count);
  return r;
}

}  // namespace net
