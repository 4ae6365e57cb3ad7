// The polling controller's dispatcher console window over the simulated sample network: the list from a scan,
// the limits of the configuration tree, editing and moving, the write's refusals and the read's results through
// a stand-in for the controller's transfer windows.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>
#include <unistd.h>

#include <QAction>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QCheckBox>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>

#include "app/users/access_level.h"
#include "dispatch/JaDispatcherSet.h"
#include "dispatch/engine/dsnet.h"
#include "dispatch/windows/Tfrm_JA_DS_Option_Poll.h"
#include "dispatch/windows/TwndDsRouting.h"
#include "dispatch/windows/TwndJADs.h"
#include "dispatch/windows/TwndJDDSTapName.h"
#include "platform/qt_text.h"
#include "support/ds_engine_peer.h"
#include "support/window_checks.h"

namespace {

using namespace dispatch;
using namespace dispatch::engine;

class JaDsWindowSim : public ::testing::Test {
 protected:
  JaDsWindowSim() : engine(peer.threadedPorts()) {
    peer.network = dstest::dsSimSampleNetwork();
    dsGlobals().use_knet_tout = 1;
    setDsNumDigits(5);
    dir = (std::filesystem::temp_directory_path() / ("ja_ds_window_" + std::to_string(::getpid()))).string();
    std::filesystem::create_directories(dir);
    engine.setSettingsFiles(dsSettingsFilesIn(dir));
    engine.setGate(peer.gate);
    w = std::make_unique<TwndJADs>(engine);
    w->inform = [this](QWidget*, QMessageBox::Icon, const QString& caption, const QString& text) {
      messages.push_back(caption + "|" + text);
    };
    w->ask = [this](QWidget*, const QString& text, const QString&) {
      questions.push_back(text);
      return answerOk;
    };
    w->routingWindow = [] { return nullptr; };
    app::SetCurrentUser("admin", app::kAccessAdmin);
    app::SetAccessRefusalPresenter([this](const QString& t) { messages.push_back("refused|" + t); });
    installJaDispatcherTransfers(
        [this](JaDispatcherSet& set) {
          written.push_back(set);
          return writeResult;
        },
        [this](JaDispatcherSet& set) {
          ++reads;
          if (readResult == 1) set = readImage;
          return readResult;
        });
  }
  ~JaDsWindowSim() override {
    w.reset();
    engine.dsnet_stop();
    installJaDispatcherTransfers({}, {});
    app::SetAccessRefusalPresenter({});
    jaDispatcherSet().clear();
    std::filesystem::remove_all(dir);
  }
  template <class T>
  T* child(const char* name) {
    return w->findChild<T*>(QString::fromLatin1(name));
  }
  QTreeWidget* places() { return child<QTreeWidget>("tvPlaces"); }
  QTreeWidget* line() { return child<QTreeWidget>("tvLine"); }
  void rescan() {
    child<QPushButton>("btnReread")->click();
    ASSERT_EQ(places()->topLevelItemCount(), 4);
  }
  QTreeWidgetItem* number(int node, int set) { return places()->topLevelItem(node)->child(set); }
  // Selects these numbers of the list, in this order, and drops them on group `group`; false when the drag is
  // not taken there.
  bool dropNumbers(const std::vector<std::pair<int, int>>& sets, int group) {
    places()->clearSelection();
    places()->setCurrentItem(number(sets[0].first, sets[0].second));
    for (auto [n, s] : sets) number(n, s)->setSelected(true);
    QTreeWidgetItem* target = line()->topLevelItem(group);
    if (!w->tvLineDragOver(target)) return false;
    w->tvLineDragDrop(target);
    return true;
  }
  void addGroup(const QString& name) {
    child<QLineEdit>("edtemName")->setText(name);
    child<QPushButton>("btnAdd")->click();
  }
  static int state(const QTreeWidgetItem* item) { return item->data(0, kJaDsStateRole).toInt(); }

  dstest::DsEnginePeer peer;
  DsNet engine;
  std::string dir;
  std::unique_ptr<TwndJADs> w;
  std::vector<QString> messages, questions;
  bool answerOk = true;
  std::vector<JaDispatcherSet> written;
  int writeResult = 1, readResult = 1, reads = 0;
  JaDispatcherSet readImage;
};

TEST_F(JaDsWindowSim, RescanListsTheSampleAndRenewsTheRoutingWindowsViews) {
  // The routing window shows the nodes of its own scan.
  TwndDsRouting routing(engine);
  routing.deviceTable = [this] { return peer.table; };
  routing.FormShow();
  engine.setGate(peer.gate);
  routing.findChild<QAction*>("mniNewScan")->trigger();
  ASSERT_TRUE(routing.scanned());
  routing.tvPlacesSelect(routing.findChild<QTreeWidget*>("tvPlaces")->topLevelItem(0));
  ASSERT_TRUE(DsSelectedNode());
  w->routingWindow = [&routing] { return &routing; };

  w->FormShow();
  ASSERT_EQ(line()->topLevelItemCount(), 1);
  EXPECT_EQ(line()->topLevelItem(0)->text(0), QStringLiteral("Оператор"));
  EXPECT_EQ(w->groupCount(), 1u);
  EXPECT_EQ(w->subscriberCount(), 0u);

  rescan();
  EXPECT_EQ(w->windowTitle(), QStringLiteral("ЯА-09 диспетчерская связь"));
  int numbers = 0;
  for (int n = 0; n < 4; ++n) numbers += places()->topLevelItem(n)->childCount();
  EXPECT_EQ(numbers, 12);
  EXPECT_TRUE(places()->topLevelItem(0)->text(0).endsWith(QStringLiteral("[IB2-KB5]")));
  EXPECT_EQ(number(3, 0)->text(0), QStringLiteral("40101"));
  EXPECT_EQ(engine.nodes()[1]->record.tree_index, 4);  // after the gate's item and its three sets

  // Every node the routing tree points at is one of the new scan's, and the selection went with the old nodes.
  EXPECT_EQ(DsSelectedNode(), nullptr);
  int items = 0;
  for (QTreeWidgetItemIterator it(routing.findChild<QTreeWidget*>("tvPlaces")); *it; ++it) {
    const auto* node = reinterpret_cast<const DsNode*>((*it)->data(0, Qt::UserRole).value<quintptr>());
    if (!node) continue;
    ++items;
    EXPECT_TRUE(std::any_of(engine.nodes().begin(), engine.nodes().end(), [&](auto& n) { return n.get() == node; }));
  }
  EXPECT_EQ(items, 4);
  routing.FormClose();
}

// Texts of the tree's items (expanded) that the view's width cuts.
std::vector<std::string> jaDsCutItems(QTreeWidget* t) {
  t->expandAll();
  testsupport::settleLayouts();
  std::vector<std::string> cut;
  for (QTreeWidgetItemIterator it(t); *it; ++it) {
    const QRect r = t->visualItemRect(*it);
    const int icon = (*it)->icon(0).isNull() ? 0 : t->iconSize().width();
    if (r.left() + icon + t->fontMetrics().horizontalAdvance((*it)->text(0)) > t->viewport()->width())
      cut.push_back((*it)->text(0).toStdString());
  }
  return cut;
}

// Shown at its size after a scan, the group name field shows its name whole beside its buttons, and the list
// and the configuration tree show every device, number and group uncut.
TEST_F(JaDsWindowSim, NameFieldAndBothTreesShowTheirTextsWhole) {
  w->show();
  rescan();
  child<QPushButton>("btnAdd")->click();
  testsupport::settleLayouts();
  QLineEdit* name = child<QLineEdit>("edtemName");
  EXPECT_EQ(name->text(), QStringLiteral("Группа"));
  EXPECT_GE(name->width(), name->fontMetrics().horizontalAdvance(name->text()) + 12);
  EXPECT_EQ(testsupport::joinLines(jaDsCutItems(places())), "");
  EXPECT_EQ(testsupport::joinLines(jaDsCutItems(line())), "");
  w->hide();
}

TEST_F(JaDsWindowSim, GroupsAndSubscribersHeldToWhatTheImageHolds) {
  w->FormShow();
  rescan();
  for (int g = 1; g < 10; ++g) addGroup(QStringLiteral("Группа %1").arg(g));
  EXPECT_EQ(w->groupCount(), 10u);
  EXPECT_TRUE(messages.empty());
  addGroup(QStringLiteral("Лишняя"));
  EXPECT_EQ(w->groupCount(), 10u);
  EXPECT_EQ(line()->topLevelItemCount(), 10);
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages.back(), QStringLiteral("Внимание|Максимальное количество групп 10"));

  // Drag rules: numbers only, onto groups only, onto the operator's group only while it is empty.
  places()->setCurrentItem(places()->topLevelItem(0));
  ASSERT_EQ(places()->selectedItems().size(), 1);
  EXPECT_FALSE(w->tvLineDragOver(line()->topLevelItem(1)));
  ASSERT_TRUE(dropNumbers({{0, 0}}, 0));
  EXPECT_FALSE(dropNumbers({{0, 1}}, 0));
  EXPECT_FALSE(w->tvLineDragOver(line()->topLevelItem(0)->child(0)));
  // The list keeps its selection among siblings.
  places()->clearSelection();
  places()->setCurrentItem(number(1, 0));
  places()->topLevelItem(2)->setSelected(true);
  number(1, 1)->setSelected(true);
  EXPECT_EQ(places()->selectedItems().size(), 2);

  // Three in the last group, then 62 drops of a node's four numbers over the others and a two: 254.
  ASSERT_TRUE(dropNumbers({{2, 0}, {2, 1}, {2, 2}}, 9));
  for (int k = 0; k < 62; ++k) ASSERT_TRUE(dropNumbers({{1, 0}, {1, 1}, {1, 2}, {1, 3}}, 1 + k % 8));
  ASSERT_TRUE(dropNumbers({{3, 0}, {3, 1}}, 3));
  EXPECT_EQ(w->subscriberCount(), 254u);
  EXPECT_EQ(messages.size(), 1u);
  // Three more would make 257: refused whole.
  const int inFourth = line()->topLevelItem(4)->childCount();
  ASSERT_TRUE(dropNumbers({{0, 0}, {0, 1}, {0, 2}}, 4));
  EXPECT_EQ(messages.back(), QStringLiteral("Внимание|Максимальное количество абонентов в профиле 255"));
  EXPECT_EQ(line()->topLevelItem(4)->childCount(), inFourth);
  EXPECT_EQ(w->subscriberCount(), 254u);
  // The 255th is taken, the 256th is not.
  ASSERT_TRUE(dropNumbers({{0, 1}}, 4));
  EXPECT_EQ(w->subscriberCount(), 255u);
  ASSERT_TRUE(dropNumbers({{0, 2}}, 4));
  EXPECT_EQ(messages.size(), 3u);
  EXPECT_EQ(line()->topLevelItem(4)->childCount(), inFourth + 1);
  // The full tree is built and written.
  child<QAction>("mniWrite")->trigger();
  ASSERT_EQ(written.size(), 1u);
  EXPECT_EQ(written[0].groupCount(), 10);
  EXPECT_EQ(written[0].subscriberCount(), 255);

  // A group of three goes with its subscribers; a subscriber goes alone; the first item stays.
  QTreeWidgetItem* last = line()->topLevelItem(9);
  ASSERT_EQ(last->childCount(), 3);
  line()->setCurrentItem(last);
  child<QPushButton>("btnDel")->click();
  EXPECT_EQ(w->groupCount(), 9u);
  EXPECT_EQ(w->subscriberCount(), 252u);
  line()->setCurrentItem(line()->topLevelItem(1)->child(0));
  child<QPushButton>("btnDel")->click();
  EXPECT_EQ(w->subscriberCount(), 251u);
  line()->setCurrentItem(line()->topLevelItem(0));
  child<QPushButton>("btnDel")->click();
  EXPECT_EQ(line()->topLevelItemCount(), 9);
  EXPECT_EQ(line()->topLevelItem(0)->text(0), QStringLiteral("Оператор"));
  addGroup(QStringLiteral("Снова"));
  EXPECT_EQ(w->groupCount(), 10u);
}

TEST_F(JaDsWindowSim, WriteChecksTheLevelFirstThenTheOperatorAndShowsTheResults) {
  w->FormShow();
  rescan();
  app::SetCurrentUser("op", app::kAccessOperator);
  child<QAction>("mniWrite")->trigger();  // the operator's group is empty too: only the level is reported
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_TRUE(messages[0].startsWith(QStringLiteral("refused|")));
  app::SetCurrentUser("admin", app::kAccessAdmin);
  jaDispatcherSet().header[5] = 7;  // nothing is built before the operator is checked
  child<QAction>("mniWrite")->trigger();
  EXPECT_EQ(messages.back(), QStringLiteral("Ошибка !|Не задан номер оператора !"));
  EXPECT_EQ(jaDispatcherSet().header[5], 7);
  EXPECT_TRUE(written.empty());
  EXPECT_TRUE(questions.empty());

  ASSERT_TRUE(dropNumbers({{0, 0}}, 0));  // 10101 on the gate, of version 3.20: routes by itself
  addGroup(QStringLiteral("Цех"));
  ASSERT_TRUE(dropNumbers({{3, 0}}, 1));  // 40101 on the version-1 node
  // Its name given in the subscriber dialog.
  w->runModal = [](QDialog& d) {
    d.show();
    d.findChild<QLineEdit*>("edtName")->setText(QStringLiteral("Петров"));
    d.findChild<QPushButton*>("btnSet")->click();
    return d.result();
  };
  line()->setCurrentItem(line()->topLevelItem(1)->child(0));
  child<QPushButton>("btn1")->click();
  EXPECT_EQ(line()->topLevelItem(1)->child(0)->text(0), QStringLiteral("Петров 40101"));

  answerOk = false;
  child<QAction>("mniWrite")->trigger();
  EXPECT_EQ(questions.back(), QStringLiteral("Вы действительно хотите записать новую конфигурацию ?"));
  EXPECT_TRUE(written.empty());
  EXPECT_TRUE(jaDispatcherSet().buffer.empty());  // the route buffer goes with the cancelled write

  answerOk = true;
  child<QAction>("mniWrite")->trigger();
  EXPECT_EQ(messages.back(), QStringLiteral("Успешно !|Загрузка конфигурации выполнена"));
  ASSERT_EQ(written.size(), 1u);
  const JaDispatcherSet& set = written[0];
  EXPECT_EQ(set.groupCount(), 2);
  EXPECT_EQ(set.subscriberCount(), 2);
  EXPECT_EQ(std::vector<std::uint8_t>(set.header.begin() + 1, set.header.begin() + 5),
            std::vector<std::uint8_t>(peer.gate.address.begin(), peer.gate.address.end()));
  EXPECT_EQ(set.subscribers[0][24], 0xFF);
  EXPECT_EQ(set.subscribers[0][25], 0xFF);
  const auto& petrov = set.subscribers[1];
  EXPECT_EQ(std::string(petrov.begin() + 6, petrov.begin() + 12), platform::toCp(QStringLiteral("Петров")));
  EXPECT_EQ(petrov[23], 1);
  EXPECT_EQ(petrov[24] | (petrov[25] << 8), 0);
  EXPECT_EQ(petrov[26], 0);
  const DsNode& old = *engine.nodes()[3];
  ASSERT_EQ(set.bufferDataBytes(), old.record.route_len + 1);
  EXPECT_EQ(set.buffer[4], old.record.route_len);
  EXPECT_TRUE(jaDispatcherSet().buffer.empty());

  writeResult = 3;
  child<QAction>("mniWrite")->trigger();
  EXPECT_EQ(messages.back(), QStringLiteral("Ошибка| Устройство не отвечает ! "));
  engine.setGate(std::nullopt);
  const std::size_t asked = questions.size();
  child<QAction>("mniWrite")->trigger();
  EXPECT_EQ(messages.back(), QStringLiteral("Ошибка !|Конфигурация не создана !"));
  EXPECT_EQ(questions.size(), asked);
  EXPECT_EQ(written.size(), 2u);
}

TEST_F(JaDsWindowSim, ReadResultsShowTheirTextsAndAnImageRebuildsTheTree) {
  w->FormShow();
  rescan();
  ASSERT_TRUE(dropNumbers({{0, 0}}, 0));
  struct Case {
    int result;
    const char* message;
  };
  for (const Case& c : {Case{16, "Внимание| Конфигурация отсутствует ! "},
                        Case{32, "Ошибка| Сбой при чтении конфигурации ! "},
                        Case{3, "Ошибка| Устройство не отвечает ! "}}) {
    readResult = c.result;
    child<QAction>("mniRead")->trigger();
    EXPECT_EQ(messages.back(), QString::fromUtf8(c.message)) << c.result;
    ASSERT_EQ(line()->topLevelItemCount(), 1) << c.result;
    EXPECT_EQ(line()->topLevelItem(0)->childCount(), 1) << c.result;
  }

  // The image's name of group 0 is not used; a number no node holds is marked and its group opened.
  JaDsPollOptions opt;
  opt.poll = "300";
  opt.pollOperator = "1500";
  opt.pollBackground = "2000";
  opt.autoStart = true;
  const std::vector<JaDsGroup> tree = {{"Disp", {"20203"}},
                                       {platform::toCp(QStringLiteral("Цех")),
                                        {platform::toCp(QStringLiteral("Иванов 20201")), "99999"}},
                                       {"Empty", {}}};
  ASSERT_EQ(JaDsBuildConfig(tree, engine.nodes(), engine.gate(), opt, 5, readImage), 0);
  readResult = 1;
  child<QAction>("mniRead")->trigger();
  ASSERT_EQ(line()->topLevelItemCount(), 3);
  EXPECT_EQ(w->groupCount(), 3u);
  EXPECT_EQ(w->subscriberCount(), 3u);
  QTreeWidgetItem* op = line()->topLevelItem(0);
  QTreeWidgetItem* shop = line()->topLevelItem(1);
  EXPECT_EQ(op->text(0), QStringLiteral("Оператор"));
  ASSERT_EQ(op->childCount(), 1);
  EXPECT_EQ(op->child(0)->text(0), QStringLiteral("20203"));
  EXPECT_EQ(shop->text(0), QStringLiteral("Цех"));
  ASSERT_EQ(shop->childCount(), 2);
  EXPECT_EQ(shop->child(0)->text(0), QStringLiteral("Иванов 20201"));
  EXPECT_EQ(shop->child(1)->text(0), QStringLiteral("99999"));
  EXPECT_EQ(line()->topLevelItem(2)->text(0), QStringLiteral("Empty"));
  EXPECT_EQ(state(op->child(0)), kJaDsFound);
  EXPECT_EQ(state(shop->child(0)), kJaDsFound);
  EXPECT_EQ(state(number(1, 0)), kJaDsFound);
  EXPECT_EQ(state(number(0, 0)), 0);  // 10101 left the tree with the read
  EXPECT_EQ(state(shop->child(1)), kJaDsNotFound);
  EXPECT_TRUE(shop->isExpanded());
  Tfrm_JA_DS_Option_Poll* o = w->optionDialog();
  EXPECT_EQ(o->findChild<QSpinBox*>("edtDsPoll")->value(), 300);
  EXPECT_EQ(o->findChild<QSpinBox*>("edtDsPollD")->value(), 1500);
  EXPECT_EQ(o->findChild<QSpinBox*>("edtDsPollBg")->value(), 2000);
  EXPECT_TRUE(o->findChild<QCheckBox*>("chkAutoStart")->isChecked());
  EXPECT_FALSE(o->findChild<QCheckBox*>("chkDebug")->isChecked());

  // Moving keeps the marks; the first group moves like the others, but is neither edited nor deleted.
  line()->setCurrentItem(shop->child(1));
  child<QPushButton>("btn3")->click();
  EXPECT_EQ(shop->child(0)->text(0), QStringLiteral("99999"));
  EXPECT_EQ(state(shop->child(0)), kJaDsNotFound);
  EXPECT_EQ(state(shop->child(1)), kJaDsFound);
  line()->setCurrentItem(shop);
  child<QPushButton>("btn3")->click();
  EXPECT_EQ(line()->topLevelItem(0), shop);
  EXPECT_EQ(shop->childCount(), 2);
  EXPECT_TRUE(shop->isExpanded());
  child<QPushButton>("btn2")->click();
  EXPECT_EQ(line()->topLevelItem(1), shop);
  int dialogs = 0;
  w->runModal = [&](QDialog&) { return ++dialogs, 0; };
  line()->setCurrentItem(op);
  child<QPushButton>("btn1")->click();
  EXPECT_EQ(dialogs, 0);
  // An edited number is looked up anew: the old one loses its mark.
  w->runModal = [](QDialog& d) {
    d.show();
    d.findChild<QLineEdit*>("edtNumber")->setText(QStringLiteral("20204"));
    d.findChild<QPushButton*>("btnSet")->click();
    return d.result();
  };
  line()->setCurrentItem(shop->child(1));
  child<QPushButton>("btn1")->click();
  EXPECT_EQ(shop->child(1)->text(0), QStringLiteral("Иванов 20204"));
  EXPECT_EQ(state(shop->child(1)), kJaDsFound);
  EXPECT_EQ(state(number(1, 0)), 0);
  EXPECT_EQ(state(number(1, 3)), kJaDsFound);
}

}  // namespace
