// TZTwndDiscret "Дискретный параметр": the editor of one discrete record of the edited copy (rules in
// zt_param_rules; a refused OK leaves the record as it was).
#pragma once

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>

#include "devices/site_controller/zt_config.h"

namespace devices::zt {

class TZTwndDiscret : public QDialog {
  Q_OBJECT
 public:
  explicit TZTwndDiscret(QWidget* parent = nullptr);
  void prepare(ZtConfigImage& edited, std::size_t tag);

  int Tag = 0;
  QComboBox *cell = nullptr, *t_del = nullptr;
  QLineEdit *pname = nullptr, *his_on = nullptr, *his_off = nullptr, *mess0 = nullptr, *mess1 = nullptr;
  QGroupBox* rgCondition = nullptr;
  QButtonGroup* condition = nullptr;
  QCheckBox *tr0 = nullptr, *tr1 = nullptr;
  QPushButton *btnOk = nullptr, *btnCancel = nullptr;

 public slots:
  void cellChange(int index);
  void btnOkClick();

 private:
  ZtConfigImage* m_edited = nullptr;
  int m_counterType = 0;
};

}  // namespace devices::zt
