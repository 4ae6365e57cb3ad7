// Line path kit settings, switch and error record.
#include "devices/line_kit/kit_settings.h"

#include <cctype>
#include <cstdio>

#include "common/IniFile.h"
#include "common/cp1251.h"

namespace devices::kit {

namespace {
// Loads and saves the window's settings, recognises the log switch, and builds and appends error
// records. Reading does not fail on a bad value: it falls back to a default, folds the number into
// range or leaves the guard as initialised. The digit helper returns -1 for a character that is
// not hexadecimal, which makes the guard parser reject the whole string.
int kitHexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  c = char(std::tolower(static_cast<unsigned char>(c)));
  return c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
}
}  // namespace

KitSettings readKitSettings(const std::string& iniPath) {
  KitSettings s;
  const common::IniFile ini(iniPath);
  // The setting is the one digit of the log's name: anything else (10 would give ':', 255 a '/') is the default.
  const int port = ini.readInteger("GEZ_Form", "PortNum", KitSettings{}.portNum);
  s.portNum = port >= 0 && port <= 9 ? std::uint8_t(port) : KitSettings{}.portNum;
  const int w = ini.readInteger("GEZ_Form", "Windows", 0);
  // The remainder takes the sign of w in C++, hence the second step: -1 becomes 3 and 5 becomes 1.
  s.windows = ((w % 4) + 4) % 4;
  const std::string g = ini.readString("GEZ_Form", "RestartGuard", "");
  if (g.size() == 6) {
    std::array<std::uint8_t, 3> v{};
    bool ok = true;
    // Stops at the first bad pair. The bytes gather in v, so a half-parsed guard never reaches the
    // settings; "0A1bFF" gives 0A, 1B, FF.
    for (std::size_t i = 0; i < 3 && ok; ++i) {
      const int hi = kitHexDigit(g[2 * i]), lo = kitHexDigit(g[2 * i + 1]);
      ok = hi >= 0 && lo >= 0;
      v[i] = std::uint8_t(hi * 16 + lo);
    }
    if (ok) s.restartGuard = v;
  }
  return s;
}

bool writeKitSettings(const std::string& iniPath, const KitSettings& s) {
  common::IniFile ini(iniPath);
  ini.writeInteger("GEZ_Form", "PortNum", s.portNum);
  ini.writeInteger("GEZ_Form", "Windows", s.windows);
  return ini.commit();
}

bool kitLogSwitch(const std::vector<std::string>& a) {
  if (a.size() < 2) return false;
  std::string first = a[1];
  for (char& c : first) c = char(std::tolower(static_cast<unsigned char>(c)));
  return first == "-log";
}

std::string kitErrorRecord(const std::string& dateTime, const std::string& message) {
  const std::string head = dateTime + " -> ";
  const std::string tail = "\r\n\tFile: SOURCES\\DEVICES\\KY\\GEZ_Main\r\n\tLine: 120\r\n";
  std::string msg = common::utf8ToCp1251(message);
  // The comparison comes first because the unsigned subtraction would wrap. The tail takes 50
  // bytes, so a 23-byte head leaves 4022 for the message.
  const std::size_t room = 4095 > head.size() + tail.size() ? 4095 - head.size() - tail.size() : 0;
  // Cut after the conversion to a single-byte encoding, so no character is split.
  if (msg.size() > room) msg.resize(room);
  return common::utf8ToCp1251(head) + msg + tail;
}

bool appendKitErrorRecord(const std::string& path, const std::string& record) {
  std::FILE* f = std::fopen(path.c_str(), "ab");
  if (!f) return false;
  const bool ok = std::fwrite(record.data(), 1, record.size(), f) == record.size();
  // fclose is called first so the file is closed even after a short write; its result counts
  // because buffered data may fail only then.
  return std::fclose(f) == 0 && ok;
}

}  // namespace devices::kit
