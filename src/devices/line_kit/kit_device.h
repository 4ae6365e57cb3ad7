// The devices of a line path kit's chain: the common device (identity, counters, state flags, the base
// poll) and the modem classes that decode their answers into a view state the windows show (button
// caption, glyph and hint; the info window's control texts, colours and visibility by component name).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>

namespace devices::kit {

class KitLog;
class TDevice;

// KitFlags, the module's flag word.
inline constexpr std::uint32_t kKitRearrange = 0x0008;
inline constexpr std::uint32_t kKitLostWaiting = 0x0010;
inline constexpr std::uint32_t kKitModalBox = 0x0200;
inline constexpr std::uint32_t kKitEditorOpen = 0x1000;
inline constexpr std::uint32_t kKitLogOn = 0x2000;

// StateFlags of a device.
enum : std::uint32_t {
  kStLineBLocked = 0x0001,
  kStE1Locked = 0x0002,
  kStPortLocked = 0x0004,
  kStLoopOn = 0x0008,
  kStLoopHardware = 0x0010,
  kStLinkUp = 0x0020,
  kStG826Start = 0x0040,
  kStG826Stop = 0x0080,
  kStLoopOnRequest = 0x0100,
  kStLoopOffPending = 0x0200,
  kStConfigRead = 0x0400,
  kStConfigWrite = 0x0800,
  kStConfigQuery = 0x1000,
  kStLineASilent = 0x2000,
  kStLineBSilent = 0x4000,
};

// An outstanding register request goes again every third detail turn without an answer, at most this many
// times: six sends in all, as a device gets six polls before it counts as silent.
inline constexpr std::uint8_t kKitTransferRepeats = 5;

// What the device's answers need of the module: sends (counted and logged), the flag word, the log and
// the boxes the answers raise.
class KitContext {
 public:
  virtual ~KitContext() = default;
  // A kit channel request (payload before framing) to the КЮ board.
  virtual void sendKit(std::span<const std::uint8_t> payload) = 0;
  virtual std::uint32_t& kitFlags() = 0;
  virtual KitLog& kitLog() = 0;
  // A warning box over the device's info window, titled with its caption (kKitModalBox set while it shows).
  virtual void warnBox(TDevice& device, const std::string& text) = 0;
  // A register block on port 0x2702 to a modem's node address.
  virtual void sendDirect(std::uint32_t node, std::span<const std::uint8_t> data) = 0;
  // Where a complete read and a write leave the device's mapper ("mapper.dmp" in the current directory).
  virtual std::string mapperDumpPath() { return "mapper.dmp"; }
};

// The configuration editor's side of a device's transfer; the device holds it while the editor is open.
class KitConfigUi {
 public:
  virtual ~KitConfigUi() = default;
  enum class Box { Info, Warning, Error };
  virtual void box(Box kind, const std::string& text) = 0;
  virtual void status(const std::string& text) = 0;
  virtual void progressStep() = 0;
  virtual void progressReset() = 0;
  // A read (or a verified write) is over: the editor enables its controls and shows the working copy.
  virtual void transferDone(bool afterWrite) = 0;
  // A read or write ended without success (the device stopped answering, or the read-back differed): the
  // editor offers reading and writing again.
  virtual void transferFailed(bool write) = 0;
  // The editor's restart action after a verified write of a modem.
  virtual void restartAction() = 0;
  // The DIP switch byte of the basic configuration query.
  virtual void dipConfig(std::uint8_t dip) = 0;
};

enum class KitColour : std::uint8_t { None, Black, Red, Yellow, Green };

// One control of the info window as the answers left it; unset members are left as they are.
struct KitControl {
  std::optional<std::string> text;
  KitColour colour = KitColour::None;
  std::optional<bool> enabled, visible;
};

struct KitDeviceView {
  std::string caption, hint;
  int glyph = -1;          // image of the list: 0 red, 1 yellow, 2 green, 3 red and yellow
  bool enabled = true;     // false: the device is lost
  int width = 130;
  std::map<std::string, KitControl> info;  // by component name of TGEZ_wndInfo
  std::string infoStatus;                  // the info window's (hidden) status bar
  std::optional<std::string> infoCaption;  // the info window's caption, once an answer has built it
  unsigned revision = 0;                   // bumped on every change the windows should show
};

// "ddd.hh:mm:ss" in 12 places (days right-aligned, blank without days), at most "999.23:59:59".
std::string SecondsText(std::uint32_t seconds);

// The guard bytes of the restart command; unset: the command is refused.
using KitRestartGuard = std::optional<std::array<std::uint8_t, 3>>;

class TDevice {
 public:
  TDevice(KitContext& ctx, std::uint8_t chainAddress, std::uint8_t kind);
  virtual ~TDevice() = default;
  TDevice(const TDevice&) = delete;
  TDevice& operator=(const TDevice&) = delete;

  virtual const char* className() const = 0;
  virtual void ParseAnswer(const std::uint8_t* record, std::size_t length) = 0;
  virtual bool RequestDetails(int side) = 0;
  virtual void PollDevice(std::uint8_t& budget, int side);

  // [address][0x0D][guard]: false (nothing sent) while no guard is set.
  bool SendRestart(const KitRestartGuard& guard);
  // The next request of a running transfer; false when no register is pending.
  bool SendReadRequest();
  bool SendWriteRequest();
  // The editor starts a read (registers 0-385, or 384 alone for a regenerator) or a write of ConfigImage
  // (every register committed first, in the form that leaves "mapper.dmp"); false when nothing was sent.
  bool StartConfigRead();
  bool StartConfigWrite();
  // The editor gives up the transfer (read, query or write) the device is in.
  void AbortTransfer();
  void SendConfigQuery();
  void BlankInfoWindow();

  bool spansBothLines() const { return (DeviceKind & 0x44) != 0; }
  bool isRegenerator() const { return DeviceKind >= 0x40; }
  bool isTwoPair() const { return (DeviceKind & 0x04) != 0; }
  bool isLost() const { return !view.enabled; }
  // The address byte for requests that follow the line the device is reached by.
  std::uint8_t requestAddress() const {
    return std::uint8_t((StateFlags & kStLineASilent) ? (ChainAddress | 0x80) : (ChainAddress & 0x7F));
  }

  std::uint8_t ChainAddress = 0;
  std::uint8_t Revision = 0;
  std::uint8_t TypeCode = 0;
  std::uint8_t DeviceKind = 0;
  std::uint8_t LinkNumber = 1;
  std::uint8_t SectionStart = 0;  // the modem that opens the regeneration section (regenerator captions)
  std::uint32_t NodeAddress = 0;  // the four bytes of the identification answer, first byte highest
  std::uint32_t StateFlags = 0;
  std::uint32_t AnswersReceived = 0, BadAnswers = 0, RequestsSent = 0;
  std::uint32_t SilentPollsA = 0, SilentPollsB = 0;
  std::uint16_t XferIndex = 0;
  std::uint8_t XferCount = 0, XferRetry = 0;
  std::uint8_t XferRepeats = 0;  // repeats of the outstanding register request since its last answer
  std::array<std::uint32_t, 13> PendingMap{}, DoneMap{};
  std::array<std::uint8_t, 416> ConfigImage{}, WorkImage{};
  bool InfoOpen = false;  // the info window is open (kept by the window)
  KitConfigUi* ConfigDialog = nullptr;  // the configuration editor, while it is open
  KitDeviceView view;

 protected:
  void send(std::uint8_t address, std::uint8_t command);
  KitControl& ctl(const char* name) { return view.info[name]; }
  void setText(const char* name, std::string text, KitColour c = KitColour::None);
  void changed() { ++view.revision; }
  void bad() { ++BadAnswers; }
  // The G.826 labels of a group (prefix "lbA", "lbE1"): times, counts and ratios; BBER = BBE x factor /
  // (Av - SES), with factor 0 for no BBE at all (the texts emptied).
  void showG826(const std::string& prefix, std::uint32_t av, std::uint32_t un, std::uint32_t es, std::uint32_t ses,
                std::uint32_t bbe, double bbeFactor);
  // The answer came over line B (address bit 7) or A: that line answers again.
  void sideBookkeeping(std::uint8_t address);
  // The button's glyph and the info window's colour labels from the alarm (bit 5) and warning (bit 6) bits.
  void glyphFrom(std::uint8_t state);
  // Identification answer (0x81): node address (modems), lock bits, version, glyph and button caption.
  void identification(const std::uint8_t* r, std::size_t n);
  // A DSL status block (44 to 76 bytes) into the labels of one panel ("lbA", "lbB", "lbA2", "lbB2") and
  // the window-wide loop and G.826 controls; false when the answer was bad.
  bool dslState(const std::uint8_t* r, std::size_t n, const char* prefix);
  // An E1 status block (32 to 76 bytes): the port's flag word, then the panel ("lbE1", "lb2E1") while the
  // info window is open. `keepBbe`: with CRC4 off only BBER empties, BBE keeps its last count.
  bool e1State(const std::uint8_t* r, std::size_t n, const char* prefix, std::uint32_t& flags, bool keepBbe);
  // Digital loop answers 0x82/0x83 (exactly 3 bytes). A loop-on value other than 1 or 2 is a bad answer
  // when `strictLoopOn`, else ignored.
  void loopOnAnswer(const std::uint8_t* r, std::size_t n, bool strictLoopOn);
  void loopOffAnswer(const std::uint8_t* r, std::size_t n);
  // G.826 started/stopped (0x88/0x89, exactly 2 bytes).
  void g826Answer(const std::uint8_t* r, std::size_t n);
  // Configuration answers 0x8A-0x8C and 0x91/0x92; outside their transfer state they are ignored.
  void configAnswer(const std::uint8_t* r, std::size_t n);
  // A detail turn while a transfer runs: every third one repeats the outstanding request, up to
  // kKitTransferRepeats times; then the transfer ends and the editor says so.
  void transferTurn();
  void transferFailed(const std::string& text);
  void registerValues(std::size_t first, const std::uint8_t* values, std::size_t count);
  void writeAcknowledged(std::size_t first, std::size_t count);
  void readComplete();
  void configBox(KitConfigUi::Box kind, const std::string& text);
  // The telecontrol suffix of a regenerator's caption from byte 7 of an NT port answer.
  static const char* telecontrolSuffix(const std::uint8_t* r) {
    return (r[7] & 0x20) ? " - ВКЛЮЧЕН РЕЖИМ ТЕЛЕКОНТРОЛЯ" : "";
  }
  KitContext& m_ctx;
};

void MarkAllRegisters(std::array<std::uint32_t, 13>& map);
int CountMarked(const std::array<std::uint32_t, 13>& map);

// E1Flags bits of an E1 port.
enum : std::uint32_t {
  kE1Hdb3 = 0x01,
  kE1Crc4 = 0x02,
  kE1AisGen = 0x04,
  kE1Ra = 0x08,
  kE1Lof = 0x10,
  kE1Ais = 0x20,
  kE1Los = 0x40,
};

// Single-pair modem: identification, loop, line A state, Ethernet link and G.826 answers.
class TGEZ4 : public TDevice {
 public:
  using TDevice::TDevice;
  const char* className() const override { return "TGEZ4"; }
  void ParseAnswer(const std::uint8_t* record, std::size_t length) override;
  bool RequestDetails(int side) override;
};

// Single-pair modem with an E1 port.
class TGEZ4_E1 : public TGEZ4 {
 public:
  using TGEZ4::TGEZ4;
  const char* className() const override { return "TGEZ4_E1"; }
  void ParseAnswer(const std::uint8_t* record, std::size_t length) override;
  bool RequestDetails(int side) override;
};

// Two-pair modem: pair B (0x05/0x85) before the single-pair modem's requests.
class TGEZ5 : public TGEZ4 {
 public:
  using TGEZ4::TGEZ4;
  const char* className() const override { return "TGEZ5"; }
  void ParseAnswer(const std::uint8_t* record, std::size_t length) override;
  bool RequestDetails(int side) override;

 protected:
  // Sends `command` over the line the device is polled over (odd side: line A while it answers, even
  // side: line B once line A is silent); false, nothing sent, on the other line's turn.
  bool ownRequest(int side, std::uint8_t command);
};

// Two-pair modem with an E1 port (0x06/0x86).
class TGEZ5_E1 : public TGEZ5 {
 public:
  using TGEZ5::TGEZ5;
  const char* className() const override { return "TGEZ5_E1"; }
  void ParseAnswer(const std::uint8_t* record, std::size_t length) override;
  bool RequestDetails(int side) override;
  std::uint32_t E1Flags = 0;
};

// Two-pair modem with two E1 ports: the second (0x07/0x87) shares the E1 lock bit with the first.
class TGEZ5_2E1 : public TGEZ5_E1 {
 public:
  using TGEZ5_E1::TGEZ5_E1;
  const char* className() const override { return "TGEZ5_2E1"; }
  void ParseAnswer(const std::uint8_t* record, std::size_t length) override;
  bool RequestDetails(int side) override;
  std::uint32_t E1Flags2 = 0;
};

// Regenerator of the second kind: on both lines, four DSL ports (line A NT/LT 0x86/0x87, line B NT/LT
// 0x84/0x85); a silent line hands its two ports to the other.
class TJOL7 : public TGEZ5 {
 public:
  TJOL7(KitContext& ctx, std::uint8_t chainAddress) : TGEZ5(ctx, chainAddress, 0x40) {}
  const char* className() const override { return "TJOL7"; }
  void ParseAnswer(const std::uint8_t* record, std::size_t length) override;
  bool RequestDetails(int side) override;
};

// Line regenerator on one line: NT port (0x84) and LT port (0x85); decodes every answer itself.
class TJOL : public TDevice {
 public:
  TJOL(KitContext& ctx, std::uint8_t chainAddress) : TDevice(ctx, chainAddress, 0x80) {}
  const char* className() const override { return "TJOL"; }
  void ParseAnswer(const std::uint8_t* record, std::size_t length) override;
  bool RequestDetails(int side) override;

 private:
  std::string lineCaption() const;
};

// The class, kind and hint of an identification answer's type code; no class: `make` is null.
struct KitTypeInfo {
  std::uint8_t kind = 0;
  const char* hint = nullptr;  // UTF-8
  TDevice* (*make)(KitContext&, std::uint8_t chainAddress, std::uint8_t kind) = nullptr;
};
KitTypeInfo kitTypeInfo(std::uint8_t typeCode, std::uint8_t version);

}  // namespace devices::kit
