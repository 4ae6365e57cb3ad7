// The ЮД-56/57 poll: the power supplies' link scheme on 0x2C0D (status lost past 30 silent ticks), the
// calibration table and the regulator record read while a status is held, and the statistics rotation that
// asks one record a tick for the statistics dialogs that are open.
#pragma once

#include <array>
#include <optional>

#include "devices/power_feed/feed_poll.h"
#include "devices/power_supply/oy5657_codec.h"

namespace devices::supply {

enum class Oy5657Stat { Ppp = 0, Rs485 = 1, Ram = 2 };

// The statistics rotation: in state 0 PPP, 1 RS-485, 2 RAM, each asked when its dialog is open (else the
// next state acts); state 3 asks PPP again when open and goes to 1. Returns the request's operation, if any.
struct Oy5657RotationStep {
  std::uint8_t state = 0;
  std::optional<std::uint8_t> op;
};
Oy5657RotationStep oy5657Rotation(std::uint8_t state, const std::array<bool, 3>& open);

class Oy5657Poll {
 public:
  explicit Oy5657Poll(feed::FeedSender send) : m_send(std::move(send)) {}
  void setAddress(const common::Addr4& a) { m_addr = a; }
  const common::Addr4& address() const { return m_addr; }
  // The show: link, table flag, smoothing and rotation cleared (the regulator state stays); one tick.
  void show(const std::array<bool, 3>& open);
  // One poll tick with the statistics dialogs' visibility; true when the status was declared lost.
  bool tick(const std::array<bool, 3>& open);
  feed::FeedReply onReply(std::uint16_t port, const std::uint8_t* source, SupplySpan data);
  void send(SupplySpan bytes, int times = 1);

  bool held() const { return link.statusHeld && record.has_value(); }
  std::uint8_t model() const { return std::uint8_t(ident.hardware >> 8); }  // byte 5 of the identification

  feed::FeedLinkPoll link{30, false};
  feed::FeedIdent ident;
  std::optional<Oy5657Record> record;
  Oy5657Table table{};
  bool tableHeld = false;
  Oy5657Regulator regulator{};
  std::uint32_t regulatorState = 0;  // 0 not read, 1 just read, 2 shown
  std::optional<Oy5657Ppp> ppp;
  std::optional<Oy5657Rs485> rs485;
  std::optional<Oy5657Ram> ram;
  std::array<bool, 3> statData{};  // the dialogs' data flags, by Oy5657Stat
  std::uint8_t rotation = 0;
  std::uint16_t pending = 0;  // the calibration dialog's: bits 0-6 waiting, 8-14 acknowledged
  Oy5657Fans fans;

 private:
  feed::FeedSender m_send;
  common::Addr4 m_addr{};
};

}  // namespace devices::supply
