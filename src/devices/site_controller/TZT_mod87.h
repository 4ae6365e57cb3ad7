// TZT_mod87 "Конфигурирование модуля ЦТ-087": the four outputs of the discrete input/output module, each
// following a controller parameter with limits, a logic function of the controller's discrete inputs, the
// key reader or the operator; timing, journal and switching confirmation; saved and opened as ".zt87" files
// and written into the module in three blocks and the apply step. An output is checked before its tab is
// left, a file saved or the module written.
#pragma once

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTabBar>

#include "devices/site_controller/ZtModuleWindowBase.h"

namespace devices::zt {

class TZT_mod87 : public ZtModuleWindowBase {
  Q_OBJECT
 public:
  explicit TZT_mod87(QWidget* parent = nullptr);
  QTabBar* tbcKeys = nullptr;
  QCheckBox *chkEnabled = nullptr, *chkLogEnable = nullptr, *chk_rec = nullptr;
  QLineEdit *edtNameValue = nullptr, *edtLimitOnValue = nullptr, *edtLimitOffValue = nullptr;
  std::array<QRadioButton*, 3> rgDefaultState{}, rgMode{};
  std::array<QRadioButton*, 2> rgInverse{};
  QSpinBox *udStartDelay = nullptr, *udPulseCount = nullptr, *udPulsePeriod = nullptr, *udRepeatCount = nullptr,
           *udRepeatPeriod = nullptr, *udLogTime = nullptr;
  QRadioButton *rbLogAll = nullptr, *rbLogByTime = nullptr;
  QComboBox *cbbSourceDevice = nullptr, *cbbSourceParam = nullptr, *cbbLimitOnType = nullptr,
            *cbbLimitOffType = nullptr, *cbb_func = nullptr;
  std::array<QComboBox*, 4> cbb_in{};
  std::array<QPushButton*, 4> btn_inv{};
  QPushButton* btn_out1 = nullptr;
  QLabel* lblCurrentValue = nullptr;
  QGroupBox *gbLimits = nullptr, *gbLogic = nullptr, *gbTiming = nullptr, *gbJournal = nullptr;
  QTimer* tmr = nullptr;
  Zt87Config config = Zt87Config::defaults();
  int editErrors = 0;
  std::uint16_t controllerFirmware = 0, controllerModel = 0;

  void prepareController(std::uint16_t firmware, std::uint16_t model);
  void showOutput(int index);
  // The checks of the selected output; the first failure is shown and stops (false).
  bool validate();
  static std::uint8_t paramCode(int item);  // item of cbbSourceParam -> code
  static int paramItem(std::uint8_t code);

 protected:
  bool completeEdits() override { return validate(); }
  ModuleBytes writeImageBytes() override { return writeImage(config); }
  ModuleBytes fileBytes(std::uint16_t sum, bool) override {
    return encodeModuleConfigFile(sum, config.statusSize(), config);
  }
  ZtModuleFileError takeFile(std::span<const std::uint8_t> file) override;
  void takeDefaults() override { config = Zt87Config::defaults(); }
  void showRecords() override { showOutput(m_index); }
  void windowShown() override;
  void writeEnded() override { tmr->stop(); }

 private:
  Zt87Output& current() { return config.outputs[std::size_t(m_index)]; }
  bool takeLimit(QLineEdit* e, float& field);
  void sourceChosen();
  void paramChosen(int item);
  void conditionChosen(int item);
  void logicChanged();
  void storeTiming();
  void tmrTimer();
  int m_index = 0;
  bool m_filling = false;
};

}  // namespace devices::zt
