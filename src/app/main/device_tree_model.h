// The device tree's logic without the widget: state images of device items, group icons from their
// children, the overall state shown by pStat, the hint text and the context-menu visibility rules.
// The main window keeps the items (pre-order, with depths) and binds these functions to its tree.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "app/profile/device_table.h"

namespace app {

// State images 1..12: the device state 1 norm, 2 warning, 3 alarm, 4 link restored, 5 no link,
// 6 not polled; + 6 while an event waits for acknowledgement.
enum TreeImage : int {
  kImgNorm = 1, kImgWarning = 2, kImgAlarm = 3, kImgRestored = 4, kImgNoLink = 5, kImgNotPolled = 6,
  kImgUnackOffset = 6,
};

// A device item's image: state 0 counts as 6; + 6 when unacknowledged and acknowledgement is enabled.
int deviceStateImage(std::uint8_t state, bool unacknowledged, bool ackEnabled);
// A group's image from its children's images.
int groupImage(std::span<const int> childImages);

// Images right after a tree load: every item without children gets 1, the others 0 (set by the
// first redraw).
std::vector<int> initialTreeImages(std::span<const int> depths);
// One redraw: device items (tree_index in 1..items-1) from their state and unacknowledged flag, then
// every item with children from its children, deepest first. `images` has one entry per item.
void updateTreeImages(std::span<const int> depths, std::vector<int>& images, const DeviceTables& tables,
                      bool ackEnabled);

// What pStat shows, from the images of the top-level items.
struct OverallView {
  enum Kind { Keep, Work, NoLink, Alarm, Warning } kind = Keep;
  std::uint32_t color = 0;   // window-system colour 0x00BBGGRR (tcolorToQColor)
  std::string caption;       // UTF-8
  std::uint8_t state = 0;    // OverallState to store: 1, 5, 3, 2 (0 for Keep)
};
OverallView overallState(std::span<const int> topLevelImages);
// Stores the view's state into OverallState; true when the operator must be notified
// (NotifyEventArrived and ShowEventBalloon with the new state: on entering Work or NoLink).
bool applyOverallState(const OverallView& view, std::uint8_t& overallState);

inline constexpr std::uint32_t kColorWork = 0x008000;
inline constexpr std::uint32_t kColorNoLink = 0x000080;
inline constexpr std::uint32_t kColorAlarm = 0x0000FF;
inline constexpr std::uint32_t kColorWarning = 0x00FFFF;

// The tree's hint for a device item (UTF-8, lines joined with "\n"); `poll` may be null.
std::string buildDeviceHint(const DeviceRecord& rec, std::uint16_t index, const DevicePollNode* poll,
                            bool showStatistics);

// Visibility of the context-menu entries of TreePopup for a device item.
struct TreePopupVisibility {
  bool configTest = false;       // "Конфигурирование", "Тестирование" (type 12)
  bool alarmMask = false;        // "Блокировка аварий" and its separator (type 7 with a mask table)
  bool acknowledge = false;      // "Квитировать события", "Квитировать все события" and separator
  bool dsControl = false;        // "Управление ДС" and its separator
  bool dsSettings = false;       // "Настройка ДС" (also shows that separator)
  bool firmware = false;         // "Обновить ПО" and its separator
  bool fileSystem = false;       // "Файловая система"
};
TreePopupVisibility treePopupVisibility(const DeviceRecord& rec, int accessLevel, bool unacknowledged,
                                        bool hasAlarmMaskTable, bool dsSupported);
// "Обновить ПО" for this device and level.
bool firmwareUpgradeAllowed(const DeviceRecord& rec, int accessLevel);
// "Временное отключение звукового сигнала": clears the pending flag of the four sound slots of every
// device (bytes 0, 514, 1028, 1542 of its entry); the enabled flags stay.
void clearSoundPending(DeviceTables& tables);
// Clears requests sent, replies received, longest and last round trip of one device.
void resetPollStatistics(DevicePollNode& node);
// The same for every device ("Сброс всех счетчиков статистики").
void resetAllPollStatistics(DeviceTables& tables);

// The acknowledgement commands. Each journals "Произведено квитирование событий" for a device through
// `journal` with the device's state shown as 1 (set for the call and restored) and clears its unacknowledged
// flag. The caller holds the poll-table lock.
inline constexpr const char* kAckEventsText = "Произведено квитирование событий";
using AckJournal = std::function<void(const DeviceRecord& device)>;
// "Квитировать события": one device. False when the index names no device (nothing changes).
bool acknowledgeDeviceEvents(DeviceTables& tables, int deviceIndex, const AckJournal& journal);
// "Квитировать все события": every device whose flag is set, in index order; then every flag is clear.
// Returns the number of devices journalled.
int acknowledgeAllEvents(DeviceTables& tables, const AckJournal& journal);

// Firmware port for the device: 11268 for type 16, else 15428.
std::uint16_t firmwareUpgradePort(std::uint16_t typeCode);

}  // namespace app
