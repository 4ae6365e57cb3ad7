// TZT_mod86: the analog-input module ЦТ-086's five meters (one current, four voltage meters): names, filter
// coefficients, limits with their switches and offsets; saved and opened as ".zt86" files and written into
// the module in three blocks and the apply step. Its sensor menu polls the module's temperature sensor bus
// (ZtModuleDtPoll over the T_DT timer) and opens the module's sensor list with the sensors found.
#pragma once

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTimer>

#include "devices/site_controller/ZtModuleWindowBase.h"
#include "devices/site_controller/zt_module_dt_poll.h"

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
  // How the sensor bus poll goes: hidden until the first poll, then its last step, end or failure.
  QLabel* lblDtPoll = nullptr;
  QTimer* T_DT = nullptr;
  Zt86Config config = Zt86Config::defaults();
  int editErrors = 0;
  ZtModuleDtPoll poll;
  // The module's sensor list with the sensors the last poll of this module found (empty: disabled).
  std::function<void(const ZtModuleEntry&, const std::vector<ZtDtPollRecord>&)> showSensors;
  // The main timer's interval × TIME2, of which the poll's tick limit is taken when the window is shown.
  std::function<std::uint32_t()> tickLimitBase;

  void showMeter(int index);
  bool takeName();
  void SaveConfAllBtnClick();
  void ShowDtClick();  // "Показать список ДТ..."
  void PollDtClick();  // "Опросить шину ДТ"
  void T_DTTimer();
  // Replies ''' and '(' of a write, and '3' of type 22 with sub-ops 4..7 (the bus poll).
  void ZtMod86OnReply(std::span<const std::uint8_t> r);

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
  void windowClosing() override;

 private:
  Zt86Meter& current() { return config.meters[std::size_t(m_index)]; }
  bool takeFloat(QLineEdit* e, float& field);
  void syncPollTimer();
  int m_index = 0;
  bool m_filling = false;
};

}  // namespace devices::zt
