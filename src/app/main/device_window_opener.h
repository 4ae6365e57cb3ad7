// The device tree's opener: which family window a double-clicked device opens (by type code, hardware
// and software version) and the one registry through which family windows make themselves known.
// Until a family's window registers, its entry opens the plain device window (the registered fallback)
// or reports that the window is not there yet.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/profile/device_table.h"

class QWidget;

namespace app {

enum class FamilyWindow {
  None,
  TWY007_wndStat,        // 1
  Tfrm_YH_25,            // 2
  TJX42_FORM,            // 3
  TZG72_FORM,            // 4
  TLYS_Config_Form,      // 5, 6, 8, 9: 4xE1 board editor
  TLYS62_Form,           // 8: 2xE1 board editor
  TGEZ_Form,             // 7
  TFNU83M_wndMain,       // 11
  TW305_wndTest,         // 12
  TwndJAtune,            // 13
  TYQ47_MainForm,        // 14
  TYW_wndMain,           // 16
  TF57_conf,             // 17 (voice block, through OpenVoiceBlockWindow)
  TZT73_MainForm,        // 18
  Tfrm_JU_MAIN,          // 19
  Tfrm_UW36,             // 20
  Tfrm_ZG77,             // 21
  Tfrm_OY55,             // 23
  Tfrm_JU21,             // 25
  Tfrm_OY_56_57_main,    // 27
  Tfrm_HV_Main,          // 28
  Tfrm_QY51,             // 29
  Tfrm_ZG78_main,        // 30
  Tfrm_ZG79,             // 34
  Tfrm_YQ32,             // 35
  TwndHN45_main,         // 36, 38, 39
  TZT74_MainForm,        // 37
};
const char* familyWindowClassName(FamilyWindow w);

// How the window is brought up.
enum class OpenStyle {
  CopyAndShow,     // copy address and name; show when hidden, else bring to front and run its show handler
  ShowOrFront,     // copy; show when hidden, else bring to front (show handler not run again)
  Reopen,          // same device shown: restore/bring to front; else close, copy, show, bring to front
  CloseThenShow,   // close when shown; copy; show; bring to front
  LysEditor,       // stop both board links' error reception, close both editors, open one, start its link
  VoiceBlock,      // copy into Top and call OpenVoiceBlockWindow, or bring TF57_conf to front
  ChannelBlock,    // TYW_wndMain's rule (restore both it and TYW_wndConfig when it shows this device)
  SiteController,  // connection checks first, then open
};

struct OpenerChoice {
  FamilyWindow window = FamilyWindow::None;  // None: nothing opens
  OpenStyle style = OpenStyle::CopyAndShow;
  bool tagIsDeviceIndex = false;             // the window's Tag = the device index
  bool copyWholeRecord = false;              // the window gets a copy of the DeviceRecord and the index
  std::optional<std::uint32_t> typeWord;
  std::optional<std::uint32_t> hwWord;
  std::optional<std::uint32_t> swWord;
  std::optional<Addr4> stationAddress;       // type 11: net_address with last byte 1
  std::optional<Addr4> remoteAddress;        // type 11: net_address with last byte 2
  std::vector<FamilyWindow> closeFirst;      // windows closed before opening
};

// 4xE1 or 2xE1 editor for the board types 5, 6, 8, 9; None when nothing opens.
FamilyWindow chooseLysEditor(std::uint16_t typeCode, std::uint16_t hwVersion, std::uint16_t swVersion);
// The choice for a device; window None means that nothing opens.
OpenerChoice chooseDeviceWindow(const DeviceRecord& rec);

struct OpenRequest {
  const DeviceRecord* device = nullptr;
  std::uint16_t index = 0;
  OpenerChoice choice;
};
using FamilyOpener = std::function<void(const OpenRequest&)>;

enum class OpenOutcome {
  Opened,          // a family window (or the plain device window) was given the device
  NothingOpens,    // a group item, or a device whose type has no window
  NotFound,        // the item's node id is no device: "Внутренняя ошибка"
  NotBuiltYet,     // no window registered for the family and no fallback: `message`
};
struct OpenResult {
  OpenOutcome outcome = OpenOutcome::NothingOpens;
  FamilyWindow window = FamilyWindow::None;
  std::string message;  // UTF-8 text for the operator, when there is one
};

// What a family window's leave step is told: the device the registry opens next (its window, or one that
// must close beside it), or none when the profile's session closes.
struct LeaveRequest {
  const OpenRequest* next = nullptr;
};
// Ends what the window's exchange leaves unfinished (a write cut is said in a box) before the window closes or
// turns to another device; the step does not close the window itself.
using FamilyLeave = std::function<void(const LeaveRequest&)>;

// One place that maps family windows to their openers; later work registers its windows here.
class FamilyWindowRegistry {
 public:
  void set(FamilyWindow w, FamilyOpener opener);
  // The family's leave step: run by open() for the window opened and for each of its close-first windows
  // before any of them closes, and by leaveProfile().
  void setLeave(FamilyWindow w, FamilyLeave leave);
  bool has(FamilyWindow w) const;
  // The profile's session closes: every family's leave step (no next device), then every shown family window
  // closes.
  void leaveProfile() const;
  // Opens the plain device window (TNetDevice) for families not built yet.
  void setFallback(FamilyOpener opener) { m_fallback = std::move(opener); }
  void clear();
  OpenResult open(const OpenRequest& request) const;

 private:
  void leave(FamilyWindow w, const LeaveRequest& why) const;
  std::vector<std::pair<FamilyWindow, FamilyOpener>> m_openers;
  std::vector<std::pair<FamilyWindow, FamilyLeave>> m_leaves;
  FamilyOpener m_fallback;
};
FamilyWindowRegistry& familyWindows();

// Closes a window with every window of its own that shows (its dialogs and their dialogs, last made first):
// a dialog left up would go on sending for a device of a window already closed.
void closeWindowAndDialogs(QWidget* window);

// tvMainDblClick without the widget: item data (node id) to the device's window. Data below 1 does
// nothing; a node id that no device has is "Внутренняя ошибка".
OpenResult openDeviceFromTree(DeviceTables& tables, std::int64_t itemData,
                              const FamilyWindowRegistry& registry = familyWindows());

}  // namespace app
