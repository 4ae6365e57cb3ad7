// The conference settings page "Настройка конференций" as plain code: its own copy of the conference tree
// (DSConferencTV.dat), the list of conferences, and the member grid of the chosen conference with each member's
// microphone (node word bit 4) and static microphone (bit 5, at most six in the grid). "Применить" writes the
// tree back; the window then reloads the console's general tree.
#pragma once

#include <string>
#include <vector>

#include "dispatch/console/console_files.h"
#include "dispatch/console/console_group_grid.h"
#include "dispatch/console/console_tree.h"

namespace dispatch::console {

inline constexpr std::uint32_t kWordMicOn = 0x10, kWordStaticMic = 0x20, kWordMicBits = 0xF0;
inline constexpr int kStaticMicMax = 6;

struct ConfConfigPage {
  ConsoleTree tree;                   // tvListConferenc
  std::vector<std::string> extNumbers;  // the numbers of the file's external subscribers, kept for its save
  std::vector<int> conferences;       // cbbConferenc: the items' absolute indexes
  int selected = -1;                  // the chosen item of cbbConferenc
  CellGrid grid{1, 2, 32};           // sgConferencConf
  int memberCount = 0;                // lblCntUser ("" while no conference is shown: -1)
  std::string nameUser;               // lblNameUser (Windows-1251)
  bool micOnForAdded = false;         // chkMicOn
};

// btn_config_conferencClick: the tree read from the conference file, its conferences listed and the first shown.
void OpenConfConfig(ConfConfigPage& p, const std::string& devCfgPath, const ConsoleOptions& o, int gridWidth,
                    const CellFit& fit);
// cbbConferencClick: the grid of conference item `item` of the list.
void ShowConfConfigConference(ConfConfigPage& p, int item, int gridWidth, const CellFit& fit);
// A click on the grid; the console's error code to show (11: a seventh static microphone), else 0.
int ConfConfigMouseDown(ConfConfigPage& p, int col, int row, bool inside, bool left);
// "Включить все" / "Выключить все": every member's microphone on (static off) or off; the grid is built again
// from the words so the static cells show what the words hold.
void SetAllConfMicrophones(ConfConfigPage& p, bool on, int gridWidth, const CellFit& fit);
// "Применить", the file part: DSConferencTV.dat rewritten (through a temporary file); false when it cannot be.
bool SaveConfConfig(const ConfConfigPage& p, const std::string& devCfgPath);

}  // namespace dispatch::console
