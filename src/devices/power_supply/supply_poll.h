// The power supplies' poll (ЮД-55 and УШ-36): the feed boards' link scheme on one port, with the calibration
// dialogs' pending word moved on by the acknowledgements.
#pragma once

#include <optional>

#include "devices/power_feed/feed_poll.h"
#include "devices/power_supply/supply_codec.h"

namespace devices::supply {

using feed::FeedReply;
using feed::FeedSender;

class Oy55Poll {
 public:
  explicit Oy55Poll(FeedSender send) : m_send(std::move(send)) {}
  void setAddress(const common::Addr4& a) { m_addr = a; }
  const common::Addr4& address() const { return m_addr; }
  void show();
  bool tick();
  FeedReply onReply(std::uint16_t port, const std::uint8_t* source, SupplySpan data);
  void send(SupplySpan bytes, int times = 1);

  feed::FeedLinkPoll link{5, false};
  std::optional<Oy55Status> status;  // the last status (values shown while link.statusHeld)
  FeedIdent ident;
  std::uint16_t pending = 0;  // the calibration dialog's: bits 0-6 waiting, 8-14 acknowledged

 private:
  FeedSender m_send;
  common::Addr4 m_addr{};
};

class Uw36Poll {
 public:
  explicit Uw36Poll(FeedSender send) : m_send(std::move(send)) {}
  void setAddress(const common::Addr4& a) { m_addr = a; }
  void show();
  bool tick();
  FeedReply onReply(std::uint16_t port, const std::uint8_t* source, SupplySpan data);
  void send(SupplySpan bytes, int times = 1);

  feed::FeedLinkPoll link{5, true};
  std::optional<Uw36Status> status;
  FeedIdent ident;
  std::uint8_t pending = 0;  // the calibration dialog's: bits 0-3 waiting, 4-7 acknowledged

 private:
  FeedSender m_send;
  common::Addr4 m_addr{};
};

}  // namespace devices::supply
