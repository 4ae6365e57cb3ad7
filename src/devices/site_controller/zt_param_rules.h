// The rules of the analog and discrete parameter editors as pure functions over the edited copy: default
// names and limits by input, the line-mode gate, the automatic names, and the OK step of each editor, which
// either writes the whole record or refuses with the text of the error box and the control to focus.
// A refused OK leaves the edited copy exactly as it was, so cancelling after a refusal loses nothing.
// Texts are UTF-8.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "devices/site_controller/zt_config.h"

namespace devices::zt {

// ---- analog editor ------------------------------------------------------------------------------------------

struct ZtAnalogDefaults {
  std::string name;                      // e.g. "R_1", "V60_2", "Датчик температуры"
  std::string amax, rmax, rmin, amin;    // the limit edits' texts
  int low = 0, high = 0;                 // accepted range of each limit
};
// The defaults of input 0..22; `model` picks the 24 V meters of the model ЦТ-73-2 for inputs 16 and 17.
ZtAnalogDefaults analogDefaults(std::size_t input, std::uint16_t model);
// True for a name the input-change step made (empty, or holding one of the automatic stems).
bool isAutomaticAnalogName(const std::string& name);
// The line mode check box is offered for resistance meters on firmware newer than 0x1302 and models newer
// than ЦТ-73.
bool lineModeOffered(std::uint16_t firmware, std::uint16_t model, std::size_t input);
// The limit texts as the editor shows an existing record ("%1.0f", "%2.1f" for the temperature sensor).
std::string analogLimitText(std::size_t input, float v);

enum class ZtAnalogFocus : std::uint8_t { None, Cell, Name, AlarmMessage, Amin, Amax, Rmin, Rmax };

// What the analog editor's controls hold when OK is pressed.
struct ZtAnalogForm {
  bool isNew = false;             // `cell` enabled: a new parameter on the selected input
  std::size_t input = 0;          // the selected input (new parameter)
  std::string name;               // `pname`
  bool lineMode = false;          // `chk1`
  bool openContact = true;        // `rb1` (else `rb2`)
  std::string alarmMessage;       // `alr_mes`
  std::string xsm, amax, rmax, rmin, amin;
  std::uint8_t limitFlags = 15;   // bit 0 amin, 1 amax, 2 rmin, 3 rmax
};

struct ZtEditOutcome {
  bool accepted = false;
  std::string refusal;            // the error box's text when refused
  int focus = 0;                  // ZtAnalogFocus / ZtDiscreteFocus of the refused control
  bool dropList = false;          // the input list is dropped down (input already taken)
  std::size_t index = 0;          // the record written when accepted
};

// btnOkClick of the analog editor for record `tag`.
ZtEditOutcome acceptAnalogEdit(ZtConfigImage& edited, std::size_t tag, const ZtAnalogForm& form,
                               std::uint16_t model);

// ---- discrete editor ----------------------------------------------------------------------------------------

inline constexpr std::uint16_t kMaxDelayCount = 6000;  // 30 s in 5 ms units
// The automatic name of discrete input 0..7: the word Сухой in quotes, " контакт №" and the number + 1.
std::string discreteAutomaticName(std::size_t input);
bool isAutomaticDiscreteName(const std::string& name);
// The delay as the editor shows it: count × 0.005 with "%3.1f".
std::string delayText(std::uint16_t count);
// Seconds typed by the operator to a count of 5 ms, truncated toward zero (no range check).
std::uint16_t delayCount(double seconds);
// The alarm condition's item text of `rgCondition` for bit 0 of dflags.
std::string discreteConditionText(std::uint8_t dflags);

enum class ZtDiscreteFocus : std::uint8_t { None, Cell, Name, OnDelay, OffDelay, Message0, Message1 };

struct ZtDiscreteForm {
  bool isNew = false;
  std::size_t input = 0;
  std::string name;
  bool hold0 = false, hold1 = false;  // `tr0` (bit 2), `tr1` (bit 1)
  int condition = 0;                  // `rgCondition`: 0 closing, 1 opening is the alarm
  int counterType = 0;                // `t_del`
  std::string onDelay, offDelay;      // seconds
  std::string message0, message1;
};

// btnOkClick of the discrete editor for record `tag`.
ZtEditOutcome acceptDiscreteEdit(ZtConfigImage& edited, std::size_t tag, const ZtDiscreteForm& form);

}  // namespace devices::zt
