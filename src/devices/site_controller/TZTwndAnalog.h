// TZTwndAnalog "Аналоговый параметр": the editor of one analog record of the edited copy. The rules are in
// zt_param_rules; a refused OK leaves the record as it was, so Cancel afterwards restores nothing lost.
#pragma once

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <array>

#include "devices/site_controller/zt_config.h"

namespace devices::zt {

class TZTwndAnalog : public QDialog {
  Q_OBJECT
 public:
  explicit TZTwndAnalog(QWidget* parent = nullptr);

  // Fills the controls for record `tag` of `edited` (FormShow); exec() then runs the dialog.
  void prepare(ZtConfigImage& edited, std::size_t tag, std::uint16_t firmware, std::uint16_t model);

  int Tag = 0;
  QComboBox* cell = nullptr;
  QLineEdit *pname = nullptr, *amax = nullptr, *rmax = nullptr, *rmin = nullptr, *amin = nullptr, *xsm = nullptr,
            *alr_mes = nullptr;
  QLabel *lbl_amax_Led = nullptr, *lbl_rmax_Led = nullptr, *lbl_rmin_Led = nullptr, *lbl_amin_Led = nullptr;
  QLabel *Label10 = nullptr, *Label12 = nullptr, *Label11 = nullptr, *Label9 = nullptr, *alarm_mes = nullptr;
  QCheckBox *amax_chk = nullptr, *rmax_chk = nullptr, *rmin_chk = nullptr, *amin_chk = nullptr, *chk1 = nullptr;
  QGroupBox* grp1 = nullptr;
  QRadioButton *rb1 = nullptr, *rb2 = nullptr;
  QPushButton *btnOk = nullptr, *btnCancel = nullptr;
  std::uint8_t limitFlags() const { return m_flags; }

 public slots:
  void cellChange(int index);
  void chk1Click(bool checked);
  void btnOkClick();

 private:
  void ordinaryRows();
  void lineRows();
  void limitClick(QCheckBox* box, int bit, bool on);
  void fillInputList();

  ZtConfigImage* m_edited = nullptr;
  std::uint16_t m_firmware = 0, m_model = 0;
  std::uint8_t m_flags = 15;
};

}  // namespace devices::zt
