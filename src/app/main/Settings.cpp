// Reading and writing the settings file "<executable>.ini".
#include "app/main/Settings.h"

#include <cstdlib>

#include <algorithm>
#include <mutex>

#include "common/IniFile.h"
#include "net/node_protocol.h"
#include "platform/program_folder.h"

namespace app {
namespace {

struct ColorKeys {
  const char* text;
  const char* background;
};
// File order: Work, Warning, Alarm, Offline, System, Off, On; each text colour before its background.
struct ColorKeyRow {
  EventColorKind kind;
  ColorKeys keys;
};
// The row order is the order SaveIniOptions writes the keys in, while kind picks the entry of
// eventColorTable. The two orders differ: Warning is the second row here but index 2 in the enum,
// after Alarm. Index the table by kind, and give a new kind a row, or the loader leaves its
// colours untouched.
constexpr ColorKeyRow kColorKeys[] = {
    {EventColorKind::Work, {"textColorWork", "bgColorWork"}},
    {EventColorKind::Warning, {"textColorWarning", "bgColorWarning"}},
    {EventColorKind::Alarm, {"textColorAlarm", "bgColorAlarm"}},
    {EventColorKind::Offline, {"textColorOffline", "bgColorOffline"}},
    {EventColorKind::System, {"textColorSystem", "bgColorSystem"}},
    {EventColorKind::Off, {"textColorOff", "bgColorOff"}},
    {EventColorKind::On, {"textColorOn", "bgColorOn"}},
};

// Both the loader and knetRetryCount hold the repeat count to this range; the lower bound of 1 is
// what lets knetTimeUnit divide by it.
constexpr int kMinReplyNum = 1;
constexpr int kMaxReplyNum = 20;

// Guards g_sink only. It is held while the sink is replaced or copied, not while it runs.
std::mutex g_sinkLock;
NodeTimingSink g_sink;

// Top, Left, Width, Height as MainForm and EventLog hold them.
void readPlacementTLWH(const common::IniFile& ini, const char* section, WindowPlacement& p) {
  // p arrives holding the defaults, and each field is its own fallback: a missing Width leaves
  // p.width as the caller set it.
  p.top = ini.readInteger(section, "Top", p.top);
  p.left = ini.readInteger(section, "Left", p.left);
  p.width = ini.readInteger(section, "Width", p.width);
  p.height = ini.readInteger(section, "Height", p.height);
}
// Top, Left, Height, Width as the device window sections hold them.
void readPlacementTLHW(const common::IniFile& ini, const char* section, WindowPlacement& p) {
  p.top = ini.readInteger(section, "Top", p.top);
  p.left = ini.readInteger(section, "Left", p.left);
  p.height = ini.readInteger(section, "Height", p.height);
  p.width = ini.readInteger(section, "Width", p.width);
}
void writePlacementTLWH(common::IniFile& ini, const char* section, const WindowPlacement& p) {
  ini.writeInteger(section, "Top", p.top);
  ini.writeInteger(section, "Left", p.left);
  ini.writeInteger(section, "Width", p.width);
  ini.writeInteger(section, "Height", p.height);
}
void writePlacementTLHW(common::IniFile& ini, const char* section, const WindowPlacement& p) {
  ini.writeInteger(section, "Top", p.top);
  ini.writeInteger(section, "Left", p.left);
  ini.writeInteger(section, "Height", p.height);
  ini.writeInteger(section, "Width", p.width);
}
// Colours are 32-bit values; one with the high bit set is written as a negative number.
void writeColor(common::IniFile& ini, const char* section, const char* key, std::uint32_t color) {
  ini.writeInteger(section, key, static_cast<std::int32_t>(color));
}
// The default travels through the same signed form as the file's number, so -2147483631 and the
// default 0x80000011 both come out as 0x80000011.
std::uint32_t readColor(const common::IniFile& ini, const char* section, const char* key, std::uint32_t def) {
  return static_cast<std::uint32_t>(ini.readInteger(section, key, static_cast<std::int32_t>(def)));
}
template <typename T>
T low(std::int32_t v) {
  // The step through the unsigned type makes the cut plain modulo arithmetic: -1 becomes 255 in an
  // 8-bit field, and 65576 becomes 40 in a 16-bit one.
  return static_cast<T>(static_cast<std::uint32_t>(v));
}

bool commitTo(common::IniFile& ini, std::string* error) {
  // The reason is added after a colon only when commit gave one, so the message does not end in a
  // dangling colon. `error` may be null; the false result is then the only report.
  std::string why;
  if (ini.commit(&why)) return true;
  if (error) *error = "Unable to write to " + ini.path() + (why.empty() ? std::string() : ": " + why);
  return false;
}

}  // namespace

Settings& settings() {
  // Built at the first call, with the defaults of the struct until LoadIniSettings fills it. The
  // struct has no lock of its own.
  static Settings s;
  return s;
}

std::uint8_t knetRetryCount(const Settings& s) {
  // Clamped again although the loader does it too, since code may change knetReplyNum in
  // settings() after the load.
  return static_cast<std::uint8_t>(std::clamp<int>(s.knetReplyNum, kMinReplyNum, kMaxReplyNum));
}

std::uint8_t knetTimeUnit(const Settings& s) {
  // Whole division, then the clamp to what fits a byte: the defaults 40 and 3 give 13, a
  // keep-alive time of 2 with 3 repeats gives 0 and is raised to 1, and 6000 with 20 gives 300 and
  // is cut to 255.
  const int unit = int(s.knetKeepAliveTime) / int(knetRetryCount(s));
  return static_cast<std::uint8_t>(std::clamp(unit, 1, 255));
}

void setNodeTimingSink(NodeTimingSink sink) {
  std::lock_guard g(g_sinkLock);
  // An empty sink brings back the direct calls to the node protocol in applyNodeTiming.
  g_sink = std::move(sink);
}

void applyNodeTiming(const Settings& s) {
  NodeTimingSink sink;
  {
    std::lock_guard g(g_sinkLock);
    // Copied out so that the sink runs with the lock released; std::mutex is not recursive, and a
    // sink that called setNodeTimingSink would otherwise block on itself.
    sink = g_sink;
  }
  if (sink) {
    sink(knetRetryCount(s), knetTimeUnit(s));
  } else {
    net::SetNodeRetryCount(knetRetryCount(s));
    net::SetNodeTimeUnit(knetTimeUnit(s));
  }
}

void LoadIniSettings(const common::IniFile& ini, Settings& s) {
  const Settings d;  // defaults
  const auto placementSaved = [&ini](const char* section) {
    // One key is enough: a section holding only Top counts as saved, and the other three fields
    // take their defaults.
    for (const char* key : {"Top", "Left", "Width", "Height"})
      if (ini.hasKey(section, key)) return true;
    return false;
  };
  // The assignment in the argument runs first and yields s.mainForm itself, so the reader starts
  // from the defaults and not from what an earlier load left there.
  readPlacementTLWH(ini, "MainForm", s.mainForm = d.mainForm);
  s.mainFormSaved = placementSaved("MainForm");
  s.activeProfilePath = ini.readString("MainForm", "Caption", "");

  readPlacementTLWH(ini, "EventLog", s.eventLog = d.eventLog);
  s.eventLogSaved = placementSaved("EventLog");
  s.eventLogVisible = ini.readBool("EventLog", "Visible", d.eventLogVisible);

  for (const auto& row : kColorKeys) {
    auto& pair = s.eventColorTable[std::size_t(row.kind)];
    const auto& def = d.eventColorTable[std::size_t(row.kind)];
    pair.text = readColor(ini, "EventLog_Colors", row.keys.text, def.text);
    pair.background = readColor(ini, "EventLog_Colors", row.keys.background, def.background);
  }
  s.fastAlarmEnabled = ini.readBool("EventLog", "FastAlarmEnabled", d.fastAlarmEnabled != 0) ? 1 : 0;

  for (std::size_t i = 0; i < s.eventLogColumns.size(); ++i)
    s.eventLogColumns[i] = ini.readInteger("EventLog_CW", "Column_" + std::to_string(i), d.eventLogColumns[i]);

  s.timerState = ini.readInteger("Timers", "TimerState", d.timerState);
  // The unsigned defaults pass through a signed number and back without loss; -1 in the file is
  // read as 4294967295.
  s.time1 = low<std::uint32_t>(ini.readInteger("Timers", "TIME1", std::int32_t(d.time1)));
  s.time2 = low<std::uint32_t>(ini.readInteger("Timers", "TIME2", std::int32_t(d.time2)));

  s.knetKeepAliveTime = low<std::uint16_t>(ini.readInteger("Knet_settings", "Knet_keep_alive_time", d.knetKeepAliveTime));
  // The repeat count divides the keep-alive time: a hand-edited 0 (or 256, which the 8-bit cut makes 0)
  // would stop the node protocol, so it is held to the range the settings window offers.
  const auto replies = low<std::uint8_t>(ini.readInteger("Knet_settings", "Knet_reply_num", d.knetReplyNum));
  // The cut to 8 bits comes before the clamp: 259 becomes 3 and is kept, -1 becomes 255 and ends
  // as 20.
  s.knetReplyNum = static_cast<std::uint8_t>(std::clamp<int>(replies, kMinReplyNum, kMaxReplyNum));
  s.knetSmartRoutesLoading =
      low<std::uint8_t>(ini.readInteger("Knet_settings", "Knet_smart_routes_loading", d.knetSmartRoutesLoading));
  s.knetFixId = low<std::uint8_t>(ini.readInteger("Knet_settings", "Knet_Fix_Id", d.knetFixId));
  s.knetUseNat = low<std::uint8_t>(ini.readInteger("Knet_settings", "Knet_Use_Nat", d.knetUseNat));

  s.deviceAutoProg =
      low<std::uint32_t>(ini.readInteger("Device_Prog_Settings", "Device_Auto_Prog", std::int32_t(d.deviceAutoProg)));
  s.firmwareSignature = low<std::uint32_t>(
      ini.readInteger("Device_Prog_Settings", "Firmware_Signature", std::int32_t(d.firmwareSignature)));
  // Guard values have no default: a key that is missing or not a 32-bit number leaves them unset.
  auto guard = [&ini](const char* key) -> std::optional<std::uint32_t> {
    auto g = ini.value("Device_Prog_Settings", key);
    if (!g) return std::nullopt;
    char* end = nullptr;
    // Base 0 takes decimal, 0x hexadecimal and, with a leading 0, octal, so 010 is 8. The test
    // after it refuses a text without digits, text after the number and values above 32 bits; -1
    // wraps to the largest 64-bit value and is refused too.
    const unsigned long long v = std::strtoull(g->c_str(), &end, 0);
    if (end && end != g->c_str() && *end == 0 && v <= 0xFFFFFFFFull) return std::uint32_t(v);
    return std::nullopt;
  };
  s.ztActivateGuard = guard("ZT_Activate_Guard");
  s.ethernetWriteGuard = guard("Ethernet_Write_Guard");
  s.soundRetry = low<std::uint8_t>(ini.readInteger("Sound", "Retry", d.soundRetry));
  s.toolTipEnabled = ini.readBool("ToolTip", "Enabled", d.toolTipEnabled);
  s.toolTipTimeout = low<std::uint32_t>(ini.readInteger("ToolTip", "Timeout", std::int32_t(d.toolTipTimeout)));
  s.blinkEnabled = ini.readBool("SystemTray", "BlinkEnabled", d.blinkEnabled != 0) ? 1 : 0;
  s.blinkRetry = low<std::uint16_t>(ini.readInteger("SystemTray", "BlinkRetry", d.blinkRetry));
  s.runMinimize = ini.readBool("GeneralOptions", "RunMinimize", d.runMinimize);
  s.minToTray = ini.readBool("GeneralOptions", "MinToTray", d.minToTray);
  s.runSevCopy = ini.readBool("GeneralOptions", "RunSevCopy", d.runSevCopy);
  s.ackEnabled = ini.readBool("Acknowledgement", "Enabled", d.ackEnabled != 0) ? 1 : 0;
  s.ackSoundEnabled = ini.readBool("Acknowledgement", "SoundEnabled", d.ackSoundEnabled != 0) ? 1 : 0;
  s.ackSoundPath = ini.readString("Acknowledgement", "SoundPath", "");

  readPlacementTLHW(ini, "GEZ_Form", s.gezForm = d.gezForm);
  readPlacementTLHW(ini, "JX42_FORM", s.jx42Form = d.jx42Form);
  readPlacementTLHW(ini, "YQ47_MainForm", s.yq47MainForm = d.yq47MainForm);
  s.ywConfigAutoRead = ini.readInteger("YW-61", "ConfigAutoRead", 1) != 0;
}

void LoadIniSettings() {
  common::IniFile ini(platform::settingsFilePath());
  ini.reload();  // a missing or unreadable file reads as empty: every value takes its default
  LoadIniSettings(ini, settings());
  // Must follow the load, as the timing is computed from the fields it fills.
  applyNodeTiming(settings());
}

void SaveIniSettings(const Settings& s, common::IniFile& ini) {
  // Writing the four placement keys is also what makes the next load set mainFormSaved and
  // eventLogSaved, which themselves have no key.
  writePlacementTLWH(ini, "MainForm", s.mainForm);
  ini.writeString("MainForm", "Caption", s.activeProfilePath);
  writePlacementTLWH(ini, "EventLog", s.eventLog);
  ini.writeBool("EventLog", "Visible", s.eventLogVisible);
  for (std::size_t i = 0; i < s.eventLogColumns.size(); ++i)
    ini.writeInteger("EventLog_CW", "Column_" + std::to_string(i), s.eventLogColumns[i]);
  writePlacementTLHW(ini, "GEZ_Form", s.gezForm);
  writePlacementTLHW(ini, "JX42_FORM", s.jx42Form);
  writePlacementTLHW(ini, "YQ47_MainForm", s.yq47MainForm);
}

bool SaveIniSettings(std::string* error) {
  common::IniFile ini(platform::settingsFilePath());
  SaveIniSettings(settings(), ini);
  return commitTo(ini, error);
}

void SaveIniOptions(const Settings& s, common::IniFile& ini) {
  // The Device_Prog_Settings keys are written neither here nor in SaveIniSettings: the loader
  // reads them, and a change to those fields stays in memory.
  for (const auto& row : kColorKeys) {
    const auto& pair = s.eventColorTable[std::size_t(row.kind)];
    writeColor(ini, "EventLog_Colors", row.keys.text, pair.text);
    writeColor(ini, "EventLog_Colors", row.keys.background, pair.background);
  }
  ini.writeBool("EventLog", "FastAlarmEnabled", s.fastAlarmEnabled != 0);
  ini.writeBool("Acknowledgement", "Enabled", s.ackEnabled != 0);
  ini.writeBool("Acknowledgement", "SoundEnabled", s.ackSoundEnabled != 0);
  ini.writeString("Acknowledgement", "SoundPath", s.ackSoundPath);
  ini.writeInteger("Timers", "TimerState", s.timerState);
  ini.writeInteger("Timers", "Time1", s.time1);
  ini.writeInteger("Timers", "Time2", s.time2);
  ini.writeInteger("Knet_settings", "Knet_keep_alive_time", s.knetKeepAliveTime);
  ini.writeInteger("Knet_settings", "Knet_reply_num", s.knetReplyNum);
  ini.writeInteger("Knet_settings", "Knet_smart_routes_loading", s.knetSmartRoutesLoading);
  ini.writeInteger("Knet_settings", "Knet_Fix_Id", s.knetFixId);
  ini.writeInteger("Knet_settings", "Knet_Use_Nat", s.knetUseNat);
  ini.writeInteger("Sound", "Retry", s.soundRetry);
  ini.writeBool("ToolTip", "Enabled", s.toolTipEnabled);
  ini.writeInteger("ToolTip", "Timeout", s.toolTipTimeout);
  ini.writeInteger("SystemTray", "BlinkRetry", s.blinkRetry);
  ini.writeBool("SystemTray", "BlinkEnabled", s.blinkEnabled != 0);
  ini.writeBool("GeneralOptions", "RunMinimize", s.runMinimize);
  ini.writeBool("GeneralOptions", "MinToTray", s.minToTray);
  ini.writeBool("GeneralOptions", "RunSevCopy", s.runSevCopy);
  ini.writeBool("YW-61", "ConfigAutoRead", s.ywConfigAutoRead);
}

bool SaveIniOptions(std::string* error) {
  common::IniFile ini(platform::settingsFilePath());
  SaveIniOptions(settings(), ini);
  return commitTo(ini, error);
}

bool IsSeveralCopiesAllowed(const std::string& settingsFile) {
  // Works on its own IniFile and leaves settings() alone, so the answer does not depend on whether
  // LoadIniSettings has run.
  common::IniFile ini(settingsFile);
  ini.reload();
  return ini.readBool("GeneralOptions", "RunSevCopy", false);
}

}  // namespace app
