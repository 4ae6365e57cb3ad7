// The console's settings pages on the sample profile, offscreen: the configuration editor opened from
// " Настройки " -> " Конфигурация " with its device list and trees, a group made, filled and saved into the main
// page; the poll, option and journal pages applying and refusing; the dialogs' keys; the closing question.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <unistd.h>

#include <QApplication>
#include <QCheckBox>
#include <QKeyEvent>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTableWidget>
#include <QTest>
#include <QTreeWidget>

#include "app/profile/device_table.h"
#include "app/users/access_level.h"
#include "common/cp1251.h"
#include "common/file_util.h"
#include "dispatch/console/Tfrm_DS_CONTROL.h"
#include "dispatch/console/Tfrm_DS_EDIT_SUB.h"
#include "dispatch/console/console_config_page.h"
#include "dispatch/console/console_files.h"
#include "dispatch/console/console_settings_pages.h"
#include "dispatch/engine/dsnet.h"
#include "tools/lib/sim_profile_generator.h"

namespace {

using namespace dispatch;
using namespace dispatch::console;
namespace fs = std::filesystem;

// Types the text into a widget one key press per character (QTest's key clicks take ASCII only).
void settingsTypeInto(QWidget* to, const QString& text) {
  // Each character goes through the widget's own key handling, which is what the tests want to see
  // filtering; setText would go round it. sendEvent delivers at once, so the text is final when
  // the loop ends, and the widget needs no focus.
  for (const QChar ch : text) {
    // The key code is 0, so the widget has only the text of the event to go by.
    QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(ch));
    QApplication::sendEvent(to, &press);
  }
}

// Each test gets a freshly written sample profile in a temporary folder and a real console window
// that already stands on the settings menu. The window's ports are replaced with lambdas that
// record boxes and questions in the fixture and answer from it, so nothing waits for a user. Tests
// click widgets found by object name, then compare the widgets, w->state() and the files on disk.
class ConsoleSettingsWindow : public ::testing::Test {
 protected:
  // The hooks belong to the whole process and not to one window, so each test keeps a copy and
  // puts it back.
  DsConsoleHooks savedHooks;
  void SetUp() override {
    savedHooks = dsConsoleHooks();
    dir = (fs::temp_directory_path() / ("console_settings_" + std::to_string(::getpid()))).string();
    fs::remove_all(dir);
    std::string error;
    // The files must be on disk before the device tables are loaded from them on the next line.
    ASSERT_TRUE(app::writeSimProfile(files, dir, &error)) << error;
    ASSERT_TRUE(app::LoadProfileConfig(app::profileConfigFilesIn(dir), tables).loaded);
    app::SetCurrentUser("operator", 1);
    // Comes after the hooks are copied and before the window is made; TearDown undoes the steps in
    // the opposite order.
    InstallConsoleEditorPages();
    w = std::make_unique<Tfrm_DS_CONTROL>();
    // These lambdas capture the fixture, so the window must not outlive it. They are set before
    // LoadDsControlIni, as the settings are read from below this folder.
    w->devCfgPath = [this] { return dir + "/DevCfg"; };
    // Returns a copy of the table, so the window cannot change the fixture's own.
    w->deviceTable = [this] { return tables.DeviceTable; };
    // The gateway is only remembered here. Its presence is what engineHasGate reports, and the
    // closing question in the last test depends on it.
    w->setEngineGate = [this](std::optional<common::DeviceRecord> g) { gate = g; };
    w->engineHasGate = [this] { return gate.has_value(); };
    // Caption and text are kept as one string, "caption:text", which is why the tests look for
    // beginnings such as "Ошибка:".
    w->messageBox = [this](const QString& t, const QString& c, std::uint32_t) { boxes << c + ":" + t; };
    w->confirm = [this](const QString& t, const QString&) {
      questions << t;
      return answer;
    };
    // 1 means that the settings were read; with another result the pages would have nothing to
    // show, so the test stops here.
    ASSERT_EQ(w->LoadDsControlIni(false), 1);
    w->show();
    // Opens the settings menu, from which the tests click on to their page.
    w->btn_cfgClick();
  }
  void TearDown() override {
    // The window goes first, while the hooks, the user and the folder it works with are still
    // there.
    w.reset();
    dsConsoleHooks() = savedHooks;  // the program's own hooks, as they were
    app::SetCurrentUser("", 0);
    fs::remove_all(dir);
  }
  template <class T>
  T* child(const char* name) {
    // The search goes by type and name together. A missing widget is reported with its name before
    // the null pointer reaches the caller; ASSERT cannot be used in a function that returns a
    // value.
    auto* c = w->findChild<T*>(QString::fromLatin1(name));
    EXPECT_TRUE(c) << name;
    return c;
  }
  QWidget* currentPage() { return child<QStackedWidget>("pgcW")->currentWidget(); }
  // Sets the page's ports first and then opens it with the menu button. The click is handled
  // before the call returns, so the page is filled by then. The page is the window's own and the
  // reference ends with it.
  ConsoleConfigPage& openEditor() {
    auto& p = consoleConfigPage(*w);
    p.dsEngine = [this]() -> engine::DsNet& { return net; };
    p.askName = [this](const std::string& current) -> std::optional<std::string> {
      asked << QString::fromStdString(common::cp1251ToUtf8(current));
      // Keeps the name the dialog would offer, also when the answer is a cancel.
      if (names.empty()) return std::nullopt;
      // Answers are taken from the front of names, written in UTF-8; with none left the dialog
      // counts as cancelled.
      auto n = common::utf8ToCp1251(names.front());
      names.erase(names.begin());
      return n;
    };
    child<QPushButton>("btnConfig")->click();
    return p;
  }
  // Roots only; a member inside a group does not appear in the list.
  static QStringList topTexts(QTreeWidget* t) {
    QStringList out;
    for (int i = 0; i < t->topLevelItemCount(); ++i) out << t->topLevelItem(i)->text(0);
    return out;
  }

  std::string dir;
  // A function called on the spot, because one field has to differ from the default layout and a
  // member initializer takes a single expression.
  app::SimNetworkFiles files = app::makeSimNetwork([] {
    app::SimNetworkLayout s;
    s.comHost = false;
    return s;
  }());
  app::DeviceTables tables;
  // Declared before the window, so that it is destroyed after it; the page reaches it by
  // reference.
  engine::DsNet net{engine::DsEnginePorts{}};
  // The members below are destroyed before this one although its lambdas use them. The reset in
  // TearDown is what ends the window in time.
  std::unique_ptr<Tfrm_DS_CONTROL> w;
  std::optional<common::DeviceRecord> gate;
  QStringList boxes, questions, asked;
  // Answers for the rename dialog, in UTF-8, the next one first.
  std::vector<std::string> names;
  // What confirm returns. The default is a refusal, so a question a test did not expect changes
  // nothing.
  bool answer = false;
};

// Follows one change the whole way: from the editor's trees through the files to the tree of the
// main page. The steps build on one another, since the group made in the middle is the one filled,
// saved and looked for at the end.
TEST_F(ConsoleSettingsWindow, TheEditorOpensOnTheSampleAndASavedGroupReachesTheMainPage) {
  for (const char* b : {"btnConfig", "btn_config_poll", "btn_config_log", "btn_adv_opt"})
    EXPECT_TRUE(child<QPushButton>(b)->isEnabled()) << b;
  auto& page = openEditor();
  EXPECT_EQ(currentPage(), &page);
  EXPECT_EQ(w->windowTitle(), QStringLiteral("Управление диспетчерской связью - Настройки - Конфигурация"));
  EXPECT_EQ(w->statusPanelText(0).left(6), QStringLiteral("Шлюз: "));
  EXPECT_TRUE(w->statusPanelText(0).endsWith(QStringLiteral("адрес: [10.20.3.6]")));
  // The device list: four nodes, twelve telephones, those of the sample's groups and conferences in use.
  auto* devices = child<QTreeWidget>("tvListDevice");
  EXPECT_EQ(devices->topLevelItemCount(), 4);
  int phones = 0, inUse = 0;
  for (const auto& d : page.devices().items)
    if (d.parent >= 0) {
      // An entry with a parent is a telephone and one without is a node; the comparison below adds
      // 1 for each telephone marked in use.
      ++phones;
      inUse += d.stateImage == kCfgStateInUse;
    }
  EXPECT_EQ(phones, 12);
  EXPECT_GT(inUse, 0);
  auto* groups = child<QTreeWidget>("tvListGroup");
  ASSERT_GT(groups->topLevelItemCount(), 1);
  EXPECT_EQ(groups->topLevelItem(0)->text(0), QStringLiteral("Быстрые вызовы"));
  // Opening the editor is no change, so there is nothing to save yet.
  EXPECT_FALSE(child<QPushButton>("btnSave")->isEnabled());
  // Asked relative to the page, so the answer is about this button and does not depend on whether
  // the window itself is on the screen.
  EXPECT_TRUE(child<QPushButton>("btnAddUser")->isVisibleTo(&page));
  EXPECT_FALSE(child<QPushButton>("btnAddConferenc")->isVisibleTo(&page));

  // The conference tab shows its own create button.
  auto* tabs = child<QTabWidget>("pgc1");
  tabs->setCurrentWidget(child<QWidget>("tsConf"));
  EXPECT_EQ(page.viewMode(), 2);
  EXPECT_TRUE(child<QPushButton>("btnAddConferenc")->isVisibleTo(&page));
  EXPECT_FALSE(child<QPushButton>("btnAddGroup")->isVisibleTo(&page));
  // Back to the groups, because the steps below work on that tree.
  tabs->setCurrentWidget(child<QWidget>("tsGroup"));

  // Ctrl+F opens the page's search; Escape closes it. On the settings menu it does nothing.
  EXPECT_TRUE(w->FormKeyDown(Qt::Key_F, Qt::ControlModifier));
  EXPECT_TRUE(child<QFrame>("pnlSearchConfig")->isVisibleTo(&page));
  EXPECT_TRUE(child<QPushButton>("btnSearch")->isChecked());
  child<QLineEdit>("edtSConfig")->setText(QStringLiteral("быстр"));
  page.tvListGroupMouseDown(kCfgGroups, -1);  // the group tree in focus, nothing selected
  // Called by hand after the selection has been cleared. With nothing selected the search begins
  // at the first item, so "быстр" stops at the quick-call root, index 0.
  page.edtSConfigChange();
  EXPECT_EQ(page.editor().sel(kCfgGroups), 0);
  page.edtSConfigEscape();
  EXPECT_FALSE(child<QFrame>("pnlSearchConfig")->isVisibleTo(&page));
  EXPECT_FALSE(child<QPushButton>("btnSearch")->isChecked());

  // A new root group named in the dialog, three telephones dropped on it and an external subscriber added.
  names = {"Смена"};
  // The search has left the quick-call root selected, and with that selection a new group becomes
  // the last root.
  child<QPushButton>("btnAddGroup")->click();
  EXPECT_EQ(asked, QStringList{"Новая группа"});
  ASSERT_EQ(topTexts(groups).last(), QStringLiteral("Смена"));
  // The new root is last and still empty, so its index is count() - 1. It stays valid while
  // members are added, as they come behind it.
  const int shift = page.editor().tree(kCfgGroups).count() - 1;
  // Positions in the device list, where nodes and telephones are mixed; they are not indexes of a
  // tree.
  std::vector<int> three;
  for (int i = 0; i < page.devices().count() && three.size() < 3; ++i)
    if (page.devices().isPhone(i)) three.push_back(i);
  page.selectDevices(three);
  // The drop is played through the page's handlers, the mouse press first and then the drop on the
  // same item.
  page.tvListGroupMouseDown(kCfgGroups, shift);
  page.tvListGroupDragDrop(kCfgGroups, shift);
  // The dialog opens with "Абонент" as the name. Only the name in the answer needs converting,
  // since digits are the same in both encodings.
  page.askExternal = [](const ExternalSubscriberText& preset) -> std::optional<ExternalSubscriberText> {
    EXPECT_EQ(common::cp1251ToUtf8(preset.name), "Абонент");
    return ExternalSubscriberText{common::utf8ToCp1251("Город"), "5551234", "20201"};
  };
  page.selectTreeItem(kCfgGroups, shift);
  child<QPushButton>("btnAddUser")->click();
  QTreeWidgetItem* item = groups->topLevelItem(groups->topLevelItemCount() - 1);
  // Three telephones dropped and one external subscriber added.
  ASSERT_EQ(item->childCount(), 4);
  // It was added last but comes first: with a group selected, an external subscriber goes in front
  // of the members already there.
  EXPECT_EQ(item->child(0)->text(0), QStringLiteral("Город #5551234"));
  EXPECT_EQ(item->child(0)->foreground(0).color(), QColor(0x80, 0x00, 0x80));
  ASSERT_TRUE(child<QPushButton>("btnSave")->isEnabled());

  // An unknown gateway: error 10 and the dialog again, until cancelled; the tree is unchanged.
  int shownTimes = 0;
  // Replaces the answer used above. It captures the counter by reference, so it is good only
  // within this test.
  page.askExternal = [&](const ExternalSubscriberText&) -> std::optional<ExternalSubscriberText> {
    // The first two openings answer with a gateway that is not in the network, the third cancels:
    // three openings, two error boxes.
    if (++shownTimes > 2) return std::nullopt;
    return ExternalSubscriberText{"x", "1", "99999"};
  };
  child<QPushButton>("btnAddUser")->click();
  EXPECT_EQ(shownTimes, 3);
  EXPECT_EQ(boxes.filter(QStringLiteral("Заданный шлюз отсутствует")).size(), 2);
  EXPECT_EQ(groups->topLevelItem(groups->topLevelItemCount() - 1)->childCount(), 4);

  child<QPushButton>("btnSave")->click();
  // A save that went well leaves the editor for the settings menu, where Ctrl+F is no longer
  // taken.
  EXPECT_EQ(currentPage(), child<QWidget>("ts_cfg_menu"));
  EXPECT_FALSE(w->FormKeyDown(Qt::Key_F, Qt::ControlModifier));
  EXPECT_EQ(w->windowTitle(), QStringLiteral("Управление диспетчерской связью - Настройки"));
  // The save must leave one journal row of code 7, neither none nor one for each file written.
  int changed = 0;
  for (const auto& r : w->state().journal.rows()) changed += r.code == 7;
  EXPECT_EQ(changed, 1);
  // The main page's tree holds the new group with its four members, read back from the files.
  const auto& t = w->state().tree;
  // Texts in the console's tree are CP1251, so the name is converted for the search; a negative
  // result means that it was not found.
  const int g = FindNodeByText(t, common::utf8ToCp1251("Смена"));
  ASSERT_GE(g, 0);
  EXPECT_EQ(t.childCount(g), 4);
  EXPECT_EQ(w->state().ext.numbers.back(), "20201");
  // The option is what tells the next loading how to read the tree files, so it must match the
  // format just saved.
  EXPECT_EQ(w->state().opt().u16(ConsoleOptions::kTreeFormat), kDsTreeFormat);
  // One entry for each item of the tree; the list has to be sized anew when the tree is read
  // again, or the two would no longer match by index.
  EXPECT_EQ(w->state().pollStates.size(), std::size_t(t.count()));
  w->btn_return_generalClick();
  EXPECT_TRUE(topTexts(child<QTreeWidget>("tv_GroupConf")).contains(QStringLiteral("Смена")));
}

// "Сохранить " tells how it went: a file that cannot be written gives the error box naming it, the page and its
// changes kept; saved, the settings menu says so in the status bar.
TEST_F(ConsoleSettingsWindow, TheSaveSaysItSavedOrWhyNot) {
  auto& page = openEditor();
  names = {"Смена"};
  child<QPushButton>("btnAddGroup")->click();
  auto* save = child<QPushButton>("btnSave");
  ASSERT_TRUE(save->isEnabled());
  // A folder in the group file's place: the file cannot be replaced, whoever runs the test.
  const std::string groupFile = DsTreeFilePath(dir + "/DevCfg", DsTreeFile::Groups);
  // The file has to go first, as a folder cannot be made under a name already in use.
  fs::remove(groupFile);
  ASSERT_TRUE(fs::create_directory(groupFile));
  save->click();
  ASSERT_EQ(boxes.size(), 1);
  // Only the beginning up to the colon is compared; the reason after it comes from the system and
  // may differ.
  EXPECT_TRUE(boxes[0].startsWith(QStringLiteral("Ошибка:Конфигурация не сохранена.\nНе удалось записать файл ") +
                                  QString::fromStdString(groupFile) + ": "))
      << boxes[0].toStdString();
  EXPECT_EQ(currentPage(), &page);
  // Still enabled, so the user can try again without having to make another change.
  EXPECT_TRUE(save->isEnabled());
  EXPECT_EQ(topTexts(child<QTreeWidget>("tvListGroup")).last(), QStringLiteral("Смена"));
  EXPECT_NE(w->statusPanelText(0), QStringLiteral("Конфигурация сохранена"));

  // fs::remove takes away only an empty folder, so this also relies on the failed save having left
  // nothing inside.
  fs::remove(groupFile);
  save->click();
  // Still the one box from the failed try: success is told in the status bar and not in a box.
  EXPECT_EQ(boxes.size(), 1);
  EXPECT_EQ(currentPage(), child<QWidget>("ts_cfg_menu"));
  EXPECT_EQ(w->statusPanelText(0), QStringLiteral("Конфигурация сохранена"));
  EXPECT_GE(FindNodeByText(w->state().tree, common::utf8ToCp1251("Смена")), 0);
}

// Apply checks the rows before it stores them. One bad row leaves all options as they were, puts
// its limit in the edit and keeps the page open with that row chosen.
TEST_F(ConsoleSettingsWindow, ThePollPageRefusesTheFirstBadRowAndStoresAllOrNothing) {
  child<QPushButton>("btn_config_poll")->click();
  auto& page = *w->findChild<ConsolePollPage*>("ts_cfg_poll");
  EXPECT_EQ(currentPage(), &page);
  EXPECT_EQ(w->windowTitle(), QStringLiteral("Управление диспетчерской связью - Настройки - Параметры опроса"));
  auto* hidden = child<QLineEdit>("edt5");
  // A copy of the whole option block, so that a change to a row other than the bad one would show
  // as well.
  const auto before = w->state().ini.options.bytes;
  // A good value in a row before the bad one; it must not be stored on its own.
  child<QLineEdit>("edt2")->setText("300");
  child<QLineEdit>("edt9")->setText("1010");  // the operator's interval is capped at 1000
  child<QPushButton>("btnpollapply")->click();
  ASSERT_EQ(boxes.size(), 1);
  EXPECT_TRUE(boxes[0].startsWith(QStringLiteral("Предупреждение: Введено слишком большое число.")));
  EXPECT_EQ(child<QLineEdit>("edt9")->text(), QStringLiteral("1000"));
  // Rows count from 0 at edt2, so edt9 is row 7.
  EXPECT_EQ(page.pollEditIndex(), 7);
  EXPECT_EQ(w->state().ini.options.bytes, before);
  EXPECT_EQ(currentPage(), &page);

  // Plus and minus act on the row last focused.
  page.edtClick(0);
  child<QLineEdit>("edt2")->setText("9995");
  child<QPushButton>("btnpollplus")->click();
  // Plus ends at 9999 and does not pass it.
  EXPECT_EQ(child<QLineEdit>("edt2")->text(), QStringLiteral("9999"));
  child<QLineEdit>("edt2")->setText("12");
  child<QPushButton>("btnpollminus")->click();
  EXPECT_EQ(child<QLineEdit>("edt2")->text(), QStringLiteral("10"));
  // Brings the default values back, so that the next Apply has no bad row left. The row behind
  // edt5 is reset too.
  child<QPushButton>("btnpollresetall")->click();
  EXPECT_EQ(hidden->text(), QStringLiteral("1000"));
  hidden->setText("1500");
  child<QPushButton>("btnpollapply")->click();
  EXPECT_EQ(currentPage(), child<QWidget>("ts_cfg_menu"));
  EXPECT_EQ(w->state().opt().poll(kPollHiddenMs), 1500);
  // Read again from the file, which shows that Apply wrote the value and did not only keep it in
  // the window.
  DsControlIni saved;
  ASSERT_EQ(LoadDsControlIni(DsControlIniPath(dir + "/DevCfg"), saved), 1);
  EXPECT_EQ(saved.options.poll(kPollHiddenMs), 1500);
}

// The journal page refuses as a whole, like the poll page, while the option page stores check
// boxes as single bytes.
TEST_F(ConsoleSettingsWindow, TheJournalAndOptionPagesApplyAndRefuse) {
  child<QPushButton>("btn_config_log")->click();
  auto* rows = child<QLineEdit>("edtLogRowCnt");
  auto* count = child<QLineEdit>("edtLogFileCnt");
  EXPECT_EQ(rows->text(), QStringLiteral("300"));
  // 0 rows is refused. The 7 for the file count is valid but is held back with it, so the stored
  // count stays 3.
  rows->setText("0");
  count->setText("7");
  child<QPushButton>("btnLogApply")->click();
  ASSERT_EQ(boxes.size(), 1);
  EXPECT_TRUE(boxes[0].contains(QStringLiteral("Введен недопустимый символ!")));
  // The refused edit goes back to the stored value.
  EXPECT_EQ(rows->text(), QStringLiteral("300"));
  EXPECT_EQ(w->state().opt().u32(ConsoleOptions::kLogFileCount), 3u);
  rows->setText("9999");
  // The button leaves 9999 as it is, whereas a larger number typed by hand, 20000 below, is
  // accepted by Apply.
  child<QPushButton>("btnLogRCp")->click();
  EXPECT_EQ(rows->text(), QStringLiteral("9999"));
  rows->setText("20000");
  child<QPushButton>("btnLogApply")->click();
  EXPECT_EQ(w->state().opt().u32(ConsoleOptions::kLogRows), 20000u);
  EXPECT_EQ(w->state().opt().u32(ConsoleOptions::kLogFileCount), 7u);
  EXPECT_EQ(currentPage(), child<QWidget>("ts_cfg_menu"));
  // The edits take digits only.
  child<QPushButton>("btn_config_log")->click();
  rows->clear();
  // Typed key by key, since the filter works on key presses: the letter and the minus are dropped
  // and "12" is left.
  settingsTypeInto(rows, QStringLiteral("1a-2"));
  EXPECT_EQ(rows->text(), QStringLiteral("12"));

  child<QPushButton>("btn_adv_opt")->click();
  EXPECT_EQ(w->windowTitle(), QStringLiteral("Управление диспетчерской связью - Настройки - Опции"));
  child<QCheckBox>("chkPhoneDownEn")->setChecked(true);
  child<QCheckBox>("chkViewConfPhone")->setChecked(false);
  child<QPushButton>("btnadvapply")->click();
  // A checked box is stored as 0xFF and not as 1, a cleared one as 0; code that compares with 1
  // would miss it.
  EXPECT_EQ(w->state().opt().bytes[ConsoleOptions::kCallOnHook], 0xFF);
  EXPECT_EQ(w->state().opt().bytes[ConsoleOptions::kMarkConfPhones], 0);
  EXPECT_EQ(currentPage(), child<QWidget>("ts_cfg_menu"));
}

// The new limit is kept at once, but it is the next added event that cuts the journal to size.
TEST_F(ConsoleSettingsWindow, TheJournalLimitsAppliedTakeEffectAtTheNextEvent) {
  auto& journal = w->state().journal;
  for (int i = 0; i < 3; ++i) journal.AddJournalEvent("0", 1);
  // At least three and not exactly three, since the console's start has its own row.
  ASSERT_GE(journal.rows().size(), 3u);
  child<QPushButton>("btn_config_log")->click();
  child<QLineEdit>("edtLogRowCnt")->setText("2");
  child<QPushButton>("btnLogApply")->click();
  ASSERT_EQ(w->state().opt().u32(ConsoleOptions::kLogRows), 2u);
  for (int i = 0; i < 5; ++i) journal.AddJournalEvent("0", 1);
  // The limit covers the rows from before it was set too: of three or more old rows and five new
  // ones, two are left.
  EXPECT_EQ(journal.rows().size(), 2u);
  // The table on the page drops its rows along with the journal.
  EXPECT_EQ(child<QTableWidget>("sgLog")->rowCount(), 2);
}

// The master button decides whether the category buttons count at all; the rows are only hidden
// and stay in the journal.
TEST_F(ConsoleSettingsWindow, TheJournalFilterButtons) {
  // The fixture leaves the window on the settings pages, while the journal is opened from the main
  // page.
  w->btn_return_generalClick();
  w->btnEventLogClick();
  EXPECT_EQ(w->windowTitle(), QStringLiteral("Управление диспетчерской связью - Журнал"));
  EXPECT_FALSE(child<QPushButton>("btnEventLog")->isVisible());
  auto* grid = child<QTableWidget>("sgLog");
  // The journal opens at its newest row, which is the last one.
  EXPECT_EQ(grid->currentRow(), grid->rowCount() - 1);
  auto* master = child<QPushButton>("btnLogFiltOn");
  auto* in = child<QPushButton>("btnLogFiltIn");
  ASSERT_FALSE(w->state().journal.rows().empty());  // the console's start
  EXPECT_FALSE(in->isEnabled());
  master->click();
  EXPECT_TRUE(in->isEnabled());
  for (const auto& r : w->state().journal.rows()) EXPECT_TRUE(r.visible);  // no category chosen: all rows
  // With one category chosen, rows outside it are hidden. The rows written so far, such as the one
  // for the console's start, are all outside this one.
  in->click();
  for (const auto& r : w->state().journal.rows()) EXPECT_FALSE(r.visible) << r.texts[4];
  master->click();  // up: the categories keep their state but filter nothing
  EXPECT_FALSE(in->isEnabled());
  EXPECT_TRUE(in->isChecked());
  for (const auto& r : w->state().journal.rows()) EXPECT_TRUE(r.visible);
}

// The dialogs are opened with show(), which returns at once, so the test can send keys and then
// read the result.
TEST_F(ConsoleSettingsWindow, TheDialogsKeysAndTheClosingQuestion) {
  Tfrm_DS_EDIT_SUB rename;
  rename.show();
  settingsTypeInto(rename.lbledtNameSub, QStringLiteral("Ива#нов"));
  // "#" cannot be typed into a name because it parts the name from the number in an item's text.
  EXPECT_EQ(rename.lbledtNameSub->text(), QStringLiteral("Иванов"));
  EXPECT_EQ(rename.lbledtNameSub->maxLength(), 63);
  QTest::keyClick(rename.lbledtNameSub, Qt::Key_Escape);
  // Escape gives the console's own result code, as the cancel button does below.
  EXPECT_EQ(rename.result(), kConsoleDialogAbort);
  rename.show();
  QTest::keyClick(rename.lbledtNameSub, Qt::Key_Return);
  EXPECT_EQ(rename.result(), QDialog::Accepted);

  Tfrm_DS_ADD_USER add;
  add.show();
  settingsTypeInto(add.lbledtNumber, QStringLiteral("8,495a#1"));
  // A number takes digits and the comma; the letter and "#" are dropped.
  EXPECT_EQ(add.lbledtNumber->text(), QStringLiteral("8,4951"));
  settingsTypeInto(add.lbledtGateway, QStringLiteral("123456789012"));
  // Twelve digits typed, eleven kept.
  EXPECT_EQ(add.lbledtGateway->text(), QStringLiteral("12345678901"));
  settingsTypeInto(add.lbledtNameUser, QStringLiteral("А#Б"));
  EXPECT_EQ(add.lbledtNameUser->text(), QStringLiteral("АБ"));
  EXPECT_EQ(add.lbledtNumber->maxLength(), 20);
  add.btnCancel->click();
  EXPECT_EQ(add.result(), kConsoleDialogAbort);

  // Once shown with a gateway the console asks before closing; Cancel keeps it.
  answer = false;
  // The result is the user's answer: false keeps the window open. The question is put again at
  // each try, so the second call below can give true.
  EXPECT_FALSE(w->FormCloseQuery());
  ASSERT_EQ(questions.size(), 1);
  EXPECT_EQ(questions[0], QStringLiteral("Вы действительно хотите закрыть \"Управление ДС\" ?"));
  answer = true;
  EXPECT_TRUE(w->FormCloseQuery());
}

}  // namespace
