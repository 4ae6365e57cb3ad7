// The operator console's 10 ms step: one Timer1 tick over a tree of 1000 items (groups of nine telephones, every
// poll step walking the tree for duplicates and the group states), and one journal event with 300 rows held.
// Either must stay well inside the 10 ms tick. The call control's tick too: the eight supervision steps with
// every command pending and one report of the operator's telephone handled, over a tree of 255 items. Also the polling controller's console image built for 255
// subscribers over 255 nodes of 120 telephones (each subscriber compared with every set), the time of one click.
// The configuration editor's clicks: the device list filled from 255 nodes of 120 telephones, and a drop of 100
// telephones into a tree of 1000 items (each with its duplicate test and its name looked up in the four trees),
// and what opening its page does over those nodes: the telephones in use marked and the routing window's number
// table sorted.
// The hold queue: its view rebuilt from 255 waiting calls over a tree of 255 items (the journal's diff and the
// tree's marks), and a full pass of 255 waiting calls copied from the simulated gateway: 26 exchanges, one per
// step of 5 ticks, so a pass takes 26 x 50 ms of the console's time; the counters give the exchanges and that
// time beside the measured work. A group call of 255 telephones: its member grid built (the rebuild of a running
// call, every block kept), and one member's status report applied to it.
// Conferences: the member grid built for a running conference of 255 members, one member's status report
// handled (its cells found among the 255 and its microphone and connection updated), and one re-check step.
#include <benchmark/benchmark.h>

#include <string>

#include "dispatch/console/console_conference.h"
#include "dispatch/console/console_config_tree.h"
#include "dispatch/console/console_device_list.h"
#include "dispatch/console/console_engine.h"
#include "dispatch/console/console_group_calls.h"
#include "dispatch/console/console_hold_queue.h"
#include "dispatch/engine/ds_console_frame.h"
#include "dispatch/engine/ja_ds_config.h"
#include "dispatch/windows/ds_routing_checks.h"
#include "sim/models/ds_console_gateway.h"

namespace {

using namespace dispatch::console;

void consoleBenchEngine(ConsoleEngine& e) {
  e.s.ini.gatewayAddress = {10, 20, 3, 6};
  e.s.ini.operatorNumber = {0, 0, 0, 1, 1, 1};
  e.s.ini.operatorNumberSet = 1;
  e.s.ini.options.applyShowDefaults();
  // Every tick polls the hidden range.
  e.s.ini.options.setPoll(kPollHiddenMs, 10);
  int number = 20000;
  while (e.s.tree.count() < 1000) {
    const int g = e.s.tree.append(-1, {"Группа", 0, -1, kNodeGroup, kPicGroup, 2});
    for (int i = 0; i < 9 && e.s.tree.count() < 1000; ++i)
      e.s.tree.append(g, {"T #" + std::to_string(number++), 0, -1, kNodePhone | (1 << 8), kPicIdle, 1});
  }
  e.s.AllocPollStates();
  e.s.extra = {1, 9, 1};
  e.s.visible = {10, 10, 10};
  e.s.hidden = {10, e.s.tree.count() - 10, 10};
  e.s.ini.options.setPoll(kPollRetries, 1 << 20);  // nothing turns unavailable while measured
  e.send = [](const phone_number_t&, std::uint8_t, const ConsolePayload&) {};
}

void BM_ConsoleTimer1Tick(benchmark::State& state) {
  ConsoleEngine e;
  consoleBenchEngine(e);
  for (auto _ : state) e.Timer1Timer();
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ConsoleTimer1Tick)->Unit(benchmark::kMicrosecond);

// The operator 10101 and 255 items: groups of nine telephones from 20000 on. The number after the last.
int consoleBench255Items(ConsoleState& s) {
  s.ini.gatewayAddress = {10, 20, 3, 6};
  s.ini.operatorNumber = {0, 0, 0, 1, 1, 1};
  s.ini.operatorNumberSet = 1;
  s.ini.options.applyShowDefaults();
  int number = 20000;
  while (s.tree.count() < 255) {
    const int g = s.tree.append(-1, {"Группа", 0, -1, kNodeGroup, kPicGroup, 2});
    for (int i = 0; i < 9 && s.tree.count() < 255; ++i)
      s.tree.append(g, {"T #" + std::to_string(number++), 0, -1, kNodePhone | (1 << 8), kPicIdle, 1});
  }
  return number;
}

void BM_ConsoleCallTick255Items(benchmark::State& state) {
  ConsoleEngine e;
  auto& s = e.s;
  const int number = consoleBench255Items(s);
  s.AllocPollStates();
  e.send = [](const phone_number_t&, std::uint8_t, const ConsolePayload&) {};
  // The last telephone of the tree is in a connected call: every report searches the whole tree for it.
  phone_number_t other{};
  dispatch::engine::ds_number_to_bcd(" " + std::to_string(number - 1), other);
  std::vector<std::uint8_t> report = {0x27, 0, kPhoneEngaged | kPhoneOffHook, 0, 0, 0, 1, 0, 12};
  report.insert(report.end(), other.begin(), other.end());
  report.insert(report.end(), {7, 0, 0, 0});
  const auto frame = dispatch::engine::buildDsConsoleFrame(s.ini.operatorNumber, DSC_STATUS, report);
  s.ownPollCode = 2;
  s.callId = 7;
  for (auto _ : state) {
    // Every command pending, its watchdog counting; an unanswered incoming call asked about.
    s.dialState = s.releaseState = s.transferState = s.holdState = 1;
    s.dialRetries = s.releaseRetries = s.transferRetries = s.holdRetries = 0;
    s.confBatchState = s.groupBatchState = 2;
    if (s.incomingCalls.empty()) s.incomingCalls.push_back({other, 1});
    e.supervision.Tick(s);
    e.Dispatch(frame);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ConsoleCallTick255Items)->Unit(benchmark::kMicrosecond);

void BM_ConsoleJournalEvent300Rows(benchmark::State& state) {
  ConsoleJournal j;  // no files: the row list alone
  j.setLimits(300, 100, 3);
  for (int i = 0; i < 300; ++i) j.AddJournalEvent("0", 22);
  for (auto _ : state) j.AddJournalEvent("Имя #20201", 23);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ConsoleJournalEvent300Rows)->Unit(benchmark::kMicrosecond);

// 255 nodes of 120 telephones numbered from 100000 on, each number's text led by `lead`.
dispatch::engine::DsNodeList consoleBenchFullNodes(const std::string& lead, std::uint16_t routeLen = 0) {
  using namespace dispatch::engine;
  DsNodeList nodes;
  int number = 100000;
  for (int n = 0; n < 255; ++n) {
    auto node = std::make_unique<DsNode>();
    node->record.node_id = std::uint16_t(n + 1);
    node->record.route_len = routeLen;
    for (std::size_t k = 0; k < kDsPhonesMax; ++k) {
      phone_number_t num;
      ds_number_to_bcd(lead + std::to_string(number++), num, 6);
      node->phones[k].setNumber(num);
    }
    node->phone_count = std::uint8_t(kDsPhonesMax);
    nodes.push_back(std::move(node));
  }
  return nodes;
}

void BM_JaDsBuildConfig255Subscribers(benchmark::State& state) {
  using namespace dispatch::engine;
  // Version 0: every node found needs a route entry.
  const DsNodeList nodes = consoleBenchFullNodes("", 3);
  // Subscribers on the last sets of the nodes, spread over the ten groups.
  std::vector<JaDsGroup> groups(10);
  for (int s = 0; s < 255; ++s)
    groups[std::size_t(s % 10)].subscribers.push_back("A " + std::to_string(100000 + s * 120 + 119));
  common::DeviceRecord gate;
  dispatch::JaDispatcherSet set;
  for (auto _ : state) benchmark::DoNotOptimize(JaDsBuildConfig(groups, nodes, gate, {}, 6, set));
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_JaDsBuildConfig255Subscribers)->Unit(benchmark::kMillisecond);


void BM_ConsoleFillDeviceList255Nodes(benchmark::State& state) {
  auto nodes = consoleBenchFullNodes(" ");
  DeviceList list;
  for (auto _ : state) {
    FillDeviceList(list, nodes);
    benchmark::DoNotOptimize(list.items.data());
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ConsoleFillDeviceList255Nodes)->Unit(benchmark::kMillisecond);

void BM_ConsoleDrop100PhonesInto1000Items(benchmark::State& state) {
  auto nodes = consoleBenchFullNodes(" ");
  DeviceList list;
  FillDeviceList(list, nodes);
  ConfigEditor base;
  base.pendingOperatorNumberSet = 1;
  CfgTree& g = base.tree(kCfgGroups);
  int number = 200000;
  while (g.count() < 999) {
    CfgNode group;
    group.text = "Группа";
    group.word = kNodeGroup;
    const int at = g.appendRoot(group);
    for (int i = 0; i < 9 && g.count() < 999; ++i) {
      CfgNode phone;
      phone.text = "T #" + std::to_string(number++);
      phone.word = kNodePhone | (1u << 8);
      g.appendChild(at, phone);
    }
  }
  CfgNode target;
  target.text = "Цель";
  target.word = kNodeGroup;
  const int drop = g.appendRoot(target);
  for (int i = 0; i < 100; ++i) list.selection.push_back(1 + i);  // the first node's telephones
  for (auto _ : state) {
    state.PauseTiming();
    ConfigEditor e = base;
    state.ResumeTiming();
    benchmark::DoNotOptimize(DropCfgPhones(e, kCfgGroups, drop, list, false));
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ConsoleDrop100PhonesInto1000Items)->Unit(benchmark::kMillisecond);

// The configuration page as it opens over 255 nodes of 120 telephones: every telephone of the device list
// looked up among the DS telephones of a group tree of 1000 items and a conference tree of 100.
void BM_ConsoleMarkDevicesInUse255Nodes(benchmark::State& state) {
  auto nodes = consoleBenchFullNodes(" ");
  DeviceList list;
  FillDeviceList(list, nodes);
  ConfigEditor e;
  for (int t : {kCfgGroups, kCfgConferences}) {
    CfgTree& tree = e.tree(t);
    int item = 1 + t * 15;  // every 30th telephone of the list, the trees apart
    while (tree.count() < (t == kCfgGroups ? 1000 : 100)) {
      CfgNode group;
      group.text = "Группа";
      group.word = t == kCfgGroups ? kNodeGroup : kNodeConference;
      const int at = tree.appendRoot(group);
      for (int i = 0; i < 9 && item < list.count(); ++i, item += 30) {
        if (!list.isPhone(item)) ++item;
        CfgNode phone;
        phone.text = "T #" + list.items[std::size_t(item)].text;
        phone.word = kNodePhone | (1u << 8);
        tree.appendChild(at, phone);
      }
    }
  }
  for (auto _ : state) {
    MarkDevicesInUse(list, e);
    benchmark::DoNotOptimize(list.items.data());
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ConsoleMarkDevicesInUse255Nodes)->Unit(benchmark::kMillisecond);

// The routing window's number table, which the configuration page renews when it opens: its 30600 rows (255
// nodes of 120 telephones) sorted by number, by device (120 equal texts a node, the nodes' names out of
// order) and by group.
void BM_DsRoutingSortNumberTable30600Rows(benchmark::State& state) {
  std::vector<std::vector<std::string>> rows;
  for (int n = 0; n < 255; ++n)
    for (int k = 0; k < 120; ++k)
      rows.push_back({std::to_string(100000 + n * 120 + k), "ИБ2[" + std::to_string((n * 97) % 255) + "]",
                      std::to_string(1 + n % 8), std::to_string(n), std::to_string(k)});
  for (auto _ : state) {
    for (std::size_t column = 0; column < 3; ++column) {
      state.PauseTiming();
      auto sorted = rows;
      state.ResumeTiming();
      dispatch::windows::dsRoutingSortRows(sorted, column);
      benchmark::DoNotOptimize(sorted.data());
    }
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_DsRoutingSortNumberTable30600Rows)->Unit(benchmark::kMillisecond);
// 255 telephones in groups of nine, and 255 waiting calls of them, every other one incoming.
void consoleBenchHoldTree(ConsoleState& s, std::vector<HoldQueueEntry>& entries) {
  consoleBench255Items(s);
  s.journal.setLimits(300, 100, 3);
  for (int i = 0; i < 255; ++i) {
    HoldQueueEntry e;
    dispatch::engine::ds_number_to_bcd(" " + std::to_string(20000 + i), e.number);
    e.flags = std::uint8_t(i & 1);
    e.callId = std::uint8_t(i);
    entries.push_back(e);
  }
}

void BM_ConsoleShowHoldQueue255(benchmark::State& state) {
  ConsoleState s;
  std::vector<HoldQueueEntry> entries;
  consoleBenchHoldTree(s, entries);
  const std::vector<HoldQueueEntry> fewer(entries.begin() + 1, entries.end());
  bool full = false;
  // Every round one call leaves or comes back: the diff journals it, the rows and marks are rebuilt.
  for (auto _ : state) {
    full = !full;
    ShowHoldQueue(s, full ? std::span<const HoldQueueEntry>(entries) : std::span<const HoldQueueEntry>(fewer));
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ConsoleShowHoldQueue255)->Unit(benchmark::kMicrosecond);

void BM_ConsoleHoldQueuePass255AgainstTheGateway(benchmark::State& state) {
  ConsoleState s;
  std::vector<HoldQueueEntry> entries;
  consoleBenchHoldTree(s, entries);
  net::sim::DsConsoleGatewaySim gate;
  gate.operatorNumber = s.ini.operatorNumber;
  for (int i = 0; i < 255; ++i) {
    net::sim::DsConsoleSimCall c;
    c.peer = std::uint64_t(20000 + i);
    c.id = std::uint8_t(i);
    c.incoming = i & 1;
    gate.held.push_back(c);
  }
  s.holdQueuePresent = 255;
  HoldQueueTransfer q;
  std::uint32_t clock = 0, exchanges = 0, steps = 0, shown = 0;
  HoldQueueIo io;
  io.show = [&](std::uint32_t n) {
    shown = n;
    ShowHoldQueue(s, std::span<const HoldQueueEntry>(q.entries.data(), n));
  };
  io.request = [&](const ConsolePayload& p) {
    ++exchanges;
    const auto reply = gate.handle(dispatch::engine::buildDsConsoleFrame(s.ini.operatorNumber, DSC_QUEUE, p), clock);
    if (!reply) return;
    const auto f = dispatch::engine::parseDsConsoleFrame(*reply);
    if (!f) return;
    if (const auto r = ParseHoldQueueReport(f->payload)) OnHoldQueueReport(q, *r, io);
  };
  for (auto _ : state) {
    exchanges = steps = shown = 0;
    q.state = 0;
    while (shown == 0) {
      HoldQueueStep(s, q, io);
      ++steps;
      clock += 50;  // one step of 5 ticks
    }
  }
  state.counters["exchanges"] = exchanges;
  state.counters["pass_ms"] = double(steps) * 50.0;
  state.counters["pass_ms_26x50"] = 26.0 * 50.0;
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ConsoleHoldQueuePass255AgainstTheGateway)->Unit(benchmark::kMicrosecond);

// A group of 255 telephones behind 255 other items, its call started and running.
void consoleBenchGroup(ConsoleState& s, GroupCallView& v) {
  s.ini.operatorNumber = {0, 0, 0, 1, 1, 1};
  s.ini.operatorNumberSet = 1;
  s.ini.options.applyShowDefaults();
  for (int i = 0; i < 255; ++i) s.tree.append(-1, {"x", 0, -1, kNodeGroup, kPicGroup, 2});
  const int g = s.tree.append(-1, {"Группа", 0, -1, kNodeGroup, kPicGroup, 2});
  for (int i = 0; i < 255; ++i)
    s.tree.append(g, {"Абонент " + std::to_string(i) + " #" + std::to_string(20000 + i), 0, -1, kNodePhone | (1 << 8),
                      kPicIdle, 1});
  s.AllocPollStates();
  StartGroupCall(s, v, g, false, false, 1600, [](const std::string& t) { return int(t.size()) * 9 + 4; });
  s.groupState = 2;
  s.callId = 1;
}

void BM_ConsoleGroupGridBuild255(benchmark::State& state) {
  ConsoleState s;
  GroupCallView v;
  consoleBenchGroup(s, v);
  const auto fit = [](const std::string& t) { return int(t.size()) * 9 + 4; };
  for (auto _ : state) {
    const auto lay = BuildGroupCallGrid(v.grid, s.tree, s.groupFirstIndex - 1, s.groupState, v.memberCount, 1600, fit);
    benchmark::DoNotOptimize(lay);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ConsoleGroupGridBuild255)->Unit(benchmark::kMicrosecond);

void BM_ConsoleGroupMemberReport255(benchmark::State& state) {
  ConsoleState s;
  GroupCallView v;
  consoleBenchGroup(s, v);
  phone_number_t last{};
  dispatch::engine::ds_number_to_bcd(" 20254", last);
  StatusReport r;
  r.F = 0x0D;
  r.state = kPhoneEngaged | kPhoneIncoming;
  std::uint8_t phase = 1;
  for (auto _ : state) {
    phase = phase == 12 ? 1 : 12;  // the member's cells change every time
    r.call = CallBlock{phase, s.ini.operatorNumber, 1, 4};
    OnGroupStatusReport(s, v, last, r, {});
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ConsoleGroupMemberReport255)->Unit(benchmark::kMicrosecond);

// A running conference of 255 members (20000 on) with its grid, measured at 7 pixels a character over 1200.
struct ConsoleBenchConference {
  ConsoleEngine e;
  ConsoleConference c{e};
  ConsoleBenchConference() {
    e.s.ini.gatewayAddress = {10, 20, 3, 6};
    e.s.ini.operatorNumber = {0, 0, 0, 1, 1, 1};
    e.s.ini.operatorNumberSet = 1;
    e.s.ini.options.applyShowDefaults();
    const int conf = e.s.tree.append(-1, {"Conf", 0, -1, kNodeConference, kPicConference, 2});
    for (int i = 0; i < 255; ++i)
      e.s.tree.append(conf, {"Member " + std::to_string(i) + " #" + std::to_string(20000 + i), 0, -1,
                             kNodePhone | 0x10u, kPicIdle, 1});
    c.AddAdHocConferenceNode();
    e.s.AllocPollStates();
    e.send = [](const phone_number_t&, std::uint8_t, const ConsolePayload&) {};
    c.metrics.textWidth = [](const std::string& t) { return int(t.size()) * 7; };
    c.metrics.gridWidth = 1200;
    c.Attach();
    c.Start(conf);
    e.s.confState = 2;
    e.s.confKind = 2;
    e.s.callId = 7;
  }
};

void BM_ConsoleBuildConferenceGrid255(benchmark::State& state) {
  ConsoleBenchConference b;
  for (auto _ : state) benchmark::DoNotOptimize(b.c.BuildGrid());
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ConsoleBuildConferenceGrid255)->Unit(benchmark::kMicrosecond);

void BM_ConsoleConferenceMemberReport255(benchmark::State& state) {
  ConsoleBenchConference b;
  // The last member on line with the operator, its microphone on.
  std::vector<std::uint8_t> p = {0x0F, 0, kPhoneEngaged | kPhoneIncoming | kPhoneInConference, 0, 0, 0, 0, 0, 12};
  p.insert(p.end(), b.e.s.ini.operatorNumber.begin(), b.e.s.ini.operatorNumber.end());
  p.insert(p.end(), {7, kCallKindConference, 0, 0, 0x08});
  phone_number_t member{};
  dispatch::engine::ds_number_to_bcd(" 20254", member);
  const auto frame = dispatch::engine::buildDsConsoleFrame(member, DSC_STATUS, p);
  for (auto _ : state) b.e.Dispatch(frame);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ConsoleConferenceMemberReport255)->Unit(benchmark::kMicrosecond);

void BM_ConsoleConferenceRecheckStep255(benchmark::State& state) {
  ConsoleBenchConference b;
  for (auto _ : state) {
    b.e.s.recheckPass = 0;  // every step a first-pass step of three members
    b.c.Recheck();
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ConsoleConferenceRecheckStep255)->Unit(benchmark::kMicrosecond);

}  // namespace
BENCHMARK_MAIN();
