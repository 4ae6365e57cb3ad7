// The DS routing window over the node list of a scan, as DSDevices.dat brings it back at a profile open: the
// tree with its parent links, the device, port and number tables and the set panel of every item selected, on
// nodes whose routes, neighbours, sets and ports hold anything the file can hold.
// Input: byte 0 the window's choices (bit 0 a comparing tree build, bits 1-2 the expand level, bit 3 the digits
// of a number 2..11 from bits 4-7), the rest a DSDevices.dat image.
#include <cstddef>
#include <cstdint>
#include <memory>

#include <QTreeWidget>
#include <QTreeWidgetItemIterator>

#include "dispatch/engine/ds_devices_file.h"
#include "dispatch/engine/dsnet.h"
#include "dispatch/windows/TwndDsRouting.h"
#include "support/ds_engine_peer.h"
#include "support/fuzz_support.h"
#include "support/offscreen_app.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::offscreenApplication("fuzz_ds_windows");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace dispatch;
  using namespace dispatch::engine;
  if (size < 1) return 0;
  const std::uint8_t choice = data[0];
  // A peer that never answers: nothing here asks the network.
  static dstest::DsEnginePeer peer;
  static DsNet engine(peer.ports());
  static TwndDsRouting* window = [] {
    auto* w = new TwndDsRouting(engine);
    w->deviceTable = [] { return peer.table; };
    w->askYesNo = [](QWidget*, const QString&, const QString&) { return false; };
    return w;
  }();
  const int digits = dsNumDigits();
  if (choice & 0x08) setDsNumDigits(2 + (choice >> 4) % 10);
  DsNodeList list;
  if (decodeDsDevices(std::span<const std::uint8_t>(data + 1, size - 1), list) != 0 && list.empty()) {
    setDsNumDigits(digits);
    return 0;
  }
  // As the window's opening and its scans do, the selection goes with the nodes it points into.
  DsSelectedNode() = nullptr;
  engine.nodes() = std::move(list);
  window->TreeRenew((choice & 1) == 0);
  window->DevicesRenew();
  window->DevPortsRenew();
  window->PhoneRenew();
  window->DsRoutingNumberTableRenew();
  auto* tree = window->findChild<QTreeWidget*>("tvPlaces");
  int items = 0;
  for (QTreeWidgetItemIterator it(tree); *it && items < 400; ++it, ++items) window->tvPlacesSelect(*it);
  window->tvPlacesSelect(nullptr);
  DsSelectedNode() = nullptr;
  engine.nodes().clear();
  window->TreeRenew(true);
  window->DevicesRenew();
  window->PhoneRenew();
  window->DsRoutingNumberTableRenew();
  setDsNumDigits(digits);
  return 0;
}
