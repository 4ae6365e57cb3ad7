// The channel block window offscreen over a block of the older or the newer software, its replies fed through
// the window's receive ring as the packet routing hands them over, with its statistics windows open: the
// memory figures of "Статистика работы" and the heap figures of the system statistics must stay whole (no
// wrapped or negative figure, no percentage above 100). The boxes the windows show are answered at once.
// Input: a flags byte (bits 0-1 the block's versions, bit 2 the answer to questions), then replies, each a
// byte (bit 0: the poll timer runs after it) and the reply (16-bit length first).
#include <QLabel>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/main/Settings.h"
#include "app/profile/profiles.h"
#include "app/users/access_level.h"
#include "devices/channel_block/TYW_wndMain.h"
#include "devices/channel_block/TYW_wndStat.h"
#include "devices/channel_block/TwndYW_SysStat.h"
#include "devices/channel_block/yw_ui.h"
#include "devices/common/device_dialogs.h"
#include "platform/program_folder.h"
#include "support/fuzz_support.h"
#include "support/offscreen_app.h"

namespace {

const common::Addr4 kBlock{1, 1, 2, 2};
bool g_answer = false;

// A figure label: empty, or a number of bytes (no sign).
std::optional<unsigned long long> figure(const QLabel* l) {
  if (l->text().isEmpty()) return 0;
  bool ok = false;
  const unsigned long long v = l->text().toULongLong(&ok);
  if (!ok) std::abort();
  return v;
}
// A part never exceeds its whole.
void partOf(const QLabel* part, const QLabel* whole) {
  if (*figure(part) > *figure(whole)) std::abort();
}
// A percentage label: empty or "<0..100> %".
void percent(const QLabel* l) {
  QString t = l->text();
  if (t.isEmpty()) return;
  t.remove(QStringLiteral(" %"));
  bool ok = false;
  const long v = t.toLong(&ok);
  if (!ok || v < 0 || v > 100) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  using namespace devices::yw;
  fuzz::offscreenApplication("fuzz_channel_block_window");
  const std::string folder = fuzz::tempFolder() + "/program";
  std::filesystem::create_directories(folder + "/DevCfg");
  platform::setProgramFolderForTests(folder);
  app::settings() = app::Settings{};
  app::profile() = app::ProfileState{};
  app::profile().ProfileDevCfgDir = folder + "/DevCfg";
  app::SetCurrentUser("administrator", app::kAccessAdmin);
  ywBoxes().ask = [](QWidget*, const QString&, const QString&, YwIcon) { return g_answer; };
  ywBoxes().tell = [](QWidget*, const QString&, const QString&, YwIcon) {};
  ywBoxes().saveFileName = [](QWidget*, const QString&, const QString&) { return QString(); };
  ywSend() = [](const common::Addr4&, const std::vector<std::uint8_t>&) {};
  devices::setDialogSink({[](QMessageBox::Icon, const QString&, const QString&) {},
                          [](const QString&, const QString&) { return g_answer; }});
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace devices::yw;
  static const struct {
    std::uint16_t hw, sw;
  } kVersions[] = {{0x0001, 0x1001}, {0x0001, 0x1101}, {0x0004, 0x0702}, {0x0003, 0x0B02}};
  static auto* w = new TYW_wndMain();
  fuzz::Input in(data, size);
  const std::uint8_t flags = in.u8();
  g_answer = flags & 4;
  common::DeviceRecord record;
  record.node_id = 7;
  record.type_code = 16;
  record.hw_version = kVersions[flags % 4].hw;
  record.sw_version = kVersions[flags % 4].sw;
  record.net_address = kBlock;
  w->openFromTree(record, 3);
  w->mniStatClick();
  for (int i = 0; i < 64 && in.left(); ++i) {
    const bool poll = in.flag();
    const auto reply = in.part();
    if (!reply.empty()) {
      w->PutPacket(kYwPort, kBlock, std::uint16_t(std::min<std::size_t>(reply.size(), 4000)), reply.data());
      w->TimerBufGetTimer();
    }
    if (poll) w->tmrSendTimer();
  }
  const TYW_wndStat* s = w->wndStat();
  const TwndYW_SysStat* sys = w->wndSysStat();
  // Memory figures stay inside the memory the block reports.
  partOf(s->lblMemUse, s->lblMemAll);
  partOf(s->lblMemUseMax, s->lblMemAll);
  percent(s->lblMemUseP);
  percent(s->lblMemUseMaxP);
  figure(sys->lblCurHeap);
  figure(sys->lblMaxHeap);
  partOf(sys->lblFreeHeap, sys->lblHeapSize);
  return 0;
}
