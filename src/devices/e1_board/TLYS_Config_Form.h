// The 4xE1 board editor: four E1 grids, per stream CRC, loop, line code and monitoring, the synchronisation
// source, Ethernet full duplex, the data conference channel, conferences (single or, on ЛЮС-Т74 boards, by
// group), data master and slave timeslots and V.35 settings.
#pragma once

#include "devices/e1_board/LysEditorBase.h"

namespace devices::lys {

class TLYS74_Form_Confer;
class TLYS_Conf_V35;

class TLYS_Config_Form : public LysEditorBase {
  Q_OBJECT
 public:
  explicit TLYS_Config_Form(LysLink& link, QWidget* parent = nullptr);
  void setGroupWindow(TLYS74_Form_Confer* w);
  void setV35Window(TLYS_Conf_V35* w);
  void SetUpVariant() override;
  void Button1Click() override;
  void LYS_conf_click();
  void LYS74_conf_click(int group);
  void dataClick(bool master);
  void ClearCfgForm();
  const LysVariant4& variant() const { return m_variant; }

 protected:
  void rightClick(int stream, int slot) override;
  void applyControls() override;
  void collectWidgets() override;
  void formClosing() override;
  void beforeWrite() override;

 private:
  TLYS74_Form_Confer* m_groupWindow = nullptr;
  TLYS_Conf_V35* m_v35 = nullptr;
  LysVariant4 m_variant;
  std::array<QComboBox*, 4> m_cod{};
  std::array<QLabel*, 4> m_lcod{};
  std::array<QCheckBox*, 4> m_mon{};
  QCheckBox* m_nineBit = nullptr;
  QGroupBox* m_gbDataConf = nullptr;
  QAction *m_N2 = nullptr, *m_N17 = nullptr, *m_master = nullptr, *m_slave = nullptr, *m_N13 = nullptr;
};

}  // namespace devices::lys
