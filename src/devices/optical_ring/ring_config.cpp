// The ring terminal's configuration blocks and file.
#include "devices/optical_ring/ring_config.h"

#include <algorithm>
#include <cstdio>

#include "common/ByteReader.h"
#include "common/device_names.h"
#include "common/file_util.h"

namespace devices::ring {

namespace {

// Converts one configuration between its in-memory form and its byte forms: the record in either
// byte order and the whole .juf file. One reader and one writer hold the record's offsets and take
// a flag for the byte order, so a layout change must be made in both. Saving encodes the full
// image before it touches the disk; loading reads what it can and leaves the checks to
// decodeRingJuf. File outcomes come back as a RingJufStatus, which ringJufCaption turns into text.
RingConfigRecord ringRecordFrom(const std::uint8_t* p, bool wire) {
  RingConfigRecord r;
  r.modes = p[0];
  r.interfaces = wire ? common::loadU32Be(p + 1) : common::loadU32Le(p + 1);
  auto u16 = [&](int off) { return wire ? common::loadU16Be(p + off) : common::loadU16Le(p + off); };
  r.unstructured = u16(5);
  r.crc4 = u16(7);
  r.spare9 = u16(9);
  r.lineCode = p[11];
  r.filter = p[12];
  r.spare13 = p[13];
  r.spare14 = p[14];
  r.mode = p[15];
  r.reserve = u16(16);
  return r;
}

RingRecordBytes ringRecordTo(const RingConfigRecord& r, bool wire) {
  RingRecordBytes b{};
  b[0] = r.modes;
  // The 32-bit field starts at byte 1, so the fields are packed without padding and must be stored
  // one by one, not by copying the struct.
  if (wire) common::storeU32Be(&b[1], r.interfaces); else common::storeU32Le(&b[1], r.interfaces);
  auto u16 = [&](int off, std::uint16_t v) {
    if (wire) common::storeU16Be(&b[std::size_t(off)], v); else common::storeU16Le(&b[std::size_t(off)], v);
  };
  u16(5, r.unstructured);
  u16(7, r.crc4);
  u16(9, r.spare9);
  b[11] = r.lineCode;
  b[12] = r.filter;
  b[13] = r.spare13;
  b[14] = r.spare14;
  b[15] = r.mode;
  u16(16, r.reserve);
  return b;
}

}  // namespace

RingConfigRecord decodeRingRecordLe(const std::uint8_t* p) { return ringRecordFrom(p, false); }
RingConfigRecord decodeRingRecordWire(const std::uint8_t* p) { return ringRecordFrom(p, true); }
RingRecordBytes encodeRingRecordLe(const RingConfigRecord& r) { return ringRecordTo(r, false); }
RingRecordBytes encodeRingRecordWire(const RingConfigRecord& r) { return ringRecordTo(r, true); }

RingConfigRecord outgoingRingRecord(RingConfigRecord r) {
  r.spare9 = 0;
  r.spare13 = r.spare14 = 0;
  return r;
}

RingEntryKind ringEntryKind(std::uint8_t e) {
  switch (e & 0xE0) {
    case 0x00: return RingEntryKind::Free;
    case 0x20: return RingEntryKind::Transit;
    // The number is checked as well as the kind bits: 0x4F is E1 stream 15, but 0x50 has number 16
    // and is foreign. Callers can therefore index the 16 stream marks by the number once the kind
    // is E1.
    case 0x40: return ringEntryNumber(e) < 16 ? RingEntryKind::E1 : RingEntryKind::Foreign;
    case 0x80: return ringEntryNumber(e) < 2 ? RingEntryKind::Ethernet : RingEntryKind::Foreign;
    case 0xC0: return ringEntryNumber(e) < 16 ? RingEntryKind::Reserved : RingEntryKind::Foreign;
    default: return RingEntryKind::Foreign;
  }
}

RingJufRead decodeRingJuf(std::span<const std::uint8_t> b) {
  RingJufRead r;
  if (b.size() < 4) {
    r.status = RingJufStatus::ReadFailed;
    return r;
  }
  // The signature is tested before the full length, so a short file of another type reports
  // WrongFormat, while 100 bytes with the right signature report ReadFailed.
  if (common::loadU32Le(b.data()) != kRingJufSignature) {
    r.status = RingJufStatus::WrongFormat;
    return r;
  }
  if (b.size() < kRingJufSize) {
    r.status = RingJufStatus::ReadFailed;
    return r;
  }
  r.config.record = decodeRingRecordLe(b.data() + 4);
  // The parts lie back to back: 4 signature bytes and 18 record bytes put the first map at 22, 73
  // more put the second at 95, and it ends at 168.
  std::copy_n(b.begin() + 22, kRingMapSize, r.config.maps[0].begin());
  std::copy_n(b.begin() + 95, kRingMapSize, r.config.maps[1].begin());
  return r;
}

std::array<std::uint8_t, kRingJufSize> encodeRingJuf(const RingConfigRecord& outgoing,
                                                     const std::array<RingChannelMap, 2>& maps) {
  std::array<std::uint8_t, kRingJufSize> b{};
  common::storeU32Le(b.data(), kRingJufSignature);
  // The spare bytes are zeroed here too, so a caller may pass a record straight from the working
  // copy.
  const RingRecordBytes rec = encodeRingRecordLe(outgoingRingRecord(outgoing));
  std::copy(rec.begin(), rec.end(), b.begin() + 4);
  std::copy(maps[0].begin(), maps[0].end(), b.begin() + 22);
  std::copy(maps[1].begin(), maps[1].end(), b.begin() + 95);
  return b;
}

RingJufRead loadRingJuf(const std::string& path) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return {RingJufStatus::OpenFailed, {}};
  std::array<std::uint8_t, kRingJufSize> b{};
  const std::size_t got = std::fread(b.data(), 1, b.size(), f);
  std::fclose(f);
  // A short read is not an error yet: the count actually read becomes the span's length, and
  // decodeRingJuf judges it.
  return decodeRingJuf(std::span<const std::uint8_t>(b.data(), got));
}

RingJufStatus saveRingJuf(const std::string& path, const RingConfigRecord& outgoing,
                          const std::array<RingChannelMap, 2>& maps) {
  const auto b = encodeRingJuf(outgoing, maps);
  std::string error;
  if (common::writeFileAtomic(path, std::span<const std::uint8_t>(b.data(), b.size()), &error))
    return RingJufStatus::Ok;
  // The two failures are told apart only by the start of the error text, so this prefix must match
  // the wording writeFileAtomic uses.
  return error.rfind("cannot create", 0) == 0 ? RingJufStatus::CreateFailed : RingJufStatus::WriteFailed;
}

std::string ringJufName(const std::string& chosen) {
  return common::withDefaultExtension(chosen, ".juf");
}

std::string ringJufCaption(RingJufStatus s) {
  switch (s) {
    case RingJufStatus::Ok: return {};
    case RingJufStatus::OpenFailed: return " Ошибка открытия файла: ";
    case RingJufStatus::ReadFailed: return " Ошибка чтения файла ";
    case RingJufStatus::WrongFormat: return " Неверный формат файла ";
    case RingJufStatus::CreateFailed: return " Ошибка создания файла: ";
    case RingJufStatus::WriteFailed: return " Ошибка записи файла ";
  }
  return {};
}

}  // namespace devices::ring
