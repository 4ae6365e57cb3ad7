// What the DS settings window shows of a settings model and how its controls go back into one, as plain values:
// the window only copies these to and from its controls.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "dispatch/engine/ds_settings.h"

namespace dispatch::windows {

inline constexpr int kDsMultiCallRows = 16, kDsQuickDialRows = 10, kDsFileCountItems = 40;

struct DsMultiCallRow {
  std::string number;
  int kind = -1;   // item of the kind list, -1 none
  int group = -1;  // item of the group list (group - 1), -1 none
};

// The engine-wide values the scan group shows and "Применить" sets.
struct DsScanGlobals {
  std::uint8_t digits = 5, retries = 5, use_knet = 1;
  std::uint16_t tout_ms = 1500, tout_inc_ms = 1000;
};

struct DsSettingsView {
  // "Общие"
  std::string numDigits, retries, scanTout, scanToutInc;
  bool useKnet = false, easyTransfer = false;
  // "Коды управления"
  bool codesEnabled = false;
  int codePrefix = 0, codeLen = 1, gsOffGroup = 0;
  std::array<std::string, 7> codes;
  std::uint8_t permMask = 0;
  // "Групповой вызов", "Быстрый набор"
  std::array<DsMultiCallRow, kDsMultiCallRows> multicalls;
  std::array<std::string, kDsQuickDialRows> quickDial;
  // "Трассировка"
  bool keysDefault = true, flagsDefault = true, sanity = false, errHandler = false, lockLocal = false;
  std::uint16_t trace1Keys = 0, trace2Keys = 0;  // the key bits 1..12
  int trace1Files = 0, trace2Files = 0, errFiles = 0;  // list items 0..39
  // "Радиотракт"
  int rtItem = 0, rtGroup = 0, subsItem = 0, subsGroup = 0;
  std::string keepCarrier;
};

// Kind list item <-> call_kind (0 group call, 1 notice, 2 conference, 3 voice call); -1 / 0 for others. The
// list's first item is the group call.
inline constexpr int kDsKindItemGroupCall = 0;
int dsCallKindItem(std::uint8_t callKind);
std::uint8_t dsItemCallKind(int item);

// The text a code editor shows: the first `len` characters, each non-digit as 0.
std::string dsCodeShown(const std::array<char, engine::kDsCodeSlot>& code, int len);
// Code editor geometry from the code length: {width, left}.
struct DsCodeGeometry {
  int width, left;
};
DsCodeGeometry dsCodeGeometry(int len);

// Radio mode -> {item, group}; item and group -> mode.
void dsRadioModeShown(std::uint8_t mode, int& item, int& group);
std::uint8_t dsRadioModeOf(int item, int group);

DsSettingsView dsSettingsViewShow(const engine::DsSettings& s, const DsScanGlobals& g);
// Fills the model from the controls; gives the engine-wide values to set. Typed numbers are held to the
// ranges of their up-downs (digits 2..11, retries 1..100, time-outs 100..10000).
DsScanGlobals dsSettingsViewApply(const DsSettingsView& v, engine::DsSettings& s);

// A decimal integer of the whole text (leading and trailing blanks allowed), or `fallback`.
int dsSettingsNumber(const std::string& text, int fallback);

// A node's configuration into the model (already loaded from the profile): the parameter block, the call
// queues the node gave (null: a node without call queues, the profile's queues stay), and the node's route
// entries.
void dsSettingsFromNode(engine::DsSettings& s, std::span<const std::uint8_t> paramBlock,
                        const std::vector<engine::ds_queue_config_t>* queues,
                        const std::vector<std::array<std::uint8_t, engine::kDsRouteEntrySize>>& routes);

// ---- the call-queue frame ----

struct DsQueueView {
  std::string number, agents, agentTout, maxWait, failover;
  int kind = 0, strategy = 0, onBusy = 0, onTimeout = 0;
};
// The frame's fields of a queue; a call_kind above 3 leaves `kind` as `v` held it.
void dsQueueViewShow(const engine::ds_queue_config_t& q, DsQueueView& v);
engine::ds_queue_config_t dsQueueViewRead(const DsQueueView& v);
bool dsQueueFailoverVisible(int onBusy, int onTimeout);
bool dsQueueStrategyVisible(int kind);
// The agents box's key filter: whether `c` is taken after the last accepted character `last`.
bool dsQueueAgentsAccepts(char last, char c);
// The numeric fields' filter (digits and backspace).
bool dsQueueDigitAccepts(char c);
// A new queue: both time-outs 60 s.
engine::ds_queue_config_t dsQueueNew();

}  // namespace dispatch::windows
