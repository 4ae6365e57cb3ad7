// TZT_mod86: the analog-input module ЦТ-086's five meters (one current, four voltage meters): names, filter
// coefficients, limits with their switches and offsets; saved and opened as ".zt86" files and written into
// the module in three blocks and the apply step. Its sensor menu reaches the module's temperature sensor
// list through named hooks.
#pragma once

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>

#include "devices/site_controller/ZtModuleWindowBase.h"

namespace devices::zt {

class TZT_mod86 : public ZtModuleWindowBase {
  Q_OBJECT
 public:
  explicit TZT_mod86(QWidget* parent = nullptr);
  QListWidget* ParamList = nullptr;
  QLabel* Paramlbl = nullptr;
  QLineEdit *pnameedt = nullptr, *KFedt = nullptr, *a_minedt = nullptr, *a_maxedt = nullptr, *r_minedt = nullptr,
            *r_maxedt = nullptr, *xsm_edt = nullptr;
  QCheckBox *chkEnabled = nullptr, *a_minchk = nullptr, *a_maxchk = nullptr, *r_minchk = nullptr, *r_maxchk = nullptr;
  QPushButton* SaveConfAllBtn = nullptr;
  QMenu* Menu_DT = nullptr;
  QAction *mShowDt = nullptr, *mPollDt = nullptr;
  Zt86Config config = Zt86Config::defaults();
  int editErrors = 0;
  // The module's sensor list and its bus poll, built with the module's sensor work (empty: disabled).
  std::function<void(const ZtModuleEntry&)> showSensors, pollSensorBus;

  void showMeter(int index);
  bool takeName();
  void SaveConfAllBtnClick();

 protected:
  bool completeEdits() override;
  ModuleBytes writeImageBytes() override;
  ModuleBytes fileBytes(std::uint16_t sum, bool) override {
    return encodeModuleConfigFile(sum, config.statusSize(), config);
  }
  ZtModuleFileError takeFile(std::span<const std::uint8_t> file) override;
  void takeDefaults() override { config = Zt86Config::defaults(); }
  void showRecords() override { showMeter(m_index); }
  void windowShown() override;
  void writeEnded() override;

 private:
  Zt86Meter& current() { return config.meters[std::size_t(m_index)]; }
  void takeFloat(QLineEdit* e, float& field);
  int m_index = 0;
  bool m_filling = false;
};

}  // namespace devices::zt
