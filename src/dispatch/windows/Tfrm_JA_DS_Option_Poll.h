// "Параметры опроса устройств": the poll intervals and two flags of the polling controller's console. The values
// live only here and in the console image.
#pragma once

#include <QDialog>

#include "dispatch/engine/ja_ds_config.h"

class QCheckBox;
class QSpinBox;

namespace dispatch {

class Tfrm_JA_DS_Option_Poll : public QDialog {
  Q_OBJECT
 public:
  explicit Tfrm_JA_DS_Option_Poll(QWidget* parent = nullptr);

  engine::JaDsPollOptions options() const;
  void setOptions(const engine::JaDsPollOptions& o);

 private:
  QSpinBox *edtDsPollD, *edtDsPoll, *edtDsPollBg;
  QCheckBox *chkAutoStart, *chkDebug;
};

}  // namespace dispatch
