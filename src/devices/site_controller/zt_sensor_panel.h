// The settings panel of the temperature sensor lists (the controller's 1-Wire sensors and a module's): the
// meter's name, "Измеритель включен", the four limits with their switches, and the button that gives the
// settings to every sensor.
#pragma once

#include <QString>

class QCheckBox;
class QGridLayout;
class QLabel;
class QTableWidget;
class QLineEdit;
class QObject;
class QPushButton;
class QWidget;

namespace devices::zt {

struct ZtSensorPanelLook {
  QString limitText;      // the switches' caption
  QString setAllText;     // btnSetAll's caption
  bool colourMarks = false;   // a red or amber mark before each limit's row
  QObject* editFilter = nullptr;  // installed on every edit when given
};

struct ZtSensorPanel {
  QWidget* pnlSettings = nullptr;
  QLineEdit *pnameedt = nullptr, *a_maxedt = nullptr, *r_maxedt = nullptr, *r_minedt = nullptr, *a_minedt = nullptr;
  QCheckBox *chkEnabled = nullptr, *a_maxchk = nullptr, *r_maxchk = nullptr, *r_minchk = nullptr,
            *a_minchk = nullptr;
  QPushButton* btnSetAll = nullptr;
  QGridLayout* grid = nullptr;

  // Gives the controls to the sensor list window that shows them, under their own names.
  template <class Form>
  void handTo(Form& f) const {
    f.pnlSettings = pnlSettings;
    f.pnameedt = pnameedt;
    f.chkEnabled = chkEnabled;
    f.a_maxedt = a_maxedt;
    f.r_maxedt = r_maxedt;
    f.r_minedt = r_minedt;
    f.a_minedt = a_minedt;
    f.a_maxchk = a_maxchk;
    f.r_maxchk = r_maxchk;
    f.r_minchk = r_minchk;
    f.a_minchk = a_minchk;
    f.btnSetAll = btnSetAll;
  }
};

ZtSensorPanel buildZtSensorPanel(QWidget* owner, const ZtSensorPanelLook& look);

// The two lists over each other's columns at `row` of `top`: the registered sensors (lbl1, strngr1) and the
// unregistered ones (lbl2, strngr2), each grid with its three column widths.
struct ZtSensorLists {
  QLabel *lbl1 = nullptr, *lbl2 = nullptr;
  QTableWidget *strngr1 = nullptr, *strngr2 = nullptr;
};
ZtSensorLists addZtSensorLists(QWidget* owner, QGridLayout* top, int row, const int (&widths1)[3],
                               const int (&widths2)[3]);

}  // namespace devices::zt
