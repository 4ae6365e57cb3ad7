// The event journal: record codec, the ring, the push and pop, and the day files.
#include "app/journal/event_journal.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>

#include "app/profile/device_table.h"
#include "common/ByteReader.h"
#include "common/cp1251.h"
#include "common/device_names.h"
#include "common/file_util.h"

namespace app {

namespace {

template <std::size_t N>
std::string fieldText(const std::array<char, N>& f) {
  // The loop is bounded by N, so a field filled to its last byte without a zero yields N
  // characters instead of reading into the next member.
  std::size_t n = 0;
  while (n < N && f[n] != '\0') ++n;
  return std::string(f.data(), n);
}

template <std::size_t N>
void setField(std::array<char, N>& f, std::string_view s) {
  // Clearing the whole field first removes the tail of a longer earlier text.
  f.fill('\0');
  // N - 1 keeps the last byte zero: a name of 70 bytes put into a 64-byte field keeps its first
  // 63. The cut counts bytes, which are also characters in Windows-1251.
  std::size_t n = std::min(s.size(), N - 1);
  // A zero inside the text ends it, as it would in the file.
  auto z = s.find('\0');
  if (z != std::string_view::npos) n = std::min(n, z);
  std::memcpy(f.data(), s.data(), n);
}

// Copies a text out of a raw record. The caller must have checked that the bytes at p are there,
// as decodeEventRecord does by testing the length once for all three fields.
template <std::size_t N>
void readField(std::array<char, N>& f, const std::uint8_t* p) {
  f.fill('\0');
  // The field's last byte is not looked at, so the array ends in a zero even when the file's text
  // has no terminator.
  for (std::size_t i = 0; i < N - 1 && p[i] != 0; ++i) f[i] = static_cast<char>(p[i]);
}

}  // namespace

std::string EventJournalRecord::modelText() const { return fieldText(modelName); }
std::string EventJournalRecord::deviceText() const { return fieldText(deviceName); }
std::string EventJournalRecord::eventText() const { return fieldText(text); }
void EventJournalRecord::setModel(std::string_view s) { setField(modelName, s); }
void EventJournalRecord::setDevice(std::string_view s) { setField(deviceName, s); }
void EventJournalRecord::setText(std::string_view s) { setField(text, s); }

void encodeEventRecord(const EventJournalRecord& rec, std::span<std::uint8_t, evrec::kSize> out) {
  // The reserved bytes and the unused ends of the texts are not written below. This fill is what
  // makes them zero, whatever the caller's buffer held before.
  std::fill(out.begin(), out.end(), std::uint8_t{0});
  common::storeU32Le(&out[evrec::kDeviceId], rec.deviceId);
  out[evrec::kState] = rec.state;
  common::storeU32Le(&out[evrec::kTime], rec.time);
  auto put = [&](std::size_t off, const auto& field) {
    // Every byte after the first zero stays zero; the last byte of a field is always zero.
    for (std::size_t i = 0; i + 1 < field.size() && field[i] != '\0'; ++i)
      out[off + i] = static_cast<std::uint8_t>(field[i]);
  };
  put(evrec::kModelName, rec.modelName);
  put(evrec::kDeviceName, rec.deviceName);
  put(evrec::kText, rec.text);
}

std::array<std::uint8_t, evrec::kSize> encodeEventRecord(const EventJournalRecord& rec) {
  std::array<std::uint8_t, evrec::kSize> out{};
  encodeEventRecord(rec, std::span<std::uint8_t, evrec::kSize>(out));
  return out;
}

std::optional<EventJournalRecord> decodeEventRecord(std::span<const std::uint8_t> bytes) {
  // A longer span is accepted and its rest ignored. readDayFile depends on this: it passes
  // everything from record i to the end of the file.
  if (bytes.size() < evrec::kSize) return std::nullopt;
  const std::uint8_t* p = bytes.data();
  EventJournalRecord r;
  r.deviceId = common::loadU32Le(p + evrec::kDeviceId);
  r.state = p[evrec::kState];
  r.time = common::loadU32Le(p + evrec::kTime);
  readField(r.modelName, p + evrec::kModelName);
  readField(r.deviceName, p + evrec::kDeviceName);
  readField(r.text, p + evrec::kText);
  return r;
}

// Copies all it needs out of the device, so the queued record keeps the state and names of the
// moment of the push even if the device changes before the pop.
EventJournalRecord makeEventRecord(const common::DeviceRecord* device, std::string_view modelCp1251,
                                   std::string_view textCp1251, std::uint32_t time) {
  EventJournalRecord r;
  if (device) {
    r.deviceId = device->node_id;
    r.state = device->state;
    r.setModel(modelCp1251);
    r.setDevice(device->nameText());
  } else {
    // A system event ignores modelCp1251, and its model field keeps the zeros it was initialised
    // with.
    r.deviceId = 0;
    r.state = kEventStateSystem;
    r.setDevice(kSystemPlace);
  }
  r.time = time;
  r.setText(textCp1251.substr(0, std::min(textCp1251.size(), kEventTextMax)));
  return r;
}

// ---- Ring ------------------------------------------------------------------------------------------

bool EventRing::push(const EventJournalRecord& rec) {
  // The mutex keeps concurrent pushes from claiming the same slot. The indices are atomic as well
  // because empty() reads them without taking it.
  std::lock_guard<std::mutex> g(m_lock);
  std::uint16_t w = m_write.load(std::memory_order_relaxed);
  // Both indices name the slot used last, so the record goes one past m_write. From 0/0 the first
  // push fills slot 1, and after slot 511 comes slot 0.
  std::uint16_t next = static_cast<std::uint16_t>((w + 1) % kSlots);
  // Equal indices mean empty, so a push that would make them equal is refused. With m_read at 0
  // and m_write at 511, next is 0 and 511 records are waiting.
  if (next == m_read.load(std::memory_order_relaxed)) return false;
  m_slots[next] = rec;
  // The index moves after the slot is filled, and the release store pairs with the acquire load in
  // empty().
  m_write.store(next, std::memory_order_release);
  return true;
}

std::optional<EventJournalRecord> EventRing::pop() {
  std::lock_guard<std::mutex> g(m_lock);
  std::uint16_t r = m_read.load(std::memory_order_relaxed);
  if (r == m_write.load(std::memory_order_relaxed)) return std::nullopt;
  std::uint16_t next = static_cast<std::uint16_t>((r + 1) % kSlots);
  // The record is copied out before m_read moves on, because from then on a push may reuse the
  // slot.
  EventJournalRecord out = m_slots[next];
  m_read.store(next, std::memory_order_release);
  return out;
}

std::size_t EventRing::size() const {
  std::lock_guard<std::mutex> g(m_lock);
  // Adding kSlots keeps the difference from going below zero after a wrap. With m_write at 3 and
  // m_read at 510 it gives (3 + 512 - 510) % 512 = 5, which is slots 511, 0, 1, 2 and 3.
  return (m_write.load() + kSlots - m_read.load()) % kSlots;
}

void EventRing::reset() {
  std::lock_guard<std::mutex> g(m_lock);
  m_write.store(0);
  m_read.store(0);
}

// ---- Push and pop ----------------------------------------------------------------------------------

EventJournal& eventJournal() {
  // Built on the first call. The language makes that initialisation safe when several threads
  // arrive at once, but the hooks inside have no lock of their own.
  static EventJournal journal;
  return journal;
}

// Time, model name and device index are all fetched before the ring is touched, so the hooks run
// on the pushing thread without the ring lock and may themselves use the journal.
bool EventJournalPushCp1251(const common::DeviceRecord* device, std::string_view cp1251Text) {
  EventJournal& j = eventJournal();
  std::uint32_t now = j.hooks.now ? j.hooks.now()
                                  : static_cast<std::uint32_t>(std::chrono::duration_cast<std::chrono::seconds>(
                                        std::chrono::system_clock::now().time_since_epoch())
                                                                   .count());
  std::string model;
  if (device) model = j.hooks.modelName ? j.hooks.modelName(*device) : common::GetDeviceModelName(*device);
  EventJournalRecord rec = makeEventRecord(device, model, cp1251Text, now);
  // 0 stands for no device. Real indices start at 1, so the receiver can tell a system event by
  // it.
  std::int32_t index = 0;
  if (device) index = j.hooks.deviceIndex ? j.hooks.deviceIndex(*device) : FindDeviceIndexByAddress2(device->net_address);
  // Leaving here skips eventArrived, so nobody is notified of an event that cannot be popped
  // later.
  if (!j.ring.push(rec)) return false;
  if (j.hooks.eventArrived) j.hooks.eventArrived(index, rec.state);
  return true;
}

bool EventJournalPush(const common::DeviceRecord* device, std::string_view utf8Text) {
  // Converting before the cut makes the 127 limit count characters. 100 Cyrillic letters are 200
  // bytes in UTF-8 but 100 in Windows-1251, so they are kept whole.
  return EventJournalPushCp1251(device, common::utf8ToCp1251(utf8Text));
}

std::optional<EventJournalRecord> EventJournalPop() {
  EventJournal& j = eventJournal();
  auto rec = j.ring.pop();
  // The ring lock is already released here, so a slow balloon does not hold up pushing threads.
  // Records of other states are returned without one.
  if (rec && (rec->state == kDevStateWarning || rec->state == kDevStateAlarm) && j.hooks.showBalloon) {
    std::string text = common::cp1251ToUtf8(rec->deviceText()) + " - " + common::cp1251ToUtf8(rec->modelText()) +
                       " : " + common::cp1251ToUtf8(rec->eventText());
    j.hooks.showBalloon(rec->state, text);
  }
  return rec;
}

bool EventJournalPending() { return !eventJournal().ring.empty(); }

// ---- Day files -------------------------------------------------------------------------------------

std::string dayFilePath(const std::string& eventLogDir, int year, int month, int day) {
  return common::joinPath(common::joinPath(common::joinPath(eventLogDir, std::to_string(year)), std::to_string(month)),
                          std::to_string(day) + ".mag");
}

namespace {

// True does not mean that n bytes arrived: the end of the file stops the loop with got below n,
// and the caller has to compare. False is a read error.
bool readAllAt(int fd, std::uint8_t* buf, std::size_t n, off_t off, std::size_t& got) {
  got = 0;
  while (got < n) {
    ssize_t r = ::pread(fd, buf + got, n - got, off + static_cast<off_t>(got));
    if (r < 0) {
      // A signal interrupted the call before it transferred anything, so the same range is tried
      // again.
      if (errno == EINTR) continue;
      return false;
    }
    if (r == 0) break;
    got += static_cast<std::size_t>(r);
  }
  return true;
}

// Goes on after a short write until all n bytes are out. On false, a part of them may already be
// in the file.
bool writeAllAt(int fd, const std::uint8_t* buf, std::size_t n, off_t off) {
  std::size_t done = 0;
  while (done < n) {
    ssize_t r = ::pwrite(fd, buf + done, n - done, off + static_cast<off_t>(done));
    if (r < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    done += static_cast<std::size_t>(r);
  }
  return true;
}

void encodeHeader(const DayFileHeader& h, std::uint8_t* out) {
  // The four fields take 16 of the 24 bytes. This clears the other 8, which would otherwise reach
  // the file uninitialised.
  std::memset(out, 0, kDayFileHeaderSize);
  common::storeU32Le(out + 0, h.magic);
  common::storeU32Le(out + 4, h.count);
  common::storeU32Le(out + 8, h.firstTime);
  common::storeU32Le(out + 12, h.lastTime);
}

// Checks nothing. Both callers compare the magic themselves.
DayFileHeader decodeHeader(const std::uint8_t* p) {
  DayFileHeader h;
  h.magic = common::loadU32Le(p + 0);
  h.count = common::loadU32Le(p + 4);
  h.firstTime = common::loadU32Le(p + 8);
  h.lastTime = common::loadU32Le(p + 12);
  return h;
}

// A free name beside the file for a damaged copy: "X.bad", then "X.bad1", "X.bad2", ...
std::string asideName(const std::string& path) {
  std::string base = path + ".bad";
  if (!common::fileExists(base)) return base;
  for (int i = 1; i < 100000; ++i) {
    std::string p = base + std::to_string(i);
    if (!common::fileExists(p)) return p;
  }
  return base + "X";
}

}  // namespace

DayFileOutcome appendEventToDayFile(const std::string& eventLogDir, const EventJournalRecord& rec,
                                    const std::tm& localDate) {
  DayFileOutcome out;
  if (eventLogDir.empty()) {
    out.error = "нет папки журнала";
    return out;
  }
  // struct tm counts years from 1900 and months from 0, so 126 and 2 become 2026 and 3.
  int year = localDate.tm_year + 1900, month = localDate.tm_mon + 1, day = localDate.tm_mday;
  std::string monthDir =
      common::joinPath(common::joinPath(eventLogDir, std::to_string(year)), std::to_string(month));
  out.path = dayFilePath(eventLogDir, year, month, day);
  if (!common::makeDirs(monthDir)) {
    out.error = "не удалось создать папку " + monthDir;
    return out;
  }

  // The second round is reached after a damaged file was renamed away, and normally finds no file
  // and creates one.
  for (int attempt = 0; attempt < 2; ++attempt) {
    int fd = ::open(out.path.c_str(), O_RDWR | O_CLOEXEC);
    bool created = false;
    if (fd < 0) {
      // O_EXCL makes this fail when the file exists after all, for example when the first open was
      // refused for lack of rights. A new header is thus not written over existing records.
      fd = ::open(out.path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
      if (fd < 0) {
        out.error = "не удалось создать файл " + out.path;
        return out;
      }
      created = true;
      std::uint8_t hdr[kDayFileHeaderSize];
      // A new file gets a header with count 0 and then passes through the same check as an old
      // one.
      encodeHeader(DayFileHeader{}, hdr);
      if (!writeAllAt(fd, hdr, sizeof hdr, 0)) {
        ::close(fd);
        out.error = " Ошибка записи файла ";
        return out;
      }
    }
    std::uint8_t hdr[kDayFileHeaderSize];
    std::size_t got = 0;
    struct stat st{};
    bool ok = readAllAt(fd, hdr, sizeof hdr, 0, got) && got == sizeof hdr && ::fstat(fd, &st) == 0;
    DayFileHeader h;
    if (ok) {
      h = decodeHeader(hdr);
      // Computed in 64 bits, since a damaged count times 337 can exceed 32 bits. A longer file
      // passes, because a tail after the counted records is allowed.
      std::uint64_t need = kDayFileHeaderSize + std::uint64_t(h.count) * evrec::kSize;
      ok = h.magic == kDayFileMagic && std::uint64_t(st.st_size) >= need;
    }
    if (!ok) {
      // A damaged day file is kept for inspection beside a new one.
      ::close(fd);
      // A file just created, or a second bad one, ends the attempt, so one call renames at most
      // one file.
      if (created || attempt > 0) {
        out.error = " Ошибка чтения файла ";
        return out;
      }
      out.setAsidePath = asideName(out.path);
      if (::rename(out.path.c_str(), out.setAsidePath.c_str()) != 0) {
        out.error = "не удалось переименовать " + out.path;
        out.setAsidePath.clear();
        return out;
      }
      out.setAside = true;
      continue;
    }
    // The record goes right after the records the header counts, so a tail left by an interrupted write
    // is overwritten; the header is rewritten only after the record is in place.
    auto bytes = encodeEventRecord(rec);
    // With count 0 the record goes to offset 24, with count 2 to 24 + 2 * 337 = 698.
    off_t at = static_cast<off_t>(kDayFileHeaderSize + std::uint64_t(h.count) * evrec::kSize);
    if (!writeAllAt(fd, bytes.data(), bytes.size(), at)) {
      ::close(fd);
      out.error = " Ошибка записи файла ";
      return out;
    }
    h.count += 1;
    // firstTime is fixed by the first record, while lastTime follows each append, in order of
    // storing.
    if (h.count == 1) h.firstTime = rec.time;
    h.lastTime = rec.time;
    encodeHeader(h, hdr);
    bool wrote = writeAllAt(fd, hdr, sizeof hdr, 0);
    ::close(fd);
    if (!wrote) {
      out.error = " Ошибка записи файла ";
      return out;
    }
    out.stored = true;
    return out;
  }
  return out;
}

std::optional<DayFileContents> readDayFile(const std::string& path) {
  auto bytes = common::readWholeFile(path);
  if (!bytes || bytes->size() < kDayFileHeaderSize) return std::nullopt;
  DayFileContents c;
  c.header = decodeHeader(bytes->data());
  if (c.header.magic != kDayFileMagic) return std::nullopt;
  std::size_t avail = (bytes->size() - kDayFileHeaderSize) / evrec::kSize;
  // Takes the smaller of the header's count and the whole records present. A file of 1000 bytes
  // has room for (1000 - 24) / 337 = 2, so a count of 5 yields 2 records. header.count stays 5, so
  // use records.size().
  std::size_t n = std::min<std::size_t>(avail, c.header.count);
  for (std::size_t i = 0; i < n; ++i) {
    auto r = decodeEventRecord(std::span<const std::uint8_t>(*bytes).subspan(kDayFileHeaderSize + i * evrec::kSize));
    if (r) c.records.push_back(*r);
  }
  return c;
}

namespace {
// Guards g_eventLogDir. The getter returns a copy, so no reference to the string outlives the
// lock.
std::mutex g_dirLock;
std::string g_eventLogDir;
}  // namespace

void setProfileEventLogDir(const std::string& dir) {
  std::lock_guard<std::mutex> g(g_dirLock);
  g_eventLogDir = dir;
}

std::string profileEventLogDir() {
  std::lock_guard<std::mutex> g(g_dirLock);
  return g_eventLogDir;
}

DayFileOutcome AppendEventToDayFile(const EventJournalRecord& rec) {
  std::time_t t = std::time(nullptr);
  std::tm local{};
  // The day is that of storing, not of rec.time: an event stamped 23:59:59 and stored after local
  // midnight goes into the new day's file.
  localtime_r(&t, &local);
  return appendEventToDayFile(profileEventLogDir(), rec, local);
}

}  // namespace app
