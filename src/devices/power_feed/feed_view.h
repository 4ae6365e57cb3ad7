// What the feed board windows show, as plain state built from the decoded status: texts, colours and the
// enable rules of the commands. The windows only copy it into their controls.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "common/DeviceRecord.h"
#include "devices/power_feed/feed_codec.h"

namespace devices::feed {

enum class FeedColour { Keep, ButtonFace, Green, Maroon, Red, Olive, Lime };

// An alarm or mode label: enabled (drawn in its colour) or greyed; `keep` leaves the enabled state alone.
struct FeedLamp {
  bool enabled = false;
  bool keep = false;
  FeedColour colour = FeedColour::Keep;
  std::string text;  // empty: the text stays
};

// The settings controls: with `load` the list item and the two boxes take the values given here, otherwise
// the operator's edits stay. An item of -1 shows " " with no item selected.
struct FeedSettingsView {
  bool load = false;
  int item = -1;
  bool autoRestart = false, leakWork = false;
  bool listEnabled = false, boxesEnabled = false;
};

struct FeedView {
  bool held = false;
  std::array<std::string, 5> values;  // I_NAGR, U_ZG, U_ZGP, U_ZGM, I_UT
  FeedLamp alarm, bell, overVoltage, leak, lineBreak, eeprom, currentMax, noCalibration;
  FeedLamp work, tune, calibration, telecontrol, polarity;
  bool feedOnVisible = false, feedOnGreen = false;
  std::string feedOnText;
  // Command buttons; nullopt leaves the button as it was.
  std::optional<bool> zgOn, zgOff;
  bool dist = false, man = false, indDist = false;
  FeedSettingsView settings;
  std::string caption;
  // ЗГ-72: polarity marks, telecontrol commands and the regenerator step.
  bool polNormLime = false, polReverseLime = false, regenVisible = false;
  bool reverseBtn = false, normalBtn = false, regenNextBtn = false;
  std::string regenNumber;
  // ЗГ-77 / ЗГ-79: the unit's role.
  std::string modeText;
  bool modeRed = false;
};

// The caption of an identified board: "%s [%s], адрес: [%d.%d.%d.%d]".
std::string feedCaption(const std::string& board, const std::string& name, const common::Addr4& addr);

// `controlsLoaded` is the window's flag; the build reads and updates it as the redraw does.
FeedView buildZg72View(const std::optional<Zg72Status>& s, bool identified, bool& controlsLoaded,
                       const std::string& name, const common::Addr4& addr);

struct Zg77Variant {
  std::uint16_t type, port;
  const char *formCaption, *boardName, *waiting;
  std::array<const char*, 3> items;
  std::array<const char*, 4> overTexts;  // limit codes 1, 2, 3, other
  const char* designOverText;
};
const Zg77Variant& zg77Variant();
const Zg77Variant& zg79Variant();
FeedView buildZg77View(const Zg77Variant& v, const std::optional<Zg77Status>& s, bool identified,
                       bool& controlsLoaded, const std::string& name, const common::Addr4& addr);

// "Плата ЗГ-78", "Плата ЗГ-80" or "Плата ЗГ-???" by the hardware word's high byte; the dialogs use the tail.
std::string zg78Variant(std::uint16_t hardware);
// `listItem` is the current item of ULIM_CASE before the redraw (it picks the over-voltage text).
FeedView buildZg78View(const std::optional<Zg78Status>& s, bool identified, std::uint16_t hardware,
                       bool& controlsLoaded, int listItem, const std::string& name, const common::Addr4& addr);

}  // namespace devices::feed
