/*
 * Lists a device's log file as text lines. DsLogFileShow reads the head, then walks the rest with
 * one cursor: the name first, then a body chosen by the head's kind. Trace records go to the trace
 * renderer, a snapshot is walked set by set and channel by channel, and an error file gives one
 * line. Counts and lengths in the file are checked against the bytes left, so a file cut short
 * yields a shorter listing and still returns 0.
 */
#include "dispatch/engine/ds_log_file.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "common/cp1251.h"
#include "common/device_names.h"

namespace dispatch::engine {

namespace {

std::uint16_t dlBe16(const std::uint8_t* p) { return std::uint16_t((p[0] << 8) | p[1]); }
std::uint32_t dlBe32(const std::uint8_t* p) {
  return (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) | (std::uint32_t(p[2]) << 8) | p[3];
}

// Reads the file front to back; a read past the end fails and leaves the cursor at the end.
class DsLogCursor {
 public:
  explicit DsLogCursor(std::span<const std::uint8_t> data) : m_data(data) {}
  bool take(std::size_t n, const std::uint8_t** out = nullptr) {
    // The position never passes the size, so the subtraction cannot wrap. Comparing the remainder,
    // rather than adding n to the position, also keeps a huge length from the file from
    // overflowing.
    if (m_data.size() - m_at < n) {
      m_at = m_data.size();
      return false;
    }
    if (out) *out = m_data.data() + m_at;
    m_at += n;
    return true;
  }
  bool u16le(std::uint16_t& v) {
    const std::uint8_t* p;
    if (!take(2, &p)) return false;
    v = std::uint16_t(p[0] | (p[1] << 8));
    return true;
  }
  bool u32be(std::uint32_t& v) {
    const std::uint8_t* p;
    if (!take(4, &p)) return false;
    v = dlBe32(p);
    return true;
  }
  std::size_t left() const { return m_data.size() - m_at; }

 private:
  std::span<const std::uint8_t> m_data;
  std::size_t m_at = 0;
};

std::string dlFmt(const char* format, unsigned a, unsigned b = 0, unsigned c = 0, unsigned d = 0) {
  char buf[128];
  const int n = std::snprintf(buf, sizeof buf, format, a, b, c, d);
  // snprintf returns the length the full text would have had, so it is held to the 127 characters
  // the buffer can contain.
  return n > 0 ? std::string(buf, std::size_t(std::min<int>(n, int(sizeof buf) - 1))) : std::string();
}

void dlSnapshot(DsLines& out, DsLogCursor& in) {
  // All four words must be read to keep the cursor in step, though the first is not listed.
  std::uint16_t counts[4] = {};
  for (auto& c : counts)
    if (!in.u16le(c)) return;
  const unsigned ports = counts[1], sets = counts[2], channels = counts[3];
  out.push_back("Портов: " + std::to_string(ports) + ", ТА: " + std::to_string(sets) + ", каналов: " +
                std::to_string(channels));
  // Steps over the blocks ahead of the sets: with 2 ports that is 56 + 12 = 68 bytes, then 224.
  if (!in.take(56 + 6 * std::size_t(ports)) || !in.take(112 * std::size_t(ports))) return;
  out.push_back("TA:");
  for (unsigned t = 0; t < sets; ++t) {
    std::string line = "  " + std::to_string(t) + ":";
    std::uint32_t word = 0, len = 0;
    const std::uint8_t* rec = nullptr;
    if (!in.u32be(word)) return;
    line += dlFmt("  0x%08x", word);
    // A length past the file ends the listing.
    if (!in.u32be(len) || !in.take(len, &rec) || !in.take(4 + 31 + 20)) {
      out.push_back(std::move(line));
      return;
    }
    // The record may be shorter than two bytes; a field it does not hold is shown as 0.
    line += dlFmt("  board: %d, port: %d", len > 0 ? rec[0] : 0, len > 1 ? rec[1] : 0);
    out.push_back(std::move(line));
  }
  out.push_back("Channels:");
  for (unsigned c = 0; c < channels; ++c) {
    std::uint32_t word = 0, len = 0;
    if (!in.u32be(word)) return;
    // Listed before the length is read, so a channel whose record is cut short still shows its
    // word.
    out.push_back("  " + std::to_string(c) + ":" + dlFmt("  0x%08x", word));
    if (!in.u32be(len) || !in.take(len)) return;
  }
}

}  // namespace

std::optional<DsLogHeader> DsLogReadHeader(std::span<const std::uint8_t> file) {
  static const std::uint8_t magicA[4] = {4, 3, 2, 1}, magicB[4] = {1, 2, 3, 4};
  if (file.size() < kDsLogHeadSize) return std::nullopt;
  const std::uint8_t* p = file.data();
  // Either magic is accepted, and the fields are read big-endian in both cases.
  if (std::memcmp(p, magicA, 4) != 0 && std::memcmp(p, magicB, 4) != 0) return std::nullopt;
  DsLogHeader h;
  h.kind = p[4];
  h.type = dlBe16(p + 6);
  h.sw_version = dlBe16(p + 8);
  h.hw_version = dlBe16(p + 10);
  std::copy_n(p + 12, 4, h.address.begin());
  h.ds_version = dlBe16(p + 16);
  h.time = dlBe32(p + 18);
  h.number_len = p[22];
  h.record_size = p[23];
  return h;
}

int DsLogFileShow(DsLines& out, std::span<const std::uint8_t> file, DsStatView& view) {
  const auto h = DsLogReadHeader(file);
  if (!h) return -1;
  DsLogCursor in(file);
  // Cannot fail, because DsLogReadHeader has already required these 24 bytes.
  in.take(kDsLogHeadSize);
  std::string name;
  {
    const std::uint8_t* p = nullptr;
    // A file may end inside the name; taking only what is left keeps the part that is there.
    const std::size_t n = std::min(in.left(), kDsLogNameSize);
    in.take(n, &p);
    // The last byte always ends the name.
    const std::size_t keep = std::min<std::size_t>(n, kDsLogNameSize - 1);
    // The name ends at its first zero byte; without one, a full 64-byte field gives 63 characters.
    if (p) name.assign(reinterpret_cast<const char*>(p), std::find(p, p + keep, 0) - p);
  }
  out.push_back("===========");
  switch (h->kind) {
    case kDsLogTrace: out.push_back("Файл трассировки:"); break;
    case kDsLogSnapshot: out.push_back("Файл снимок системы:"); break;
    case kDsLogErrors: out.push_back("Файл ошибок:"); break;
    case kDsLogChecks: out.push_back("Файл проверок:"); break;
    default: out.push_back(""); break;
  }
  out.push_back(DsStatTimeText(h->time));
  // Only the type and the versions are filled in, as the record serves just to look up the model
  // name.
  common::DeviceRecord rec;
  rec.type_code = h->type;
  rec.hw_version = h->hw_version;
  rec.sw_version = h->sw_version;
  out.push_back("Устройство: " + common::cp1251ToUtf8(common::GetDeviceModelName(rec)) + "[ " +
                common::cp1251ToUtf8(name) + "  ] v" + dlFmt("%d.%d", h->sw_version & 0xFF, h->sw_version >> 8));
  out.push_back(dlFmt("ip: %d.%d.%d.%d", h->address[0], h->address[1], h->address[2], h->address[3]));
  // The DS version has its major part in the high byte, while the software version above prints
  // the low byte first: 0x0105 shows as 1.5 here and as v5.1 there.
  out.push_back("Версия ДС: " + dlFmt("%d.%d", h->ds_version >> 8, h->ds_version & 0xFF));
  out.push_back(dlFmt("number_len: %d; rsize: %d", h->number_len, h->record_size));
  if (h->kind == kDsLogTrace || h->kind == kDsLogTrace2) {
    // Stays 0 when the file ends before the count, so no records are listed.
    std::uint16_t count = 0;
    in.u16le(count);
    // Only whole records the file holds are listed; numbers are 2 to 12 digits.
    const std::size_t size = h->record_size;
    // A record size of 0 would divide by zero, so it counts as no records. With a count of 100,
    // 250 bytes left and 24-byte records, 250 / 24 = 10 are listed.
    const std::size_t held = size == 0 ? 0 : std::min<std::size_t>(count, in.left() / size);
    const std::uint8_t* p = nullptr;
    in.take(held * size, &p);
    std::vector<std::uint8_t> records(p, p ? p + held * size : p);
    // The caller's view is changed only for trace files; the other kinds leave it alone.
    view.history = true;
    view.mode = 7;
    DsTraceRender(out, {records, held, size, std::clamp<int>(h->number_len, 2, 12)});
  } else if (h->kind == kDsLogSnapshot) {
    dlSnapshot(out, in);
  } else if (h->kind == kDsLogErrors) {
    out.push_back("");
    const std::uint8_t* p = nullptr;
    if (in.take(3, &p))
      out.push_back(dlFmt(" соединение: %d; id: %d; host: %d -- ", p[0], p[1], p[2]) + DsErrorStageText(p[1]) +
                    DsErrorReasonText(p[1]) + dlFmt("(%d)", p[1] & 0xF0u));
  }
  return 0;
}

}  // namespace dispatch::engine
