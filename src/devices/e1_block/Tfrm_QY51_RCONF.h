// Tfrm_QY51_RCONF: "Настройка резервирования" — the parameters and the working stream of the ЧЮ-51's
// redundancy pairs, edited in the general block of the configuration image. Not modal; every "Применить"
// stores the selected pair at once and has the editor redraw its grid.
#pragma once

#include <functional>

#include <QWidget>

#include "devices/e1_block/qy51_image.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QSpinBox;

namespace devices::qy51 {

class Tfrm_QY51_RCONF : public QWidget {
  Q_OBJECT
 public:
  explicit Tfrm_QY51_RCONF(QWidget* parent = nullptr);

  // The image whose general block the dialog edits and the editor's grid redraw.
  void attach(Qy51ConfigImage* img, std::function<void()> fillConfigGrid);

  void FormShow();
  void cbb_resE1Change();
  void btnApplyClick();
  void btnNoClick() { cbb_resE1Change(); }
  void btn_ResetClick();
  void btnBlinkStep(int delta);
  void chk_LOFClick();
  void chk_AISClick();
  void chk_SESClick();
  void chk_ESClick() { chk_SESClick(); }

  QComboBox* cbb_resE1 = nullptr;
  QCheckBox *chk_LOS = nullptr, *chk_AIS = nullptr, *chk_LOF = nullptr, *chk_SES = nullptr, *chk_ES = nullptr;
  QLineEdit *edt_alm_time = nullptr, *edt_es_cnt = nullptr, *edt_ses_cnt = nullptr;
  QSpinBox* btnBlink = nullptr;
  QComboBox* cbb_es_time = nullptr;
  QRadioButton *rb_work_b = nullptr, *rb_work_r = nullptr;
  QLabel *lbl_work_b = nullptr, *lbl_work_r = nullptr;
  QPushButton *btnApply = nullptr, *btnNo = nullptr, *btn_Reset = nullptr, *btn_Close = nullptr;

 protected:
  void showEvent(QShowEvent* e) override;

 private:
  int selectedSlot() const;
  void showSlot(int slot);

  Qy51ConfigImage* m_img = nullptr;
  std::function<void()> m_fill;
};

}  // namespace devices::qy51
