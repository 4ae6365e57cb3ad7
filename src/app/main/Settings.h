// The program's settings file "<executable>.ini": every key it holds, with its default, as one struct,
// and the loader/saver. The loader takes values unchanged (narrow fields keep the low bits) except the
// node-protocol repeat count, which is held to 1..20 so that the time unit never divides by zero.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace common {
class IniFile;
}

namespace app {

struct WindowPlacement {
  std::int32_t top = 0;
  std::int32_t left = 0;
  std::int32_t width = 0;
  std::int32_t height = 0;
  bool operator==(const WindowPlacement&) const = default;
};

// One row colour pair of the event lists (class-library colour values: 0x00BBGGRR, or 0x80000000 plus a
// system colour index).
struct EventColorPair {
  std::uint32_t background = 0;
  std::uint32_t text = 0;
  bool operator==(const EventColorPair&) const = default;
};

// Index into Settings::eventColorTable.
enum class EventColorKind : int { Work = 0, Alarm, Warning, Offline, System, Off, On };
inline constexpr int kEventColorKinds = 7;

// The system colour "grey text" (COLOR_GRAYTEXT), stored as 0x80000011 and written as -2147483631.
inline constexpr std::uint32_t kColorGrayText = 0x80000011u;

inline constexpr std::array<EventColorPair, kEventColorKinds> kDefaultEventColors = {{
    {0xDDDDDDu, 0x000000u},       // Work
    {0x8080FFu, 0x000000u},       // Alarm
    {0x80FFFFu, 0x000000u},       // Warning
    {0x000080u, 0xFFFFFFu},       // Offline
    {0xFFDCB9u, 0x000000u},       // System
    {kColorGrayText, 0x000000u},  // Off
    {0x008000u, 0x000000u},       // On
}};

// Every key of the settings file, with its default. Strings are UTF-8 here (Windows-1251 in the file).
struct Settings {
  // [MainForm]
  WindowPlacement mainForm{100, 100, 250, 300};
  bool mainFormSaved = false;  // the file holds a placement of the main window (any of the four keys)
  std::string activeProfilePath;  // Caption: full path of the active profile's DevTree.dtr; empty = none

  // [EventLog]
  WindowPlacement eventLog{200, 200, 250, 300};
  bool eventLogSaved = false;  // likewise of the event log window
  bool eventLogVisible = true;  // Visible

  // [EventLog_Colors]: Work, Alarm, Warning, Offline, System, Off, On (EventColorTable)
  std::array<EventColorPair, kEventColorKinds> eventColorTable = kDefaultEventColors;

  // [EventLog] FastAlarmEnabled
  std::uint8_t fastAlarmEnabled = 1;

  // [EventLog_CW] Column_0..Column_4
  std::array<std::int32_t, 5> eventLogColumns{16, 25, 30, 60, 100};

  // [Timers]
  std::int32_t timerState = 200;  // ms; 0 (or less) leaves the poll timer stopped
  std::uint32_t time1 = 300;      // TIME1, poll ticks, hello phase
  std::uint32_t time2 = 150;      // TIME2, poll ticks, status phase

  // [Knet_settings]
  std::uint16_t knetKeepAliveTime = 40;  // Knet_keep_alive_time, s
  std::uint8_t knetReplyNum = 3;         // Knet_reply_num, held to 1..20 by the loader
  std::uint8_t knetSmartRoutesLoading = 1;
  std::uint8_t knetFixId = 0;
  std::uint8_t knetUseNat = 0;

  // [Device_Prog_Settings]
  std::uint32_t deviceAutoProg = 0;
  // Firmware_Signature: the signature of firmware image files, their first four bytes read low byte first
  std::uint32_t firmwareSignature = 0x5557464B;
  // ZT_Activate_Guard: the value the site controller board expects in its activate request; while it is not
  // set, that upgrade is refused at its start
  std::optional<std::uint32_t> ztActivateGuard;
  // Ethernet_Write_Guard: the 4-byte value (low byte first) that devices expect in bytes 2..5 of an Ethernet
  // settings write; while it is not set, no such write is sent
  std::optional<std::uint32_t> ethernetWriteGuard;

  // [Sound]
  std::uint8_t soundRetry = 10;  // Retry, tSearch ticks

  // [ToolTip]
  bool toolTipEnabled = true;       // Enabled
  std::uint32_t toolTipTimeout = 10;  // Timeout, s

  // [SystemTray]
  std::uint8_t blinkEnabled = 1;
  std::uint16_t blinkRetry = 25;  // tEvents ticks

  // [GeneralOptions]
  bool runMinimize = false;
  bool minToTray = false;
  bool runSevCopy = false;

  // [Acknowledgement]
  std::uint8_t ackEnabled = 0;       // Enabled
  std::uint8_t ackSoundEnabled = 0;  // SoundEnabled
  std::string ackSoundPath;          // SoundPath

  // Device window placements kept here: [GEZ_Form], [JX42_FORM], [YQ47_MainForm] (Top, Left, Height, Width)
  WindowPlacement gezForm{300, 500, 289, 350};
  WindowPlacement jx42Form{200, 450, 360, 620};
  WindowPlacement yq47MainForm{100, 450, 360, 715};

  // [YW-61] ConfigAutoRead
  bool ywConfigAutoRead = true;
};

// The live settings of the program (one per process).
Settings& settings();

// Node-protocol timing derived from the settings: the repeat count (1..20) and the time unit,
// keep-alive time / repeat count held to 1..255.
std::uint8_t knetRetryCount(const Settings& s);
std::uint8_t knetTimeUnit(const Settings& s);

// Receiver of the node-protocol repeat count and time unit, called by LoadIniSettings right after it has
// read [Knet_settings]. Unset, they go to the node protocol (net::SetNodeRetryCount, SetNodeTimeUnit).
using NodeTimingSink = std::function<void(std::uint8_t retryCount, std::uint8_t timeUnit)>;
void setNodeTimingSink(NodeTimingSink sink);
// Hands the current settings' timing to the sink (the scan window and others do it again before use).
void applyNodeTiming(const Settings& s);

// Reads every key from the loaded file into `s` (missing or non-numeric values give the defaults).
void LoadIniSettings(const common::IniFile& ini, Settings& s);
// Reads the program's settings file into settings() and hands the node timing over. A missing file
// gives the defaults.
void LoadIniSettings();

// Queues the keys written at close: placements, the active profile path, event-log visibility and
// column widths, and the three device window placements. No option key.
void SaveIniSettings(const Settings& s, common::IniFile& ini);
// Writes settings() to the program's settings file. False with `error` ("Unable to write to <file>: ...")
// when the system refuses; the caller reports it and goes on.
bool SaveIniSettings(std::string* error = nullptr);

// Queues the option keys in the order the settings window's apply writes them (colours,
// FastAlarmEnabled, Acknowledgement, Timers, Knet_settings, Sound, ToolTip, SystemTray,
// GeneralOptions, YW-61 ConfigAutoRead).
void SaveIniOptions(const Settings& s, common::IniFile& ini);
bool SaveIniOptions(std::string* error = nullptr);

// Reads only GeneralOptions/RunSevCopy from the given settings file (false when absent).
bool IsSeveralCopiesAllowed(const std::string& settingsFile);

}  // namespace app
