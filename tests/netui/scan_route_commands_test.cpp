// The routing-table commands end to end on the simulator: the table-less layout is scanned, planned and written
// (addresses, then tables), every simulated device then holds the planned tables, and a read gives back what was
// written; a read cut short says which nodes it did not read. The write flags against the pre-planning copy are
// checked on their own below.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <unistd.h>

#include <QString>

#include "common/NodeList.h"
#include "common/cp1251.h"
#include "common/device_names.h"
#include "common/file_util.h"
#include "net/NetworkScanner.h"
#include "net/ScanDriver.h"
#include "net/host_discovery.h"
#include "net/net_system.h"
#include "net/node_protocol.h"
#include "net/route_planner.h"
#include "net/route_writes.h"
#include "netui/scan_route_commands.h"
#include "sim/simulator.h"
#include "tools/lib/sim_profile_generator.h"

using namespace net;
using common::DeviceRecord;

namespace {

// Takes the place of the scan window for the commands: it has no widgets, answers from its own
// fields and records each box, error and log path for the tests to check. The tests that need
// another reaction derive from it and override one method.
class StandInWindow : public netui::ScanRoutesWindow {
 public:
  std::string folder;
  bool smart = true;
  bool fromProfile = false;
  bool done = false;
  std::vector<QString> questions;
  std::vector<std::uint16_t> errors;
  std::vector<std::string> logsShown;
  int progressShown = 0, progressHidden = 0;

  NetworkScanner& scanner() override { return networkScanner(); }
  // The text picks the answer: a question with "Продолжить" gets Yes, any other box Ok. The text
  // is stored first, so questions.back() is the last box shown, be it a question or a final
  // report.
  int askBox(const QString& text, const QString&, std::uint32_t) override {
    questions.push_back(text);
    return text.contains(QStringLiteral("Продолжить")) ? netui::kRoutesIdYes : netui::kRoutesIdOk;
  }
  // Blocks the calling thread until the scanner's mode is back to 0, in waits of 20 ms, and only
  // then takes the result, so it belongs to the finished operation.
  std::uint16_t WaitForScanOperation() override {
    while (scanner().GetScanMode() != 0) scanner().awaitOperation(std::chrono::milliseconds(20));
    return scanner().lastResult();
  }
  void ShowScanProgress() override { ++progressShown; }
  void HideScanProgress() override { ++progressHidden; }
  std::uint16_t InitPathToNode(DeviceRecord*) override { return 0; }
  void ShowScanError(std::uint16_t code) override { errors.push_back(code); }
  void setRoutesDone(bool d) override { done = d; }
  bool loadedFromProfile() const override { return fromProfile; }
  std::string profileFolder() const override { return folder; }
  bool smartRoutesLoading() const override { return smart; }
  void showPlannerLog(const std::string& path) override { logsShown.push_back(path); }
};

class RoutesOnSimulator : public ::testing::Test {
 protected:
  std::string dir;
  app::SimNetworkFiles files;
  ConnectionTable ct;
  // The same process-wide scanner that StandInWindow::scanner() returns, so the tests inspect the
  // very lists the commands change.
  NetworkScanner& scanner = networkScanner();
  ScanDriverHooks hooks;
  StandInWindow window;

  // Each step builds on the ones before: the profile is written and the simulated link installed
  // before the network starts, and the connection is open before the scanner starts. ASSERT stops
  // at the first step that fails.
  void SetUp() override {
    app::SimNetworkLayout layout;
    layout.emptyTables = true;
    layout.boardFiles = false;
    layout.comHost = false;  // scanned over the Ethernet link only
    layout.dialUp = false;
    files = app::makeSimNetwork(layout);
    // The process id keeps test processes running side by side out of each other's folder; what an
    // earlier process with the same id left is removed next.
    dir = (std::filesystem::temp_directory_path() / ("linko_routes_" + std::to_string(::getpid()))).string();
    std::filesystem::remove_all(dir);
    std::string error;
    ASSERT_TRUE(app::writeSimProfile(files, dir, &error)) << error;
    InstallHostDiscovery();
    sim::InstallSimulatedLinkKind();
    sim::simulator().setProfileFolder(dir);
    ct.records[0] = files.connection;
    ct.count = 1;
    NetStartOptions o;
    o.bindTunnelSocket = false;
    o.refreshAdapters = false;
    ASSERT_EQ(NetStart(ct, o), 0);
    ASSERT_EQ(OpenConnection(ct.records[0]), 0);
    hooks.settings = [] { return ScanSettings{2, 26}; };
    ASSERT_EQ(scanner.ScanStart(), 0);
    window.folder = dir;
  }
  // Takes things down from the top: the scanner before the network it works over, then the
  // simulator, and the profile folder last.
  void TearDown() override {
    scanner.ScanStop();
    NetStop();
    sim::simulator().stop();
    std::filesystem::remove_all(dir);
  }

  // The simulated device's table bytes as the console reads them (width x 32 of each table's window).
  std::array<std::array<std::uint8_t, 512>, 3> deviceTables(const DeviceRecord& r) {
    // Starts as zeros, so an address that no device has yields empty tables, which cannot match a
    // plan with entries.
    std::array<std::array<std::uint8_t, 512>, 3> out{};
    // Width 8 gives 256 bytes and width 16 the full 512; the cap keeps a greater width inside the
    // array.
    const std::size_t len = std::min<std::size_t>(std::size_t(r.table_width) * 32, 512);
    sim::simulator().withDevices([&](std::vector<sim::SimDevice>& ds) {
      for (const auto& d : ds) {
        if (d.nodeAddr != r.reported_address) continue;
        for (std::size_t k = 0; k < 3; ++k) std::copy_n(sim::SimTableBytes(d, k).data(), len, out[k].data());
      }
    });
    return out;
  }
};

TEST_F(RoutesOnSimulator, PlannedTablesAreWrittenIntoEveryDeviceAndReadBack) {
  ScanDriver driver(scanner, hooks);
  ASSERT_EQ(driver.FullScan().code, 0);
  const int nodes = common::NodeListCount(scanner.results());
  // Guards the loops below, which would pass without checking anything on an empty result list.
  ASSERT_GT(nodes, 10);
  // All tables must be zero after the scan, so that whatever the devices hold later was put there
  // by the write command.
  for (const DeviceRecord* r = scanner.results()->first; r; r = r->next)
    for (const auto& t : r->tables) ASSERT_TRUE(std::all_of(t.begin(), t.end(), [](auto b) { return b == 0; }));

  netui::WriteRoutesCommand(window);
  ASSERT_TRUE(window.errors.empty()) << window.errors.front();
  ASSERT_TRUE(window.logsShown.empty());
  EXPECT_TRUE(window.done);
  EXPECT_EQ(window.progressShown, 1);
  EXPECT_EQ(window.progressHidden, 1);
  EXPECT_EQ(scanner.references()->first, nullptr);
  // The forwarding test of the plan found every device from every other one.
  const auto tst = common::readWholeFile(common::joinPath(dir, kRoutesTestLogName));
  ASSERT_TRUE(tst);
  // The log is searched as cp1251 bytes, hence the conversion of the UTF-8 literals.
  EXPECT_NE(std::string(tst->begin(), tst->end()).find(common::utf8ToCp1251("Ошибок не обнаружено")), std::string::npos);
  EXPECT_EQ(std::string(tst->begin(), tst->end()).find(common::utf8ToCp1251("Отсутствует")), std::string::npos);

  std::map<std::uint16_t, std::array<std::array<std::uint8_t, 512>, 3>> planned;
  int withTables = 0;
  for (const DeviceRecord* r = scanner.results()->first; r; r = r->next) {
    if (r->table_width == 0) continue;
    ++withTables;
    SCOPED_TRACE(r->node_id);
    // No table is left flagged for writing, and the stored checksum is that of the tables now in
    // the record.
    EXPECT_EQ(r->write_tables, 0);
    EXPECT_EQ(r->tables_crc, NodeTablesCrc(r));
    const auto held = deviceTables(*r);
    // Only the part the device's width covers is compared: width 8 checks the first 256 bytes of
    // each table.
    const std::size_t len = std::size_t(r->table_width) * 32;
    for (std::size_t k = 0; k < 3; ++k)
      EXPECT_TRUE(std::equal(held[k].begin(), held[k].begin() + std::ptrdiff_t(len), r->tables[k].begin())) << k;
    planned[r->node_id] = r->tables;
  }
  ASSERT_GT(withTables, 0);
  // Empty tables would also equal the devices' initial ones, so at least one planned byte must be
  // non-zero for the comparison above to prove a write.
  bool anyEntry = false;
  for (const auto& [id, t] : planned)
    for (const auto& table : t) anyEntry = anyEntry || std::any_of(table.begin(), table.end(), [](auto b) { return b; });
  EXPECT_TRUE(anyEntry);

  // Read back: the planner runs again, then the devices' tables replace the planned ones.
  for (DeviceRecord* r = scanner.results()->first; r; r = r->next) r->tables = {};
  // Cleared so that a true value afterwards can only come from the read command.
  window.done = false;
  netui::ReadRoutesCommand(window);
  EXPECT_TRUE(window.errors.empty());
  EXPECT_TRUE(window.done);
  for (const DeviceRecord* r = scanner.results()->first; r; r = r->next) {
    if (r->table_width != 0) EXPECT_EQ(r->tables, planned[r->node_id]) << r->node_id;
  }
}

// A read cut short before its first node (the operator's cancel came as it started) tells so: the report says
// the read was interrupted and names every node as not read, whatever an earlier operation counted.
TEST_F(RoutesOnSimulator, AReadCutShortSaysWhichNodesWereNotRead) {
  ScanDriver driver(scanner, hooks);
  ASSERT_EQ(driver.FullScan().code, 0);
  // The command calls ShowScanProgress before it reads the first node, which makes the override a
  // fixed point for the cancel, with no timing involved.
  struct CancelAtStart final : StandInWindow {
    void ShowScanProgress() override {
      StandInWindow::ShowScanProgress();
      scanner().CancelScan();
    }
  } cancelled;
  cancelled.folder = dir;
  netui::ReadRoutesCommand(cancelled);
  // The scanner outlives this test, so the cancel request is withdrawn before another operation
  // uses it.
  scanner.ClearScanCancel();
  ASSERT_FALSE(cancelled.questions.empty());
  const QString report = cancelled.questions.back();
  EXPECT_TRUE(report.startsWith(QStringLiteral("Чтение маршрутных таблиц прервано\n"))) << report.toStdString();
  // Nodes of width 0 are not skipped here: they too must be listed as not read, which is why the
  // count of nodes without tables must be absent below.
  for (const DeviceRecord* r = scanner.results()->first; r; r = r->next) {
    const auto& a = r->reported_address;
    const QString line = QString::fromStdString(common::cp1251ToUtf8(common::GetDeviceDisplayName(*r))) +
                         QStringLiteral(" [%1.%2.%3.%4]: таблицы не прочитаны").arg(a[0]).arg(a[1]).arg(a[2]).arg(a[3]);
    EXPECT_TRUE(report.contains(line)) << line.toStdString();
  }
  EXPECT_FALSE(report.contains(QStringLiteral("Узлов без маршрутных таблиц")));
}

// Needs no simulator: one record put by hand into the scanner's results makes the planner fail,
// and the command must end before any progress is shown. The failure is told by the planner's log,
// not by an error code to the window.
TEST(RoutesCommands, APlannerErrorShowsItsLogAndWritesNothing) {
  NetworkScanner& s = networkScanner();
  s.clearResults();
  auto* bad = new DeviceRecord;
  bad->node_id = 4;
  bad->address = {1, 1, 1, 1};
  bad->table_width = 16;
  // The record now belongs to the list; the pointer stays usable for the second half of the test,
  // until clearResults.
  common::NodeListAppend(s.results(), bad);
  StandInWindow w;
  w.folder = (std::filesystem::temp_directory_path() / ("linko_routes_err_" + std::to_string(::getpid()))).string();
  std::filesystem::create_directories(w.folder);
  netui::WriteRoutesCommand(w);
  ASSERT_EQ(w.logsShown.size(), 1u);
  EXPECT_EQ(w.logsShown[0], common::joinPath(w.folder, kRoutesLogName));
  EXPECT_TRUE(w.errors.empty());
  EXPECT_EQ(w.progressShown, 0);
  EXPECT_FALSE(w.done);
  EXPECT_EQ(s.references()->first, nullptr);
  // The failure also stays in the scanner: its code, and the node_id of the record it concerns.
  EXPECT_EQ(s.lastResult(), 16);
  EXPECT_EQ(s.failedNodeId(), 4);
  // A node flagged with errors: the question comes first, and No stops before anything is planned.
  bad->state = 0x80;
  // Refuses only the "Продолжить" question. The general confirmation still gets Ok, so the command
  // gets as far as the second box, and the base call records both.
  struct No final : StandInWindow {
    int askBox(const QString& text, const QString& c, std::uint32_t t) override {
      StandInWindow::askBox(text, c, t);
      return text.contains(QStringLiteral("Продолжить")) ? netui::kRoutesIdNo : netui::kRoutesIdOk;
    }
  } no;
  no.folder = w.folder;
  netui::WriteRoutesCommand(no);
  ASSERT_EQ(no.questions.size(), 2u);
  EXPECT_EQ(no.questions[0], QStringLiteral("Вы действительно хотите изменить маршрутные таблицы?"));
  // This same record made the planner show its log above, so an empty list means that planning was
  // not reached.
  EXPECT_TRUE(no.logsShown.empty());
  s.clearResults();
  std::filesystem::remove_all(w.folder);
}

// ------------------------------------------------------------------------------------------------------------
// The write flags

class WriteFlags : public ::testing::Test {
 protected:
  // Both lists own their records; the pointers add() returns are valid while results keeps them.
  common::NodeListOwner results, copies;
  DeviceRecord* add(std::uint16_t id, std::uint8_t width) {
    auto* r = new DeviceRecord;
    r->node_id = id;
    // Both addresses start equal, so a node counts as readdressed only once a test changes
    // net_address. Id 5 gives 1.1.6.1.
    r->address = r->net_address = {1, 1, std::uint8_t(id + 1), 1};
    r->table_width = width;
    common::NodeListAppend(results.get(), r);
    return r;
  }
  // Fixes the state before planning: what a test changes in results after this call stands for the
  // plan's changes.
  void pass() {
    ASSERT_TRUE(CopyForReference(results.get(), copies.get()));
  }
};

TEST_F(WriteFlags, SmartLoadingWritesOnlyWhatChanged) {
  DeviceRecord* same = add(1, 16);      // the device holds the planned tables
  DeviceRecord* changed = add(2, 16);   // holds the copy's tables; the plan changes table 1
  DeviceRecord* unknown = add(3, 8);    // holds something else
  DeviceRecord* none = add(4, 0);
  DeviceRecord* moved = add(5, 16);     // readdressed by the plan, tables unchanged
  for (DeviceRecord* r : {same, changed, unknown, moved}) r->tables_crc = NodeTablesCrc(r);
  // One flipped bit is enough to make the checksum differ from that of the record's tables, as if
  // the device held other contents.
  unknown->tables_crc ^= 1;
  pass();
  changed->tables[1][7] = 3;
  moved->net_address = {2, 2, 6, 1};
  // The flags are cleared first, so each run shows what its own mode marks and nothing from the
  // run before.
  auto run = [&](bool smart) {
    ClearRouteWriteFlags(results.get());
    MarkAddressAndTableWrites(results.get(), copies.get(), smart);
    MarkChangedRouteTables(results.get(), copies.get(), smart);
  };
  run(true);
  EXPECT_EQ(same->write_tables, 0);
  // Bit k of write_tables stands for table k: a change in tables[1] alone gives 1 << 1 = 2, and
  // all three tables give 1 + 2 + 4 = 7.
  EXPECT_EQ(changed->write_tables, 2);
  EXPECT_EQ(unknown->write_tables, 7);
  EXPECT_EQ(none->write_tables, 0);
  EXPECT_EQ(moved->write_tables, 0);
  EXPECT_EQ(moved->write_address, 1);
  EXPECT_EQ(same->write_address, 0);
  run(false);
  // Without smart loading the comparison no longer matters and every node that has tables gets all
  // three; width 0 still gets none.
  for (DeviceRecord* r : {same, changed, unknown, moved}) EXPECT_EQ(r->write_tables, 7);
  EXPECT_EQ(none->write_tables, 0);
  // A node on a bus always gets its address written.
  same->has_bus = 1;
  run(true);
  EXPECT_EQ(same->write_address, 1);
}

TEST_F(WriteFlags, TheCopyIsFreshAndUnlinked) {
  DeviceRecord* a = add(1, 16);
  // Any non-zero value would do: the copy must start with plan_aux at 0, while state is carried
  // over.
  a->plan_aux = 77;
  a->state = 0x80;
  pass();
  ASSERT_EQ(common::NodeListCount(copies.get()), 1);
  EXPECT_NE(copies.get()->first, a);
  EXPECT_EQ(copies.get()->first->plan_aux, 0u);
  EXPECT_EQ(copies.get()->first->next, nullptr);
  EXPECT_EQ(copies.get()->first->state, 0x80);
  pass();  // a second fill replaces the first
  EXPECT_EQ(common::NodeListCount(copies.get()), 1);
}

}  // namespace
