// The feed board windows' view state.
#include "devices/power_feed/feed_view.h"

#include <cstdio>

#include "common/c_numbers.h"

namespace devices::feed {

namespace {

// Turns a decoded board status into a FeedView that a window can copy into its controls. Each
// build function has two paths: without a status it takes the blank view of feedNoStatus() and
// adjusts it, and with one it fills values and lamps and then lets feedControlGroup() decide the
// settings controls. Board-specific changes come after these shared helpers because they overwrite
// what the helpers set. The caller's controlsLoaded flag carries over between builds and decides
// whether the settings are loaded from the board or left as the operator edited them.
std::string feedFixed(float v, int decimals) {
  return common::formatC("%.*f", decimals, double(v));
}

FeedLamp feedLamp(bool on) { return FeedLamp{on, false, FeedColour::Keep, {}}; }
// Leaves the label's enabled state alone and only takes the colour back to the button face.
FeedLamp feedKeptLamp() { return FeedLamp{false, true, FeedColour::ButtonFace, {}}; }

// The order has to match FeedView::values. Load gets one decimal, leakage two and the voltages
// none: a load of 12.34 shows as "12.3", a leakage of 0.456 as "0.46".
void feedValues(FeedView& v, float load, float feed, float pos, float neg, float leak) {
  v.values = {feedFixed(load, 1), feedFixed(feed, 0), feedFixed(pos, 0), feedFixed(neg, 0), feedFixed(leak, 2)};
}

void feedOnState(FeedView& v, bool on) {
  v.feedOnVisible = true;
  v.feedOnGreen = on;
  v.feedOnText = on ? "ЗГ ВКЛЮЧЕНО" : "ЗГ ВЫКЛЮЧЕНО";
}

// The redraw without a status, shared by the three boards.
void feedNoStatus(FeedView& v, bool& controlsLoaded) {
  v.held = false;
  v.values.fill(" ");
  v.alarm = v.bell = v.overVoltage = v.leak = v.lineBreak = v.eeprom = v.currentMax = v.noCalibration =
      v.tune = v.work = v.calibration = v.telecontrol = feedKeptLamp();
  v.polarity = feedLamp(false);
  v.feedOnVisible = false;
  v.feedOnGreen = false;
  v.feedOnText = "ЗГ ВЫКЛЮЧЕНО";
  // Set to false rather than left empty, since an empty value would leave the buttons as they
  // were.
  v.zgOn = v.zgOff = false;
  v.dist = v.man = v.indDist = false;
  v.settings = FeedSettingsView{true, -1, false, false, false, false};
  // Makes the first redraw under PC control after this one load the settings from the status.
  controlsLoaded = false;
}

// The control group: `usable` is "no EEPROM error and no tuning" (ЗГ-78: work mode).
void feedControlGroup(FeedView& v, bool usable, bool pc, bool& controlsLoaded, int item, bool autoRestart,
                      bool leakWork) {
  // An unusable board gets its settings blanked and locked, whoever has control.
  if (!usable) {
    v.dist = v.man = v.indDist = false;
    v.settings = FeedSettingsView{true, -1, false, false, false, false};
    controlsLoaded = false;
    return;
  }
  v.dist = !pc;
  v.man = v.indDist = pc;
  // Without PC control the list and boxes follow the board on every redraw and stay locked.
  // Clearing the flag makes the change to PC control start with a fresh load.
  if (!pc) {
    v.settings = FeedSettingsView{true, item, autoRestart, leakWork, false, false};
    controlsLoaded = false;
    return;
  }
  // Under PC control the board's values are loaded once; later redraws leave the operator's edits
  // alone until something clears the flag, such as the end of a settings hold. The flag has to be
  // read here before it is set below.
  v.settings.load = !controlsLoaded;
  if (v.settings.load) {
    v.settings.item = item;
    v.settings.autoRestart = autoRestart;
    v.settings.leakWork = leakWork;
  }
  controlsLoaded = true;
  v.settings.listEnabled = v.settings.boxesEnabled = true;
}

// Codes count from 1 and list items from 0: with 3 items, code 3 gives item 2, while codes 0 and 4
// give -1, no selection.
int feedItemOf(std::uint8_t code, int items) { return code >= 1 && code <= items ? code - 1 : -1; }

}  // namespace

std::string feedCaption(const std::string& board, const std::string& name, const common::Addr4& a) {
  char buf[64];
  // Only the address part goes through the buffer, at most 32 bytes plus the terminator in UTF-8;
  // the name is appended outside it, so a long one is not cut.
  std::snprintf(buf, sizeof buf, "], адрес: [%u.%u.%u.%u]", unsigned(a[0]), unsigned(a[1]), unsigned(a[2]),
                unsigned(a[3]));
  return board + " [" + name + buf;
}

FeedView buildZg72View(const std::optional<Zg72Status>& st, bool identified, bool& controlsLoaded,
                       const std::string& name, const common::Addr4& addr) {
  FeedView v;
  if (!st) {
    feedNoStatus(v, controlsLoaded);
    // Has to follow feedNoStatus(), which hides this label.
    v.feedOnVisible = true;  // the ЗГ-72 shows "ЗГ ВЫКЛЮЧЕНО"
    v.polNormLime = v.polReverseLime = false;
    v.regenVisible = false;
    v.reverseBtn = v.normalBtn = v.regenNextBtn = false;
    v.caption = "Установление связи с платой ЗГ-72 ...";
    return v;
  }
  const Zg72Status& s = *st;
  v.held = true;
  feedValues(v, s.load, s.feed, s.positive, s.negative, s.leakage);
  v.alarm = feedLamp(s.feedOff);
  v.bell = feedLamp(s.ringing);
  v.overVoltage = feedLamp(s.over600);
  v.leak = feedLamp(s.leak);
  v.lineBreak = feedLamp(s.lineBreak);
  v.eeprom = feedLamp(s.eeprom);
  v.polarity = feedLamp(false);
  // Polarity is shown only while the feed is on and no tuning runs. Otherwise the lamp stays off
  // and both marks keep their default of false.
  if (!s.tuning && !s.feedOff) {
    v.polarity = FeedLamp{true, false, FeedColour::Keep, s.reversed ? "Полярность обратная" : "Полярность прямая"};
    v.polReverseLime = s.reversed;
    v.polNormLime = !s.reversed;
  }
  v.regenNumber = std::to_string(s.regenNumber);
  v.regenVisible = s.telecontrol();
  v.telecontrol = feedLamp(s.telecontrol());
  v.tune = feedLamp(s.tuning);
  v.work = feedLamp(s.work);
  feedOnState(v, !s.feedOff);
  const bool usable = !s.eeprom && !s.tuning;
  if (s.pcControl) {
    // Only the button that changes the present state is enabled; an EEPROM error or tuning
    // disables both.
    v.zgOn = usable && s.feedOff;
    v.zgOff = usable && !s.feedOff;
    v.reverseBtn = !s.eeprom && s.feeding() && !s.reversed;
    v.normalBtn = v.regenNextBtn = s.telecontrolAllowed;
  } else {
    v.zgOn = v.zgOff = false;
  }
  // The list stands for the regenerator count: 3 selects item 2, and 0 gives -1, no selection.
  feedControlGroup(v, usable, s.pcControl, controlsLoaded, int(s.regenCount) - 1, s.autoRestart, s.leakWork);
  // Reversed polarity locks the list but not the boxes. The condition keeps this line from
  // enabling a list that feedControlGroup() has just locked.
  if (usable && s.pcControl) v.settings.listEnabled = !s.reversed;
  // A status may arrive before the identification; the values are then shown under the waiting
  // caption.
  v.caption = identified ? feedCaption("Плата ЗГ-72", name, addr) : "Установление связи с платой ЗГ-72 ...";
  return v;
}

const Zg77Variant& zg77Variant() {
  static const Zg77Variant v{21, 0x2C08, "ЗГ-77", "Плата ЗГ-77", "Установление связи с платой ЗГ-77 ...",
                             {"250", "500", "600"}, {"> 250 В", "> 500 В", "> 600 В", "> 600 В"}, " > 600 В "};
  return v;
}
const Zg77Variant& zg79Variant() {
  static const Zg77Variant v{34, 0x2C14, "ЗГ-79", "Плата ЗГ-79", "Установление связи с платой ЗГ-79 ...",
                             {"100", "150", "290"}, {"> 100 В", "> 150 В", "> 290 В", "> 290 В"}, " > 300 В "};
  return v;
}

FeedView buildZg77View(const Zg77Variant& var, const std::optional<Zg77Status>& st, bool identified,
                       bool& controlsLoaded, const std::string& name, const common::Addr4& addr) {
  FeedView v;
  if (!st) {
    feedNoStatus(v, controlsLoaded);
    v.modeText.clear();
    v.caption = var.waiting;
    return v;
  }
  const Zg77Status& s = *st;
  v.held = true;
  feedValues(v, s.load, s.feed, s.positive, s.negative, s.leakage);
  v.alarm = feedLamp(s.feedOff);
  v.bell = feedLamp(s.ringing);
  v.overVoltage = feedLamp(s.overVoltage);
  // Codes 1 to 3 pick texts 0 to 2 and any other code the last one, so the index stays inside the
  // four entries.
  v.overVoltage.text = var.overTexts[s.limitCode >= 1 && s.limitCode <= 3 ? s.limitCode - 1 : 3];
  v.leak = feedLamp(s.leak);
  v.lineBreak = feedLamp(s.lineBreak);
  v.eeprom = feedLamp(s.eeprom);
  v.tune = feedLamp(s.tuning);
  feedOnState(v, !s.feedOff);
  const bool usable = !s.eeprom && !s.tuning;
  v.zgOn = s.pcControl && usable && s.feedOff;
  v.zgOff = s.pcControl && usable && !s.feedOff;
  feedControlGroup(v, usable, s.pcControl, controlsLoaded, feedItemOf(s.limitCode, 3), s.autoRestart, s.leakWork);
  // The low 7 bits of the mode are the slot, and bit 7 tells a grouped unit from a standalone one.
  // 0x05 is standalone in slot 5, 0x86 a slave in slot 6, 0x89 a master in slot 9, and 0x83 a
  // wrong slot 3, shown in red.
  const int slot = s.mode & 0x7F;
  char buf[64];
  bool locked = false;
  if (!(s.mode & 0x80)) {
    std::snprintf(buf, sizeof buf, "Автономный, слот %d", slot);
  } else if (slot == 6 || slot == 12) {
    std::snprintf(buf, sizeof buf, "Ведомый, слот %d", slot);
    locked = true;
  } else if (slot == 9 || slot == 15) {
    std::snprintf(buf, sizeof buf, "Ведущий, слот %d", slot);
  } else {
    std::snprintf(buf, sizeof buf, "Неверный слот (%d)", slot);
    v.modeRed = true;
    locked = true;
  }
  v.modeText = buf;
  // A slave or a unit in a wrong slot cannot have its settings edited. This has to come after
  // feedControlGroup(), which may have enabled them; the on and off buttons are not affected.
  if (locked) v.settings.listEnabled = v.settings.boxesEnabled = false;
  v.caption = identified ? feedCaption(var.boardName, name, addr) : var.waiting;
  return v;
}

std::string zg78Variant(std::uint16_t hardware) {
  // Only the high byte counts: 0x0701 gives ЗГ-78 and 0x0902 gives ЗГ-80.
  const int hi = hardware >> 8;
  return hi == 7 ? "ЗГ-78" : hi == 9 ? "ЗГ-80" : "ЗГ-???";
}

FeedView buildZg78View(const std::optional<Zg78Status>& st, bool identified, std::uint16_t hardware,
                       bool& controlsLoaded, int listItem, const std::string& name, const common::Addr4& addr) {
  FeedView v;
  // Set before the status check, so an identified board keeps its own caption even with no status
  // held.
  v.caption = identified ? feedCaption("Плата " + zg78Variant(hardware), name, addr)
                         : "Установление связи с платой ЗГ ...";
  if (!st) {
    feedNoStatus(v, controlsLoaded);
    v.noCalibration.keep = true;
    // Unlike the other boards, these two lamps are switched off rather than left as they were, so
    // no mode looks active without a status.
    v.work = v.calibration = feedLamp(false);
    return v;
  }
  const Zg78Record& r = st->record;
  v.held = true;
  feedValues(v, r.load, r.feed, r.positive, r.negative, r.leakage);
  v.bell = feedLamp(r.ringing != 0);
  static const char* const kOver[] = {"> 250 В", "> 500 В", "> 600 В"};
  v.overVoltage = feedLamp(r.alarm & 4);
  // The text follows the item selected in the window, not the limit code in the record: item 1
  // gives "> 500 В", and no selection gives "> 600 В".
  v.overVoltage.text = listItem >= 0 && listItem <= 2 ? kOver[listItem] : "> 600 В";
  v.leak = feedLamp(r.alarm & 8);
  v.leak.colour = r.leakWork() ? FeedColour::Olive : FeedColour::Red;
  // The alarm word holds one bit per lamp, so several can light together: 0x0A lights leakage (8)
  // and maximum current (2).
  v.lineBreak = feedLamp(r.alarm & 1);
  v.currentMax = feedLamp(r.alarm & 2);
  v.noCalibration = feedLamp(r.alarm & 0x80000000u);
  // The alarm bit wins over the pre-alarm bit, so a class of 0xC0 shows "Авария".
  if (r.alarmClass & 0x80) v.alarm = FeedLamp{true, false, FeedColour::Red, "Авария"};
  else if (r.alarmClass & 0x40) v.alarm = FeedLamp{true, false, FeedColour::Olive, "Предавария"};
  else v.alarm = FeedLamp{false, false, FeedColour::Keep, {}};
  v.work = feedLamp(r.mode == 3);
  v.tune = feedLamp(r.mode <= 1);
  v.calibration = feedLamp(r.mode == 2);
  feedOnState(v, !r.feedOff());
  // Without bit 1 of `control` both buttons are disabled. With it, but outside mode 3, neither is
  // assigned and the window leaves them as they are.
  if (!(st->control & 2)) {
    v.zgOn = v.zgOff = false;
  } else if (r.mode == 3) {
    v.zgOn = r.feedOff();
    v.zgOff = !r.feedOff();
  }
  // Here any nonzero `control` counts as PC control: a value of 1 unlocks the settings in mode 3
  // while the on and off buttons stay disabled.
  feedControlGroup(v, r.mode == 3, st->control != 0, controlsLoaded, feedItemOf(r.limitCode(), 3),
                   r.autoRestart(), r.leakWork());
  return v;
}

}  // namespace devices::feed
