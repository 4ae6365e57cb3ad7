// TZT_mod89: the dry-contact module ЦТ-089's eight inputs (name, contact type, delays, alarm messages,
// alarm and journal flags); saved and opened as ".zt89" files and written into the module in ten blocks and
// the apply step.
#pragma once

#include <QCheckBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>

#include "devices/site_controller/ZtModuleWindowBase.h"

namespace devices::zt {

class TZT_mod89 : public ZtModuleWindowBase {
  Q_OBJECT
 public:
  explicit TZT_mod89(QWidget* parent = nullptr);
  QListWidget* ParamList = nullptr;
  QCheckBox *chkEnabled = nullptr, *chk_RAlarm = nullptr, *chk_Alarm = nullptr, *chk_Save = nullptr,
            *chk_ReturnSave = nullptr;
  QLineEdit *pname = nullptr, *his_on = nullptr, *his_off = nullptr, *mess0 = nullptr, *mess1 = nullptr;
  QRadioButton *rbOpen = nullptr, *rbClosed = nullptr;  // rgCondition
  QPushButton* SaveConfAllBtn = nullptr;
  Zt89Config config = Zt89Config::defaults();

  void showInput(int index);
  // A delay edit left: stored when 0..30 s, otherwise the error box and the focus back; false when refused.
  bool takeDelay(QLineEdit* edit, std::uint16_t& field);
  void SaveConfAllBtnClick();

 protected:
  bool completeEdits() override;
  ModuleBytes writeImageBytes() override { return writeImage(config); }
  ModuleBytes fileBytes(std::uint16_t sum, bool) override {
    return encodeModuleConfigFile(sum, config.statusSize(), config);
  }
  ZtModuleFileError takeFile(std::span<const std::uint8_t> file) override;
  void takeDefaults() override { config = Zt89Config::defaults(); }
  void showRecords() override;
  void windowShown() override { showInput(0); }
  void writeEnded() override { SaveConfAllBtn->hide(); }

 private:
  Zt89Input& current() { return config.inputs[std::size_t(m_index)]; }
  void flagChanged(QCheckBox* box, std::uint8_t bit);
  void lockJournal();
  void refreshList();
  int m_index = 0;
  bool m_filling = false;
};

}  // namespace devices::zt
