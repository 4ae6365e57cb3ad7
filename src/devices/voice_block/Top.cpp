// The voice block's protocol object.
#include "devices/voice_block/Top.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "app/profile/profiles.h"
#include "common/cp1251.h"
#include "common/file_util.h"
#include "devices/common/device_send.h"

namespace devices::voice {

namespace {
Top* g_voiceTop = nullptr;
}  // namespace

Top* voiceTop() { return g_voiceTop; }
void setVoiceTop(Top* top) { g_voiceTop = top; }

bool Top::VoiceLogEnabled = false;

Top::Top(QWidget* parent)
    : app::TNetDevice(parent),
      exchange(image, VoiceExchangeHooks{
                          [this](std::uint16_t port, const std::vector<std::uint8_t>& p) {
                            // The address is read at each send, so packets follow a later
                            // setDeviceAddress without the exchange knowing of it.
                            devices::sendToDevice(this, DeviceAddress(), port, p);
                          },
                          [this](const std::string& line) { VoiceLog(line); },
                          [this] {
                            syncTimers();
                            if (on.changed) on.changed();
                          },
                          [this](const std::string& text, const std::string& cap) {
                            if (on.errorBox) on.errorBox(text, cap);
                          },
                          [this] {
                            syncTimers();
                            if (on.readDone) on.readDone();
                          },
                          [this] {
                            syncTimers();
                            if (on.writeDone) on.writeDone();
                          }}) {
  setObjectName("Top");
  Timer1 = new QTimer(this);
  Timer1->setObjectName("Timer1");
  Timer1->setInterval(3000);
  Timer2 = new QTimer(this);
  Timer2->setObjectName("Timer2");
  Timer2->setInterval(2500);
  statTimer = new QTimer(this);
  statTimer->setObjectName("statTimer");
  statTimer->setInterval(2000);
  tmr1 = new QTimer(this);
  tmr1->setObjectName("tmr1");
  tmr1->setInterval(1000);
  // 15000 ms of silence at one pass per 3000 ms gives a limit of 5 passes; changing the interval
  // above changes the count with it.
  exchange.silenceLimit = std::uint16_t(15000 / Timer1->interval());
  connect(Timer1, &QTimer::timeout, this, [this] {
    exchange.Timer1Timer();
    syncTimers();
  });
  connect(tmr1, &QTimer::timeout, this, [this] {
    exchange.Tmr1Timer();
    syncTimers();
  });
  connect(Timer2, &QTimer::timeout, this, [this] { exchange.Timer2Timer(); });
  connect(statTimer, &QTimer::timeout, this, [this] { statTimerTimer(); });
  resize(0, 0);
  // Kept shown so that it receives, but replies reach it only while the main voice window is open: its drain
  // runs when one has come, not every 10 ms of the program's life.
  setDrainOnDemand(true);
  registerForPackets("Top");
}

Top::~Top() {
  unregisterForPackets();
  // A newer object may already be registered, and its pointer must survive this one's end.
  if (g_voiceTop == this) g_voiceTop = nullptr;
}

// The exchange raises and clears flags; a changed flag has no effect on its Qt timer until this
// runs. A running timer is left alone, since start() would begin its period again and frequent
// replies could keep it from firing.
void Top::syncTimers() {
  auto set = [](QTimer* t, bool on) {
    if (on && !t->isActive()) t->start();
    if (!on && t->isActive()) t->stop();
  };
  set(Timer1, exchange.timer1On);
  set(tmr1, exchange.tmr1On);
  set(Timer2, exchange.timer2On);
}

void Top::sendAsk(std::uint16_t port, std::uint8_t b) {
  const std::uint8_t p[1] = {b};
  devices::sendToDevice(this, DeviceAddress(), port, p);
}

void Top::RequestChecksum() { sendAsk(0x20FF); }
void Top::RequestRadioPath() { sendAsk(0x1433); }
void Top::RequestDtmf(bool clear) { sendAsk(0x1434, clear ? kAskC : kAsk); }
void Top::RequestStatistics(int page, bool clear) {
  if (page == 0) {
    sendAsk(0x141D, clear ? kAskC : kAsk);
    sendAsk(clear ? 0x1439 : 0x1438);
  } else if (page == 1) {
    sendAsk(clear ? 0x141C : 0x141B);
  }
}
void Top::RequestRs485StatReset() { sendAsk(0x1418); }
void Top::RequestPppStatReset() { sendAsk(0x141A); }
void Top::RequestEthStatReset() { sendAsk(0x1436); }
void Top::RequestMz06State(std::uint8_t slot) {
  // HandlePacket expects the same leading 2 in the reply before it passes the slot and the status
  // bytes on.
  const std::uint8_t p[2] = {2, slot};
  devices::sendToDevice(this, DeviceAddress(), 0x143F, p);
}
void Top::StopTimeoutTimer() {
  tmr1->stop();
  // The flag goes down with the timer, otherwise the next syncTimers would start it again.
  exchange.tmr1On = false;
}
void Top::StartConfigRead() {
  exchange.StartConfigRead();
  syncTimers();
}
void Top::StartConfigWrite() {
  exchange.StartConfigWrite();
  syncTimers();
}
void Top::OpenErrorReception() {
  exchange.OpenErrorReception();
  syncTimers();
}
void Top::StopErrorReception() {
  exchange.StopErrorReception();
  syncTimers();
}
void Top::RequestErrorReset() {
  exchange.RequestErrorReset();
  syncTimers();
}

void Top::OpenVoiceBlockWindow(std::uint16_t subType, std::uint16_t word) {
  BoardSubType = subType;
  // The two bytes are swapped: 0x0104 from the tree becomes 0x0401. The test for DsControlsEnabled
  // below uses the unswapped word, where 260 is that same 0x0104.
  FirmwareVersion = std::uint16_t((word >> 8) | (word << 8));
  // The image is reset and given its default links before the read starts, so the windows begin
  // from defaults even when the read gets no reply.
  ResetConfigImage(image);
  DsControlsEnabled = subType >= 36 && word >= 260;
  exchange.firmware = FirmwareVersion;
  exchange.dsEnabled = DsControlsEnabled;
  image.subTypes.fill(kEmptySlot);
  InitDefaultCrossConnect(image);
  if (!isVisible()) show();
  StartConfigRead();
}

// Must run while DeviceAddress() still names the old block: the comparison uses it, and the text
// of a cut write names the block through deviceCaption().
bool Top::leaveDevice(const common::DeviceRecord& next) {
  const bool same = next.net_address == DeviceAddress();
  endExchanges(same ? "окно блока открыто заново" : "окно открыто для другого блока");
  // The statistics, radio path and DTMF dialogs ask the block the window shows: they close rather than poll
  // (or clear the counters of) the next one under this one's caption.
  if (!same && on.left) on.left();
  return true;
}

void Top::leaveForProfile() {
  endExchanges("профиль закрыт");
  if (on.left) on.left();
}

// An interrupted read ends without a message; a write is logged and shown, since it may leave the
// block with part of a configuration.
void Top::endExchanges(const char* why) {
  const VoiceExchange::Ended e = exchange.EndForOtherDevice();
  syncTimers();
  if (e.write) {
    const std::string text = writeCutText(why) + ".";
    VoiceLog(text);
    if (on.errorBox) on.errorBox(text, "Ошибка");
  }
}

std::string Top::writeCutText(const char* why) const {
  return "Запись конфигурации в блок " + deviceCaption().toStdString() + " прервана: " + why +
         ". Конфигурация блока могла быть записана не полностью";
}

// A write counts as running while wrFlags or wrWack is nonzero. The text is built when the binding
// ends, not here, so it carries the caption of that moment.
void Top::declareWrite() {
  // Where no leave step ended the write first (said there, and logged), the binding says its cut.
  binding().setExchange(
      QStringLiteral("Запись конфигурации в блок"), [this] { return exchange.wrFlags != 0 || exchange.wrWack != 0; },
      [this](app::BindingEnd why) {
        return QString::fromStdString(
            writeCutText(why == app::BindingEnd::ProfileClosed ? "профиль закрыт" : "окно открыто для другого блока"));
      });
}

// syncTimers does not handle statTimer, so code that opens a dialog has to raise StatDialogsOpen
// and start the timer itself.
void Top::statTimerTimer() {
  if (StatDialogsOpen == 0) {
    statTimer->stop();
    return;
  }
  if (on.statPoll) on.statPoll();
  statTimer->setInterval(2000);
}

// Opening and closing the file per line hands each line to the system at once; without a profile
// folder, or when the file cannot be opened, the line is dropped.
void Top::VoiceLog(const std::string& line) const {
  if (!VoiceLogEnabled) return;
  const std::string folder = app::profile().profileFolder();
  if (folder.empty()) return;
  std::FILE* f = std::fopen(common::joinPath(folder, "jx44.log").c_str(), "a+");
  if (!f) return;
  const std::time_t now = std::time(nullptr);
  std::tm t{};
  localtime_r(&now, &t);
  // Windows-1251, as the program's other logs.
  std::fprintf(f, "%02d.%02d.%04d %02d:%02d:%02d: %s\n", t.tm_mday, t.tm_mon + 1, t.tm_year + 1900, t.tm_hour,
               t.tm_min, t.tm_sec, common::utf8ToCp1251(line).c_str());
  std::fclose(f);
}

// The exchange gets each reply first. What it does not take goes to the switch, where a case that
// returns has been dealt with here and a case that breaks is also passed to the dialogs through
// dialogReply.
void Top::HandlePacket(const std::uint8_t* data, std::uint16_t port, const std::uint8_t* source) {
  const common::Addr4 me = DeviceAddress();
  if (std::memcmp(source, me.data(), 4) != 0) return;
  // Only the bytes received count; the rest of the copy is zero.
  const std::size_t len = std::min<std::size_t>(LastPacketLength, RxBytes.size());
  RxBytes.fill(0);
  // RxBytes widens every byte to 32 bits, hence the loop, while the byte copy below can use
  // memcpy.
  for (std::size_t i = 0; i < len; ++i) RxBytes[i] = data[i];
  std::array<std::uint8_t, 4096> bytes{};
  std::memcpy(bytes.data(), data, len);
  char buf[32];
  std::snprintf(buf, sizeof buf, "Receive %04x", port);
  VoiceLog(buf);
  const std::uint8_t* d = bytes.data();
  if (exchange.HandleReply(port, d, len)) {
    // identified works once: it is cleared after the caption is built, so a later 0x140E reply
    // without a fresh identification keeps the caption.
    if (port == 0x140E && exchange.identified) {
      caption = IdentificationCaption(exchange.boardIdentity, DeviceName.toStdString(), me);
      exchange.identified = false;
      if (on.changed) on.changed();
    }
    syncTimers();
    if (on.changed) on.changed();
    return;
  }
  switch (port) {
    case 0x140A:
      if (const auto e = DecodeE1Errors(d, len)) {
        exchange.OnErrorCounters(e->restart);
        syncTimers();
        if (on.errors) on.errors(*e);
      }
      return;
    case 0x141B:
      // 65 bytes are one leading byte, skipped, and the 64 kept; a shorter reply leaves the old
      // copy but still reaches the dialogs.
      if (len >= 65) std::memcpy(StatsPageCopy.data(), d + 1, 64);
      break;
    case 0x1438:
      if (const auto r = DecodeRamStat(d, len)) RamStatCopy = *r;
      return;
    case 0x1417:
      if (len >= 20) std::memcpy(Rs485Copy.data(), d, 20);
      break;
    case 0x1419:
      if (len >= 14) std::memcpy(PppCopy.data(), d, 14);
      break;
    case 0x143F:
      // The МЦ-06 window's state: slot, then the status bytes of its ports.
      if (len >= 2 && d[0] == 2 && on.mz06State) on.mz06State(d[1], d + 2, len - 2);
      return;
    case 0x2003:
      if (const auto s = DecodeChecksum(d, len)) {
        lastChecksum = *s;
        if (on.checksum) on.checksum(*s);
      }
      return;
    default: break;
  }
  if (on.dialogReply) on.dialogReply(port, d, len);
}

}  // namespace devices::voice
