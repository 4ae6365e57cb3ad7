// The tuning window's HandlePacket without the window: a controller reply goes by its first byte to the
// machine or dialog that waits for it, and only when it comes from the controller's own address.
#pragma once

#include <functional>
#include <span>

#include "common/DeviceRecord.h"
#include "devices/polling_controller/ja_journal.h"

namespace devices::ja {

struct JaReceivers {
  JaPutConf* put = nullptr;
  JaGetConf* get = nullptr;
  JaJournalBrowser* browser = nullptr;
  JaAckMachine* ack = nullptr;
  std::function<void(std::span<const std::uint8_t>)> statistics, timeSource, pollOptions;
};

// False when the reply was dropped: another source, empty, or a first byte nobody takes.
bool jaRouteReply(const common::Addr4& controller, const common::Addr4& source, std::span<const std::uint8_t> payload,
                  JaReceivers& to);

}  // namespace devices::ja
