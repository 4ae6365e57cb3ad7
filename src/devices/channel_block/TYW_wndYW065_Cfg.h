// TYW_wndYW065_Cfg: the DSL unit's settings ("Конфигурация ЯШ-065"): per line its mode, lock, sources, rate,
// line code and painted bandwidth bar; the E1 timeslots of each line through TYW_wndYW065_E1. "Применить"
// stores the unit record of the position and the two lines' ports of the mapper (yw_dsl_unit).
#pragma once

#include <QButtonGroup>
#include <QCheckBox>
#include <QDialog>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <array>

#include "devices/channel_block/yw_dsl_unit.h"

namespace devices::yw {

class TYW_wndYW065_E1;

// A line's bandwidth bar: the spans the model computes, painted in the line's colours.
class YwBandwidthBar : public QWidget {
 public:
  YwBandwidthBar(QColor e1Colour, QWidget* parent);
  void setBar(const YwDslBar& b) {
    m_bar = b;
    update();
  }
  const YwDslBar& bar() const { return m_bar; }

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  QColor m_e1;
  YwDslBar m_bar;
};

class TYW_wndYW065_Cfg : public QDialog {
  Q_OBJECT
 public:
  explicit TYW_wndYW065_Cfg(QWidget* parent = nullptr);

  // Shows the dialog window-modal on the record of unit position `position`.
  void openFor(YwConfigSet& cfg, int position, const YwDslContext& ctx, const QString& caption);
  void FormShow();
  void btnOkClick();
  void btnSelKIClick(int line);  // 0 line A (selection 1), 1 line B (selection 0)
  const YwDslView& view() const { return m_view; }
  TYW_wndYW065_E1* e1Dialog() const { return m_e1; }

  struct Line {
    QGroupBox *gb = nullptr, *rgDslMode = nullptr, *gbSrc = nullptr, *gbStream = nullptr, *gbCount = nullptr,
              *rgTCPAM = nullptr;
    QButtonGroup *mode = nullptr, *code = nullptr;  // 0 "LT" / "TCPAM 16", 1 "NT" / "TCPAM 32"
    QCheckBox *chkDisable = nullptr, *chkE1 = nullptr, *chkEth = nullptr, *chkSpeed_as_LT = nullptr;
    QWidget* pnlSrc = nullptr;
    QPushButton* btnSelKI = nullptr;
    QScrollBar* Speed = nullptr;
    QLabel *lblCh = nullptr, *lblSpeed = nullptr, *e1Chans = nullptr, *ethChans = nullptr, *lblEthChans = nullptr,
           *lblEthSpeed = nullptr;
    YwBandwidthBar* imgGraph = nullptr;
  };
  QCheckBox* chkIndependent = nullptr;
  Line A, B;
  QPushButton *btnOk = nullptr, *btnCancel = nullptr;

 private:
  void buildLine(Line& l, int line);
  void readControls();
  void refresh();
  void modeClick(int line, bool lt);
  void lockClick(int line);
  void speedChange(int line);
  YwDslLine& lineOf(int line) { return line == 0 ? m_view.a : m_view.b; }

  YwConfigSet* m_cfg = nullptr;
  int m_position = 0;
  YwDslContext m_ctx;
  YwDslPorts m_ports;
  YwDslView m_view;
  bool m_filling = false;
  TYW_wndYW065_E1* m_e1 = nullptr;
};

}  // namespace devices::yw
