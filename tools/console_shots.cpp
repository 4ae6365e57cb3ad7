// Pictures of the operator console as the program shows it: the whole program on the simulated sample network
// ("Тестовая сеть") offscreen, the console opened from its tool button over the sample's dispatcher network, and
// the window grabbed to PNG files at each step of an operator's work:
//   01-main        the main page once the subscribers' pictures have come (tiles, quick calls, status bar);
//   02-subscriber  a tile of "Цех 1" clicked: the subscriber panel (sgStatusPhone);
//   03-call        "Вызов абонента": the call panel (sgCallActivStatus) once the call is connected;
//   04-hold-queue  the call put on hold, the hold queue opened from the status bar (its direction column);
//   05-waiting     another call made and the held call chosen: the waiting-call panel (sgSPhoneCalls).
// Beside each whole window, the picture widgets of that step alone (<step>-<widget>.png).
//
//   console_shots FOLDER [WIDTH HEIGHT]      (default 1280 x 800)
#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QPushButton>
#include <QTableWidget>
#include <QTimer>
#include <QWidget>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>

#include "app/main/TMainForm.h"
#include "common/cp1251.h"
#include "common/file_util.h"
#include "dispatch/console/Tfrm_DS_CONTROL.h"
#include "dispatch/console/console_files.h"
#include "dispatch/console/console_tree.h"
#include "tools/lib/program_on_sample.h"

namespace {

void runEvents(int ms) { app::RunProgramEvents(ms); }

bool runUntil(const std::function<bool()>& done, int ms) {
  QElapsedTimer t;
  t.start();
  while (t.elapsed() < ms) {
    if (done()) return true;
    runEvents(20);
  }
  return done();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2 && argc != 4) {
    std::fprintf(stderr, "usage: %s FOLDER [WIDTH HEIGHT]\n", argv[0]);
    return 2;
  }
  const std::string out = argv[1];
  const int width = argc == 4 ? std::atoi(argv[2]) : 1280, height = argc == 4 ? std::atoi(argv[3]) : 800;
  std::filesystem::create_directories(out);
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QApplication qapp(argc, argv);
  app::ProgramOnSample program;
  if (!app::StartProgramOnSample("linko_console_shots_", program)) return 1;
  app::TMainForm* form = program.form;
  runEvents(3000);

  int failures = 0;
  const auto step = [&](const char* what, bool ok) {
    std::printf("%-60s %s\n", what, ok ? "ok" : "NOT REACHED");
    failures += !ok;
  };
  QAction* button = form->findChild<QAction*>(QStringLiteral("btnDSControl"));
  form->updateWidgets();
  if (!button || !button->isEnabled()) {
    std::fprintf(stderr, "the console's tool button is missing or disabled\n");
    return 1;
  }
  QTimer::singleShot(0, button, [button] { button->trigger(); });
  step("console shown", runUntil([] { return dispatch::dsConsoleWindow() && dispatch::dsConsoleWindow()->isVisible(); },
                                 10000));
  dispatch::Tfrm_DS_CONTROL* w = dispatch::dsConsoleWindow();
  if (!w) return 1;
  runEvents(1000);
  std::printf("console opened at %dx%d, the group tree %dx%d\n", w->width(), w->height(),
              w->findChild<QWidget*>(QStringLiteral("tv_GroupConf"))->width(),
              w->findChild<QWidget*>(QStringLiteral("tv_GroupConf"))->height());
  w->grab().save(QString::fromStdString(common::joinPath(out, "00-opened.png")));
  w->showNormal();
  runEvents(200);  // the normal geometry comes back first
  w->resize(width, height);
  auto& s = w->state();
  const auto node = [&s](const char* text) {
    return dispatch::console::FindNodeByText(s.tree, common::utf8ToCp1251(text));
  };
  const auto child = [w](const char* name) { return w->findChild<QWidget*>(QString::fromLatin1(name)); };
  const auto shoot = [&](const char* name, std::initializer_list<const char*> parts) {
    runEvents(600);  // a blink phase and the panels' layout
    const std::string base = common::joinPath(out, name);
    w->grab().save(QString::fromStdString(base + ".png"));
    for (const char* p : parts)
      if (QWidget* c = child(p); c && c->isVisible()) c->grab().save(QString::fromStdString(base + "-" + p + ".png"));
      else std::printf("  %s is not shown\n", p);
  };

  // The subscribers' pictures come with the phone status poll's answers.
  const int post1 = node("Пост 1 #20201"), master = node("Мастер смены #30301"), shop = node("Цех 1");
  step("subscribers polled", runUntil([&] { return post1 >= 0 && s.tree.at(post1).image == 16; }, 30000));
  step("operator's telephone reported", runUntil([&] { return s.statusBarMessage == 6; }, 30000));
  shoot("01-main", {"sgUserGroup", "sgSuperGroup", "tv_GroupConf", "StatusBarPanel1", "StatusBarPanel2",
                    "StatusBarPanel3"});

  // A click opens the subscriber panel; the call goes from its button.
  s.ini.options.setFlag(dispatch::console::ConsoleOptions::kCallOnDblClick, true);
  w->ShowGroupTiles(shop);
  auto* tiles = qobject_cast<QTableWidget*>(child("sgUserGroup"));
  tiles->cellClicked(0, 0);
  step("subscriber panel", runUntil([&] { return child("pnlPhoneStatus")->isVisible(); }, 5000));
  shoot("02-subscriber", {"pnlPhoneStatus", "sgStatusPhone", "sgUserGroup"});

  qobject_cast<QPushButton*>(child("btnCallStart"))->click();
  step("call connected", runUntil([&] { return s.callPanel.status == "соединение установлено"; }, 30000));
  shoot("03-call", {"pnlCall", "sgCallActivStatus", "sgUserGroup", "StatusBarPanel1"});

  qobject_cast<QPushButton*>(child("btnCallWaiting"))->click();
  step("call held", runUntil([&] { return s.holdQueue.size() == 1; }, 30000));
  runEvents(1000);
  w->StatusBarMouseDown(2);
  step("hold queue shown", runUntil([&] { return child("sgAllCalls")->isVisible(); }, 5000));
  shoot("04-hold-queue", {"sgAllCalls", "StatusBarPanel2"});

  // Another call while the first waits, then the waiting call chosen in the queue.
  if (master >= 0) {
    w->ShowGroupTiles(0);
    for (int r = 0; r < tiles->rowCount(); ++r)
      for (int c = 0; c < tiles->columnCount(); ++c)
        if (auto* it = tiles->item(r, c); it && it->data(Qt::UserRole + 1).toInt() == master) tiles->cellClicked(r, c);
    if (child("btnCallStart")->isVisible()) qobject_cast<QPushButton*>(child("btnCallStart"))->click();
    step("second call connected",
         runUntil([&] { return s.callPanel.status == "соединение установлено" && s.dialState == 2; }, 30000));
  }
  if (!child("sgAllCalls")->isVisible()) w->StatusBarMouseDown(2);
  qobject_cast<QTableWidget*>(child("sgAllCalls"))->cellClicked(0, 3);
  step("waiting-call panel", runUntil([&] { return child("pnlSPhoneCalls")->isVisible(); }, 5000));
  shoot("05-waiting", {"pnlSPhoneCalls", "sgSPhoneCalls", "pnlCall", "sgCallActivStatus", "sgAllCalls",
                       "StatusBarPanel1", "StatusBarPanel2"});

  StopProgramOnSample(program);
  return failures ? 1 : 0;
}
