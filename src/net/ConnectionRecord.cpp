// connect.dat record coding, field by field at the file's offsets.
#include "net/ConnectionRecord.h"

#include <cstring>

#include "common/ByteReader.h"
#include "common/file_util.h"

namespace net {

namespace {

// A text field keeps its terminating zero, so a reader that stops at the first zero never runs into the next
// field: a longer text is cut to 255 bytes.
void recordPutText(std::uint8_t* field, const std::string& s) {
  // A text of 256 bytes or more is cut to 255. No terminator is written here: the zero after the
  // text comes from the caller's zero-filled buffer.
  const std::size_t n = s.size() < kTextFieldSize ? s.size() : kTextFieldSize - 1;
  std::memcpy(field, s.data(), n);
}

std::string recordGetText(std::span<const std::uint8_t> bytes, std::size_t off) {
  return common::fixedFieldText(bytes.subspan(off, kTextFieldSize));
}

// There is no bounds check, so off + N must lie within bytes; DecodeConnectionRecord ensures this
// by checking the record size first.
template <std::size_t N>
std::array<std::uint8_t, N> getArray(std::span<const std::uint8_t> bytes, std::size_t off) {
  std::array<std::uint8_t, N> a{};
  std::memcpy(a.data(), bytes.data() + off, N);
  return a;
}

}  // namespace

std::array<std::uint8_t, kConnectionRecordSize> EncodeConnectionRecord(const ConnectionRecord& r) {
  // Zero-filling matters: gaps and run-time slots are simply not written below, and the text
  // fields rely on it for their terminators.
  std::array<std::uint8_t, kConnectionRecordSize> b{};
  std::uint8_t* p = b.data();
  recordPutText(p + 0, r.text);
  recordPutText(p + 256, r.linkName);
  p[512] = r.kind;
  p[513] = r.enabled;
  common::storeU16Le(p + 514, r.requestBits);
  p[516] = r.state;
  common::storeU16Le(p + 518, r.watchdogCount);
  std::memcpy(p + 520, r.mac.data(), 6);
  std::memcpy(p + 526, r.ip.data(), 4);
  std::memcpy(p + 530, r.gateway.data(), 4);
  std::memcpy(p + 534, r.mask.data(), 4);
  // 540: kind handle, run-time, written as zero.
  recordPutText(p + 544, r.captureDevice);
  // 800: capture thread, run-time, zero.
  recordPutText(p + 804, r.captureError);
  // 1060: dial connection handle, zero.
  std::memcpy(p + 1064, r.pppServer.data(), 4);
  std::memcpy(p + 1068, r.pppLocal.data(), 4);
  // 1072..1097: dial-up threads, sockets and stop flags, zero.
  common::storeU16Le(p + 1098, r.gatewayArpCountdown);
  return b;
}

std::optional<ConnectionRecord> DecodeConnectionRecord(std::span<const std::uint8_t> b) {
  // All the fixed offsets below depend on this exact size.
  if (b.size() != kConnectionRecordSize) return std::nullopt;
  const std::uint8_t* p = b.data();
  ConnectionRecord r;
  r.text = recordGetText(b, 0);
  r.linkName = recordGetText(b, 256);
  r.kind = p[512];
  r.enabled = p[513];
  r.requestBits = common::loadU16Le(p + 514);
  // Run-time values such as the state and request bits come back just as they were saved; nothing
  // here resets them to closed.
  r.state = p[516];
  r.watchdogCount = common::loadU16Le(p + 518);
  r.mac = getArray<6>(b, 520);
  r.ip = getArray<4>(b, 526);
  r.gateway = getArray<4>(b, 530);
  r.mask = getArray<4>(b, 534);
  r.captureDevice = recordGetText(b, 544);
  r.captureError = recordGetText(b, 804);
  r.pppServer = getArray<4>(b, 1064);
  r.pppLocal = getArray<4>(b, 1068);
  r.gatewayArpCountdown = common::loadU16Le(p + 1098);
  return r;
}

bool LoadConnectDat(const std::string& path, std::vector<ConnectionRecord>& out, std::string* error) {
  // Cleared before reading, so a failed load leaves an empty table rather than the previous one.
  out.clear();
  auto data = common::readWholeFile(path);
  if (!data) {
    if (error) *error = "cannot read " + path;
    return false;
  }
  std::span<const std::uint8_t> all(*data);
  // Integer division drops a partial record: 2500 bytes give two records and the last 300 bytes
  // are ignored. A file shorter than one record gives an empty table and still returns true.
  std::size_t n = all.size() / kConnectionRecordSize;
  // The limit matches the one-byte count of ConnectionTable.
  if (n > kMaxConnections) n = kMaxConnections;
  out.reserve(n);
  for (std::size_t i = 0; i < n; ++i) {
    auto r = DecodeConnectionRecord(all.subspan(i * kConnectionRecordSize, kConnectionRecordSize));
    if (r) out.push_back(std::move(*r));
  }
  return true;
}

bool SaveConnectDat(const std::string& path, std::span<const ConnectionRecord> records, std::string* error) {
  // Only the first 255 records are written, the same limit the reader applies.
  std::size_t n = records.size() < kMaxConnections ? records.size() : kMaxConnections;
  std::vector<std::uint8_t> bytes;
  bytes.reserve(n * kConnectionRecordSize);
  for (std::size_t i = 0; i < n; ++i) {
    auto b = EncodeConnectionRecord(records[i]);
    bytes.insert(bytes.end(), b.begin(), b.end());
  }
  // The whole image is built in memory first, so the file is replaced in a single call, whose
  // result is returned.
  return common::writeFileAtomic(path, std::span<const std::uint8_t>(bytes), error);
}

}  // namespace net
