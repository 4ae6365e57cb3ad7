// The sensor configuration transfer of an analog-input module.
#include "devices/site_controller/zt_sensor_transfer.h"

#include <algorithm>

#include "common/ByteReader.h"
#include "common/crc16.h"

namespace devices::zt {

namespace {
// Six bytes, the module number low byte first at 3..4 and the sub-op at 5. The body therefore
// starts at 6, the offset the callers give withCrc().
Frame headerZtSensorTransfer(std::uint16_t module, std::uint8_t sub) {
  return Frame{0x00, '3', 22, std::uint8_t(module), std::uint8_t(module >> 8), sub};
}
void withCrc(Frame& f, std::size_t from) {
  const std::uint16_t c = Crc16Update(0xFFFF, f.data() + from, f.size() - from);
  f.push_back(std::uint8_t(c));
  f.push_back(std::uint8_t(c >> 8));
}
// `len` includes the two CRC bytes: a CRC-16 run over data and CRC together comes to zero when the
// reply is whole. The size test comes first so that nothing is read past the end.
bool crcGood(std::span<const std::uint8_t> r, std::size_t from, std::size_t len) {
  return r.size() >= from + len && Crc16Update(0xFFFF, r.data() + from, len) == 0;
}
const char* const kWriteAgain = "Записать конфигурацию не удалось! Повторить запись?";
const char* const kApplyAgain = "Применить конфигурацию не удалось! Повторить?";
const char* const kReadAgain = "Прочитать конфигурацию не удалось! Повторить чтение?";
const char* const kReadFailed = "Прочитать конфигурацию не удалось. Повторить чтение?";
}  // namespace

// The frame is 6 + 1 + 47 + 2 = 56 bytes: header, index, record, CRC.
Frame sensorWriteRecordRequest(std::uint16_t module, std::uint8_t index, std::span<const std::uint8_t, 47> record) {
  Frame f = headerZtSensorTransfer(module, 8);
  f.push_back(index);
  f.insert(f.end(), record.begin(), record.end());
  withCrc(f, 6);
  return f;
}
Frame sensorFinishRequest(std::uint16_t module, std::uint16_t imageCrc, std::uint8_t count) {
  Frame f = headerZtSensorTransfer(module, 9);
  f.insert(f.end(), {std::uint8_t(imageCrc), std::uint8_t(imageCrc >> 8), count});
  withCrc(f, 6);
  return f;
}
Frame sensorApplyRequest(std::uint16_t module, std::uint8_t code) {
  Frame f = headerZtSensorTransfer(module, 10);
  f.push_back(code);
  withCrc(f, 6);
  return f;
}
Frame sensorEmptyRequest(std::uint16_t module) { return headerZtSensorTransfer(module, 12); }
Frame sensorReadStartRequest(std::uint16_t module) { return headerZtSensorTransfer(module, 13); }
Frame sensorReadRecordRequest(std::uint16_t module, std::uint8_t index) {
  Frame f = headerZtSensorTransfer(module, 14);
  f.push_back(index);
  withCrc(f, 6);
  return f;
}

// Sends nothing itself: the first frame leaves with the first tick(). The image is kept by pointer
// and must outlive the run.
void ZtSensorTransfer::start(std::uint16_t module, std::uint8_t startSubOp, ZtModuleSensorImage& image,
                             std::uint32_t tickLimit, bool mainCopy) {
  m_image = &image;
  m_module = module;
  m_sub = startSubOp;
  m_mainCopy = mainCopy;
  m_limit = tickLimit;
  m_index = 0;
  m_ticks = m_rounds = 0;
  m_gauge = 0;
  m_applyCode = 1;
  m_question = ZtSensorQuestion::None;
  m_running = true;
  // The list window's read starts from zeros because the final CRC covers all 20 records,
  // including those past the count that the module does not send. It also makes count() 0 until
  // the reply to 13 sets it.
  if (startSubOp == 13 && !mainCopy) image.fill(0);
}

Frame ZtSensorTransfer::request() const {
  switch (m_sub) {
    case 8: {
      std::array<std::uint8_t, 47> rec{};
      // Record i lies at 1 + i * 47, so record 19 takes 894..940 and the stored CRC follows at
      // 941.
      if (m_image && m_index < 20) std::copy_n(m_image->data() + 1 + m_index * 47, 47, rec.begin());
      return sensorWriteRecordRequest(m_module, m_index, rec);
    }
    case 9: return sensorFinishRequest(m_module, moduleSensorStoredCrc(*m_image), count());
    case 10: return sensorApplyRequest(m_module, m_applyCode);
    case 12: return sensorEmptyRequest(m_module);
    case 13: return sensorReadStartRequest(m_module);
    case 14: return sensorReadRecordRequest(m_module, m_index);
    default: return {};
  }
}

ZtSensorStep ZtSensorTransfer::sendNow() {
  ZtSensorStep s;
  s.send.push_back(request());
  return s;
}

ZtSensorStep ZtSensorTransfer::close(int tag) {
  m_running = false;
  ZtSensorStep s;
  s.done = true;
  s.tag = tag;
  return s;
}

ZtSensorStep ZtSensorTransfer::discard() {
  ZtSensorStep s = close(0);
  // The discard frame goes out once and is not waited for: close() has stopped the machine, so a
  // reply to it is ignored.
  s.send.push_back(sensorApplyRequest(m_module, 2));
  return s;
}

// While the question stands, tick() and onReply() do nothing. `restart` is the sub-op a yes goes
// back to.
ZtSensorStep ZtSensorTransfer::ask(ZtSensorQuestion q, std::string text, std::uint8_t restart) {
  m_question = q;
  m_restart = restart;
  ZtSensorStep s;
  s.question = q;
  s.questionText = std::move(text);
  return s;
}

ZtSensorStep ZtSensorTransfer::tick() {
  if (!m_running || m_question != ZtSensorQuestion::None) return {};
  m_interval = 3000;
  // Each tick sends the current request again. With a limit of 50, ticks 1 to 50 send and the 51st
  // gives up; a reply to the current step sets the count back to 0.
  if (++m_ticks <= m_limit) {
    m_writeKind = m_sub != 13 && m_sub != 14;
    return sendNow();
  }
  m_rounds = m_ticks = 0;
  m_index = 0;
  if (m_mainCopy) {
    ZtSensorStep s = close(0);
    s.error = "Прочитать конфигурацию датчиков температуры блока ЦТ-086 не удалось!";
    return s;
  }
  const char* text = m_sub == 10 ? kApplyAgain : m_writeKind ? kWriteAgain : kReadAgain;
  // A timed-out apply goes back to 8, so the records are written again before the next apply.
  return ask(ZtSensorQuestion::Timeout, text, m_writeKind ? 8 : 13);
}

ZtSensorStep ZtSensorTransfer::failed(int code) {
  if (m_mainCopy) {
    if (++m_rounds < kSensorRounds) return sendNow();
    m_rounds = 0;
    m_image->fill(0);
    ZtSensorStep s = close(0);
    s.error = "Прочитать конфигурацию не удалось.";
    return s;
  }
  // The records each arrived with a good CRC but the whole image does not add up. Repeating the
  // last record would not help, so the operator is asked at once.
  if (code == 7) {
    m_writeKind = false;
    return ask(ZtSensorQuestion::ReadFail, kReadFailed, 13);
  }
  // Indexed by code - 1. `retry` is the sub-op repeated at once, `restart` the one a yes from the
  // operator returns to: a bad apply reply (code 3) repeats 10 but restarts at 8. No verb means a
  // read.
  static const struct {
    const char* verb;
    std::uint8_t restart, retry;
  } kinds[] = {{"Записать", 8, 8}, {"Записать", 8, 9}, {"Применить", 8, 10}, {"Записать", 12, 12},
               {nullptr, 13, 13}, {nullptr, 13, 14}};
  const auto& k = kinds[code - 1];
  m_writeKind = k.verb != nullptr;
  if (++m_rounds < kSensorRounds) {
    m_sub = k.retry;
    return sendNow();
  }
  m_rounds = 0;
  if (k.verb) return ask(ZtSensorQuestion::WriteFail, std::string(k.verb) + " конфигурацию не удалось. Повторить запись?",
                         k.restart);
  return ask(ZtSensorQuestion::ReadFail, kReadFailed, k.restart);
}

ZtSensorStep ZtSensorTransfer::answer(bool yes) {
  const ZtSensorQuestion q = m_question;
  // Cleared before anything else, or the machine would stay blocked by a question already
  // answered.
  m_question = ZtSensorQuestion::None;
  if (!m_running || q == ZtSensorQuestion::None) return {};
  if (q == ZtSensorQuestion::Apply) {
    if (!yes) return discard();
    m_applyCode = 1;
    m_sub = 10;
    m_ticks = 0;
    return sendNow();
  }
  if (yes) {
    m_gauge = 0;
    m_index = 0;
    m_ticks = 0;
    m_sub = m_restart;
    return sendNow();
  }
  // A refused write is discarded in the module. A refused read has already overwritten the list's
  // image, so the window is told to reload its cache.
  if (m_writeKind) return discard();
  ZtSensorStep s = close(0);
  s.reloadCache = true;
  return s;
}

ZtSensorStep ZtSensorTransfer::onReply(std::span<const std::uint8_t> r) {
  if (!m_running || m_question != ZtSensorQuestion::None || r.size() < 6 || r[0] != 0 || r[1] != '3' || r[2] != 22 ||
      common::loadU16Le(&r[3]) != m_module)
    return {};
  const std::uint8_t sub = r[5];
  // Replies of another step are late copies: they leave the step alone.
  if (sub != m_sub || sub == 11) return {};
  // Even a bad reply shows that the module answers, so the time-out starts anew; failed() counts
  // bad replies separately in m_rounds.
  m_ticks = 0;
  switch (sub) {
    case 8: {
      if (r.size() < 10 || r[6] != m_index || r[7] != 2 || !crcGood(r, 6, 4)) return failed(1);
      m_rounds = 0;
      ++m_index;
      // Dividing by count() + 1 leaves room for the finish step: 3 records give 25, 50 and 75, and
      // 100 comes with the reply to 9.
      m_gauge = m_index * 100 / (count() + 1);
      m_sub = m_index >= count() ? 9 : 8;
      return sendNow();
    }
    case 9:
    case 12: {
      if (r.size() < 9 || r[6] != 2 || !crcGood(r, 6, 3)) return failed(sub == 9 ? 2 : 4);
      m_rounds = 0;
      m_gauge = 100;
      return ask(ZtSensorQuestion::Apply, "Применить конфигурацию?", 10);
    }
    case 10: {
      if (r.size() < 9 || r[6] != 2 || !crcGood(r, 6, 3)) return failed(3);
      m_rounds = 0;
      ZtSensorStep s = close(m_applyCode == 1 ? 1 : 0);
      s.moduleApplied = m_applyCode == 1;
      return s;
    }
    case 13: {
      if (r.size() < 11 || r[6] > 20 || !crcGood(r, 6, 5)) return failed(5);
      m_rounds = 0;
      // The image CRC announced here is put at 941 now, so that the check after the last record
      // can run over the whole image.
      common::storeU16Le(m_image->data() + 941, common::loadU16Le(&r[7]));
      if (r[6] == 0) {
        m_image->fill(0);
        ZtSensorStep s = close(m_mainCopy ? 0 : 1);
        s.refill = !m_mainCopy;
        return s;
      }
      (*m_image)[0] = r[6];
      m_index = 0;
      m_gauge = 100 / (r[6] + 1);
      m_sub = 14;
      return sendNow();
    }
    case 14: {
      // 56 bytes are header, index, record and CRC. The index test rejects a copy of another
      // record's reply, and the bound of 20 keeps the copy below the CRC at 941.
      if (r.size() < 56 || r[6] != m_index || m_index >= 20 || !crcGood(r, 6, 50)) return failed(6);
      m_rounds = 0;
      std::copy_n(r.data() + 7, 47, m_image->data() + 1 + m_index * 47);
      ++m_index;
      m_gauge = count() ? m_index * 100 / count() : 100;
      if (m_index < count()) return sendNow();
      // Zero means bytes 0..940 agree with the CRC stored after them by step 13.
      if (Crc16Update(0xFFFF, m_image->data(), m_image->size()) != 0) {
        if (m_mainCopy) {
          m_image->fill(0);
          return close(0);
        }
        return failed(7);
      }
      ZtSensorStep s = close(1);
      s.saveCache = !m_mainCopy;
      return s;
    }
    default: return {};
  }
}

}  // namespace devices::zt
