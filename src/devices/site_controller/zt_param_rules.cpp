/*
 * Supplies default names and limits for analog and discrete inputs, and turns the two edit forms
 * into configuration records. Both accept functions work alike: they pick the record index, copy
 * that record, check and fill the copy field by field, and store it in the image as the last step.
 * The first failed check returns its text and the field to focus, so the order of the checks
 * decides which message the operator sees. Names and messages arrive as UTF-8 and are stored as
 * Windows-1251, where length limits count bytes.
 */
#include "devices/site_controller/zt_param_rules.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <optional>

#include "common/cp1251.h"
#include "common/typed_values.h"
#include "devices/site_controller/zt_text.h"
#include "devices/site_controller/zt_value_format.h"

namespace devices::zt {

namespace {

// These stems have to match the names analogDefaults builds; a default name changed there but not
// here would be taken for one typed by the operator.
const std::array<const char*, 6> kAutomaticStems = {"R_", "V60_", "V24_", "V220_", "Датчик температуры",
                                                    "Датчик влажности"};

bool isDcMeter(std::size_t input) { return input == 16 || input == 17; }

std::size_t cp1251Length(const std::string& utf8) { return common::utf8ToCp1251(utf8).size(); }

template <std::size_t N>
void copyText(std::array<std::uint8_t, N>& field, const std::string& utf8) {
  const std::string t = common::utf8ToCp1251(utf8);
  field.fill(0);
  // At most N - 1 bytes are copied into the zeroed field, so the stored text always ends with a
  // zero. Windows-1251 has one byte per character, so the cut cannot split one.
  std::memcpy(field.data(), t.data(), std::min(t.size(), N - 1));
}

ZtEditOutcome refuse(std::string text, int focus, bool dropList = false) {
  ZtEditOutcome o;
  o.refusal = std::move(text);
  o.focus = focus;
  o.dropList = dropList;
  return o;
}

}  // namespace

ZtAnalogDefaults analogDefaults(std::size_t input, std::uint16_t model) {
  // The four texts run from the upper alarm limit down to the lower one, here 1000, 900, 100, 50,
  // and the two numbers are the range acceptAnalogEdit allows. Inputs count from 0 but names from
  // 1: input 0 gives R_1, input 16 gives V60_1 or V24_1, and input 18 gives V220_1.
  if (input <= 15) return {ztFormat("R_%d", int(input + 1)), "1000", "900", "100", "50", 10, 1000};
  if (isDcMeter(input)) {
    if (model == kModelZt73_2) return {ztFormat("V24_%d", int(input - 15)), "34", "30", "22", "20", 18, 36};
    return {ztFormat("V60_%d", int(input - 15)), "70", "66", "54", "50", 36, 104};
  }
  if (input <= 20) return {ztFormat("V220_%d", int(input - 17)), "245", "235", "205", "195", 150, 270};
  if (input == 21) return {"Датчик температуры", "30", "28", "20", "18", -40, 120};
  return {"Датчик влажности", "80", "60", "40", "30", 0, 100};
}

bool isAutomaticAnalogName(const std::string& name) {
  if (name.empty()) return true;
  // A stem counts anywhere in the name, not just at its start, so "Pump R_2" is also treated as
  // automatic.
  return std::any_of(kAutomaticStems.begin(), kAutomaticStems.end(),
                     [&](const char* s) { return name.find(s) != std::string::npos; });
}

bool lineModeOffered(std::uint16_t firmware, std::uint16_t model, std::size_t input) {
  return input <= 15 && firmwareAbove(firmware, 0x1302) && firmwareAbove(model, 0x0002);
}

std::string analogLimitText(std::size_t input, float v) {
  // Input 21 is the temperature sensor and keeps one decimal: 23.46 shows as 23.5 there and as 23
  // on other inputs.
  return ztFormat(input == 21 ? "%2.1f" : "%1.0f", double(v));
}

ZtEditOutcome acceptAnalogEdit(ZtConfigImage& edited, std::size_t tag, const ZtAnalogForm& f, std::uint16_t model) {
  using F = ZtAnalogFocus;
  std::size_t index = tag;
  if (f.isNew) {
    const bool taken = std::any_of(edited.analog.begin(), edited.analog.end(),
                                   [&](const ZtAnalogParam& p) { return p.input == f.input; });
    if (taken)
      return refuse("Аналоговый параметр с этим номером входа уже существует.\nУкажите другой номер входа",
                    int(F::Cell), true);
    // A new parameter is stored at the index equal to its input number; the tag only selects the
    // record when an existing one is edited.
    index = f.input;
  }
  // Must come before the record is read below, since both the tag and the form's input number are
  // used as a subscript.
  if (index >= kAnalogCount) return refuse("Укажите имя параметра", int(F::Name));
  // The record is built apart and stored only when every check passed.
  ZtAnalogParam rec = edited.analog[index];
  rec.input = std::uint8_t(index);
  if (f.name.empty()) return refuse("Укажите имя параметра", int(F::Name));
  // The name is cut before the comparison below, so two long names that share their first 19 bytes
  // count as the same.
  const std::string name = common::utf8ToCp1251(f.name).substr(0, 19);
  if (f.isNew) {
    const bool sameName = std::any_of(edited.analog.begin(), edited.analog.end(),
                                      [&](const ZtAnalogParam& p) { return p.used() && p.nameText() == name; });
    if (sameName)
      return refuse("Аналоговый параметр с этим именем уже существует.\nУкажите другое имя параметра",
                    int(F::Name));
  }
  rec.setName(name);
  if (f.lineMode) {
    // kf carries the line mode: 1 for an open contact, 2 otherwise, and 0 in the branch below when
    // the mode is off.
    rec.kf = f.openContact ? 1.0f : 2.0f;
    const std::size_t len = cp1251Length(f.alarmMessage);
    if (len == 0) return refuse("Укажите сообщение при возникновении аварии", int(F::AlarmMessage));
    if (len > 31) return refuse("Cообщение при возникновении аварии слишком длинное", int(F::AlarmMessage));
    copyText(rec.alr_mes, f.alarmMessage);
  } else {
    rec.kf = 0;
  }
  rec.hard_min = rec.hard_max = rec.min = rec.max = 0;
  // The scale offset's edit is hidden: a new parameter leaves it empty, which is no offset.
  const auto xsm = f.xsm.empty() ? std::optional<double>(0.0) : common::readTypedFloat(f.xsm);
  if (!xsm) return refuse("Неверное значение смещения шкалы", int(F::None));
  rec.xsm = float(*xsm);
  float amin = 0, amax = 0, rmin = 0, rmax = 0;
  // Each row ties a form text to one of the locals above by reference, so the loop fills amin to
  // rmax. All four must be readable numbers, even those whose switch is off, because the ordering
  // check further down uses them all.
  const struct {
    const std::string& text;
    float& value;
    F focus;
    const char* refusal;
  } typed[] = {{f.amin, amin, F::Amin, "Неверное значение нижней аварийной границы"},
               {f.amax, amax, F::Amax, "Неверное значение верхней аварийной границы"},
               {f.rmin, rmin, F::Rmin, "Неверное значение нижней регламентной границы"},
               {f.rmax, rmax, F::Rmax, "Неверное значение верхней регламентной границы"}};
  for (const auto& t : typed) {
    const auto v = common::readTypedFloat(t.text);
    if (!v) return refuse(t.refusal, int(t.focus));
    t.value = float(*v);
  }

  // Only the low and high bounds are used here. They depend on the model for inputs 16 and 17: 18
  // to 36 for kModelZt73_2, otherwise 36 to 104.
  const ZtAnalogDefaults d = analogDefaults(index, model);
  struct Check {
    float value;
    int bit;
    F focus;
    const char* below;
    const char* above;
  };
  const Check checks[] = {
      {amin, 0, F::Amin,
       isDcMeter(index) ? "Значение нижней аварийной границы должно быть больше %d"
                        : "Значение нижней аварийной границы быть больше %d",
       "Значение нижней аварийной границы должно быть меньше %d"},
      {amax, 1, F::Amax, "Значение верхней аварийной границы быть больше %d",
       "Значение верхней аварийной границы должно быть меньше %d"},
      {rmin, 2, F::Rmin, "Значение нижней регламентной границы быть больше %d",
       "Значение нижней регламентной границы должно быть меньше %d"},
      {rmax, 3, F::Rmax, "Значение верхней регламентной границы быть больше %d",
       "Значение верхней регламентной границы должно быть меньше %d"},
  };
  for (const Check& c : checks) {
    // Only limits that are switched on are held to the range. Flags of 5 have bits 0 and 2 set, so
    // only amin and rmin are tested. The bounds themselves pass: on input 0, 10 is accepted and
    // 9.9 refused.
    if (!(f.limitFlags & (1u << c.bit))) continue;
    if (c.value < float(d.low)) return refuse(ztFormat(c.below, d.low), int(c.focus));
    if (c.value > float(d.high)) return refuse(ztFormat(c.above, d.high), int(c.focus));
  }
  // The order is required whatever the switches say, and equal neighbours are refused. The
  // defaults of input 0 pass as 50 < 100 < 900 < 1000.
  if (!(amin < rmin && rmin < rmax && rmax < amax))
    return refuse(ztFormat("%s\n%s", "Значение границ должно удовлетворять следующему неравенству:",
                           "нижняя аварийная < нижняя регламентная < верхняя регламентная < верхняя аварийная"),
                  int(F::Amax));
  rec.amin = amin;
  rec.amax = amax;
  rec.rmin = rmin;
  rec.rmax = rmax;
  rec.limit_flags = f.limitFlags;
  edited.analog[index] = rec;
  ZtEditOutcome ok;
  ok.accepted = true;
  // The caller needs this index because for a new parameter it is the input number and can differ
  // from the tag it passed.
  ok.index = index;
  return ok;
}

// ---- discrete ------------------------------------------------------------------------------------------------

std::string discreteAutomaticName(std::size_t input) { return ztFormat("\"Сухой\" контакт №%d", int(input + 1)); }

bool isAutomaticDiscreteName(const std::string& name) {
  return name.empty() || name.find("\"Сухой\" контакт №") != std::string::npos;
}

// One count is 5 ms, so 300 counts show as 1.5. The text is rounded to tenths of a second.
std::string delayText(std::uint16_t count) { return ztFormat("%3.1f", double(count) * 0.005); }

std::uint16_t delayCount(double seconds) {
  // A tiny allowance keeps decimal steps such as 0.07 s from falling one count short in binary.
  const double c = std::trunc(seconds * 200.0 + (seconds >= 0 ? 1e-9 : -1e-9));
  // Both clamps come before the cast, as converting a double outside the range of the 16-bit type
  // is undefined. Fractions of a count are dropped: 0.012 s is 2.4 counts and gives 2.
  if (c <= 0) return 0;
  if (c >= 65535) return 65535;
  return std::uint16_t(c);
}

std::string discreteConditionText(std::uint8_t dflags) {
  return (dflags & 1) ? "Размыкание контакта" : "Замыкание контакта";
}

ZtEditOutcome acceptDiscreteEdit(ZtConfigImage& edited, std::size_t tag, const ZtDiscreteForm& f) {
  using F = ZtDiscreteFocus;
  std::size_t index = tag;
  if (f.isNew) {
    const bool taken = std::any_of(edited.discrete.begin(), edited.discrete.end(),
                                   [&](const ZtDiscreteParam& p) { return p.input == f.input; });
    if (taken)
      return refuse("Дискретный параметр с этим номером входа уже существует.\nУкажите другой номер входа",
                    int(F::Cell), true);
    index = f.input;
  }
  if (index >= kDiscreteCount) return refuse("Укажите имя параметра", int(F::Name));
  ZtDiscreteParam rec = edited.discrete[index];
  rec.input = std::uint8_t(index);
  if (f.name.empty()) return refuse("Укажите имя параметра", int(F::Name));
  rec.setName(common::utf8ToCp1251(f.name).substr(0, 19));
  // The flags are rebuilt from the form, so no bit of the old record survives. Bit 0 is the one
  // discreteConditionText reads; hold0 together with condition 1 gives 4 + 1 = 5.
  rec.dflags = std::uint8_t((f.hold0 ? 4 : 0) | (f.hold1 ? 2 : 0) | (f.condition == 1 ? 1 : 0));
  rec.t_del = std::uint8_t(f.counterType);
  // The rows refer to fields of the copy, so a refusal on the second delay leaves the image
  // untouched even though the first is already converted.
  const struct {
    const std::string& text;
    std::uint16_t& field;
    F focus;
  } delays[] = {{f.onDelay, rec.his_on, F::OnDelay}, {f.offDelay, rec.his_off, F::OffDelay}};
  for (const auto& d : delays) {
    const auto typed = common::readTypedFloat(d.text);
    if (!typed) return refuse("Неверное значение задержки", int(d.focus));
    const double s = *typed;
    if (s < 0) return refuse("Значение задержки должно быть положительным", int(d.focus));
    // Both 0 and 30 are accepted; 30 s becomes 6000 counts, well inside the 16-bit field.
    if (s > 30.0) return refuse(ztFormat("Значение задержки должно быть меньше %3.1f", 30.0), int(d.focus));
    d.field = delayCount(s);
  }
  if (f.message0.empty()) return refuse("Укажите сообщение при возникновении аварии", int(F::Message0));
  // A message too long for its field is cut by copyText without a refusal, unlike the analog alarm
  // message, which is refused above 31 bytes.
  copyText(rec.mess0, f.message0);
  if (f.message1.empty()) return refuse("Укажите сообщение при пропадании аварии", int(F::Message1));
  copyText(rec.mess1, f.message1);
  edited.discrete[index] = rec;
  ZtEditOutcome ok;
  ok.accepted = true;
  ok.index = index;
  return ok;
}

}  // namespace devices::zt
