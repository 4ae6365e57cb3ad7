// The telephone-set frame's rules as plain code: a record shown as the values of the frame's controls, and the
// controls' values read back into a record with the checks that refuse inconsistent input. The frame widget
// only copies these values to and from its controls. Texts are UTF-8.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "dispatch/engine/ds_node.h"

namespace dispatch::windows {

// One choice of the stream or E1 list.
struct SetPhoneItem {
  std::string text;
  std::uint32_t value = 0;
  std::uint32_t mask = 0;  // bit t: channel interval t may be chosen
};

inline constexpr std::uint16_t kSetPhoneFlashVersion = 776;  // flag bit 4 means "on" from here
inline constexpr std::uint16_t kSetPhoneVoiceVersion = 779;  // voice call has a bit of its own from here

// The values of the frame's controls.
struct SetPhoneView {
  bool analogue = true;          // "Номер платы:"/"Номер порта:" rather than "Номер потока:"/"Номер КИ:"
  int board = 0, port = 0;
  std::string number;
  int typeItem = 0;              // 0..4 of the type list
  int zone = 0;
  std::uint8_t zones = 1;        // check boxes 1..8
  int group1 = -1, group2 = -1;  // the up-downs (-1: none)
  int directItem = 0;            // "Выкл.", "Телефон", "Ки (громкая связь)"
  std::string directNumber;
  int streamIndex = -1, channel = -1;      // selected stream item and channel interval (-1: none)
  int pause = 5;                 // up-down 1..250
  bool speakerOn = false;
  int e1Index = -1, speakerChannel = -1;
  bool voice = false, hold = false, forward = false;
  std::string forwardNumber, holdThreshold = "5";
  bool flash = false, flashTime = false;
  int flashMs = 700;
  // Enabled states the rules decide.
  bool voiceEnabled = true, speakerEnabled = true, flashEnabled = true, directEnabled = true, zonesEnabled = true,
       holdEnabled = true, thresholdEnabled = false;
};

// The stream items a direct call can be given: a value above 7 would wrap in byte 13 and name another stream.
std::vector<SetPhoneItem> setPhoneDirectStreams(const std::vector<SetPhoneItem>& streams);
// The channel numbers a mask offers, ascending.
std::vector<int> setPhoneChannels(std::uint32_t mask);

// The view of a record on a node of `version` (the caller's type byte becomes 1 for a legacy type-1 mark).
SetPhoneView setPhoneShow(engine::DsPhoneRecord& rec, std::uint16_t version, const std::vector<SetPhoneItem>& streams,
                          const std::vector<SetPhoneItem>& e1);
// The type, enable and hold rules over a view.
void setPhoneApplyRules(SetPhoneView& v);

struct SetPhoneReadResult {
  int code = 0;        // 0 or -1
  std::string error;   // the information box's text when refused
};
// Reads the view into `out` starting from the record shown (`shown`); out is untouched when refused.
SetPhoneReadResult setPhoneRead(const SetPhoneView& v, const engine::DsPhoneRecord& shown, std::uint16_t version,
                                const std::vector<SetPhoneItem>& streams, const std::vector<SetPhoneItem>& e1,
                                engine::DsPhoneRecord& out);

// The group box's next value for an up-down step (0 skipped, nothing below -1).
int setPhoneGroupStep(int from, int delta);
// The pause box's text for an up-down value: (v - 1) × 0.5 seconds.
std::string setPhonePauseText(int v);

}  // namespace dispatch::windows
