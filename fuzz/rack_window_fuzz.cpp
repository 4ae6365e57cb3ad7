// The line path window offscreen over a rack head (and its far-end channel block), the head's replies fed through the window's receive ring as
// the packet routing hands them over: the rack envelope replies find the slots and redraw their buttons and
// labels, and the replies of a slot go on to the slot's window (modem, regenerator, board) once it is open.
// The rack's and the modem windows' timers run between replies. The modem and regenerator windows go with
// the rack's close; the board windows it keeps must be ones it holds.
// Input: replies, each a byte (bit 0: the timers run after it; bits 1-3: the slot whose window then opens;
// bit 4: the reply comes from the far-end block instead of the head; bit 5: the rack is closed and opened
// again) and the reply (16-bit length first).
#include <QCoreApplication>
#include <QEvent>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <span>

#include "app/profile/device_table.h"
#include "app/users/access_level.h"
#include "devices/common/device_dialogs.h"
#include "devices/common/device_send.h"
#include "devices/line_rack/TYQ47_MainForm.h"
#include "devices/line_rack/TJOL9_Form.h"
#include "devices/line_rack/TYQ_47_FORM.h"
#include "devices/shdsl_e1_board/Tfrm_YQ32.h"
#include "support/fuzz_support.h"
#include "support/offscreen_app.h"

namespace {

const common::Addr4 kHead{1, 1, 2, 2}, kFarEnd{1, 1, 2, 3};

// Every board window the rack made is one it still holds (a window it forgets stays open, fed by nobody).
void boardWindowsHeld(const devices::rack::TYQ47_MainForm* rack) {
  long held = 0;
  for (int n = 1; n <= devices::rack::kMaxSlots; ++n) held += rack->boardWindow(n) != nullptr;
  if (rack->findChildren<devices::yq32::Tfrm_YQ32*>().size() != held) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::offscreenApplication("fuzz_rack_window");
  app::SetCurrentUser("operator", app::kAccessOperator);
  devices::setDeviceSender([](const common::Addr4&, std::uint16_t, std::span<const std::uint8_t>) {});
  devices::setDialogSink({[](QMessageBox::Icon, const QString&, const QString&) {},
                          [](const QString&, const QString&) { return false; }});
  auto& t = app::deviceTables();
  t.clear();
  t.allocate(2);
  t.DeviceTable[1].type_code = 14;
  t.DeviceTable[1].net_address = kHead;
  std::memcpy(t.DeviceTable[1].name.data(), "ST", 2);
  t.DeviceTable[2].type_code = 16;
  t.DeviceTable[2].net_address = kFarEnd;
  std::memcpy(t.DeviceTable[2].name.data(), "KB", 2);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace devices::rack;
  static auto* rack = new TYQ47_MainForm();
  rack->openFromTree(app::deviceTables().DeviceTable[1]);
  boardWindowsHeld(rack);
  fuzz::Input in(data, size);
  for (int i = 0; i < 64 && in.left(); ++i) {
    const std::uint8_t lead = in.u8();
    const auto reply = in.part();
    if (!reply.empty()) {
      rack->PutPacket(0x2C02, (lead & 0x10) ? kFarEnd : kHead, std::uint16_t(std::min<std::size_t>(reply.size(), 4000)),
                      reply.data());
      rack->TimerBufGetTimer();
    }
    if (lead & 1) {
      rack->Timer1Timer();
      for (int n = 1; n <= kMaxSlots; ++n)
        if (TYQ_47_FORM* m = rack->modemWindow(n); m && m->isVisible()) m->Timer1Timer();
    }
    if (const int slot = (lead >> 1) & 7) rack->OpenRackSlotWindow(slot);
    if (lead & 0x20) {
      rack->close();
      rack->openFromTree(app::deviceTables().DeviceTable[1]);
      QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
      boardWindowsHeld(rack);
    }
  }
  rack->close();
  // The slot windows the close let go.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  if (!rack->findChildren<TYQ_47_FORM*>().isEmpty() || !rack->findChildren<TJOL9_Form*>().isEmpty()) std::abort();
  boardWindowsHeld(rack);
  return 0;
}
