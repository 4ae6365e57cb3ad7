// The gateway editor's text export: the model's six files in their working form and the state window's grids,
// as the operator saves them with "Сохранить как текст ...".
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "devices/tdm_gateway/gw_model.h"

namespace devices::gw {

// What the export takes of the state window: its switch indicators and the texts of its grids.
struct GwExportState {
  std::array<bool, 10> portUp{};
  struct E1Row { std::string loopback, crc4, code, sync, status; };
  std::vector<E1Row> e1;
  struct AdaptRow { std::string state, status; };
  std::vector<AdaptRow> adapt;
  std::vector<std::array<std::string, 7>> links;  // cells 1 to 7 of each link row
};

// The export as Windows-1251 text (grid texts and the name given in UTF-8); widths count its characters.
std::string gwTextExport(const GwModel& m, const std::string& deviceName, const std::uint8_t* address,
                         const GwExportState& state);
// Written with CR LF line ends through a temporary file; false (nothing written) when it cannot be made.
bool gwSaveTextExport(const std::string& path, const std::string& cp1251Text);

}  // namespace devices::gw
