// A device's DS log files fetched by the collection through the real transfer engine from the simulated file
// service: every file lands at its device path below the device folder, byte for byte, and lists.
#include <gtest/gtest.h>

#include <filesystem>

#include "common/device_names.h"
#include "common/cp1251.h"
#include "common/file_util.h"
#include "dispatch/engine/ds_log_file.h"
#include "dispatch/windows/ds_stat_collect.h"
#include "support/ds_engine_peer.h"
#include "support/sim_fftp_services.h"

namespace {

using namespace dispatch::engine;
using namespace dispatch::windows;
namespace fs = std::filesystem;

// The test writes a simulated device's log files to disk, lets the statistics collection fetch
// them through the file transfer engine, and compares each result with the bytes it started from.
// DsFetchSimTransfer is the link between the two: the collection obtains it from the transfer
// factory, then sets it up, adds jobs and runs it against the simulated services. The source files
// must be in place before the fetch, and the factory has to be set before it and cleared after it.
const net::Ip4 kDsFetchHost{1, 1, 2, 1};

// The collection's transfer over the simulated link.
class DsFetchSimTransfer : public DsStatTransfer {
 public:
  // The address list belongs to the test and is held by reference, because the factory hands each
  // transfer over to the collection and the test can't look inside it afterwards.
  DsFetchSimTransfer(simtest::SimProgram& n, simtest::SimFftpServices& s, std::vector<common::Addr4>& used)
      : net(n), svc(s), addresses(used) {}
  void setup(const std::string&, const std::string&, const common::Addr4& address) override {
    addresses.push_back(address);
    e.services = &svc;
    net::fftp_params_t p;
    p.destination = address;
    p.flags = 2;
    net::FftpInit(e, p);
  }
  bool addJob(std::uint32_t id, const std::string& path, std::uint32_t estimate, net::FftpDataCallback cb,
              void* ctx) override {
    return net::FftpAddJob(e, id, path.c_str(), estimate, cb, ctx, net::kFftpRead) >= 0;
  }
  // The result is 1 only when the engine reports that it is done; a refused start and any other
  // ending both give 3.
  int run() override {
    if (net::FftpStart(e) != 0) return 3;
    return simtest::runFftpOverSim(e, net, svc) == net::kFftpDone ? 1 : 3;
  }
  net::fftp_engine_t e;
  // The member has the same name as the namespace, but net:: in the methods above still finds the
  // namespace, since lookup before :: ignores variables.
  simtest::SimProgram& net;
  simtest::SimFftpServices& svc;
  std::vector<common::Addr4>& addresses;
};

TEST(DsStatFetchSim, LogFilesArriveAtTheirPathsFromTheNodeAddress) {
  const fs::path root = fs::temp_directory_path() / ("ds_stat_fetch_" + std::to_string(::getpid()));
  fs::remove_all(root);
  // The device's files as the sample's generator writes them.
  net::sim::DsSimNode sim;
  sim.name = "host";
  sim.address = kDsFetchHost;
  sim.type = 2;
  sim.version = 0x0314;
  sim.calls = 12;
  sim.eventCount = 36;
  for (int i = 0; i < 3; ++i) sim.phones.push_back(dstest::dsSimTestPhone(10101 + i));
  const auto files = net::sim::DsSimLogFiles(sim);
  for (const auto& [rel, bytes] : files) {
    // The folder "host" has to match the simulated node's name, and the path below it is the one
    // the collection will ask for.
    const fs::path p = root / "Simulate" / "Files" / "host" / rel;
    fs::create_directories(p.parent_path());
    ASSERT_TRUE(common::writeFileAtomic(p.string(), bytes));
  }
  simtest::SimProgram program;
  ASSERT_TRUE(program.start(simtest::kSimServicesIniHead));
  program.sim.setProfileFolder(root.string());
  program.helloAndAsk();
  simtest::SimFftpServices svc{program};
  std::vector<common::Addr4> used;
  dsStatTransferFactory() = [&] { return std::make_unique<DsFetchSimTransfer>(program, svc, used); };

  dstest::DsEnginePeer peer;
  DsNet engine(peer.ports());
  auto node = std::make_unique<DsNode>();
  node->record.node_id = 1;
  node->record.type_code = 2;
  node->record.address = kDsFetchHost;  // the scan leaves the node address (3204) empty
  // Bytes 17 and 18 hold the version with the low byte first, so 0x14 and 0x03 give 0x0314, the
  // same as the simulated node's.
  node->ds_header[17] = 0x14;
  node->ds_header[18] = 0x03;
  engine.nodes().push_back(std::move(node));
  DsStatCollector c(engine);
  c.runOperation = [](int (DsNet::*)()) { return kDsStarted; };  // the log commands are not the point here
  c.profileFolder = root.string();
  c.options.errFiles = 3;
  c.options.trace1Files = 2;
  c.options.trace2Files = 1;
  c.options.sanityFiles = 1;
  ASSERT_EQ(c.DsStatFetchNodeFiles(*engine.nodes()[0]), 0);
  // The factory is global and its lambda refers to locals of this test, so it must not outlive
  // them.
  dsStatTransferFactory() = nullptr;
  EXPECT_EQ(used, (std::vector<common::Addr4>{kDsFetchHost}));
  const std::string dev = c.deviceFolder();
  EXPECT_EQ(fs::path(dev).filename().string(), "1_" + common::cp1251ToUtf8(common::GetDeviceModelName(engine.nodes()[0]->record)));
  std::size_t fetched = 0;
  for (const auto& f : DsStatFileList(c.options)) {
    std::string rel = f.path;
    // The list uses the device's backslashes, while the generated files and the folder on disk use
    // forward slashes.
    std::replace(rel.begin(), rel.end(), '\\', '/');
    const auto want = std::find_if(files.begin(), files.end(), [&](const auto& e) { return e.first == rel; });
    ASSERT_NE(want, files.end()) << rel;
    const auto got = common::readWholeFile(dev + "/" + rel);
    ASSERT_TRUE(got) << rel;
    EXPECT_EQ(std::string(got->begin(), got->end()), want->second) << rel;
    ++fetched;
  }
  // The count proves that the loop ran over the full list: one snapshot, three error files, two of
  // trace 1, one of trace 2 and one sanity file, eight in all.
  EXPECT_EQ(fetched, 1u + 3 + 2 + 1 + 1);
  // The fetched trace lists as a trace file.
  const auto trace = common::readWholeFile(dev + "/log/ds/trace/trace1.log");
  ASSERT_TRUE(trace);
  DsLines out;
  DsStatView view;
  ASSERT_EQ(DsLogFileShow(out, *trace, view), 0);
  EXPECT_EQ(out[1], "Файл трассировки:");
  // The listing has 44 lines: 8 that don't depend on the records and one for each of the 36 events
  // set above.
  EXPECT_EQ(out.size(), 7u + 1 + 36);
  fs::remove_all(root);
}

}  // namespace
