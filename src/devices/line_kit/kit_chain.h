// The chain of a line path kit: the devices of line A and line B by position (a device on both lines, and
// the device at position 0, stands in both lists at one index), the poll cursors and budgets, joining by
// identification answers, loss and removal, and the once-a-second poll scheduler.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "devices/line_kit/kit_device.h"

namespace devices::kit {

class KitChain {
 public:
  explicit KitChain(KitContext& ctx) : m_ctx(ctx) {
    LineA.reserve(128);
    LineB.reserve(128);
  }
  ~KitChain() { ReleaseChain(); }
  KitChain(const KitChain&) = delete;
  KitChain& operator=(const KitChain&) = delete;

  enum Find { Found = 0, FreeSlot = 1, Beyond = 2 };
  TDevice* FindByChainAddress(std::uint8_t address, Find& result) const;
  TDevice* FindByNodeAddress(std::uint32_t node) const;

  // Creates the device of an identification answer whose byte 0 is already a chain address; null for a
  // type without a class (the chain is unchanged).
  TDevice* AddIdentifiedDevice(const std::uint8_t* record, std::size_t length);
  void RemoveLostDevices(bool tiling);
  void ReleaseChain();

  // The poll scheduler: detail requests of open info windows, base polls within the budgets and the
  // probes of unknown positions, line B only behind a two-pair head.
  void RunPollTick();

  // Calls fn(device) for every device once: line A, then the entries of line B not in line A.
  void forEach(const std::function<void(TDevice&)>& fn) const;
  std::size_t deviceCount() const { return m_owned.size(); }

  std::vector<TDevice*> LineA, LineB;
  std::uint8_t PollCursorA = 0, PollCursorB = 0, DetailCursorA = 0, DetailCursorB = 0;
  std::uint8_t PollBudgetA = 4, PollBudgetB = 4;
  bool twoColumns = false;  // the panel shows line B in a second column

  // The window's part: a device leaves (its button and info window go), the panel is laid out again.
  std::function<void(TDevice&)> onRelease;
  std::function<void()> onLayout;

 private:
  void release(TDevice* d);
  void details(std::vector<TDevice*>& line, std::uint8_t& cursor, int side);
  void polls(std::vector<TDevice*>& line, std::uint8_t& cursor, std::uint8_t& budget, int side);
  bool hasTjolOnB() const;
  KitContext& m_ctx;
  std::vector<std::unique_ptr<TDevice>> m_owned;
};

}  // namespace devices::kit
