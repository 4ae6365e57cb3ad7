/*
 * Converts the record between memory, the wire and the files, and builds the variant codes from
 * it. The forms carry different parts of the record: the reply and the last-configuration file
 * hold all 28 bytes, the write command bytes 0-24, the ".cfg" file bytes 0-25, so what a form
 * lacks stays as the caller's record had it. The decoders check size and markers before copying,
 * so a refusal leaves the record untouched; only loadLastConfig replaces it, with the default one.
 */
#include "devices/dts/fnu83m_config.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "common/ByteReader.h"
#include "common/file_util.h"

namespace devices::dts {

namespace {

std::string fnuQuoted(const std::string& text, const std::string& path, const char* tail) {
  return text + " \"" + path + "\"" + tail;
}

}  // namespace

std::string wordText(std::uint16_t w) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "%04X", unsigned(w));
  return buf;
}

// The word sits in the middle of the reply but at the end of the record, hence three copies. Reply
// bytes 21-22 of 12 34 give the word 0x1234, held as b[26] = 0x34 and b[27] = 0x12. Bytes past the
// 29th are ignored.
bool decodeConfigReply(std::span<const std::uint8_t> r, Fnu83mConfig& c) {
  if (r.size() < kConfigReplySize || r[0] != 0x02) return false;
  std::memcpy(&c.b[0], &r[1], 20);
  c.setWord(common::loadU16Be(&r[21]));
  std::memcpy(&c.b[20], &r[23], 6);
  return true;
}

std::vector<std::uint8_t> encodeConfigReply(const Fnu83mConfig& c) {
  std::vector<std::uint8_t> r(kConfigReplySize, 0);
  r[0] = 0x02;
  std::memcpy(&r[1], &c.b[0], 20);
  common::storeU16Be(&r[21], c.word());
  std::memcpy(&r[23], &c.b[20], 6);
  return r;
}

std::vector<std::uint8_t> writeCommand(const Fnu83mConfig& c) {
  std::vector<std::uint8_t> q{0x03};
  q.insert(q.end(), c.b.begin(), c.b.begin() + 25);
  return q;
}

// Bytes 25-27 are not in the command and keep their values, the configuration word among them.
bool applyWriteCommand(std::span<const std::uint8_t> q, Fnu83mConfig& c) {
  if (q.size() < 26 || q[0] != 0x03) return false;
  std::memcpy(&c.b[0], &q[1], 25);
  return true;
}

// The fill also clears the word in bytes 26-27; bytes 22 and 25 are saved before it because they
// must outlive it.
void setDefaultRecord(Fnu83mConfig& c) {
  const std::uint8_t keep22 = c[22], keep25 = c[25];
  c.b.fill(0);
  c[2] = 2;
  c[3] = 2;
  for (int i = 6; i <= 13; ++i) c[std::size_t(i)] = kFreeVip;
  c[14] = 18;
  c[15] = 8;
  c[17] = 8;
  c[20] = 0xFF;
  c[22] = keep22;
  c[23] = 16;
  c[24] = 16;
  c[25] = keep25;
}

// The station's variant is in the low halves of bytes 0 and 1; remoteCode reads the high halves.
// The bounds on bytes 2 and 3 keep the table lookups inside five entries, and a value without a
// suffix adds nothing. The default record gives "ФНУ83С-ЧР8-ЯЮ8".
std::string stationCode(const Fnu83mConfig& s) {
  std::string t = (s[0] & 0x0F) == 1 ? "ФНУ83СР" : "ФНУ83С";
  if ((s[1] & 0x0F) == 1) t += "-К";
  static const char* const kClients[] = {"", "-ЧР4", "-ЧР8", "-ЧР12", "-ЧР16"};
  static const char* const kTrunks[] = {"", "-ЯЮ4", "-ЯЮ8", "-ЯЮ12", "-ЯЮ16"};
  if (s[2] <= 4) t += kClients[s[2]];
  if (s[3] <= 4) t += kTrunks[s[3]];
  if (s[4] == 1) t += "-Е1";
  if (s[4] == 2) t += "-Eth";
  return t;
}

std::string remoteCode(const Fnu83mConfig& a) {
  std::string t = (a[0] >> 4) == 1 ? "ФНУ83ВР" : "ФНУ83В";
  if ((a[1] >> 4) == 1) t += "-К";
  if ((a[1] >> 4) == 2) t += "-Г";
  static const char* const kClients[] = {"", "-ЧТ4", "-ЧТ8", "-ЧТ12", "-ЧТ16"};
  static const char* const kTrunks[] = {"", "-ЯЮ4", "-ЯЮ8", "-ЯЮ12", "-ЯЮ16"};
  if (a[2] <= 4) t += kClients[a[2]];
  if (a[3] <= 4) t += kTrunks[a[3]];
  if (a[4] == 1) t += "-Е1";
  if (a[4] == 2) t += "-Eth";
  if ((a[5] >> 4) == 1) t += "-Т";
  return t;
}

// A dot counts as an extension only after the last slash: "a.d/conf" becomes "a.d/conf.pair", not
// "a.pair".
std::string lastConfigPairPath(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  const std::size_t dot = path.find_last_of('.');
  const bool hasExtension = dot != std::string::npos && (slash == std::string::npos || dot > slash);
  return (hasExtension ? path.substr(0, dot) : path) + kLastConfigPairExtension;
}

bool loadLastConfig(const std::string& path, const std::array<std::uint8_t, 4>& station, Fnu83mConfig& c,
                    std::vector<std::string>* status) {
  const auto data = common::readWholeFile(path);
  const bool whole = data && data->size() >= kRecordSize;
  // The file is shared by every pair; the pair file says whose record it is. A record without one was saved
  // before pairs were told apart and is taken; a record of 32 bytes carries its station address after it.
  bool ours = whole;
  if (whole) {
    const auto pair = common::readWholeFile(lastConfigPairPath(path));
    // A pair file shorter than 32 bytes counts as absent, and the check falls through to the
    // record's own trailing address. Both the station and the record copy must match here.
    if (pair && pair->size() >= kLastConfigPairSize)
      ours = std::equal(station.begin(), station.end(), pair->begin()) &&
             std::equal(data->begin(), data->begin() + kRecordSize, pair->begin() + 4);
    else if (data->size() >= kRecordSize + 4)
      ours = std::equal(station.begin(), station.end(), data->begin() + kRecordSize);
  }
  if (ours) {
    std::memcpy(c.b.data(), data->data(), kRecordSize);
    return true;
  }
  // A file that was read whole but refused belongs to another pair, so the two failures get
  // different texts.
  if (status) {
    status->push_back(whole ? fnuQuoted("Сохранённая конфигурация в файле", path, " относится к другому устройству")
                            : fnuQuoted("Не могу прочитать сохранённую конфигурацию из файла", path, "!"));
    status->push_back("Отображается конфигурация по-умолчанию.");
  }
  setDefaultRecord(c);
  return false;
}

bool saveLastConfig(const std::string& path, const std::array<std::uint8_t, 4>& station, const Fnu83mConfig& c,
                    std::string* status) {
  std::array<std::uint8_t, kLastConfigPairSize> pair{};
  std::copy(station.begin(), station.end(), pair.begin());
  std::copy(c.b.begin(), c.b.end(), pair.begin() + 4);
  const std::string pairPath = lastConfigPairPath(path);
  // The record goes first: if the pair file then fails and an older one remains, its copy differs
  // from a changed record and loading refuses it. In the reverse order a failed record write would
  // leave the new pair file beside the old record.
  if (!common::writeFileAtomic(path, std::span<const std::uint8_t>(c.b))) {
    if (status) *status = fnuQuoted("Не могу открыть файл для записи конфигурации", path, "!");
    return false;
  }
  if (!common::writeFileAtomic(pairPath, std::span<const std::uint8_t>(pair))) {
    if (status) *status = fnuQuoted("Не могу открыть файл для записи конфигурации", pairPath, "!");
    return false;
  }
  return true;
}

// Layout: the identifier padded with zeros to 16 bytes, the version in bytes 16-17 low byte first,
// then 26 record bytes from 18, which ends exactly at 44.
std::vector<std::uint8_t> encodeCfgFile(const Fnu83mConfig& c) {
  std::vector<std::uint8_t> f(kCfgFileSize, 0);
  std::memcpy(f.data(), kCfgIdentifier, std::strlen(kCfgIdentifier));
  common::storeU16Le(&f[16], 1);
  std::memcpy(&f[18], c.b.data(), 26);
  return f;
}

CfgResult decodeCfgFile(std::span<const std::uint8_t> f, Fnu83mConfig& c) {
  if (f.size() < kCfgFileSize) return CfgResult::Short;
  const auto* id = reinterpret_cast<const char*>(f.data());
  // The identifier need not end in a zero, so the scan stops at 16 bytes; what follows an earlier
  // zero is not compared.
  if (std::string(id, strnlen(id, 16)) != kCfgIdentifier) return CfgResult::BadIdentifier;
  if (common::loadU16Le(&f[16]) != 1) return CfgResult::BadVersion;
  std::memcpy(c.b.data(), &f[18], 26);
  return CfgResult::Ok;
}

CfgResult openCfgFile(const std::string& path, Fnu83mConfig& c, std::string* status) {
  const auto data = common::readWholeFile(path);
  CfgResult r = data ? decodeCfgFile(*data, c) : CfgResult::CannotOpen;
  // A null `status` only drops the text; the result is returned either way. The default branch
  // serves Ok, as decoding never yields CannotWrite.
  if (status) switch (r) {
      case CfgResult::CannotOpen: *status = fnuQuoted("Не могу открыть файл", path, " для чтения!"); break;
      case CfgResult::Short: *status = fnuQuoted("Не могу открыть конфигурацию из файла", path, "!"); break;
      case CfgResult::BadIdentifier: *status = "Неправильный идентификатор файла!"; break;
      case CfgResult::BadVersion: *status = "Неправильная версия файла!"; break;
      default: *status = fnuQuoted("Открыта конфигурация из файла", path, "!"); break;
    }
  return r;
}

CfgResult saveCfgFile(const std::string& path, const Fnu83mConfig& c, std::string* status) {
  const auto f = encodeCfgFile(c);
  if (!common::writeFileAtomic(path, std::span<const std::uint8_t>(f))) {
    if (status) *status = fnuQuoted("Не могу открыть файл", path, " для записи!");
    return CfgResult::CannotWrite;
  }
  if (status) *status = fnuQuoted("Конфигурация сохранена в файл", path, "!");
  return CfgResult::Ok;
}

}  // namespace devices::dts
