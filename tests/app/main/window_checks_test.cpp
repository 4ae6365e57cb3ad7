// The readability checks of the program-wide window walk find what an operator would see cut or left in
// English, and pass a window laid out for its font.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QFontMetrics>
#include <QPushButton>
#include <QScreen>
#include <QTableWidget>
#include <QVBoxLayout>

#include <functional>

#include "support/window_checks.h"

namespace {

// One window per case: `build` puts one child on it at fixed geometry (as a form without layouts does).
TEST(WalkReadabilityChecks, FindCutChildrenOfFixedGeometry) {
  const struct {
    const char* what;
    std::function<void(QWidget&)> build;
    bool cut;
  } kCases[] = {
      {"label narrower than its text",
       [](QWidget& w) { (new QLabel(QStringLiteral("Количество активных станций:"), &w))->setGeometry(5, 5, 60, 20); }, true},
      {"label lower than its line",
       [](QWidget& w) { (new QLabel(QStringLiteral("HDLC"), &w))->setGeometry(5, 5, 150, 6); }, true},
      {"label with room", [](QWidget& w) { (new QLabel(QStringLiteral("HDLC"), &w))->setGeometry(5, 5, 150, 30); }, false},
      {"button sliver",
       [](QWidget& w) { (new QPushButton(QStringLiteral("Записать в файл"), &w))->setGeometry(5, 5, 40, 25); }, true},
      {"button whole",
       [](QWidget& w) { (new QPushButton(QStringLiteral("Сброс"), &w))->setGeometry(5, 5, 120, 30); }, false},
      {"check box cut",
       [](QWidget& w) { (new QCheckBox(QStringLiteral("Включить квитирование событий"), &w))->setGeometry(5, 5, 50, 20); },
       true},
      {"combo box item cut",
       [](QWidget& w) {
         auto* c = new QComboBox(&w);
         c->addItems({QStringLiteral("Э16 - пара 1"), QStringLiteral("Сл. связь - ЯШ-61")});
         c->setGeometry(5, 5, 60, 24);
       },
       true},
      {"child beyond its parent",
       [](QWidget& w) {
         auto* g = new QGroupBox(&w);
         g->setGeometry(0, 0, 150, 60);
         (new QLabel(QStringLiteral("0"), g))->setGeometry(140, 10, 40, 20);
       },
       true},
      {"hidden child is not read",
       [](QWidget& w) {
         auto* l = new QLabel(QStringLiteral("Количество активных станций:"), &w);
         l->setGeometry(5, 5, 20, 20);
         l->hide();
       },
       false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    QWidget w;
    w.resize(300, 200);
    c.build(w);
    w.show();
    EXPECT_EQ(!testsupport::cutChildren(w).empty(), c.cut) << testsupport::joinLines(testsupport::cutChildren(w));
  }
}

TEST(WalkReadabilityChecks, LaidOutWindowPassesInALargeFont) {
  QWidget w;
  QFont f = w.font();
  f.setPointSize(16);
  w.setFont(f);
  auto* l = new QVBoxLayout(&w);
  auto* g = new QGroupBox(QStringLiteral(" [ - ] RS-485 / 2 "), &w);
  auto* gl = new QVBoxLayout(g);
  gl->addWidget(new QLabel(QStringLiteral("Количество активных станций: 3"), g));
  gl->addWidget(new QPushButton(QStringLiteral("Сброс"), g));
  l->addWidget(g);
  auto* c = new QComboBox(&w);
  c->addItems({QStringLiteral("Сентябрь 2026"), QStringLiteral("Октябрь 2026")});
  l->addWidget(c);
  w.show();
  EXPECT_EQ(testsupport::joinLines(testsupport::cutChildren(w)), "");
}

TEST(WalkReadabilityChecks, FindQtTextsLeftInEnglish) {
  const struct {
    QString text;
    bool english;
  } kCases[] = {{"Cancel", true},  {"&Yes", true},          {"Look in:", true},     {"Отмена", false},
                {"On", false},     {"16 Dec 2026", true},   {"16 дек. 2026", false}, {"ES", false},
                {"Monday", true},  {"System", false}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.text.toStdString());
    QWidget w;
    auto* l = new QVBoxLayout(&w);
    l->addWidget(new QPushButton(c.text, &w));
    w.show();
    EXPECT_EQ(testsupport::englishStandardTexts(w).size(), c.english ? 1u : 0u);
  }
}

// A title bar above the screen's top, or a window beside the screen, is found; one with room for its title bar,
// a maximised one and a frameless one are not.
TEST(WalkReadabilityChecks, FindTitleBarsOffTheScreen) {
  const struct {
    int dx, dy;  // client area's corner from the available area's
    bool frameless, maximised, off;
    const char* what;
  } kCases[] = {
      {100, 2, false, false, true, "client at the screen's top"},
      {100, 60, false, false, false, "room for the title bar"},
      {-400, 60, false, false, true, "left of the screen"},
      {100, 2, true, false, false, "frameless"},
      {0, 0, false, true, false, "maximised"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    QWidget w;
    if (c.frameless) w.setWindowFlag(Qt::FramelessWindowHint);
    const QRect avail = w.screen()->availableGeometry();
    w.setGeometry(avail.left() + c.dx, avail.top() + c.dy, 200, 100);
    if (c.maximised) {
      w.showMaximized();
    } else {
      w.show();
      w.setGeometry(avail.left() + c.dx, avail.top() + c.dy, 200, 100);  // wherever a placement rule put it
    }
    EXPECT_EQ(testsupport::titleBarOffScreen(w).empty(), !c.off) << testsupport::titleBarOffScreen(w);
  }
}

// A grid column is cut when its widest text needs more than its width; hidden columns and empty cells are not
// read.
TEST(WalkReadabilityChecks, FindCutGridCells) {
  QTableWidget g(2, 3);
  g.setObjectName("sg");
  const QString wide = QStringLiteral(" CRC4(Rx)");
  const int need = QFontMetrics(g.font()).horizontalAdvance(wide);
  g.setColumnWidth(0, need / 2);
  g.setColumnWidth(1, need + 40);
  g.setColumnWidth(2, need / 2);
  g.setItem(0, 0, new QTableWidgetItem(wide));
  g.setItem(1, 1, new QTableWidgetItem(wide));
  g.setItem(0, 2, new QTableWidgetItem(wide));
  g.setItem(1, 0, new QTableWidgetItem(QString()));
  g.setColumnHidden(2, true);
  const auto cut = testsupport::cutCells(g);
  ASSERT_EQ(cut.size(), 1u) << testsupport::joinLines(cut);
  EXPECT_NE(cut[0].find("column 0"), std::string::npos) << cut[0];
}

}  // namespace
