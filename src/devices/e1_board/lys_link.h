// The board link of a 2xE1 or 4xE1 editor (TPl / TPl62): the pending requests with their retries, the error
// reception, the keep-alive supervision and the board's identity, driven by four timers over an injected
// clock and sending through an injected function. The editor implements LysLinkView.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "common/DeviceRecord.h"
#include "devices/e1_board/lys_image.h"
#include "devices/e1_board/lys_settings_codec.h"
#include "devices/e1_board/lys_variants.h"

namespace devices::lys {

// Service ports of the boards.
constexpr std::uint16_t kPortWrite = 0x1400;      // + m
constexpr std::uint16_t kPortRead = 0x1404;       // + m
constexpr std::uint16_t kPortSettingsWrite = 0x1408;
constexpr std::uint16_t kPortSettingsRead = 0x1409;
constexpr std::uint16_t kPortErrors = 0x140A;
constexpr std::uint16_t kPortErrorReset = 0x140B;
constexpr std::uint16_t kPortErrorStopped = 0x140C;
constexpr std::uint16_t kPortIdentity = 0x140E;
constexpr std::uint16_t kPortKeepAlive = 0x140F;
constexpr std::uint16_t kPortChecksum = 0x2003;
constexpr std::uint16_t kPortGreeting = 0x20FF;

// The state byte (63) of the error-counter reply.
enum LysErrorState : std::uint8_t {
  kLysErrorsRestart = 1,   // the board asks for the start request again
  kLysErrorsMappers = 2,   // 4xE1: the mapper values follow
};

// The error-counter reply (0x140A), streams 0..3.
struct LysErrorCounters {
  std::array<bool, 4> crc{}, los{}, lof{}, crcFar{}, multiFrameFar{}, multFrame{}, slide{};
  std::array<std::uint32_t, 4> es{}, ses{}, us{};
  std::uint8_t seconds = 0, minutes = 0, hours = 0, days = 0;
  std::uint8_t state = 0;  // byte 63, LysErrorState
  bool hasMapperValues = false;
  std::uint8_t mapper0 = 0, mapper1 = 0;
  std::uint32_t observation() const { return seconds + minutes * 60u + hours * 3600u + days * 86400u; }
};
// Null when the reply is shorter than 64 bytes, or than 66 on a 4xE1 board that says mapper values follow.
std::optional<LysErrorCounters> decodeErrorReply(std::span<const std::uint8_t> payload, Family family);
std::vector<std::uint8_t> encodeErrorReply(const LysErrorCounters& c);  // the simulator's side
// "1д 2 : 3 : 4" followed by ten spaces.
std::string observationText(const LysErrorCounters& c);
// ES / D in exponent form with one significant digit ("5E-3"); empty when D is 0 (the label keeps its text).
std::string esrText(std::uint32_t es, std::uint32_t d);
// The flash checksum as hex without leading zeros ("1ABCD").
std::string checksumText(std::uint32_t value);

// Everything the link holds of the board and its editor's controls.
struct LysBoardModel {
  LysImage image;
  GroupFlags groups{};    // 4xE1
  CodingFlags coding{};   // 2xE1
  std::array<std::uint8_t, kSettings4> settings4{};
  std::array<std::uint8_t, kSettings2> settings2{};
  LysControls controls;
  LysIdentity identity{};
};

class LysLinkView {
 public:
  virtual ~LysLinkView() = default;
  virtual common::Addr4 boardAddress() const = 0;
  virtual std::uint16_t variantCode() const = 0;  // low byte examined
  virtual bool editorShown() const = 0;
  virtual void setStatus(const std::string& text) = 0;
  virtual void setNoLinkShown(bool shown) = 0;
  virtual void identityReceived() = 0;  // the variant set-up
  virtual void settingsApplied() = 0;   // the controls and the grids show the model again
  virtual void collectControls() {}     // before the settings are encoded: the controls into the model
  virtual void setErrorStatus(const std::string& text) = 0;
  virtual void errorCounters(const LysErrorCounters& c) = 0;
  virtual void checksumReceived(std::uint32_t value) = 0;
};

class LysLink {
 public:
  using Clock = std::function<std::uint64_t()>;  // milliseconds
  using Sender = std::function<void(const common::Addr4&, std::uint16_t port, std::span<const std::uint8_t>)>;

  LysLink(Family family, Clock clock, Sender sender);
  Family family() const { return m_family; }
  void setView(LysLinkView* view) { m_view = view; }
  LysBoardModel& model() { return m_model; }
  const LysBoardModel& model() const { return m_model; }

  void StopErrorReception();
  void StartConfigRead();
  void StartConfigWrite();
  void RequestBoardInfo();
  void StartLinkWatch();
  void StartErrorReception();
  void RequestErrorReset();
  void SendGreeting();
  void RequestChecksum();  // "1" to 0x2003, once
  void ClearPending();
  // The editor closes: its supervision stops, nothing stays pending, its identity and error state go.
  void EditorClosed();

  void Timer1Timer();
  void Timer2Timer();
  void Timer3Timer();
  void Timer4Timer();
  // Runs every timer that the clock says is due.
  void poll();
  // Milliseconds until the first running timer is due (0: one is due now); empty while all are off.
  std::optional<std::uint64_t> nextDueIn() const;
  // Called whenever a timer goes on, so that the owner calls poll() again by its time.
  void setTimerStarted(std::function<void()> f) { m_timerStarted = std::move(f); }

  // One reply from the editor's board (the editor checked the source).
  void handleReply(std::uint16_t port, std::span<const std::uint8_t> payload);

  // The settings block from / into the model's controls and image (file and read paths).
  void ApplySettings();
  void EncodeSettings();

  // State, as the tests and the windows see it.
  bool readPending() const;
  bool writePending() const;
  bool identityPending() const { return m_identityPending; }
  bool errorReceptionOn() const { return m_errorOn; }
  bool errorStopPending() const { return m_errorStopPending; }
  bool errorStartPending() const { return m_errorStartPending; }
  bool sendTimerOn() const { return m_timer[0].enabled; }
  static constexpr std::uint16_t kTickLimit = 30;

 private:
  struct Timer {
    std::uint32_t interval;
    bool enabled = false;
    std::uint64_t due = 0;
  };
  void enable(Timer& t);
  void runSendTimer();
  void send(std::uint16_t port, std::span<const std::uint8_t> data);
  void readDoneCheck();
  void writeDoneCheck();
  void status(const char* text);
  std::uint16_t variant() const;

  Family m_family;
  Clock m_clock;
  Sender m_sender;
  LysLinkView* m_view = nullptr;
  std::function<void()> m_timerStarted;
  LysBoardModel m_model;
  std::array<Timer, 4> m_timer{Timer{1000}, Timer{1000}, Timer{10000}, Timer{30000}};
  std::array<bool, 4> m_readPending{}, m_writePending{};
  bool m_settingsReadPending = false, m_settingsWritePending = false;
  std::uint16_t m_readTicks = 0, m_writeTicks = 0;
  bool m_errorResetPending = false, m_errorStopPending = false, m_errorStartPending = false, m_errorOn = false;
  std::uint16_t m_watchdogTicks = 0;
  bool m_identityPending = false;
  bool m_readAwaitsIdentity = false;
  bool m_linkAlive = false;
};

}  // namespace devices::lys
