// The key reader's user list, its files and the key text.
#include "devices/site_controller/zt_key_users.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "common/ByteReader.h"
#include "common/crc16.h"
#include "common/file_util.h"

namespace devices::zt {

// If the name has no zero byte, all 62 bytes are returned; the search never leaves the array.
std::string ZtKeyUserRecord::nameText() const {
  const auto end = std::find(name.begin(), name.end(), std::uint8_t(0));
  return std::string(name.begin(), end);
}

void ZtKeyUserRecord::setName(const std::string& cp1251) {
  // Clearing first removes the tail of a longer old name. Those bytes count in the CRC and in
  // record comparison, and the last one stays zero as the terminator.
  name.fill(0);
  std::memcpy(name.data(), cp1251.data(), std::min(cp1251.size(), kKeyNameStored));
}

// Writes name and key field by field, so the 70-byte layout does not depend on how the compiler
// arranges the struct. The CRC, the files and the write requests all use this form.
void encodeKeyRecord(const ZtKeyUserRecord& r, std::span<std::uint8_t, kKeyUserRecordSize> out) {
  std::copy(r.name.begin(), r.name.end(), out.begin());
  std::copy(r.key.begin(), r.key.end(), out.begin() + kKeyNameRoom);
}

ZtKeyUserRecord decodeKeyRecord(std::span<const std::uint8_t, kKeyUserRecordSize> in) {
  ZtKeyUserRecord r;
  std::copy_n(in.begin(), kKeyNameRoom, r.name.begin());
  std::copy_n(in.begin() + kKeyNameRoom, 8, r.key.begin());
  return r;
}

std::uint16_t ZtKeyUserList::computeCrc() const {
  // An empty list has CRC 0 and not the initial value 0xFFFF; decodeKeyFile() expects the same for
  // a file without users.
  if (count == 0) return 0;
  std::uint16_t c = 0xFFFF;
  std::array<std::uint8_t, kKeyUserRecordSize> b{};
  for (std::size_t i = 0; i < std::min<std::size_t>(count, kKeyUsersMax); ++i) {
    encodeKeyRecord(records[i], b);
    // The running value is carried from record to record, which gives one CRC over the records as
    // if they were a single block.
    c = Crc16Update(c, b.data(), b.size());
  }
  return c;
}

// Like edit() and remove(), it refreshes the CRC after the change, so header() can be sent without
// further steps. Code that changes records directly has to call updateCrc() itself.
bool ZtKeyUserList::add(const ZtKeyUserRecord& r) {
  if (count >= kKeyUsersMax) return false;
  records[count++] = r;
  updateCrc();
  return true;
}

bool ZtKeyUserList::edit(std::size_t index, const ZtKeyUserRecord& r) {
  if (index >= count) return false;
  records[index] = r;
  updateCrc();
  return true;
}

bool ZtKeyUserList::remove(std::size_t index) {
  if (index >= count) return false;
  // Moves every later slot down by one, keeping the order: removing index 0 of three users leaves
  // the former 1 and 2 at 0 and 1. For index 49 the range is empty.
  std::move(records.begin() + std::ptrdiff_t(index) + 1, records.end(), records.begin() + std::ptrdiff_t(index));
  // The shift leaves a copy of the last slot behind. It is blanked because list comparison covers
  // all 50 slots, including those past count.
  records.back() = ZtKeyUserRecord{};
  --count;
  updateCrc();
  return true;
}

std::array<std::uint8_t, kKeyHeaderSize> ZtKeyUserList::header() const {
  std::array<std::uint8_t, kKeyHeaderSize> h{};
  common::storeU32Le(&h[0], signature);
  common::storeU16Le(&h[4], count);
  common::storeU16Le(&h[6], crc);
  return h;
}

// Writes signature and CRC as the list holds them, without recomputing. Three users give 8 + 3 *
// 70 = 218 bytes.
std::vector<std::uint8_t> encodeKeyFile(const ZtKeyUserList& list) {
  const std::size_t n = std::min<std::size_t>(list.count, kKeyUsersMax);
  std::vector<std::uint8_t> out(kKeyHeaderSize + n * kKeyUserRecordSize);
  const auto h = list.header();
  std::copy(h.begin(), h.end(), out.begin());
  for (std::size_t i = 0; i < n; ++i)
    encodeKeyRecord(list.records[i],
                    std::span<std::uint8_t, kKeyUserRecordSize>(out.data() + kKeyHeaderSize + i * kKeyUserRecordSize,
                                                                kKeyUserRecordSize));
  return out;
}

// Changes the caller's list, not just the output. Both fields must be set before encoding, because
// decodeKeyFile() rejects a file whose signature or CRC does not fit.
std::vector<std::uint8_t> encodeUserBaseFile(ZtKeyUserList& list) {
  list.signature = kKeyFileSignature;
  list.updateCrc();
  return encodeKeyFile(list);
}

ZtKeyFileResult decodeKeyFile(std::span<const std::uint8_t> file) {
  ZtKeyFileResult r;
  if (file.size() < kKeyHeaderSize) {
    r.error = ZtKeyFileError::Damaged;
    return r;
  }
  const std::uint32_t sig = common::loadU32Le(&file[0]);
  const std::uint16_t count = common::loadU16Le(&file[4]);
  const std::uint16_t crc = common::loadU16Le(&file[6]);
  // Tested before count and length, so a foreign file of at least 8 bytes is reported as the wrong
  // file and not as a damaged one.
  if (sig != kKeyFileSignature) {
    r.error = ZtKeyFileError::WrongSignature;
    return r;
  }
  // The count limit also protects the fixed array filled below. Bytes after the last counted
  // record are accepted and ignored.
  if (count > kKeyUsersMax || file.size() < kKeyHeaderSize + std::size_t(count) * kKeyUserRecordSize) {
    r.error = ZtKeyFileError::Damaged;
    return r;
  }
  // Decoding goes into a local list that reaches the result only after the CRC matches, so on any
  // error r.list stays empty.
  ZtKeyUserList work;
  work.signature = sig;
  work.count = count;
  for (std::size_t i = 0; i < count; ++i)
    work.records[i] = decodeKeyRecord(std::span<const std::uint8_t, kKeyUserRecordSize>(
        file.data() + kKeyHeaderSize + i * kKeyUserRecordSize, kKeyUserRecordSize));
  if (work.computeCrc() != crc) {
    r.error = ZtKeyFileError::Damaged;
    return r;
  }
  work.crc = crc;
  r.list = work;
  return r;
}

const char* keyFileErrorText(ZtKeyFileError e) {
  switch (e) {
    case ZtKeyFileError::WrongSignature: return "Неверный файл";
    case ZtKeyFileError::Damaged: return "Ошибка в файле";
    case ZtKeyFileError::None: break;
  }
  return "";
}

std::vector<ZtKeyUserRecord> keyCacheRecords(std::span<const std::uint8_t> file) {
  std::vector<ZtKeyUserRecord> out;
  if (file.size() < kKeyHeaderSize) return out;
  const std::size_t count = std::min<std::size_t>(common::loadU16Le(&file[4]), kKeyUsersMax);
  for (std::size_t i = 0; i < count; ++i) {
    const std::size_t off = kKeyHeaderSize + i * kKeyUserRecordSize;
    // Stops at the first incomplete record: with count 3 and 150 bytes, records at 8 and 78 fit,
    // but the one at 148 would end at 218, so two are returned.
    if (off + kKeyUserRecordSize > file.size()) break;
    out.push_back(decodeKeyRecord(std::span<const std::uint8_t, kKeyUserRecordSize>(file.data() + off,
                                                                                    kKeyUserRecordSize)));
  }
  return out;
}

std::string keyUsersCachePath(const std::string& devCfg, std::uint16_t deviceNumber) {
  return common::joinPath(devCfg, "dev_" + std::to_string(deviceNumber) + "_iButton.cfg");
}

std::string keyCodeText(const ZtKeyCode& k) {
  // Eight pairs and seven colons take 23 characters plus the terminator.
  char buf[32];
  std::snprintf(buf, sizeof buf, "%02X:%02X:%02X:%02X:%02X:%02X:%02X:%02X", k[0], k[1], k[2], k[3], k[4], k[5],
                k[6], k[7]);
  return buf;
}

std::optional<ZtKeyCode> parseKeyCode(const std::string& text) {
  unsigned v[8] = {};
  // Each field takes at most two digits, but one is enough, so "1" reads as 01. Text after the
  // eighth field is not examined.
  if (std::sscanf(text.c_str(), "%02X:%02X:%02X:%02X:%02X:%02X:%02X:%02X", &v[0], &v[1], &v[2], &v[3], &v[4],
                  &v[5], &v[6], &v[7]) != 8)
    return std::nullopt;
  ZtKeyCode k{};
  for (int i = 0; i < 8; ++i) k[std::size_t(i)] = std::uint8_t(v[i]);
  return k;
}

}  // namespace devices::zt
