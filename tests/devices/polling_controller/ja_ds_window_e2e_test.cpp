// The dispatcher console window of the polling controller against the built-in simulator with the sample
// profile: the DS network scanned through the gate gives the list, the console composed from it is written to
// the simulated ЯА-09 through the controller's write machine and read back through its read machine.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include <QAction>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTreeWidget>

#include "app/users/access_level.h"
#include "devices/polling_controller/ja_transfer.h"
#include "dispatch/JaDispatcherSet.h"
#include "dispatch/engine/dsnet.h"
#include "dispatch/windows/Tfrm_JA_DS_Option_Poll.h"
#include "dispatch/windows/TwndJADs.h"
#include "net/rx_queues.h"
#include "net/send_to_node.h"
#include "platform/qt_text.h"
#include "support/ds_sim_profile_engine.h"
#include "support/sim_profile_link.h"

namespace {

using namespace dispatch;
using namespace dispatch::engine;
using namespace devices::ja;

class JaDsWindowEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(link.open("ja_ds_window_e2e_"));
    engine = simtest::makeSimProfileDsEngine(link.tables);
    setDsNumDigits(5);
    for (const auto& r : link.tables.DeviceTable)
      if (r.type_code == 13) controller = r.address;
    ASSERT_NE(controller, common::Addr4{});
    // The controller's windows: each machine ticked every 100 ms with the controller's answers in between.
    const auto drive = [this](auto& m) {
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
      while (m.running() && std::chrono::steady_clock::now() < deadline) {
        m.tick();
        bool answered = false;
        for (int i = 0; i < 10 && !answered; ++i) {
          while (net::RxPacketPtr r = net::QueueA().pop())
            if (r->innerSrcPort == kJaServicePort) {
              m.handleReply(r->data);
              answered = true;
            }
          if (!answered) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
      }
    };
    installJaDispatcherTransferHooks(
        [this](const std::vector<std::uint8_t>& q) {
          net::SendToNode(controller, kJaServicePort, q.data(), std::uint16_t(q.size()));
        },
        [drive](JaPutConf& m) { drive(m); }, [drive](JaGetConf& m) { drive(m); });
    app::SetCurrentUser("admin", app::kAccessAdmin);
  }
  void TearDown() override {
    installJaDispatcherTransfers({}, {});
    jaDispatcherSet().clear();
    engine.reset();
    link.close();
  }

  simtest::SimProfileLink link;
  std::unique_ptr<DsNet> engine;
  common::Addr4 controller{};
};

TEST_F(JaDsWindowEndToEnd, SampleConsoleWrittenToTheControllerAndReadBack) {
  engine->dsnet_scan();
  ASSERT_EQ(engine->dsnet_result(), kDsOk);
  engine->dsnet_read_phones();
  ASSERT_EQ(engine->dsnet_result(), kDsOk);

  TwndJADs w(*engine);
  std::vector<QString> messages;
  w.inform = [&](QWidget*, QMessageBox::Icon, const QString& caption, const QString& text) {
    messages.push_back(caption + "|" + text);
  };
  w.ask = [](QWidget*, const QString&, const QString&) { return true; };
  w.routingWindow = [] { return nullptr; };
  w.FormShow();
  auto* places = w.findChild<QTreeWidget*>("tvPlaces");
  auto* line = w.findChild<QTreeWidget*>("tvLine");
  ASSERT_EQ(places->topLevelItemCount(), 4);
  int numbers = 0;
  for (int n = 0; n < 4; ++n) numbers += places->topLevelItem(n)->childCount();
  ASSERT_EQ(numbers, 12);

  // Every number in the console: the operator's first, then one group per node.
  const auto drop = [&](int node, int from, int group) {
    QTreeWidgetItem* n = places->topLevelItem(node);
    places->clearSelection();
    places->setCurrentItem(n->child(from));
    for (int s = from; s < n->childCount(); ++s) n->child(s)->setSelected(true);
    ASSERT_TRUE(w.tvLineDragOver(line->topLevelItem(group)));
    w.tvLineDragDrop(line->topLevelItem(group));
  };
  drop(0, 0, 0);  // all three of the gate's: the operator's group takes what one drop brings
  int group = 1;
  for (const char* name : {"Цех", "Склад", "Котельная"}) {
    w.findChild<QLineEdit*>("edtemName")->setText(QString::fromUtf8(name));
    w.findChild<QPushButton*>("btnAdd")->click();
    drop(group, 0, group);
    ++group;
  }
  ASSERT_EQ(w.subscriberCount(), 12u);
  w.runModal = [](QDialog& d) {
    d.show();
    d.findChild<QLineEdit*>("edtName")->setText(QStringLiteral("Иванов"));
    d.findChild<QPushButton*>("btnSet")->click();
    return d.result();
  };
  line->setCurrentItem(line->topLevelItem(1)->child(0));
  w.findChild<QPushButton*>("btn1")->click();
  JaDsPollOptions opt;
  opt.poll = "300";
  opt.debug = true;
  w.optionDialog()->setOptions(opt);
  const std::vector<JaDsGroup> composed = w.configGroups();

  w.findChild<QAction*>("mniWrite")->trigger();
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages.back(), QStringLiteral("Успешно !|Загрузка конфигурации выполнена"));

  // The tree and the options changed, then the controller's configuration brings them back.
  line->setCurrentItem(line->topLevelItem(2));
  w.findChild<QPushButton*>("btnDel")->click();
  w.optionDialog()->setOptions({});
  jaDispatcherSet().clear();  // what comes back is the controller's
  w.findChild<QAction*>("mniRead")->trigger();
  EXPECT_EQ(messages.size(), 1u);
  const std::vector<JaDsGroup> back = w.configGroups();
  ASSERT_EQ(back.size(), composed.size());
  for (std::size_t g = 0; g < back.size(); ++g) {
    EXPECT_EQ(back[g].name, composed[g].name) << g;
    EXPECT_EQ(back[g].subscribers, composed[g].subscribers) << g;
  }
  EXPECT_EQ(line->topLevelItem(1)->child(0)->text(0).left(7), QStringLiteral("Иванов "));
  EXPECT_EQ(w.subscriberCount(), 12u);
  for (int g = 0; g < line->topLevelItemCount(); ++g)
    for (int s = 0; s < line->topLevelItem(g)->childCount(); ++s)
      EXPECT_EQ(line->topLevelItem(g)->child(s)->data(0, kJaDsStateRole).toInt(), kJaDsFound) << g << " " << s;
  EXPECT_EQ(w.optionDialog()->findChild<QSpinBox*>("edtDsPoll")->value(), 300);
  EXPECT_TRUE(w.optionDialog()->options().debug);

  // Only the version-1 node's two numbers need its route, and they share its one entry.
  const JaDispatcherSet& set = jaDispatcherSet();
  // The gate as the controller reaches it: its node address (10.20.3.6 on the sample), not its identity key.
  const common::Addr4 gate = engine->gate()->net_address;
  EXPECT_NE(gate, engine->gate()->address);
  EXPECT_EQ(std::vector<std::uint8_t>(set.header.begin() + 1, set.header.begin() + 5),
            std::vector<std::uint8_t>(gate.begin(), gate.end()));
  int routed = 0;
  for (int i = 0; i < set.subscriberCount(); ++i) {
    const auto& r = set.subscribers[std::size_t(i)];
    const unsigned offset = unsigned(r[24] | (r[25] << 8));
    if (r[23] == 3) {
      EXPECT_EQ(offset, 0u) << i;
      ++routed;
    } else {
      EXPECT_EQ(offset, 0xFFFFu) << i;
    }
  }
  EXPECT_EQ(routed, 2);
}

}  // namespace
