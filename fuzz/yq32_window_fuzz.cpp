// The ЯЧ-32 board window offscreen, its replies fed through the window's receive ring as the packet routing
// hands them over, the statistics window open: pages, pair and stream states, and the statistics with their
// memory figures, which must stay inside the memory the board reports. Boxes are answered at once.
// Input: replies, each a byte (bit 0: the window's timers run after it) and the reply (16-bit length first).
#include <QLabel>

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "app/users/access_level.h"
#include "devices/common/device_dialogs.h"
#include "devices/common/device_send.h"
#include "devices/shdsl_e1_board/Tfrm_YQ32.h"
#include "devices/shdsl_e1_board/Tfrm_YQ32_stat.h"
#include "support/fuzz_support.h"
#include "support/offscreen_app.h"

namespace {

const common::Addr4 kBoard{1, 1, 2, 2};

// A figure label of the statistics window by its name: empty, or a number (no sign).
unsigned long long figure(const QWidget* window, const char* name) {
  const auto* l = window->findChild<const QLabel*>(name);
  if (!l) std::abort();
  if (l->text().isEmpty()) return 0;
  bool ok = false;
  const unsigned long long v = l->text().toULongLong(&ok);
  if (!ok) std::abort();
  return v;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::offscreenApplication("fuzz_yq32_window");
  app::SetCurrentUser("operator", app::kAccessOperator);
  devices::setDeviceSender([](const common::Addr4&, std::uint16_t, std::span<const std::uint8_t>) {});
  devices::setDialogSink({[](QMessageBox::Icon, const QString&, const QString&) {},
                          [](const QString&, const QString&) { return false; }});
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace devices::yq32;
  static auto* w = new Tfrm_YQ32();
  common::DeviceRecord record;
  record.node_id = 17;
  record.type_code = 35;
  record.hw_version = 0x0102;
  record.sw_version = 0x0105;
  record.net_address = kBoard;
  std::memcpy(record.name.data(), "YQ", 2);
  w->openFromTree(record, 1);
  w->N2Click();
  fuzz::Input in(data, size);
  for (int i = 0; i < 64 && in.left(); ++i) {
    const bool timers = in.flag();
    const auto reply = in.part();
    if (!reply.empty()) {
      w->PutPacket(kPort, kBoard, std::uint16_t(std::min<std::size_t>(reply.size(), 4000)), reply.data());
      w->TimerBufGetTimer();
    }
    if (timers) {
      w->Timer1Timer();
      w->Timer2Timer();
    }
  }
  const Tfrm_YQ32_stat* s = w->statWindow();
  const unsigned long long total = figure(s, "KmemTotal");
  if (figure(s, "KmemUsed") > total || figure(s, "KmemUsedMax") > total || figure(s, "Used_p") > 100 ||
      figure(s, "UsedMax_p") > 100)
    std::abort();
  return 0;
}
