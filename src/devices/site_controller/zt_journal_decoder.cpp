/*
 * Turns the raw bytes of one journal day into display rows and renders such rows as a text file.
 * decodeJournalDay walks the 5-byte records, fills time, class and source from the head record,
 * and hands key events to keyMessage and source-32 events to a Decoder that lives for that one
 * call. The Decoder picks a handler by module type, and the handlers overwrite the row's source,
 * class and text through the shared eventText and severity. Names come from the borrowed
 * ZtJournalSources, whose gaps lead to empty names or numeric codes instead of errors. Text is
 * matched and measured in the single-byte code but kept in rows as UTF-8.
 */
#include "devices/site_controller/zt_journal_decoder.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>

#include "common/ByteReader.h"
#include "common/cp1251.h"
#include "devices/site_controller/zt_key_users.h"
#include "devices/site_controller/zt_text.h"

namespace devices::zt {

namespace {

// A head record is hour, minute, second, source and event, one byte each; data records that follow
// a head have the same size.
constexpr std::size_t kRecord = 5;
constexpr std::size_t kMaxText = 79;
// A module's event about the module itself (its link to the controller), not about one of its inputs or outputs.
constexpr std::uint8_t kZtJournalModuleItself = 0xF0;

// Windows-1251 text of at most `room` bytes up to its first NUL, as UTF-8.
std::string textIn(std::span<const std::uint8_t> bytes, std::size_t off, std::size_t room) {
  // The offset is tested before the subtraction below, which would wrap for an offset past the
  // end. Text without a NUL ends at `room` or at the end of the data, whichever comes first.
  if (off >= bytes.size()) return {};
  room = std::min(room, bytes.size() - off);
  const auto* p = bytes.data() + off;
  const auto* end = std::find(p, p + room, std::uint8_t(0));
  return common::cp1251ToUtf8(std::string_view(reinterpret_cast<const char*>(p), std::size_t(end - p)));
}

// Cut to 79 characters of the wire's single-byte code.
std::string cut(std::string utf8) {
  // UTF-8 never needs fewer bytes than characters, so a short string skips the conversion. A
  // longer one may still fit: 45 Cyrillic letters are 90 bytes here but 45 in the single-byte
  // code, and come back whole.
  if (utf8.size() <= kMaxText) return utf8;  // no more bytes than characters of the single-byte code
  std::string cp = common::utf8ToCp1251(utf8);
  if (cp.size() <= kMaxText) return utf8;
  // Cutting happens in the single-byte code because cutting UTF-8 at a byte count could split a
  // two-byte letter.
  cp.resize(kMaxText);
  return common::cp1251ToUtf8(cp);
}

std::string hexKey(const std::array<std::uint8_t, 8>& k) {
  return ztFormat("%02X %02X %02X %02X %02X %02X %02X %02X", k[0], k[1], k[2], k[3], k[4], k[5], k[6], k[7]);
}

std::string unknownEvent(std::uint8_t event) { return ztFormat("Неизвестное событие: 0x%02X", event); }

// The descriptor of a source-32 event: n data records read as one byte string; bytes beyond it are absent.
struct Descriptor {
  // A view into the day's data, not a copy. Offsets count across the 5-byte records, so 0, 5, 10
  // and 15 are the first bytes of data records; the handlers in this decoder do not read those.
  std::span<const std::uint8_t> d;
  // Keeps an absent byte apart from a zero one; byte() gives 0 for both. Use this where zero is
  // itself a valid code, as oneWire does for byte 16.
  std::optional<std::uint8_t> at(std::size_t k) const {
    if (k >= d.size()) return std::nullopt;
    return d[k];
  }
  std::uint8_t byte(std::size_t k) const { return at(k).value_or(0); }
  // Low byte first: 0x2C followed by 0x01 gives 300.
  std::uint16_t u16(std::size_t k) const { return std::uint16_t(byte(k) | (byte(k + 1) << 8)); }
};

// Module configuration record sizes and counts by type.
struct ModuleLayout {
  // Zero records, the result for types without a layout, makes moduleRecord refuse every index.
  std::size_t recordSize = 0, records = 0;
};
ModuleLayout moduleLayout(std::uint8_t type) {
  if (type == kModuleAnalog) return {46, 5};
  // severity reads byte 107 of such a record without a further check, so kDiscreteSize has to stay
  // above 107.
  if (type == kModuleDry) return {kDiscreteSize, 8};
  return {};
}

// One module's configuration record (bounded to the type's record count and the bytes present).
std::optional<std::span<const std::uint8_t>> moduleRecord(const std::vector<std::uint8_t>* config, std::uint8_t type,
                                                          std::size_t index) {
  const ModuleLayout l = moduleLayout(type);
  if (!config || index >= l.records) return std::nullopt;
  const std::size_t off = index * l.recordSize;
  // The whole record must be present. Analog index 4 starts at 4 * 46 = 184 and needs 230 bytes of
  // configuration; with 229 the result is empty.
  if (off + l.recordSize > config->size()) return std::nullopt;
  return std::span<const std::uint8_t>(config->data() + off, l.recordSize);
}

// What eventText and severity need to reach a module's own settings. `config` is borrowed from the
// Decoder's cache and is null when the configuration could not be obtained.
struct ModuleContext {
  std::uint8_t type = 0;
  const std::vector<std::uint8_t>* config = nullptr;
};

// Fixed phrases depend on the event alone; 0x93, 0x05 and 0x85 take operator-defined text from a
// configuration. `d` and `m` are null for the controller's own sources and for 1-Wire events, and
// then a source-32 event 0x05 or 0x85 yields an empty text.
std::string eventText(std::uint8_t event, std::uint8_t source, const ZtConfigImage* config, const Descriptor* d,
                      const ModuleContext* m) {
  switch (event) {
    case 0x00: case 0x01: return "Восстановление штатного режима работы";
    case 0x02: case 0x80: return "Выход за нижнюю регламентную границу";
    case 0x03: case 0x81: return "Выход за верхнюю регламентную границу";
    case 0x04: return "Произведено выключение платы";
    case 0x07: return "Произведено изменение конфигурации";
    case 0x08: return "Связь с датчиком температуры-влажности восстановлена";
    case 0x0A: return "Дискретный вход снят с охраны";
    case 0x0B: return "Дискретный вход поставлен на охрану оператором";
    case 0x0C: return "Дискретный вход поставлен на охрану по истечению времени ожидания";
    case 0x0F: return "Нет связи с датчиком температуры";
    case 0x10: return "Связь с датчиком температуры восстановлена";
    case 0x11: return "Обновлена конфигурация датчиков температуры";
    case 0x82: return "Выход за нижнюю аварийную границу";
    case 0x83: return "Выход за верхнюю аварийную границу";
    case 0x84: return "Произведено включение платы";
    case 0x87: return "Произошел сброс конфигурации";
    case 0x88: return "Нет связи с датчиком температуры-влажности";
    case 0x92: return "Произошёл обрыв линии";
    case 0x94: return "Неисправность оборудования";
    case 0x95: return "Короткое замыкание линии";
    case 0x93:
      // Only sources 0 to 22 index the analog array, so this test must come before the access
      // below.
      if (source > 22) return unknownEvent(event);
      return config ? cut(common::cp1251ToUtf8(config->analog[source].alarmText())) : std::string();
    case 0x05:
    case 0x85: {
      // The two 40-byte texts of a dry-module record lie back to back: 27 to 66 for event 0x85 and
      // 67 to 106 for 0x05.
      const std::size_t off = event == 0x05 ? 67 : 27;
      if (source == 32) {
        if (!d || d->byte(1) != kModuleDry || !m) return {};
        const auto rec = moduleRecord(m->config, kModuleDry, d->byte(7));
        return rec ? cut(textIn(*rec, off, 40)) : std::string();
      }
      // Sources 23 to 30 are the eight discrete inputs, hence the index source - 23.
      if (source >= 23 && source <= 30) {
        if (!config) return {};
        const auto& p = config->discrete[source - 23];
        const auto& t = event == 0x05 ? p.mess1 : p.mess0;
        return cut(textIn(t, 0, t.size()));
      }
      return unknownEvent(event);
    }
    default:
      return unknownEvent(event);
  }
}

// Events 0x05 and 0x85 of a dry module are classed by the input's own flags; everything else,
// including an input whose record is unavailable, falls back to the fixed table in
// journalSeverity.
std::uint8_t severity(std::uint8_t event, std::uint8_t source, const Descriptor* d, const ModuleContext* m) {
  if (source == 32 && d && m && m->config && d->byte(1) == kModuleDry && (event == 0x05 || event == 0x85)) {
    const auto rec = moduleRecord(m->config, kModuleDry, d->byte(7));
    if (rec) {
      // The flag byte directly follows the second text. With 0x08 set alone, 0x05 is work and 0x85
      // a warning; with 0x02 set, 0x85 is an alarm; with neither bit the input is a plain switch,
      // and the pair becomes off and on.
      const std::uint8_t f = (*rec)[107];
      if (event == 0x05) return (f & 0x0A) ? kClassWork : kClassOff;
      if (!(f & 0x0A)) return kClassOn;
      return (f & 0x02) ? kClassAlarm : kClassWarning;
    }
  }
  return journalSeverity(event);
}

// The decoder's per-day caches.
class Decoder {
 public:
  // Keeps a reference to the sources, so they must outlive the decoder. The module table is copied
  // up front, which spares a table access for every event.
  explicit Decoder(const ZtJournalSources& s) : m_s(s) {
    if (s.modules)
      for (std::size_t i = 0; i < kModuleEntries; ++i) m_entries[i] = s.modules->entry(i);
  }
  // The source column of the controller's own sources, made once per day.
  const std::string& sourceName(std::uint8_t source) {
    // The returned reference stays good while later names are added, because inserting into a
    // std::map does not move its existing elements.
    auto it = m_sourceNames.find(source);
    if (it == m_sourceNames.end()) it = m_sourceNames.emplace(source, journalSourceName(source, m_s.config)).first;
    return it->second;
  }

  void moduleEvent(const Descriptor& d, ZtJournalRow& row);

 private:
  const std::vector<std::uint8_t>* config(std::uint8_t type, std::uint16_t number);
  std::optional<ZtModuleEntry> findModule(std::uint8_t type, std::uint16_t number) const;
  void analogModule(const Descriptor& d, const ZtModuleEntry& e, const ModuleContext& m, ZtJournalRow& row);
  void outputModule(const Descriptor& d, const ZtModuleEntry& e, const ModuleContext& m, ZtJournalRow& row);
  void dryModule(const Descriptor& d, const ZtModuleEntry& e, const ModuleContext& m, ZtJournalRow& row);
  void oneWire(const Descriptor& d, ZtJournalRow& row);

  const ZtJournalSources& m_s;
  std::array<ZtModuleEntry, kModuleEntries> m_entries{};
  std::map<std::uint8_t, std::string> m_sourceNames;
  // An empty optional records a failed load, so a module without a readable configuration is also
  // asked for just once.
  std::map<std::pair<std::uint8_t, std::uint16_t>, std::optional<std::vector<std::uint8_t>>> m_configs;
};

// Gives a pointer into m_configs, valid as long as the decoder, or null when the configuration is
// unavailable or no loader is set.
const std::vector<std::uint8_t>* Decoder::config(std::uint8_t type, std::uint16_t number) {
  const auto key = std::pair{type, number};
  auto it = m_configs.find(key);
  if (it == m_configs.end()) {
    std::optional<std::vector<std::uint8_t>> c;
    if (m_s.moduleConfig) c = m_s.moduleConfig(type, number);
    it = m_configs.emplace(key, std::move(c)).first;
  }
  return it->second ? &*it->second : nullptr;
}

// Type 0 marks an unused table entry and never matches. Type and number must both agree, and the
// first match wins.
std::optional<ZtModuleEntry> Decoder::findModule(std::uint8_t type, std::uint16_t number) const {
  for (const ZtModuleEntry& e : m_entries)
    if (e.type != 0 && e.type == type && e.number == number) return e;
  return std::nullopt;
}

// Bytes 1 to 3 of the descriptor name the module: its type, then its number. The row arrives with
// the generic source name and an empty text, which stand where a handler does not replace them.
void Decoder::moduleEvent(const Descriptor& d, ZtJournalRow& row) {
  const std::uint8_t type = d.byte(1);
  if (type == kModuleAnalog || type == kModuleDiscrete || type == kModuleDry) {
    const std::uint16_t number = d.u16(2);
    const auto e = findModule(type, number);
    // A module no longer in the table has no label to show, so the row keeps its generic source
    // name and empty text.
    if (!e) return;
    const ModuleContext m{type, config(type, number)};
    if (type == kModuleAnalog) analogModule(d, *e, m, row);
    else if (type == kModuleDiscrete) outputModule(d, *e, m, row);
    else dryModule(d, *e, m, row);
    return;
  }
  if (type == 240) {
    oneWire(d, row);
    return;
  }
  // For an unknown type the number is all that can be shown; the text stays empty.
  row.source = "Модуль ЦТ-??? №" + std::to_string(d.u16(2));
}

std::string labelOf(const ZtModuleEntry& e) { return textIn(e.label, 0, e.label.size()); }

// Byte 4 selects the layout of the rest, and the event code moves with it: byte 8 for inputs, byte
// 17 for temperature sensors, byte 6 for the module's own link.
void Decoder::analogModule(const Descriptor& d, const ZtModuleEntry& e, const ModuleContext& m, ZtJournalRow& row) {
  const std::string head = "Модуль ЦТ-086 идентификатор " + std::to_string(e.number) + " " + labelOf(e);
  // Holds for the input cases only; the other branches below set the class again from their own
  // event byte.
  row.cls = severity(d.byte(8), 32, &d, &m);
  switch (d.byte(4)) {
    case 0:
    case 1: {
      // Byte 7 is the input's index, and the first 20 bytes of its record are its name. Without
      // the record the source ends after the module's label.
      const auto rec = moduleRecord(m.config, kModuleAnalog, d.byte(7));
      row.source = head + " " + (rec ? textIn(*rec, 0, 20) : std::string());
      row.text = cut(eventText(d.byte(8), 32, m_s.config, &d, &m));
      break;
    }
    case 2: {
      const auto ev = d.at(17);  // present only when the descriptor holds more than 17 bytes
      // Event 0x11 concerns the sensor configuration as a whole, so no single sensor is named. An
      // absent byte compares unequal and takes the other branch.
      if (ev == 0x11) {
        row.source = head;
      } else {
        std::string id;
        // Bytes are joined in decimal without separators, so 40, 1, 2 reads "4012". Offsets 10 and
        // 15 are left out as the first bytes of data records.
        for (std::size_t k : {7, 8, 9, 11, 12, 13, 14, 16}) id += std::to_string(d.byte(k));
        row.source = head + ". Датчик температуры идентификатор " + id;
      }
      row.text = ev ? cut(eventText(*ev, 32, m_s.config, &d, &m)) : std::string();
      row.cls = ev ? severity(*ev, 32, &d, &m) : std::uint8_t(kClassNone);
      break;
    }
    case 0xF0:
      // Link events are reported by the controller about the module, so the controller's model is
      // the source and the module moves into the text.
      row.source = m_s.modelName;
      if (d.byte(6) == 0x08 || d.byte(6) == 0x88) {
        row.text = cut("Связь с модулем ЦТ-086 идентификатор " + std::to_string(e.number) + " " + labelOf(e) +
                       (d.byte(6) == 0x08 ? " установлена" : " потеряна"));
        row.cls = severity(d.byte(6), 32, &d, &m);
      } else {
        row.text = "???";
        row.cls = kClassNone;
      }
      break;
    default:
      row.source = "Модуль ЦТ-086";
      row.text = "??? - Неизвестное событие";
      row.cls = kClassNone;
      break;
  }
}

// Handles the module whose four outputs are named by code in byte 4. Byte 6 is the new state and
// byte 7 tells how it came about: 3 adds the operator prefix, 2 turns "on" into a count of
// switchings.
void Decoder::outputModule(const Descriptor& d, const ZtModuleEntry& e, const ModuleContext& m, ZtJournalRow& row) {
  row.source.clear();
  // Set first because the output branch appends to it; the two later branches replace or clear it.
  row.text = d.byte(7) == 3 ? "Команда от оператора ПК: " : "";
  const std::uint8_t kind = d.byte(4);
  int output = 0;
  switch (kind) {
    case 0x1E: output = 1; break;
    case 0x78: output = 2; break;
    case 0xE1: output = 3; break;
    case 0x87: output = 4; break;
    default: break;
  }
  if (output) {
    row.cls = kClassWork;
    row.source = ztFormat("Модуль ЦТ-087 №%d %s", int(e.number), labelOf(e).c_str());
    const std::string name =
        m.config ? textIn(*m.config, 17 + std::size_t(output - 1) * 50, 20) : std::string();
    row.text += "Выход \"" + name + "\":";
    switch (d.byte(6)) {
      case 0x0F:
        // The count is read from bytes 8 and 9.
        row.text += d.byte(7) == 2 ? "включался " + std::to_string(d.u16(8)) + " раз" : std::string("включен");
        break;
      case 0x33: row.text += "переведён в состояние по умолчанию"; break;
      case 0xF0: row.text += "выключен"; break;
      default: row.text += "??? - Неизвестное состояние: " + std::to_string(d.byte(6)); break;
    }
    // Cut after joining, so the end of the state is what gets lost: prefix 25, opening 7, name 20,
    // closing 2 and the 34 characters of the default-state phrase make 88, of which 79 remain.
    row.text = cut(row.text);
    return;
  }
  if (kind == kZtJournalModuleItself) {
    row.source = m_s.modelName;
    const std::string label = labelOf(e);
    if (d.byte(6) == 0x08 || d.byte(6) == 0x88) {
      row.text = cut(ztFormat(d.byte(6) == 0x08 ? "Связь с модулем ЦТ-087 №%d [%s] установлена"
                                                : "Связь с модулем ЦТ-087 №%d [%s] потеряна",
                              int(e.number), label.c_str()));
      row.cls = severity(d.byte(6), 32, &d, &m);
    } else {
      row.text = "??? - Неизвестное событие" + std::to_string(d.byte(6));
      row.cls = kClassNone;
    }
    return;
  }
  // Reached when byte 4 is neither an output code nor the module itself; the operator prefix is
  // dropped with the text.
  row.source = "??? - Неизвестный источник: " + std::to_string(kind);
  row.text.clear();
  row.cls = kClassNone;
}

// Byte 4 is 2 for an input event, with the input's index in byte 7 and the event in byte 8, or
// 0xF0 for the module's link, with the event in byte 6.
void Decoder::dryModule(const Descriptor& d, const ZtModuleEntry& e, const ModuleContext& m, ZtJournalRow& row) {
  const std::string head = "Модуль ЦТ-089 идентификатор " + std::to_string(e.number) + " " + labelOf(e);
  row.cls = severity(d.byte(8), 32, &d, &m);
  if (d.byte(4) == 2) {
    // eventText and severity look up this same record again through `m`, so name, text and class
    // come from one configuration.
    const auto rec = moduleRecord(m.config, kModuleDry, d.byte(7));
    row.source = head + " " + (rec ? textIn(*rec, 0, 20) : std::string());
    row.text = cut(eventText(d.byte(8), 32, m_s.config, &d, &m));
  } else if (d.byte(4) == kZtJournalModuleItself) {
    if (d.byte(6) == 0x08 || d.byte(6) == 0x88) {
      row.source = m_s.modelName;
      row.text = cut("Связь с модулем ЦТ-089 идентификатор " + std::to_string(e.number) + " " + labelOf(e) +
                     (d.byte(6) == 0x08 ? " установлена" : " потеряна"));
      row.cls = severity(d.byte(6), 32, &d, &m);
    } else {
      row.source = m_s.modelName;
    }
  }
}

void Decoder::oneWire(const Descriptor& d, ZtJournalRow& row) {
  // Events are decoded for bus 1 only; for another number the row keeps what it already holds.
  if (d.byte(2) != 1) return;
  std::array<std::uint8_t, 8> id{};
  for (std::size_t k = 0; k < 4; ++k) {
    // The eight identifier bytes are split over two data records, at 6 to 9 and 11 to 14, stepping
    // over the first byte of the second one.
    id[k] = d.byte(6 + k);
    id[4 + k] = d.byte(11 + k);
  }
  std::string idText;
  for (std::uint8_t b : id) idText += std::to_string(b);
  std::string label;
  if (m_s.oneWire) {
    const auto& img = m_s.oneWire->bytes();
    for (std::size_t i = 0; i < kOneWireSensors; ++i) {
      // The sensor list is matched on all eight bytes, and the position found there is also the
      // index of the sensor's record. An unregistered sensor is shown by its identifier without a
      // label.
      if (std::equal(id.begin(), id.end(), img.begin() + std::ptrdiff_t(kSensorIdsOffset + i * kSensorIdSize))) {
        const auto rec = m_s.oneWire->record(i);
        label = " метка " + textIn(rec.name, 0, rec.name.size());
        break;
      }
    }
  }
  const std::string bus = " на шине " + std::to_string(d.byte(2));
  const auto ev = d.at(17);
  // A missing byte 16 becomes 0xFF and takes the default branch; read through byte() it would be 0
  // and pass for a link event.
  switch (d.at(16).value_or(0xFF)) {
    case 0:
      row.source = m_s.modelName;
      if (ev == 0x08 || ev == 0x88)
        row.text = cut("Связь с ДТ идентификатор " + idText + bus + label + (ev == 0x08 ? " установлена" : " потеряна"));
      row.cls = ev ? severity(*ev, 32, nullptr, nullptr) : std::uint8_t(kClassNone);
      break;
    case 1:
      row.source = "Датчик температуры, идентификатор " + idText + bus + label;
      row.text = ev ? cut(eventText(*ev, 32, m_s.config, nullptr, nullptr)) : std::string();
      row.cls = ev ? severity(*ev, 32, nullptr, nullptr) : std::uint8_t(kClassNone);
      break;
    default:
      break;
  }
}

// Only events 0x86, 0x90 and 0x91 have a text; the rest give an empty one.
std::string keyMessage(std::uint8_t event, const std::array<std::uint8_t, 8>& key, const ZtKeyOwnerCache* keys) {
  switch (event) {
    case 0x86: return "Обнаружен ключ: " + hexKey(key);
    case 0x90: {
      const std::string owner = keys ? keys->owner(key) : std::string();
      // An empty name means the key was not found or has a blank name; both are shown as an
      // unknown owner with the key's bytes.
      if (!owner.empty()) return cut("Владелец ключа: " + owner);
      return "Владелец ключа неизвестен, ключ: " + hexKey(key);
    }
    case 0x91: return "Попытка НСД, ключ: " + hexKey(key);
    default: return {};
  }
}

}  // namespace

std::string journalClassWord(std::uint8_t cls) {
  switch (cls) {
    case kClassWork: return "РАБОТА    ";
    case kClassWarning: return "ПРЕДАВАРИЯ";
    case kClassAlarm: return "АВАРИЯ    ";
    case kClassOff: return "ВЫКЛЮЧЕНИЕ";
    case kClassOn: return "ВКЛЮЧЕНИЕ ";
    default: return std::string(10, ' ');
  }
}

std::string keyCachePath(const std::string& devCfg, std::uint16_t deviceNumber) {
  return keyUsersCachePath(devCfg, deviceNumber);
}

void ZtKeyOwnerCache::load(std::span<const std::uint8_t> file) {
  m_records.clear();
  for (const ZtKeyUserRecord& k : keyCacheRecords(file))
    m_records.push_back(Record{common::cp1251ToUtf8(k.nameText()), k.key});
}

bool ZtKeyOwnerCache::loadFile(const std::string& path) {
  // Cleared before the file is opened, so a failed open does not leave the owners of an earlier
  // file behind.
  m_records.clear();
  std::ifstream f(path, std::ios::binary);
  if (!f) return false;
  // The header and at most 50 records are all that is ever read.
  std::vector<std::uint8_t> bytes(8 + kKeyCacheRecords * kKeyCacheRecordSize);
  f.read(reinterpret_cast<char*>(bytes.data()), std::streamsize(bytes.size()));
  // A shorter file ends the read early; gcount trims the buffer so that its zero filling is not
  // parsed as records. An opened file returns true even if it holds no record.
  bytes.resize(std::size_t(f.gcount()));
  load(bytes);
  return true;
}

std::string ZtKeyOwnerCache::owner(const std::array<std::uint8_t, 8>& key) const {
  for (const Record& r : m_records)
    if (r.key == key) return r.name;
  return {};
}

std::function<std::optional<std::vector<std::uint8_t>>(std::uint8_t, std::uint16_t)> moduleConfigFromFiles(
    std::string devCfg, std::uint16_t deviceNumber) {
  // The path is moved into the closure, so the returned loader does not depend on the caller's
  // string.
  return [devCfg = std::move(devCfg), deviceNumber](std::uint8_t type,
                                                    std::uint16_t number) -> std::optional<std::vector<std::uint8_t>> {
    const std::size_t size = moduleConfigSize(type);
    // Size 0 means the type has no configuration, and no file is tried.
    if (size == 0) return std::nullopt;
    ZtModuleFile file;
    if (loadModuleFile(moduleFilePath(devCfg, deviceNumber, type, number), size, file) != 0) return std::nullopt;
    // Brings the result to exactly the type's size, whatever length was loaded.
    file.config.resize(size);
    return std::move(file.config);
  };
}

// Sources 0 to 22 are analog inputs, 23 to 30 discrete ones. With no configuration or a blank name
// the code itself is shown, so source 5 becomes "0x05".
std::string journalSourceName(std::uint8_t source, const ZtConfigImage* config) {
  if (source <= 30) {
    std::string name;
    if (config) name = source <= 22 ? config->analog[source].nameText() : config->discrete[source - 23].nameText();
    if (name.empty()) return ztFormat("0x%02X", source);
    return cut(common::cp1251ToUtf8(name));
  }
  if (source == 31) return "iButton";
  if (source == 32) return "Модуль или датчик температуры";
  if (source == 240) return "Системное сообщение";
  return ztFormat("Неизвестный источник: 0x%02X", source);
}

std::string journalEventText(std::uint8_t event, std::uint8_t source, const ZtConfigImage* config) {
  return eventText(event, source, config, nullptr, nullptr);
}

// Having a phrase in eventText does not give an event a class: 0x0A and 0x92, for example, end in
// kClassNone.
std::uint8_t journalSeverity(std::uint8_t event) {
  switch (event) {
    case 0x00: case 0x01: case 0x04: case 0x05: case 0x07: case 0x08: case 0x84: case 0x90: return kClassWork;
    case 0x02: case 0x03: case 0x80: case 0x81: case 0x86: case 0x91: return kClassWarning;
    case 0x82: case 0x83: case 0x85: case 0x87: case 0x88: return kClassAlarm;
    default: return kClassNone;
  }
}

std::vector<ZtJournalRow> decodeJournalDay(std::span<const std::uint8_t> data, std::size_t recordCount,
                                           const ZtJournalSources& s) {
  std::vector<ZtJournalRow> rows;
  // The division drops a trailing partial record, so each record below `count` can be read whole.
  const std::size_t count = std::min(recordCount, data.size() / kRecord);
  Decoder decoder(s);
  std::size_t i = 0;
  while (i < count) {
    const std::uint8_t* r = data.data() + i * kRecord;
    // A first byte of 0xFF marks an empty slot. The test applies to head records; data records are
    // jumped over and may hold that value.
    if (r[0] == 0xFF) {
      ++i;
      continue;
    }
    ZtJournalRow row;
    // Rows are numbered by output, so skipped slots leave no gaps.
    row.number = int(rows.size()) + 1;
    row.time = ztFormat("%02d:%02d:%02d", r[0], r[1], r[2]);
    const std::uint8_t source = r[3], event = r[4];
    row.cls = journalSeverity(event);
    row.source = decoder.sourceName(source);
    std::size_t next = i + 1;
    if (source == 31 || source == 32) {
      // A key event has two data records. For source 32 the event byte is not an event code but
      // the number of data records that follow.
      const std::size_t extra = source == 31 ? 2 : event;
      // The last data record is i + extra and must lie below `count`. With count 10, a key event
      // at 7 uses records 8 and 9, while one at 8 would need record 10 and is incomplete. Decoding
      // stops there, since what remains is data and would be misread as heads.
      if (i + extra >= count) {
        row.text = "Неполная запись";
        row.cls = kClassNone;
        rows.push_back(std::move(row));
        break;
      }
      const std::span<const std::uint8_t> d(r + kRecord, extra * kRecord);
      if (source == 31) {
        std::array<std::uint8_t, 8> key{};
        // The key's eight bytes are bytes 1 to 4 of each of the two data records; the first byte
        // of each is skipped.
        std::copy_n(d.begin() + 1, 4, key.begin());
        std::copy_n(d.begin() + 6, 4, key.begin() + 4);
        row.text = keyMessage(event, key, s.keys);
      } else {
        row.text.clear();
        decoder.moduleEvent(Descriptor{d}, row);
      }
      // Steps over the head and its data records: a key event at 7 continues at 10.
      next = i + extra + 1;
    } else {
      row.text = cut(eventText(event, source, s.config, nullptr, nullptr));
    }
    rows.push_back(std::move(row));
    i = next;
  }
  return rows;
}

std::string journalFileName(const ZtJournalDate& d, const std::string& model, const std::string& device,
                            const std::array<std::uint8_t, 4>& a) {
  return ztFormat("%02d.%02d.%04d_", d.day, d.month, d.year) + model +
         ztFormat("[%s][%d.%d.%d.%d]", device.c_str(), a[0], a[1], a[2], a[3]);
}

std::string journalFileText(const std::vector<ZtJournalRow>& rows, const ZtJournalDate& d, const std::string& model,
                            const std::string& device, const std::array<std::uint8_t, 4>& a) {
  // Expects bare LF input; text passed through it twice would end in CR CR LF.
  auto line = [](std::string s) {
    // Every line break of the text file is CR LF.
    std::string out;
    for (char c : s) {
      if (c == '\n') out += "\r\n";
      else out += c;
    }
    return out;
  };
  const std::string rule(80, '-');
  std::string t = line(ztFormat(" Журнал событий - %02d.%02d.%04d; ", d.day, d.month, d.year) + model +
                       ztFormat(" [%s], IP-адрес: [%d.%d.%d.%d]\n\n", device.c_str(), a[0], a[1], a[2], a[3]));
  t += line(rule + "\n");
  t += line("   №|Время   |Тип       |Источник        |Событие                               \n");
  t += line("----+--------+----------+----------------+--------------------------------------\n");
  for (const ZtJournalRow& r : rows) {
    // Widths count characters as the single-byte file does.
    std::string src = common::utf8ToCp1251(r.source);
    // Padding is counted in the single-byte code: a four-letter Cyrillic name is 8 bytes in UTF-8
    // and would get 8 blanks instead of 12. A name longer than 16 is not shortened and pushes the
    // text column to the right.
    if (src.size() < 16) src.append(16 - src.size(), ' ');
    t += line(ztFormat("%4d|%8s|", r.number, r.time.c_str()) + journalClassWord(r.cls) + "|" +
              common::cp1251ToUtf8(src) + "|" + r.text + "\n");
  }
  t += line(rule + "\n");
  return t;
}

}  // namespace devices::zt
