// The Ethernet interface settings exchange of a device (MAC, IP, gateway, mask, ARP reply wait and retries):
// the 22-byte block, the read with its retries, the six writes and the read-back that confirms them. No widget
// code: the dialog feeds it its 100 ms ticks and the replies, and shows what it says.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "netui/local_device_settings.h"

namespace netui {

constexpr std::size_t kWiznetBlockSize = 22;
using WiznetBlock = std::array<std::uint8_t, kWiznetBlockSize>;

// The block's fields: [0] reserved (0), [1..6] MAC, [7..10] IP, [11..14] gateway, [15..18] mask, [19..20] ARP
// reply wait in 0.1 ms (LE), [21] ARP request retries.
struct WiznetSettings {
  net::Mac mac{};
  net::Ip4 ip{}, gateway{}, mask{};
  std::uint16_t arpWait = 0;  // 0.1 ms units
  std::uint8_t arpRetries = 0;
};
WiznetSettings DecodeWiznetBlock(const WiznetBlock& b);
WiznetBlock EncodeWiznetBlock(const WiznetSettings& s);

// The six edits' texts as the dialog shows them (ARP wait in whole ms) and read back, with the checks in order.
struct WiznetTexts {
  std::string mac, ip, gateway, mask, arpWaitMs, arpRetries;
};
WiznetTexts WiznetShow(const WiznetSettings& s);
FieldError WiznetParse(const WiznetTexts& t, WiznetSettings& out);

// Where the device is reached and by which commands (set by the opener).
struct WiznetTarget {
  std::uint16_t readPort = 0, writePort = 0;
  std::array<std::uint8_t, 2> readCommand{}, writeCommand{};
};
// The site controller (11269, 'q' / 'r') and the interface board (0x2220 / 0x2221, commands 0).
WiznetTarget SiteControllerWiznetTarget();
WiznetTarget InterfaceBoardWiznetTarget();

class WiznetExchange {
 public:
  enum class State : std::uint8_t { ReadToSend = 0, Reading = 1, Received = 3, WriteToSend = 4, Writing = 5,
                                    Verifying = 6, Idle = 7 };
  struct Datagram {
    std::uint16_t port = 0;
    std::vector<std::uint8_t> bytes;
  };
  // What the dialog does after a step.
  struct Step {
    std::vector<Datagram> send;
    std::optional<std::string> status;  // the status bar's new text (UTF-8)
    bool timerOff = false;              // the 100 ms timer stops
    bool noAnswerBox = false;           // "Устройство не отвечает"
    bool showBlock = false;             // the edits show block() and are enabled with "Принять"
    bool writeDone = false;             // "Принять" enabled again
  };

  WiznetExchange(WiznetTarget target, std::optional<std::uint32_t> writeGuard);

  // A new read (the dialog's show); the request leaves at once.
  Step start();
  // One 100 ms tick.
  Step tick();
  // A reply from the device's address: taken in the read states only, on the read port, at least 24 bytes,
  // starting with the read command.
  Step reply(std::uint16_t port, std::span<const std::uint8_t> data);
  // "Принять" with the checked settings: the write starts. False (nothing sent) while the write guard is unset.
  bool write(const WiznetSettings& s, Step& out);

  State state() const { return m_state; }
  const WiznetBlock& block() const { return m_block; }
  bool timerOn() const { return m_timerOn; }
  std::vector<std::uint8_t> readRequest() const;
  std::vector<std::uint8_t> writeRequest() const;

 private:
  Step sendRead(const char* status);

  WiznetTarget m_t;
  std::optional<std::uint32_t> m_guard;
  State m_state = State::Idle;
  std::uint32_t m_retries = 0, m_ticks = 0;
  bool m_timerOn = false;
  WiznetBlock m_block{};
  WiznetBlock m_written{};
};

// The status texts.
inline constexpr const char* kWiznetReading = " Запрос конфигурации интерфейса Ethernet, ждите...";
inline constexpr const char* kWiznetNoAnswer = " Устройство не отвечает";
inline constexpr const char* kWiznetReceived = " Конфигурация получена";
inline constexpr const char* kWiznetWriting = " Запись конфигурации интерфейса Ethernet, ждите...";
inline constexpr const char* kWiznetVerifying = " Проверка записанной конфигурации, ждите...";
inline constexpr const char* kWiznetWritten = " Конфигурация записана";
inline constexpr const char* kWiznetNotConfirmed =
    " Запись отправлена, но не подтверждена: устройство сообщает другую конфигурацию";
inline constexpr const char* kWiznetNoGuard =
    "Не задан код записи настроек Ethernet (Device_Prog_Settings, Ethernet_Write_Guard в файле настроек).\n"
    "Настройки не отправлены.";

}  // namespace netui
