// What the channel block's configuration editor shows and changes, apart from its widgets: the port kinds
// the editor derives from the variant, the software version and the module types, with each port's sync
// choices, and the editor's view of the main block read from and written back into the configuration.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "devices/channel_block/yw_config.h"

namespace devices::yw {

inline constexpr std::uint8_t kYwNoPort = 11;

// The derived port kinds (bytes 0..7) and the items of every sync group.
struct YwPortLayout {
  std::array<std::uint8_t, 8> kinds{};
  std::vector<std::string> syncItems;
};
// From software 1.03 on; below, the stored kinds stay and the items are the four fixed ones.
YwPortLayout YwComputePorts(const YwConfigSet& cfg, std::uint8_t variant, std::uint16_t software);

// The records per day that "Количество записей за один день" lists, in list order.
inline constexpr std::array<std::uint16_t, 8> kYwRecordsPerDay = {256, 512, 1024, 2048, 4096, 8192, 16384, 8};
inline constexpr std::array<const char*, 8> kYwRecordsPerDayText = {"200", "500", "1000", "2000", "4000", "8000",
                                                                   "16000", "8"};

struct YwEditorView {
  int pair = 0;  // 0 "Пара A", 1 "Пара B", -1 none
  bool pairAEnabled = true, pairBEnabled = true;
  int e1 = 0;    // "1 E1" .. "4 E1"
  std::array<bool, 4> e1Enabled{true, true, true, true};
  bool service = false;
  std::string timeSource = "0.0.0.0";
  bool syncSource = false, syncFromLine = false;
  int recordsPerDay = -1;  // position in the list, -1 none
  bool crc4All = false, lockE1A = false, lockE1B = false, lockLVDS = false, lockEthA = false, lockEthB = false;
  bool ethernet = false, ethernetFilter = false;
  std::array<int, 8> sync{};
};

YwEditorView YwConfigToView(const YwConfigSet& cfg, std::uint8_t variant, std::uint16_t software);
// Writes the view back. An address that does not parse stops with "Неправильно задан IP адрес !" and leaves
// the configuration untouched.
bool YwViewToConfig(const YwEditorView& v, YwConfigSet& cfg, std::uint8_t variant, std::uint16_t software,
                    std::string* error);
inline constexpr const char* kYwBadAddressText = "Неправильно задан IP адрес !";

}  // namespace devices::yw
