/*
 * Builds the widgets that the temperature sensor list windows have in common. One function makes
 * the settings panel, with captions, colour marks and an edit filter chosen by the look it is
 * given; the other puts the two sensor grids into a layout the caller already has. Neither keeps
 * state or connects a signal: the Qt parents own the widgets, and the returned structs are plain
 * pointers for the caller to wire up.
 */
#include "devices/site_controller/zt_sensor_panel.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>

#include "devices/site_controller/zt_window_helpers.h"

namespace devices::zt {

ZtSensorPanel buildZtSensorPanel(QWidget* owner, const ZtSensorPanelLook& look) {
  ZtSensorPanel s;
  s.pnlSettings = new QWidget(owner);
  s.pnlSettings->setObjectName("pnlSettings");
  auto* p = s.grid = new QGridLayout(s.pnlSettings);
  auto edit = [&](const char* name) {
    auto* e = new QLineEdit(s.pnlSettings);
    e->setObjectName(name);
    if (look.editFilter) e->installEventFilter(look.editFilter);
    return e;
  };
  auto check = [&](const char* name, const QString& text) {
    auto* c = new QCheckBox(text, s.pnlSettings);
    c->setObjectName(name);
    return c;
  };
  s.pnameedt = edit("pnameedt");
  s.chkEnabled = check("chkEnabled", QStringLiteral("Измеритель включен"));
  s.a_maxedt = edit("a_maxedt");
  s.r_maxedt = edit("r_maxedt");
  s.r_minedt = edit("r_minedt");
  s.a_minedt = edit("a_minedt");
  s.a_maxchk = check("a_maxchk", look.limitText);
  s.r_maxchk = check("r_maxchk", look.limitText);
  s.r_minchk = check("r_minchk", look.limitText);
  s.a_minchk = check("a_minchk", look.limitText);
  p->addWidget(new QLabel(QStringLiteral("Имя измерителя"), s.pnlSettings), 0, 0);
  p->addWidget(s.pnameedt, 0, 1, 1, 2);
  p->addWidget(s.chkEnabled, 1, 0, 1, 3);
  // The rows run from the highest limit down to the lowest, each pairing an edit with its own
  // switch, so the order here is the order on screen.
  const struct {
    const char* text;
    QLineEdit* e;
    QCheckBox* c;
    const char* colour;
  } rows[] = {{"Аварийная верхняя граница", s.a_maxedt, s.a_maxchk, "red"},
              {"Регламентная верхняя граница", s.r_maxedt, s.r_maxchk, "#ffc000"},
              {"Регламентная нижняя граница", s.r_minedt, s.r_minchk, "#ffc000"},
              {"Аварийная нижняя граница", s.a_minedt, s.a_minchk, "red"}};
  // The marks take column 0, which moves label, edit and switch from columns 0, 1, 2 to 1, 2, 3.
  // The name row and the main switch stay in columns 0..2 either way.
  const int first = look.colourMarks ? 1 : 0;
  int rr = 2;
  for (const auto& r : rows) {
    if (look.colourMarks) {
      auto* mark = new QLabel(QStringLiteral("■"), s.pnlSettings);
      mark->setStyleSheet(QStringLiteral("color: %1").arg(r.colour));
      p->addWidget(mark, rr, 0);
    }
    p->addWidget(new QLabel(QString::fromUtf8(r.text), s.pnlSettings), rr, first);
    p->addWidget(r.e, rr, first + 1);
    p->addWidget(r.c, rr, first + 2);
    ++rr;
  }
  s.btnSetAll = new QPushButton(look.setAllText, s.pnlSettings);
  s.btnSetAll->setObjectName("btnSetAll");
  // After the four limits rr is 6. The button spans 3 columns without marks and 4 with them.
  p->addWidget(s.btnSetAll, rr, 0, 1, first + 3);
  return s;
}

ZtSensorLists addZtSensorLists(QWidget* owner, QGridLayout* top, int row, const int (&widths1)[3],
                               const int (&widths2)[3]) {
  ZtSensorLists l;
  l.lbl1 = new QLabel(QStringLiteral("Зарегистрированные датчики температуры"), owner);
  l.lbl1->setObjectName("lbl1");
  l.lbl2 = new QLabel(QStringLiteral("Незарегистрированные датчики температуры"), owner);
  l.lbl2->setObjectName("lbl2");
  l.strngr1 = sensorGrid(owner, "strngr1", widths1[0], widths1[1], widths1[2]);
  l.strngr2 = sensorGrid(owner, "strngr2", widths2[0], widths2[1], widths2[2]);
  // The labels take `row` and the grids `row + 1`, so the caller's next free row is `row + 2`.
  top->addWidget(l.lbl1, row, 0);
  top->addWidget(l.lbl2, row, 1);
  top->addWidget(l.strngr1, row + 1, 0);
  top->addWidget(l.strngr2, row + 1, 1);
  return l;
}

}  // namespace devices::zt
