// The poll of the feed boards and power supplies as plain classes: once a second a tick asks for the status
// (while none is held, or while the last one had the poll flag) and for the identification (until it came),
// and counts ticks without a status; a status reply zeroes that count. The windows call tick() from their
// timer and onReply() from HandlePacket, and redraw when either says so. Sends go through the injected sender.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>

#include "common/DeviceRecord.h"
#include "devices/power_feed/feed_codec.h"

namespace devices::feed {

// The boards' and supplies' calibration dialogs refuse a correction while no status of the unit is held
// (never read, or lost): its command would carry a table of zeros. Box caption and text.
inline constexpr const char* kNoStatusCorrectionCaption = "Ошибка";
inline constexpr const char* kNoStatusCorrectionText = "Нет данных о состоянии устройства. Коррекция не выполнена.";

using FeedSender = std::function<void(std::uint16_t port, std::span<const std::uint8_t>)>;

// The link state every one of these windows keeps.
class FeedLinkPoll {
 public:
  // `lossLimit`: the status is lost on the tick that finds the count above it. `identWithStatus`: losing the
  // status also forgets the identification.
  FeedLinkPoll(std::uint32_t lossLimit, bool identWithStatus) : m_limit(lossLimit), m_identWithStatus(identWithStatus) {}
  struct Step {
    bool status = false, ident = false, lost = false;
  };
  void restart();
  Step tick();
  void statusArrived(bool pollFlag);
  void identArrived() { identHeld = true; }
  void holdSettings(std::uint32_t ticks) { hold = ticks; }

  bool statusHeld = false, identHeld = false, pollFlag = false, controlsLoaded = false;
  std::uint32_t loss = 0, hold = 0;

 private:
  std::uint32_t m_limit;
  bool m_identWithStatus;
};

// Sends a command three times.
void feedSendThrice(const FeedSender& send, std::uint16_t port, std::span<const std::uint8_t> bytes);
// True when the reply's source is the window's device.
bool feedFromDevice(const common::Addr4& device, const std::uint8_t* source);

// The hold after a settings command: a fifth of TIME2 (30 ticks at the default 150).
std::uint32_t feedHoldTicks(std::uint32_t time2);

enum class FeedReply { None, Ident, Status, Other };

// ЗГ-72: a port per operation.
class Zg72Poll {
 public:
  explicit Zg72Poll(FeedSender send) : m_send(std::move(send)) {}
  void setAddress(const common::Addr4& a) { m_addr = a; }
  // The show: everything cleared and one tick at once.
  void show();
  // True when the status was declared lost (the window redraws).
  bool tick();
  FeedReply onReply(std::uint16_t port, const std::uint8_t* source, FeedSpan data);

  void takeControl();                  // 0x2410 0x31
  void giveUpControl();                // 0x2411 0x00
  void release();                      // 0x2411 0x01, on closing
  bool switchFeed(bool on);            // 0x2412 / 0x2413; false (nothing sent) before the identification
  void telecontrol(bool on);           // 0x2416 / 0x2415
  void nextRegenerator();              // 0x2417, the regenerator number + 1
  void settings(std::uint8_t byte, std::uint32_t holdTicks);  // 0x2418

  FeedLinkPoll link{5, true};
  std::optional<Zg72Status> status;  // held while link.statusHeld
  FeedIdent ident;

 private:
  FeedSender m_send;
  common::Addr4 m_addr{};
};

// The boards of [0, op] frames on one port (ЗГ-77, ЗГ-79, ЗГ-78): address, link, identification and the
// commands they share, each sent three times.
class FeedFramePoll {
 public:
  FeedFramePoll(std::uint16_t port, std::uint32_t lossLimit, FeedSender send)
      : link(lossLimit, true), m_port(port), m_send(std::move(send)) {}
  void setAddress(const common::Addr4& a) { m_addr = a; }
  void send(std::span<const std::uint8_t> bytes, int times = 1);

  void takeControl();
  void giveUpControl();
  void release();
  bool switchFeed(bool on);  // false (nothing sent) before the identification
  void settings(std::uint8_t byte, std::uint32_t holdTicks);

  FeedLinkPoll link;
  FeedIdent ident;

 protected:
  // True for a frame of the board on its port (byte 0 zero, an operation byte).
  bool ours(std::uint16_t port, const std::uint8_t* source, FeedSpan data) const;
  // The identification frame into `ident`.
  FeedReply takeIdent(FeedSpan data);

  std::uint16_t m_port;
  FeedSender m_send;
  common::Addr4 m_addr{};
};

// ЗГ-77 / ЗГ-79 on their family port.
class Zg77Poll : public FeedFramePoll {
 public:
  Zg77Poll(std::uint16_t port, FeedSender send) : FeedFramePoll(port, 5, std::move(send)) {}
  void show();
  bool tick();
  FeedReply onReply(std::uint16_t port, const std::uint8_t* source, FeedSpan data);

  std::optional<Zg77Status> status;
};

// ЗГ-78 / ЗГ-80 on 0x2C10; it also keeps what the calibration and regulator dialogs read and write.
class Zg78Poll : public FeedFramePoll {
 public:
  explicit Zg78Poll(FeedSender send) : FeedFramePoll(kZg78Port, 30, std::move(send)) {}
  void show();
  bool tick();
  FeedReply onReply(std::uint16_t port, const std::uint8_t* source, FeedSpan data);

  std::optional<Zg78Status> status;  // the last status; fast statuses update its record
  std::uint32_t calibrationState = 0, warmUpMs = 0;
  std::array<std::uint8_t, kZg78TableSize> table{};
  bool tableReceived = false;
  std::array<std::uint8_t, kZg78RegulatorSize> regulator{};
  std::uint32_t regulatorState = 0;  // 0 requested, 1 received, 2 shown
  std::uint32_t pending = 0;         // bits 0-4 waiting, bits 8-12 acknowledged
  std::array<std::uint16_t, 3> setPoints{};
};

}  // namespace devices::feed
