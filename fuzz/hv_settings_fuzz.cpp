// Fuzz target: the HV-04 converter's replies and the window's field checks. The input is taken as a reply;
// a settings reply is shown, checked and written back, which must give the same settings (the label may only
// lose bytes past its 50). The input is also split at NULs into the texts of the form's fields, which are
// checked; a form that passes builds a 92-byte request that parses back to what the check gave.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "devices/converter/hv_settings.h"

using namespace devices::hv;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::span<const std::uint8_t> in(data, size);
  const HvReply r = HvParseReply(in);
  if (const auto* s = std::get_if<HvSettings>(&r)) {
    const HvForm f = HvShowSettings(*s);
    const HvChecked c = HvCheckForm(f);
    if (const auto* back = std::get_if<HvSettings>(&c)) {
      const auto w = HvBuildWritePacket(*back);
      if (w.size() != kHvWriteSize) std::abort();
      const auto again = HvParseSettings(w);
      if (!again || again->speed != s->speed || again->serverIp != s->serverIp || again->mac != s->mac ||
          again->port != s->port || again->label.size() > kHvLabelChars)
        std::abort();
    }
  }
  std::vector<std::string> parts(11);
  std::size_t k = 0;
  for (std::size_t i = 0; i < size && k < parts.size(); ++i) {
    if (data[i] == 0) ++k;
    else if (k < parts.size()) parts[k].push_back(char(data[i]));
  }
  HvForm f;
  f.speed = parts[0];
  f.serverIp = parts[1];
  f.serverPort = parts[2];
  f.mac = parts[3];
  f.ip = parts[4];
  f.mask = parts[5];
  f.gateway = parts[6];
  f.port = parts[7];
  f.label = parts[8];
  f.dataBitsIndex = parts[9].empty() ? -1 : int(std::uint8_t(parts[9][0]) % 5) - 1;
  f.stopBitsIndex = parts[10].empty() ? -1 : int(std::uint8_t(parts[10][0]) % 4) - 1;
  f.parity = size & 1;
  f.dhcp = size & 2;
  const HvChecked c = HvCheckForm(f);
  if (const auto* s = std::get_if<HvSettings>(&c)) {
    const auto w = HvBuildWritePacket(*s);
    const auto back = HvParseSettings(w);
    if (w.size() != kHvWriteSize || !back || *back != *s) std::abort();
  }
  return 0;
}
