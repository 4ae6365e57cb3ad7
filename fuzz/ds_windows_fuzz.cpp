// The DS windows over what the profile brings back: the routing window over the node list of a scan
// (DSDevices.dat) with the tree and its parent links, the device, port and number tables and the set panel of
// every item selected, on nodes whose routes, neighbours, sets and ports hold anything the file can hold; and the
// settings window over the profile's ds.cfg, dsqueues.cfg, dstrace.cfg and dsmulticall.cfg: shown, every queue
// and grid row picked, then applied (written again).
// Input: byte 0 the choices (bit 0 a comparing tree build, bit 3 the digits of a number 2..11 from bits 4-7),
// then the DSDevices.dat image as a part led by its 16-bit length, the rest the bytes of each settings file.
#include <cstddef>
#include <cstdint>
#include <fstream>
#include <memory>

#include <QTreeWidget>
#include <QTreeWidgetItemIterator>

#include "dispatch/engine/ds_devices_file.h"
#include "dispatch/engine/ds_settings.h"
#include "dispatch/engine/dsnet.h"
#include "dispatch/windows/TwndDsRouting.h"
#include "dispatch/windows/TwndDsSettings.h"
#include "support/ds_engine_peer.h"
#include "support/fuzz_support.h"
#include "support/offscreen_app.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::offscreenApplication("fuzz_ds_windows");
  return 0;
}

namespace {

// The settings window over the input's files, shown, its rows picked, then applied.
void dsWindowsSettings(dispatch::engine::DsNet& engine, std::span<const std::uint8_t> bytes) {
  using namespace dispatch;
  static const engine::DsSettingsFiles files = engine::dsSettingsFilesIn(fuzz::tempFolder());
  for (const std::string* path : {&files.dsCfg, &files.queues, &files.trace, &files.multicall})
    std::ofstream(*path, std::ios::binary | std::ios::trunc).write(reinterpret_cast<const char*>(bytes.data()),
                                                                  std::streamsize(bytes.size()));
  static windows::TwndDsSettings* window = [&engine] {
    auto* w = new windows::TwndDsSettings(engine);
    w->files = [] { return files; };
    w->deviceTable = [] {
      std::vector<common::DeviceRecord> table(3);
      table[2].type_code = 16;
      table[2].setName("IB2-KB5");
      return table;
    };
    return w;
  }();
  window->DsSettingsLoadForShow();
  window->FormShow();
  for (int row = 0; row < 12; ++row) {
    window->sgQueuesMouseDown(row);
    window->sgMultiCallMouseDown(row, row % 4);
    window->sgQuickDialMouseDown(row, row % 3);
  }
  window->ShowQueueInFrame(-1);
  window->btnApplyClick();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace dispatch;
  using namespace dispatch::engine;
  fuzz::Input in(data, size);
  const std::uint8_t choice = in.u8();
  const auto devices = in.part();
  const auto settingsBytes = in.rest();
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
  if (decodeDsDevices(devices, list) == 0 || !list.empty()) {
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
  }
  if (!settingsBytes.empty()) dsWindowsSettings(engine, settingsBytes);
  setDsNumDigits(digits);
  return 0;
}
