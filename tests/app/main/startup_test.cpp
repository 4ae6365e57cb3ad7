// Start-up: the window table's order, the exception guard in the application's event dispatch, and
// Error.log.
#include <gtest/gtest.h>

#include <QDate>
#include <QDialogButtonBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QHeaderView>
#include <QLabel>
#include <QLocale>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTreeView>
#include <QWidget>

#include <algorithm>
#include <map>
#include <stdexcept>
#include <string>

#include "app/main/startup.h"
#include "app/main/startup_windows.h"
#include "common/cp1251.h"
#include "common/file_util.h"
#include "support/window_checks.h"

namespace {

// Every built-in factory is first replaced with an empty one, so createAll() can only build the
// four test windows. They are provided in a shuffled order, and the expected list differs from it,
// so the creation order must come from the table and not from the provide() calls.
TEST(StartupWindows, CreatesProvidedWindowsOnceInPositionOrder) {
  app::StartupWindowTable table;
  ASSERT_GE(table.entries().size(), 18u);
  EXPECT_EQ(table.entries()[0].className, "TMainForm");
  EXPECT_EQ(table.entries()[1].className, "TwndAbout");
  for (std::size_t i = 1; i < table.entries().size(); ++i)
    EXPECT_LT(table.entries()[i - 1].position, table.entries()[i].position);

  // Only test windows here: replace the core's factories and drop the rest.
  std::vector<std::string> order;
  // The loop runs over a copy of the entries, so provide() may change the table without disturbing
  // the iteration.
  for (const auto& e : std::vector<app::StartupWindow>(table.entries()))
    table.provide(e.className, {});
  // Each factory notes its own name in `order` when it runs, which shows both the sequence and any
  // second creation. The name is captured by value because the factory outlives this call.
  auto make = [&](const char* name) {
    return [&order, name] {
      order.push_back(name);
      auto* w = new QWidget();
      w->setAttribute(Qt::WA_DeleteOnClose, false);
      return w;
    };
  };
  table.provide("TwndEventLog", make("TwndEventLog"));
  table.provide("TMainForm", make("TMainForm"));
  // The number is given for this name alone, and the expected order has it after the three windows
  // provided without one.
  table.provide("TfrmFamilyA", make("TfrmFamilyA"), 30);
  table.provide("TwndProfName", make("TwndProfName"));
  table.createAll();
  table.createAll();  // nothing twice
  EXPECT_EQ(order, (std::vector<std::string>{"TMainForm", "TwndProfName", "TwndEventLog", "TfrmFamilyA"}));
  ASSERT_NE(table.window("TfrmFamilyA"), nullptr);
  EXPECT_EQ(table.window("TfrmFamilyA")->objectName(), QStringLiteral("TfrmFamilyA"));
  // Once a window has been created, a new factory for its name is refused.
  EXPECT_FALSE(table.provide("TMainForm", make("again")));
  table.destroyAll();
  EXPECT_EQ(table.window("TMainForm"), nullptr);
}

// Throws only for QEvent::User; other events take QObject's normal path, so the object can live
// and die under Qt without raising anything.
class Thrower : public QObject {
 public:
  bool event(QEvent* e) override {
    if (e->type() == QEvent::User) throw std::runtime_error("сбой обработчика");
    return QObject::event(e);
  }
};

TEST(Startup, ExceptionInAHandlerGoesToTheApplicationHandler) {
  // Two guarded calls throw and one succeeds. The success must hand back its own true and add
  // nothing to `seen`, hence exactly two entries.
  std::vector<std::string> seen;
  app::setExceptionHandler([&](const std::string& t) { seen.push_back(t); });
  Thrower t;
  // sendEvent() delivers synchronously and does not take ownership, so the event can stand on the
  // stack and the exception surfaces inside the guarded call.
  QEvent ev(QEvent::User);
  // The guard LinkoApplication::notify puts around every dispatch.
  EXPECT_FALSE(app::runGuarded([&] { return QCoreApplication::sendEvent(&t, &ev); }));
  // An int carries no what() text, so the handler still runs but receives an empty string.
  EXPECT_FALSE(app::runGuarded([]() -> bool { throw 7; }));
  EXPECT_TRUE(app::runGuarded([] { return true; }));
  // The handler holds a reference to the local `seen`, so it must be removed before this test
  // returns.
  app::setExceptionHandler({});
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0], "сбой обработчика");
  EXPECT_EQ(seen[1], "");
}

// The log is checked as raw bytes: CP1251 text, CRLF line ends, and the second call adding after
// the first. find() is used instead of a whole comparison, which leaves open what else stands on a
// line.
TEST(Startup, ErrorLogAppendsWindowsLines) {
  QTemporaryDir dir;
  const std::string path = dir.path().toStdString() + "/Error.log";
  ASSERT_TRUE(app::appendErrorLog(path, "первая"));
  ASSERT_TRUE(app::appendErrorLog(path, "вторая"));
  const auto bytes = common::readWholeFile(path);
  ASSERT_TRUE(bytes);
  // The literals here are UTF-8, so the file's bytes are converted before they are searched.
  const std::string text = common::cp1251ToUtf8(std::string(bytes->begin(), bytes->end()));
  EXPECT_NE(text.find("первая\r\n"), std::string::npos);
  EXPECT_NE(text.find("вторая\r\n"), std::string::npos);
  EXPECT_LT(text.find("первая"), text.find("вторая"));
  // A missing parent folder is not created; the call reports failure by its return value.
  EXPECT_FALSE(app::appendErrorLog(dir.path().toStdString() + "/no/such/Error.log", "x"));
}

TEST(Startup, MatchingWindowCount) {
  // The title flag outlives a single test, so it is put into a known state first and reset at the
  // end.
  app::setApplicationTitleSet(false);
  EXPECT_EQ(app::matchingWindowCount(), 0);
  app::setApplicationTitleSet(true);
  EXPECT_EQ(app::matchingWindowCount(), 1);
  app::setApplicationTitleSet(false);
}

// Qt's own texts and formats in Russian once the program's start has installed its translations: the
// standard buttons of boxes and dialogs, the file dialog's labels, dates and numbers.
TEST(StartupTranslations, QtStandardTextsAndDatesAreRussian) {
  std::string file;
  // ASSERT and not EXPECT, since the checks below make no sense without the translation loaded.
  ASSERT_TRUE(app::installRussianTranslations(&file)) << "qtbase_ru.qm is not installed";
  EXPECT_NE(file.find("qtbase_ru.qm"), std::string::npos) << file;
  ASSERT_TRUE(app::installRussianTranslations());  // a second call keeps the one translator

  QMessageBox box(QMessageBox::Question, QStringLiteral("t"), QStringLiteral("q"),
                  QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
  const struct {
    QMessageBox::StandardButton button;
    const char* text;
  } kButtons[] = {{QMessageBox::Yes, "Да"}, {QMessageBox::No, "Нет"}, {QMessageBox::Cancel, "Отмена"}};
  // Button texts may carry a mnemonic mark, so "&Да" has to be compared as "Да".
  for (const auto& b : kButtons) EXPECT_EQ(box.button(b.button)->text().remove('&').toStdString(), b.text);

  QFileDialog dlg(nullptr, QStringLiteral("Сохранить"));
  // Only Qt's own dialog consists of child widgets that findChildren() can read; a native one
  // would leave nothing to check.
  dlg.setOption(QFileDialog::DontUseNativeDialog);
  dlg.setAcceptMode(QFileDialog::AcceptSave);
  // The "|" after each text marks its end: "Cancel|" matches a text ending in Cancel, also
  // "&Cancel", but not one that goes on after that word.
  std::string labels;
  for (const QLabel* l : dlg.findChildren<QLabel*>()) labels += l->text().toStdString() + "|";
  for (const QPushButton* p : dlg.findChildren<QPushButton*>()) labels += p->text().toStdString() + "|";
  for (const char* english : {"Look in:", "File name:", "Cancel", "Save"})
    EXPECT_EQ(labels.find(std::string(english) + "|"), std::string::npos) << english << " in " << labels;

  // The file dialog's grid: the kind of a folder and a file, and the dates, whatever the system's locale.
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("Профиль")));
  ASSERT_TRUE(common::writeFileAtomic((dir.path() + QStringLiteral("/DevTree.dtr")).toStdString(), std::string("x")));
  // 3 * 512 * 1024 = 1572864 bytes, which is 1.5 * 1048576 and so must show as "1,5 МБ", with a
  // decimal comma.
  ASSERT_TRUE(common::writeFileAtomic((dir.path() + QStringLiteral("/archive.bin")).toStdString(),
                                      std::string(3 * 512 * 1024, 'a')));
  QFileDialog open(nullptr, QStringLiteral("Открыть"), dir.path());
  open.setOption(QFileDialog::DontUseNativeDialog);
  open.setViewMode(QFileDialog::Detail);
  open.show();
  auto* view = open.findChild<QTreeView*>(QStringLiteral("treeView"));
  ASSERT_NE(view, nullptr);
  QElapsedTimer waited;
  waited.start();
  // The file model fills in the background, so events are pumped until the three entries appear or
  // 20 seconds pass.
  const auto rows = [&] { return view->model()->rowCount(view->rootIndex()); };
  while (rows() < 3 && waited.elapsed() < 20000) QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
  ASSERT_EQ(rows(), 3);
  std::map<std::string, std::string> kinds, sizes;
  for (int r = 0; r < 3; ++r) {
    const QModelIndex name = view->model()->index(r, 0, view->rootIndex());
    // Column 0 holds the name, 1 the size, 2 the kind and 3 the date; the rows are keyed by name
    // because their sorting does not matter here.
    kinds[name.data().toString().toStdString()] = name.siblingAtColumn(2).data().toString().toStdString();
    sizes[name.data().toString().toStdString()] = name.siblingAtColumn(1).data().toString().toStdString();
  }
  EXPECT_EQ(kinds["Профиль"], "Папка");
  EXPECT_EQ(kinds["DevTree.dtr"], "Файл dtr");
  // Sizes in the program's Russian units, the size, kind and date columns as wide as their titles and texts.
  EXPECT_EQ(sizes["DevTree.dtr"], "1 байт");
  EXPECT_EQ(sizes["archive.bin"], "1,5 МБ");
  testsupport::flushLayoutRequests();
  QCoreApplication::processEvents();
  for (int c = 1; c <= 3; ++c) {
    // QTreeView makes sizeHintForColumn() protected while its base class has it public, hence the
    // cast. The wider of contents and title is what the column needs.
    const int need = std::max(static_cast<const QAbstractItemView*>(view)->sizeHintForColumn(c),
                              view->header()->sectionSizeHint(c));
    EXPECT_GE(view->columnWidth(c), need) << c;
  }
  EXPECT_EQ(testsupport::joinLines(testsupport::englishStandardTexts(open)), "");
  open.close();

  // A default-constructed QLocale takes the application's default, so this shows that the start-up
  // call changed that default too.
  EXPECT_EQ(QLocale().language(), QLocale::Russian);
  const QString date = QLocale().toString(QDate(2026, 12, 16), QLocale::LongFormat);
  EXPECT_FALSE(date.contains(QStringLiteral("Dec"))) << date.toStdString();
  EXPECT_TRUE(date.contains(QStringLiteral("декабря"))) << date.toStdString();
  EXPECT_EQ(QLocale().toString(1.5, 'f', 1).toStdString(), "1,5");
}

}  // namespace
