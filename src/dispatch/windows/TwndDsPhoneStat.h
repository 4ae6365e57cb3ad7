// "Статистика аппарата ДС": one telephone set's call counters, its two lines with their channels and its last
// outgoing and incoming calls with their results.
#pragma once

#include <QWidget>

class QGroupBox;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

namespace dispatch {
class TwndDsRouting;
}

namespace dispatch::windows {

class TwndDsPhoneStat : public QWidget {
  Q_OBJECT
 public:
  explicit TwndDsPhoneStat(TwndDsRouting& routing, QWidget* parent = nullptr);

  void FormShow();
  void Button1Click();
  void Button3Click();
  void btnExtClick();
  void DsPhoneStatRenew();
  static bool& detailsFlag();

  QLineEdit *edInCall, *edOutCall, *edLastNumber_Out, *edLastNumber_In, *edLastAct, *edState, *edSuv, *edAcLine;
  QPlainTextEdit *edLastEv_Out, *edLastEv_In;
  QGroupBox *grpLine0, *grpLine1, *gbDetails;
  QLineEdit *edState0, *edTs0, *edFlow0, *edChState0, *edType0, *edNumber0, *edChConType0, *edChRefcnt0,
      *edChFlags0, *edChSubchFlags0, *edHoldRefcnt0;
  QLineEdit *edState1, *edTs1, *edFlow1, *edChState1, *edType1, *edNumber1, *edChConType1, *edChRefcnt1,
      *edChFlags1, *edChSubchFlags1;
  QPushButton *btnExt, *Button1, *Button2, *Button3;

 protected:
  void showEvent(QShowEvent* e) override;

 private:
  void read(bool clear);
  TwndDsRouting& m_routing;
};

TwndDsPhoneStat& ShowDsPhoneStat(TwndDsRouting& routing);

}  // namespace dispatch::windows
