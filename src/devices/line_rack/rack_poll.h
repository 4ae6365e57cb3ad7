// RackPoll: the rack window's timer and reply logic without a window. Discovery of the line unit by unit,
// one slot polled per tick, the drop of a unit silent for L of its own polls (with every slot after it),
// the G.826 restart of every unit, the labels, and the supervision of the two line pairs that decides
// whether a rack request goes over pair A or pair B (the send rule of Yq47SendRequest).
// The window gives it a send function and a device lookup; tests drive ticks by hand.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "devices/line_rack/rack_codec.h"
#include "devices/line_rack/rack_envelope.h"

namespace devices::rack {

using Addr = std::array<std::uint8_t, 4>;

// What the rack needs to know of a device of the device table.
struct RackDevice {
  std::uint16_t type = 0;
  std::string name;  // UTF-8
};

// The rack's record of a slot (the windows of a slot are the window's business).
struct RackSlotRecord {
  UnitInfo info;
  std::uint8_t missed = 0;   // polls since the last 0x81
  std::string label;         // UTF-8: the device table's name or the unit's own label
};

// How a packet handed to the rack was taken.
enum class RackDisposition {
  NotRack,   // not a rack reply: every shown slot window gets it
  Dropped,   // a rack reply for a slot beyond the table
  Short,     // a rack reply too short for its code; nothing stored changed
  Status,    // 0x81 stored for `slot`
  Label,     // 0xA0 stored for `slot`
  Firmware,  // 0xC4: for the firmware window, from byte 12 on
  Other,     // any other code: for the slot's modem and regenerator windows
};
struct RackHandled {
  RackDisposition what = RackDisposition::NotRack;
  int slot = 0;
};

class RackPoll {
 public:
  // At 500 ms ticks: L = 1000 / 500 * 30.
  static constexpr int kTickMs = 500;
  static constexpr int kSilenceLimit = 1000 / kTickMs * 30;
  static constexpr int kHoldOff = 10;

  struct Hooks {
    // SendToNode: one datagram to a node on a service port.
    std::function<void(const Addr& node, std::uint16_t port, std::span<const std::uint8_t>)> sendToNode;
    // The device table entry with that network address (found through an address index).
    std::function<std::optional<RackDevice>(const Addr&)> findDevice;
    // The slot is dropped (its windows closed, its button and label hidden).
    std::function<void(int slot)> slotDropped;
    // The rack is empty: every slot's modem and regenerator window is closed.
    std::function<void()> rackEmptied;
    // The slot's label changed (device table name or the unit's 0xA0).
    std::function<void(int slot)> labelChanged;
    // After the drop checks of a tick: one shown regenerator window per tick gets its refresh request.
    std::function<bool(int slot)> regenShown;
    std::function<void(int slot)> refreshRegen;
    // Step 5 of a tick (the SHDSL modem configuration editor's seam); may be empty.
    std::function<void()> afterPoll;
  };

  explicit RackPoll(Hooks hooks = {}) : m_hooks(std::move(hooks)) {}
  Hooks& hooks() { return m_hooks; }

  // FormShow: the table emptied, pair B leading, counters at zero.
  void reset(const Addr& head);
  const Addr& head() const { return m_head; }

  // Timer1Timer.
  void tick();
  // HandlePacket: classifies and stores a packet from `source`.
  RackHandled handle(std::span<const std::uint8_t> data, const Addr& source);

  // Yq47SendRequest: the rack envelope through `head` over the pair the rule chooses; the caller's bytes
  // are not changed. Nothing is sent when the head is not in the device table.
  void sendRequest(const Addr& head, std::span<const std::uint8_t> payload);
  // The rule alone: true when this request goes over pair B (it moves the send counter).
  bool nextOverPairB();

  // G8261Click (after the access check and the question): every known slot restarts at its next poll.
  void restartAll();
  // mnMaster_AClick / mnMaster_BClick.
  void chooseMaster(bool pairA);
  bool masterA() const { return m_masterA; }

  int slotCount() const { return m_slotCount; }
  int currentSlot() const { return m_current; }
  std::uint8_t pathMode() const { return m_pathMode; }
  int sendCounter() const { return m_sendCounter; }
  int holdOff(bool pairB) const { return pairB ? m_holdB : m_holdA; }
  const RackSlotRecord& slot(int n) const { return m_slots[std::size_t(n)]; }
  // The slot-1 unit's address (the head as it reports itself), for the regenerator windows.
  Addr headUnitAddress() const { return m_slots[1].info.address(); }
  std::uint32_t shortReplies() const { return m_short; }

 private:
  void sendStatus(int slot);
  void sendEnvelope(int slot, std::uint8_t command);
  void dropFrom(int slot);
  void notePair(bool pairB);

  Hooks m_hooks;
  Addr m_head{};
  std::array<RackSlotRecord, kMaxSlots + 1> m_slots{};
  std::array<bool, kMaxSlots + 1> m_restart{};
  int m_slotCount = 0;
  int m_current = 1;
  int m_regenSlot = 2;
  std::uint8_t m_pathMode = 0;
  int m_silenceA = 0, m_silenceB = 0;
  int m_holdA = 0, m_holdB = 0;
  int m_sendCounter = 0;
  bool m_masterA = false;
  std::uint32_t m_short = 0;
};

}  // namespace devices::rack
