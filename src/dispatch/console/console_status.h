// Status reports of the subscribers: the state picture of a telephone, the pictures of every tree item of the
// reported number (event 23 when an unavailable telephone answers again) and the texts of the subscriber
// status panel.
#pragma once

#include <cstdint>
#include <string>

#include "dispatch/console/console_protocol.h"
#include "dispatch/console/console_state.h"

namespace dispatch::console {

// The picture for PhoneState `s`; `confMark` when conference telephones are marked and the call is a conference.
int PhoneIcon(std::uint8_t s, bool confMark, bool extendedStates);

// The subscriber panel's first picture (ilStatusPhone64) from the telephone's picture in the tree, until its
// status report comes: free 1, incoming 4, outgoing 2, off-hook 6, incoming off-hook 9, outgoing off-hook 7.
int StatusPanelPictureOf(int nodeImage);

struct PhonePanel {
  int picture = 1;
  std::string text;          // UTF-8
  bool otherVisible = false; // lbl20
  bool stopEnabled = false;  // btnPhoneCallStop
};
// The status panel of the selected item `node` for a report.
PhonePanel PhoneStatusPanel(const ConsoleState& s, int node, const StatusReport& r);

// Applies a report about `number` to the tree; returns the items it touched. `panel` gets the status panel of
// the selected item when it is one of them and the report has a call block.
int OnStatusReport(ConsoleState& s, const engine::phone_number_t& number, const StatusReport& r,
                   PhonePanel* panel = nullptr);

}  // namespace dispatch::console
