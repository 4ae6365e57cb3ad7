// The 1-Wire bus query, its replies and the sensor list rules.
#include "devices/site_controller/zt_onewire.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <string>

#include "common/ByteReader.h"
#include "devices/site_controller/zt_sensor_poll_texts.h"

namespace devices::zt {

// Builds the 1-Wire request frames, decodes the replies and runs two exchanges driven by a timer
// and by replies. The query goes through search 'A', status 'B', sensor list 'H', configuration
// word 'C' and, when the word differs, the image 'D'; the write sends the image in 'E' pieces and
// ends with the commit 'F'. In both, a tick sends the request for the current state and a matching
// reply moves the state on, so an unanswered request is simply repeated until the tick limit. The
// list rules between them edit the image that the query fills and the write sends.
Frame oneWireSearchRequest() { return Frame{0x00, 'A'}; }
Frame oneWireStatusRequest() { return Frame{0x00, 'B'}; }
Frame oneWireListRequest(std::uint8_t first, std::uint8_t count) { return Frame{0x00, 'H', first, count}; }
Frame oneWireWordRequest() { return Frame{0x00, 'C'}; }
Frame oneWireImageRequest(std::uint16_t offset, std::uint16_t length) {
  Frame f{0x00, 'D', 0, 0, 0, 0};
  common::storeU16Le(&f[2], offset);
  common::storeU16Le(&f[4], length);
  return f;
}
Frame oneWireChunkRequest(const ZtOneWireImage& img, std::uint16_t offset, std::uint16_t length) {
  // The frame has its full size for every piece, so a short last piece is followed by zeros.
  Frame f(6 + kOneWireChunk, 0);
  f[1] = 'E';
  common::storeU16Le(&f[2], offset);
  common::storeU16Le(&f[4], length);
  // Offsets in the frames leave out the first two image bytes, so offset 0 means image byte 2. The
  // 'D' reply is stored by the same rule.
  const std::size_t from = 2 + std::size_t(offset);
  // Copies no more than the requested length, the room in the frame and what is left of the image;
  // an offset past the end copies nothing. The length field still carries the requested value.
  const std::size_t n = from < kOneWireImageSize ? std::min<std::size_t>({length, kOneWireChunk, kOneWireImageSize - from}) : 0;
  std::memcpy(f.data() + 6, img.bytes().data() + from, n);
  return f;
}
Frame oneWireCommitRequest() { return Frame{0x00, 'F'}; }

std::string sensorTypeName(std::uint16_t kind) {
  // Two codes share one name, and an unknown kind gives an empty text.
  if (kind == kSensorKindDs18s20 || kind == kSensorKindDs18s20Early) return "DS18S20";
  if (kind == kSensorKindDs18b20) return "DS18B20";
  return {};
}

std::string romCodeText(const std::array<std::uint8_t, 8>& rom) {
  std::string s;
  // Bytes are written in decimal without padding or separators, so a code beginning 40, 5, 255
  // starts with "405255".
  for (std::uint8_t b : rom) s += std::to_string(b);
  return s;
}

std::optional<std::size_t> decodeTemperatures(std::span<const std::uint8_t> r, std::size_t sensors,
                                              std::array<ZtValueRecord, kOneWireSensors>& into) {
  const std::size_t n = std::min(sensors, kOneWireSensors);
  // Three leading bytes, then five for each sensor: four sensors need 3 + 20 = 23 bytes. A shorter
  // reply leaves `into` untouched.
  if (r.size() < 3 + n * 5) return std::nullopt;
  for (std::size_t i = 0; i < n; ++i) {
    const std::uint8_t* p = &r[3 + i * 5];
    into[i].flags = p[0];
    // The four bytes are the float's bit pattern, so they are reinterpreted, not converted as a
    // number.
    into[i].value = std::bit_cast<float>(common::loadU32Le(p + 1));
  }
  return n;
}

std::optional<std::array<std::uint8_t, kOneWireSensors>> decodeSensorPresence(std::span<const std::uint8_t> r) {
  if (r.size() < 2 + kOneWireSensors) return std::nullopt;
  std::array<std::uint8_t, kOneWireSensors> p{};
  std::copy_n(&r[2], kOneWireSensors, p.begin());
  return p;
}

// ---- the query ----------------------------------------------------------------------------------------------


void ZtOneWireQuery::start(std::uint32_t timeoutTicks) {
  m_timeout = timeoutTicks;
  // The short first interval sends the search soon; each tick then raises it to 3000 as the wait
  // before a repeat.
  m_interval = 100;
  m_started = true;
  m_ticks = 0;
  m_state = 'A';
  m_timerOn = true;
}

void ZtOneWireQuery::tick() {
  if (!m_timerOn) return;
  m_interval = 3000;
  // Counts requests since the last progress. With a limit of 5, ticks 1 to 5 send and the sixth
  // gives up.
  if (++m_ticks > m_timeout) {
    m_ticks = 0;
    m_timerOn = false;
    say(kSensorPollFailed);
    if (m_env.failed) m_env.failed();
    listEnabled(true);
    return;
  }
  switch (m_state) {
    case 'A':
      send(oneWireSearchRequest());
      // The list stays disabled from here until the query finishes or fails.
      listEnabled(false);
      say(kSensorPollSearching);
      break;
    case 'B': send(oneWireStatusRequest()); break;
    case 'C': send(oneWireWordRequest()); break;
    case 'D': send(oneWireImageRequest(m_offset, m_length)); break;
    case 'H': send(oneWireListRequest(m_first, m_count)); break;
    default: break;
  }
}

// Takes a reply only while the query waits for one, and returns whether it was consumed. A reply
// that is too short or out of range changes nothing, so the timer repeats the request.
bool ZtOneWireQuery::onReply(std::span<const std::uint8_t> r) {
  // A reply while no query runs is a late copy of an earlier one: it must not start the query again.
  if (r.size() < 3 || r[0] != 0 || !m_timerOn) return false;
  switch (r[1]) {
    case 'A':
      m_timerOn = false;
      m_ticks = 0;
      // 0xFF ends the query: the timer stays off and the list is enabled again.
      if (r[2] != 0xFF) {
        m_interval = 100;
        m_state = 'B';
        m_timerOn = true;
      } else {
        say(kSensorPollFailed);
        if (m_env.keyReaderMode) m_env.keyReaderMode();
        m_state = 'A';
        listEnabled(true);
      }
      return true;
    case 'B':
      if (r.size() < 4) return false;
      m_timerOn = false;
      // True only until the first finished status, so a repeated 'B' reply cannot send the list
      // reading back to its start.
      if (m_started) {
        m_ticks = 0;
        m_interval = 100;
        // Any other status clears the tick count and asks again soon, so a long search does not
        // time out while it is being answered.
        if (r[2] == 2) {
          // The image gets the capped count, while the closing message uses the reported one.
          m_image.setRegisteredCount(std::min<std::uint8_t>(r[3], std::uint8_t(kOneWireSensors)));
          m_foundCount = r[3];
          m_started = false;
          m_first = 0;
          m_count = 2;
          m_state = 'H';
          say(kSensorPollReadingList);
        }
      }
      m_timerOn = true;
      return true;
    case 'H': {
      if (r.size() < 4) return false;
      const std::uint8_t first = r[2], count = r[3];
      // Both limits protect the copy below: the range has to fit the list, and each sensor needs
      // ten bytes after the first four, so two need 24.
      if (std::size_t(first) + count > kOneWireSensors || r.size() < 4 + std::size_t(count) * 10) return false;
      m_timerOn = false;
      m_interval = 100;
      // A late copy for another range is ignored without clearing the tick count, and the current
      // range is asked for again.
      if (first == m_first && count == m_count) {
        m_ticks = 0;
        for (std::size_t k = 0; k < count; ++k) {
          ZtSensorId id;
          std::memcpy(id.rom.data(), &r[4 + k * 10], 8);
          id.kind = common::loadU16Le(&r[4 + k * 10 + 8]);
          m_found[first + k] = id;
        }
        if (std::size_t(first) + count == kOneWireSensors) {
          // The whole list is in, so everything from the first empty entry on is cleared.
          // Leftovers of an earlier search cannot follow the real ones.
          auto empty = std::find_if(m_found.begin(), m_found.end(), [](const ZtSensorId& s) { return s.kind == kSensorKindNone; });
          std::fill(empty, m_found.end(), ZtSensorId{});
          m_first = 0;
          m_state = 'C';
        } else {
          m_first = std::uint8_t(m_first + m_count);
          // Asks for two at a time, or for one when a single place is left.
          m_count = m_first + 2 > kOneWireSensors ? std::uint8_t(kOneWireSensors - m_first) : 2;
        }
      }
      m_timerOn = true;
      return true;
    }
    case 'C': {
      if (r.size() < 4) return false;
      const std::uint16_t word = common::loadU16Le(&r[2]);
      // Only a differing word turns the timer on again; the other outcomes leave the query
      // stopped.
      m_timerOn = false;
      // The load callback runs before the comparison, so a word it puts into the image is the one
      // tested below.
      if (m_env.loadFile) m_env.loadFile();
      m_offset = 0;
      m_length = 100;
      m_ticks = 0;
      // A zero word ends the query without reading an image, and the stored file is deleted.
      if (word == 0) {
        m_image.setConfigWord(0);
        if (m_env.deleteFile) m_env.deleteFile();
        if (m_env.loadFile) m_env.loadFile();
        m_state = 'A';
        listEnabled(true);
        if (m_env.rebuildFrames) m_env.rebuildFrames();
        say(sensorPollDoneText(m_foundCount));
      } else if (word != m_image.configWord()) {
        // Stored before the body is read; the 'D' pieces are written from image byte 2 on.
        m_image.setConfigWord(word);
        // The old file goes first and a new one is saved only after the last piece, so a
        // broken-off read leaves no outdated file.
        if (m_env.deleteFile) m_env.deleteFile();
        m_state = 'D';
        m_timerOn = true;
        say(kSensorPollReadingImage);
      } else if (m_state == 'C') {
        // The words agree, so the image is not read from the controller.
        if (m_env.loadFile) m_env.loadFile();
        listEnabled(true);
        say(sensorPollDoneText(m_foundCount));
      }
      return true;
    }
    case 'D': {
      if (r.size() < 6) return false;
      const std::uint16_t off = common::loadU16Le(&r[2]), len = common::loadU16Le(&r[4]);
      // The sum is taken in size_t because 16 bits could wrap: 65535 + 2 would pass as 1 and the
      // copy would run past the image.
      if (std::size_t(off) + len > kOneWireBody || r.size() < 6 + std::size_t(len)) return false;
      m_timerOn = false;
      m_interval = 100;
      if (off == m_offset && len == m_length) {
        m_ticks = 0;
        std::memcpy(m_image.mutableBytes().data() + 2 + off, &r[6], len);
        // After the last piece the file is saved and the timer stays off, which ends the query.
        if (std::size_t(off) + len >= kOneWireBody) {
          m_offset = 0;
          m_length = 100;
          listEnabled(true);
          if (m_env.saveFile) m_env.saveFile();
          say(sensorPollDoneText(m_foundCount));
          return true;
        }
        m_offset = std::uint16_t(m_offset + m_length);
        // Shortens the last request to what is left: a 250-byte body would be read as 100, 100 and
        // 50.
        m_length = m_offset + 100 > kOneWireBody ? std::uint16_t(kOneWireBody - m_offset) : 100;
      }
      m_timerOn = true;
      return true;
    }
    default: return false;
  }
}

// ---- the sensor list rules ----------------------------------------------------------------------------------

std::uint8_t countRegistered(const ZtOneWireImage& img) {
  // Looks at every slot instead of stopping at the first empty one, so gaps do not shorten the
  // count.
  std::uint8_t n = 0;
  for (std::size_t i = 0; i < kOneWireSensors; ++i)
    if (img.sensorId(i).kind != kSensorKindNone) ++n;
  return n;
}

// Moves a found sensor into the first free slot with the default limits and returns that slot. An
// empty or out-of-range entry, or a full image, returns nothing and changes neither list.
std::optional<std::size_t> registerFoundSensor(ZtOneWireImage& img, ZtFoundSensors& found, std::size_t entry) {
  if (entry >= found.size() || found[entry].kind == kSensorKindNone) return std::nullopt;
  std::size_t slot = kOneWireSensors;
  for (std::size_t i = 0; i < kOneWireSensors; ++i)
    if (img.sensorId(i).kind == kSensorKindNone) {
      slot = i;
      break;
    }
  if (slot == kOneWireSensors) return std::nullopt;
  img.setSensorId(slot, found[entry]);
  // Closes the gap and keeps the order. The last entry is then cleared, or the final sensor would
  // be listed twice.
  std::move(found.begin() + std::ptrdiff_t(entry) + 1, found.end(), found.begin() + std::ptrdiff_t(entry));
  found.back() = ZtSensorId{};
  ZtSensorRecord rec = img.record(slot);
  // A channel equal to the slot number means switched on; kSensorOff means off, as in
  // applyToAllSensors.
  rec.channel = std::uint8_t(slot);
  rec.amin = kDefaultAmin;
  rec.amax = kDefaultAmax;
  rec.rmin = kDefaultRmin;
  rec.rmax = kDefaultRmax;
  rec.flags = kAllLimitsOn;
  // The name keeps its bytes (record() ends it at 19 characters; keep byte 19 as it was).
  std::uint8_t* p = img.mutableBytes().data() + kSensorRecordsOffset + slot * kSensorRecordSize;
  const std::uint8_t last = p[19];
  img.setRecord(slot, rec);
  p[19] = last;
  // Byte 20 of a record is its channel. In a list without gaps the slots after the first free one
  // are empty, and they are marked off.
  for (std::size_t i = slot + 1; i < kOneWireSensors; ++i)
    img.mutableBytes()[kSensorRecordsOffset + i * kSensorRecordSize + 20] = kSensorOff;
  return slot;
}

bool removeRegisteredSensor(ZtOneWireImage& img, std::size_t slot) {
  if (slot >= kOneWireSensors) return false;
  auto& b = img.mutableBytes();
  // Identifiers and records move down together because a sensor's two parts are matched by index
  // alone. The bound keeps i + 1 inside the arrays.
  for (std::size_t i = slot; i + 1 < kOneWireSensors; ++i) {
    std::memcpy(&b[kSensorIdsOffset + i * kSensorIdSize], &b[kSensorIdsOffset + (i + 1) * kSensorIdSize], kSensorIdSize);
    std::memcpy(&b[kSensorRecordsOffset + i * kSensorRecordSize], &b[kSensorRecordsOffset + (i + 1) * kSensorRecordSize],
                kSensorRecordSize);
  }
  const std::size_t last = kOneWireSensors - 1;
  // After the move the last slot still holds a copy of its neighbour, so it is reset to an empty,
  // switched-off one.
  std::memset(&b[kSensorIdsOffset + last * kSensorIdSize], 0, kSensorIdSize);
  std::uint8_t* rec = &b[kSensorRecordsOffset + last * kSensorRecordSize];
  std::memset(rec, 0, kSensorRecordSize);
  rec[20] = kSensorOff;
  rec[45] = kAllLimitsOn;
  return true;
}

bool setSensorName(ZtOneWireImage& img, std::size_t slot, const std::string& cp1251) {
  // A name of 20 bytes or more is refused, not cut. At most 19 fit, which leaves a closing zero in
  // the field.
  if (slot >= kOneWireSensors || cp1251.size() >= 20) return false;
  std::uint8_t* p = img.mutableBytes().data() + kSensorRecordsOffset + slot * kSensorRecordSize;
  std::memset(p, 0, 20);
  std::memcpy(p, cp1251.data(), cp1251.size());
  return true;
}

void applyToAllSensors(ZtOneWireImage& img, float amin, float amax, float rmin, float rmax, bool enabled,
                       std::uint8_t switches) {
  for (std::size_t i = 0; i < kOneWireSensors; ++i) {
    // Slots count as unused here by their zero ROM code, not by their kind.
    if (img.sensorId(i).romZero()) continue;
    ZtSensorRecord r = img.record(i);
    std::uint8_t* p = img.mutableBytes().data() + kSensorRecordsOffset + i * kSensorRecordSize;
    const std::uint8_t last = p[19];
    r.amin = amin;
    r.amax = amax;
    r.rmin = rmin;
    r.rmax = rmax;
    r.channel = enabled ? std::uint8_t(i) : kSensorOff;
    // Replaces the four limit switches and keeps the upper bits: flags 0x85 with switches 0x0A
    // give 0x8A.
    r.flags = std::uint8_t((r.flags & ~0x0F) | (switches & 0x0F));
    img.setRecord(i, r);
    p[19] = last;
  }
}

// Restarts from the first 100 bytes with the progress gauge at zero, whatever state an earlier
// write was left in.
void ZtOneWireWrite::start(std::uint32_t tickLimit) {
  m_limit = tickLimit;
  m_running = true;
  m_state = 'E';
  m_offset = 0;
  m_length = 100;
  m_ticks = 0;
  m_interval = 100;
  m_gauge = 0;
}

// Sends nothing itself: the frames are returned in the Step for the caller to send. When the write
// is not running the Step is empty.
ZtOneWireWrite::Step ZtOneWireWrite::tick(ZtOneWireImage& img) {
  Step s;
  if (!m_running) return s;
  m_interval = 2000;
  // Counts ticks without an accepted reply; a limit of 3 allows three sends, and the fourth tick
  // stops the write.
  if (++m_ticks > m_limit) {
    m_running = false;
    s.timedOut = true;
    return s;
  }
  if (m_state == 'E') {
    // Recounted before each piece is built, repeats included, so the stored count agrees with the
    // slots.
    img.setRegisteredCount(countRegistered(img));
    s.send.push_back(oneWireChunkRequest(img, m_offset, m_length));
  } else {
    s.send.push_back(oneWireCommitRequest());
  }
  return s;
}

ZtOneWireWrite::Step ZtOneWireWrite::onReply(std::span<const std::uint8_t> r, ZtOneWireImage& img) {
  Step s;
  if (!m_running || r.size() < 4 || r[0] != 0) return s;
  if (r[1] == 'E') {
    // Only the echo of the current offset moves on, so a second copy of an earlier answer cannot
    // skip a piece.
    if (common::loadU16Le(&r[2]) == m_offset && m_state == 'E') {
      ++m_gauge;
      s.progress = true;
      m_ticks = 0;
      m_interval = 100;
      // Equality is enough because the last length is trimmed to end exactly at the end of the
      // body.
      if (std::size_t(m_offset) + m_length == kOneWireBody) {
        m_state = 'F';
        m_offset = 0;
        m_length = 100;
      } else {
        m_offset = std::uint16_t(m_offset + m_length);
        m_length = m_offset + 100 > kOneWireBody ? std::uint16_t(kOneWireBody - m_offset) : 100;
      }
    }
  } else if (r[1] == 'F' && m_state == 'F') {
    m_running = false;
    ++m_gauge;
    s.progress = true;
    const std::uint16_t word = common::loadU16Le(&r[2]);
    // The image takes the word returned by the commit, the same field the query's 'C' step
    // compares with the controller's word.
    img.setConfigWord(word);
    // Set only here, so a caller can tell a finished write from mere progress.
    s.committed = word;
    m_ticks = 0;
  }
  return s;
}

}  // namespace devices::zt
