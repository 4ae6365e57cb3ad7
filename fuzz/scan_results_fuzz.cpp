// Saved scan results as the scan window opens them: conf_nodes.cfg through the profile loader into the device
// tables, raw_tree.dat and DevTree.dtr read by the window's load (trees, block list, configuration marks), and
// the loaded result list planned into routing tables. A plan that succeeds leaves every packed table zero past
// its width.
// Input: a record count byte (1 to 8) and a flags byte (bit 0: raw_tree.dat and DevTree.dtr from the input,
// as two parts led by a 16-bit length, after the records), then per record a patch count byte and that many
// patches (u16 offset into the record's 4838-byte image, u8 value) over a chain of plain devices, so that any
// field takes any value the file can hold; then a raw tree level byte per record.
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "app/profile/device_table.h"
#include "common/ByteReader.h"
#include "common/DeviceRecord.h"
#include "net/NetworkScanner.h"
#include "net/route_planner.h"
#include "netui/TwndNetScan.h"
#include "netui/scan_result_files.h"
#include "support/fuzz_support.h"
#include "support/offscreen_app.h"

namespace {

// Device i of the chain: node i + 1 at 1.1.<i + 1>.1, port 1 to the next device's port 2.
common::DeviceRecord scanResultsBaseRecord(unsigned i, unsigned count) {
  static const std::uint16_t kTypes[] = {2, 5, 18, 9, 2, 5, 12, 18};
  common::DeviceRecord r;
  r.node_id = std::uint16_t(i + 1);
  r.type_code = kTypes[i % 8];
  r.address = r.reported_address = r.net_address = {1, 1, std::uint8_t(i + 1), 1};
  r.table_width = 16;
  r.tree_index = std::int32_t(i + 2);
  r.setName("node");
  if (i + 1 < count) {
    r.peer_node[1] = std::uint16_t(i + 2);
    r.peer_port[1] = 2;
    r.ports[0] = {1, 1};
  }
  if (i > 0) {
    r.peer_node[2] = std::uint16_t(i);
    r.peer_port[2] = 1;
    r.ports[1] = {2, 1};
  }
  return r;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::offscreenApplication("fuzz_scan_results");
  netui::setScanBoxSeam([](QWidget*, const QString&, const QString&, std::uint32_t) { return netui::kIdYes; });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::Input in(data, size);
  const unsigned count = 1 + in.u8() % 8;
  const std::uint8_t flags = in.u8();
  common::ByteBuilder conf;
  conf.u16le(app::kConfNodesMagic);
  conf.u16le(std::uint16_t(count));
  std::vector<netui::RawTreeRecord> raw;
  for (unsigned i = 0; i < count; ++i) {
    auto image = common::encodeDeviceRecord(scanResultsBaseRecord(i, count));
    const unsigned patches = in.u8() % 33;
    for (unsigned k = 0; k < patches; ++k) {
      const std::size_t at = in.u16() % image.size();
      image[at] = in.u8();
    }
    conf.bytes(image);
    common::DeviceRecord back;
    const std::uint16_t id = common::decodeDeviceRecord(image, back) == common::RecordFault::None ? back.node_id : 0;
    raw.push_back({"node", "eth0", 0, id});
  }
  const std::string folder = fuzz::freshFolder("scan_results");
  std::vector<std::uint8_t> rawBytes;
  std::string devTree;
  if (flags & 1) {
    rawBytes = fuzz::toVector(in.part());
    const auto t = in.part();
    devTree.assign(t.begin(), t.end());
  } else {
    for (auto& r : raw) r.level = std::uint16_t(in.u8() % 4);
    rawBytes = netui::encodeRawTree(raw);
    std::vector<app::DevTreeLine> lines{{0, "Сеть"}};
    for (unsigned i = 0; i < count; ++i) lines.push_back({1, "node"});
    devTree = app::writeDevTree(lines);
  }
  fuzz::writeBytes(folder + "/" + netui::kConfNodesFile, conf.take());
  fuzz::writeBytes(folder + "/" + netui::kRawTreeFile, rawBytes);
  fuzz::writeBytes(folder + "/" + netui::kDevTreeFile,
                   std::span(reinterpret_cast<const std::uint8_t*>(devTree.data()), devTree.size()));

  app::LoadProfileConfig(app::profileConfigFilesIn(folder), app::deviceTables());
  net::NetworkScanner& scanner = net::networkScanner();
  {
    auto w = std::make_unique<netui::TwndNetScan>(scanner);
    w->setProfileFolder(folder);
    w->FormShow();
    w->btnLoadClick();
    if (w->loadedFromProfile()) {
      net::RoutePlanOptions o;
      o.logFolder = folder;
      if (net::PlanRouteTables(*w->results(), o).code == 0) {
        for (const common::DeviceRecord* r = w->results()->first; r; r = r->next) {
          const unsigned width = r->table_width;
          if (width == 0 || width == 16) continue;
          for (const auto& t : r->tables)
            for (std::size_t b = 32 * width; b < t.size(); ++b)
              if (t[b]) std::abort();
        }
      }
      w->BuildBlockTree();
      w->RefreshTreeTexts();
    }
  }
  scanner.clearResults();
  scanner.rawTree().clear();
  app::deviceTables().clear();
  return 0;
}
