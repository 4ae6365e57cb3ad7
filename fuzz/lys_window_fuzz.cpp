// The E1 board editors offscreen (4xE1 and 2xE1, made as at start-up with their dialogs), the board's replies
// fed through the editor's receive ring on the board's service ports: the identity sets up the variant, the
// mapper and settings replies redraw the grids and controls, the error counters reach the error window and
// the checksum its window. The link's timers run between replies, and at the end the grids and the
// conference windows are painted from what the replies left.
// Input: a flags byte (bit 0 the family, bit 1 the error window open, bit 2 the conference window open), a
// variant code byte, then replies, each a byte (low 4 bits: the service port, bit 4: the link's timers run
// after it) and the reply (16-bit length first).
#include <QPixmap>

#include <cstdint>
#include <cstdlib>
#include <span>

#include "app/main/startup_windows.h"
#include "devices/common/device_send.h"
#include "devices/e1_board/LysGrid.h"
#include "devices/e1_board/TLYS62_Form.h"
#include "devices/e1_board/TLYS_Config_Form.h"
#include "devices/e1_board/e1_board_windows.h"
#include "support/fuzz_support.h"
#include "support/offscreen_app.h"

namespace {

const common::Addr4 kBoard{1, 1, 2, 5};

// The board's service ports, by the low 4 bits of a reply's lead byte.
constexpr std::uint16_t kLysFuzzPorts[16] = {
    devices::lys::kPortRead,          devices::lys::kPortRead + 1,     devices::lys::kPortRead + 2,
    devices::lys::kPortRead + 3,      devices::lys::kPortSettingsRead, devices::lys::kPortErrors,
    devices::lys::kPortErrorReset,    devices::lys::kPortErrorStopped, devices::lys::kPortIdentity,
    devices::lys::kPortKeepAlive,     devices::lys::kPortChecksum,     devices::lys::kPortWrite,
    devices::lys::kPortWrite + 3,     devices::lys::kPortSettingsWrite, devices::lys::kPortGreeting,
    0x1234};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::offscreenApplication("fuzz_lys_window");
  devices::setDeviceSender([](const common::Addr4&, std::uint16_t, std::span<const std::uint8_t>) {});
  devices::lys::ProvideE1BoardWindows();
  app::startupWindows().createAll();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace devices::lys;
  fuzz::Input in(data, size);
  const std::uint8_t flags = in.u8();
  const std::uint8_t variant = in.u8();
  const bool two = flags & 1;
  auto* editor = two ? static_cast<LysEditorBase*>(
                           qobject_cast<TLYS62_Form*>(app::startupWindows().window("TLYS62_Form")))
                     : qobject_cast<TLYS_Config_Form*>(app::startupWindows().window("TLYS_Config_Form"));
  if (!editor) std::abort();
  LysLink& link = two ? TPl62() : TPl();
  link.StopErrorReception();
  editor->openFor(kBoard, "E1", variant, 0x0105);
  if (flags & 2) editor->ErrorsClick();
  if (flags & 4) editor->Button1Click();
  for (int i = 0; i < 64 && in.left(); ++i) {
    const std::uint8_t lead = in.u8();
    const auto reply = in.part();
    if (!reply.empty())
      editor->PushPacket(kLysFuzzPorts[lead & 0x0F], kBoard, std::uint16_t(std::min<std::size_t>(reply.size(), 4000)),
                         reply.data());
    editor->TimerBufGetTimer();
    if (lead & 0x10) {
      link.Timer1Timer();
      link.Timer2Timer();
      link.Timer3Timer();
      link.Timer4Timer();
    }
    if (lead & 0x20) editor->N19Click();
  }
  for (int s = 0; s < 4; ++s)
    if (LysGrid* g = editor->grid(s)) (void)g->grab();
  if (flags & 4) editor->Button1Click();
  editor->close();
  return 0;
}
