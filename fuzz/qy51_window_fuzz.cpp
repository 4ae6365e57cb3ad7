// The ЧЮ-51 block window offscreen, its replies fed through the window's receive ring as the packet routing
// hands them over: the state, G.826 and Ethernet replies redraw the grids and panels, the statistics window
// (open on a chosen page) takes its replies, and the poll timer runs between them. Every cell the window makes
// must sit in its grid (a cell written outside the grid is lost memory on every refresh).
// Input: a flags byte (statistics page, whether the statistics window is open), then replies, each a code byte
// and the rest of the reply (16-bit length first), sent as 01 <code> <rest>.
#include <QTabWidget>
#include <QTableWidget>

#include <cstdint>
#include <cstdlib>
#include <vector>

#include "devices/common/device_send.h"
#include "devices/e1_block/Tfrm_QY51.h"
#include "devices/e1_block/Tfrm_QY51_State.h"
#include "support/counted_grid_item.h"
#include "support/fuzz_support.h"
#include "support/offscreen_app.h"

namespace {

const common::Addr4 kBlock{1, 1, 2, 3};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::offscreenApplication("fuzz_qy51_window");
  devices::setDeviceSender([](const common::Addr4&, std::uint16_t, std::span<const std::uint8_t>) {});
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace devices::qy51;
  static Tfrm_QY51* w = [] {
    auto* f = new Tfrm_QY51();
    for (const char* grid : {"sg_E1", "sg_G826"})
      f->findChild<QTableWidget*>(grid)->setItemPrototype(new gridtest::CountedGridItem);
    return f;
  }();
  static const long prototypes = gridtest::CountedGridItem::live;
  fuzz::Input in(data, size);
  const std::uint8_t flags = in.u8();
  common::DeviceRecord record;
  record.node_id = 5;
  record.type_code = 29;
  record.net_address = kBlock;
  w->openFromTree(record, 3);
  if (flags & 0x80) {
    w->btnStateClick();
    w->stateWindow()->findChild<QTabWidget*>("pgc1")->setCurrentIndex(flags % 5);
  } else {
    w->stateWindow()->hide();
  }
  for (int i = 0; i < 64 && in.left(); ++i) {
    const std::uint8_t code = in.u8();
    std::vector<std::uint8_t> reply{1, code};
    const auto rest = in.part();
    reply.insert(reply.end(), rest.begin(), rest.end());
    if (reply.size() > 4000) reply.resize(4000);
    w->PutPacket(kPort, kBlock, std::uint16_t(reply.size()), reply.data());
    w->TimerBufGetTimer();
    if (code & 0x80) w->Timer1Timer();
  }
  const auto* e1 = w->findChild<QTableWidget*>("sg_E1");
  const auto* g826 = w->findChild<QTableWidget*>("sg_G826");
  if (gridtest::CountedGridItem::live - prototypes != gridtest::countedInGrid(e1) + gridtest::countedInGrid(g826))
    std::abort();
  return 0;
}
