// TSdfe4_Cfg_Form: "Конфигурация модема ЯЧ", the non-modal editor of one SHDSL line terminal modem's
// configuration: modes, rates, line codes, blocking and sources of lines A and B, the eight E1 streams and
// their timeslots, Ethernet filtering, compatibility with the ЯЧ-29 and the expansion mode. It reads and writes
// the modem through TSdfe4_GetConf / TSdfe4_PutConf, applies a written configuration (00 50 three times), and
// saves and opens ".yqf" files. The rules live in Sdfe4EditorModel; this window draws the model.
#pragma once

#include <array>

#include <QWidget>

#include "common/DeviceRecord.h"
#include "devices/line_rack/Sdfe4EditorModel.h"

class QAbstractButton;
class QAction;
class QCheckBox;
class QGroupBox;
class QLabel;
class QPushButton;
class QRadioButton;
class QScrollBar;
class QTabWidget;

namespace devices::rack {

class TSdfe4_GetConf;
class TSdfe4_PutConf;
class TSdfe4_ApplyConf;
class TSdfe4_Sel_ChI;

class TSdfe4_Cfg_Form : public QWidget {
  Q_OBJECT
 public:
  explicit TSdfe4_Cfg_Form(QWidget* parent = nullptr);

  // What the modem window hands over before showing the editor.
  void setModem(const common::Addr4& address, const Sdfe4Unit& unit, int slot);
  const common::Addr4& address() const { return m_address; }
  int slot() const { return m_slot; }
  bool busy() const { return m_busy; }
  Sdfe4EditorModel& model() { return m_model; }

  TSdfe4_GetConf* getConf() const { return m_get; }
  TSdfe4_PutConf* putConf() const { return m_put; }
  TSdfe4_ApplyConf* applyConf() const { return m_apply; }
  TSdfe4_Sel_ChI* selector() const { return m_sel; }

  void btGetEConfClick();
  void N6Click();
  void N3Click();
  void N7Click();
  void N8Click();
  void selectTimeslots(int stream);
  // Redraws every control from the model.
  void refresh();

 protected:
  void showEvent(QShowEvent* e) override;
  void closeEvent(QCloseEvent* e) override;

 private:
  struct LineWidgets {
    QRadioButton *lt, *nt;
    QScrollBar* speed;
    QLabel *count, *kbit, *label;
    QCheckBox* asLt;
    std::array<QCheckBox*, 4> code;
    std::array<QCheckBox*, kSdfe4Streams> src;
    QCheckBox *eth, *eth2;
    std::array<QPushButton*, kSdfe4Streams> add;
    std::array<QLabel*, kSdfe4Streams> chans;
    QLabel* ethChans;
    QWidget* diagram;
  };
  struct StreamWidgets {
    QCheckBox *crcIn, *crcOut, *g704;
    QRadioButton *hdb, *ami;
    QPushButton* ki;
  };
  void buildLine(int x, QWidget* modes, QWidget* rates, QWidget* sources, QWidget* diagrams);
  void buildStream(int k);
  // Runs a model action and redraws.
  template <class F>
  void act(F&& f);
  void drawLine(int x);
  void drawStreams();

  common::Addr4 m_address{};
  int m_slot = 0;
  bool m_busy = false;
  Sdfe4EditorModel m_model;
  std::array<LineWidgets, 2> m_line{};
  std::array<StreamWidgets, kSdfe4Streams> m_e1{};
  QTabWidget* Page_E1 = nullptr;
  QCheckBox *Check_unlink = nullptr, *chkIndepPairs = nullptr, *chCompability = nullptr, *LineA_Block = nullptr,
            *Eth_Filt = nullptr, *chkParMode = nullptr;
  QRadioButton *rbMasterComp = nullptr, *rbSlaveComp = nullptr, *rbMasterMdm = nullptr, *rbSlaveMdm = nullptr;
  QGroupBox *grpExpansion = nullptr, *grpHalf = nullptr, *grpModem = nullptr, *grpEthernet = nullptr, *grpBase = nullptr,
            *grpExt = nullptr, *grpBlock = nullptr;
  QLabel* lbEthTotal = nullptr;
  QAction *N3 = nullptr, *N7 = nullptr, *N8 = nullptr, *N10 = nullptr, *btGetEConf = nullptr, *N6 = nullptr;
  TSdfe4_GetConf* m_get = nullptr;
  TSdfe4_PutConf* m_put = nullptr;
  TSdfe4_ApplyConf* m_apply = nullptr;
  TSdfe4_Sel_ChI* m_sel = nullptr;
};

}  // namespace devices::rack
