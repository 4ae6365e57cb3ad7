// The 2xE1 board editor: the E1 grids "1E1" and "2E1" and the ИКМ-15 grids "1ИКМ-15" and "2ИКМ-15" (two
// rows), their line codes and options, the "Кодирование" toggle of ИКМ-15 channels and the Ethernet coding.
#pragma once

#include "devices/e1_board/LysEditorBase.h"

namespace devices::lys {

class TLYS62_Form : public LysEditorBase {
  Q_OBJECT
 public:
  explicit TLYS62_Form(LysLink& link, QWidget* parent = nullptr);
  void SetUpVariant() override;
  void N2Click();   // "&Конференц"
  void N13Click();  // "Кодирование"
  const LysVariant2& variant() const { return m_variant; }

 protected:
  void rightClick(int stream, int slot) override;
  void applyControls() override;
  void collectWidgets() override;
  void paintExtra(QPainter& p, int stream, int slot, const QRect& r) override;
  bool statusOnDrop() const override { return false; }
  void changed() override {}

 private:
  void ApplyLineCodes();
  LysVariant2 m_variant;
  QComboBox *m_comboE1 = nullptr, *m_comboE2 = nullptr, *m_combo5 = nullptr, *m_combo6 = nullptr;
  QLabel *m_le1 = nullptr, *m_le2 = nullptr;
  QCheckBox *m_off1k1 = nullptr, *m_off1k2 = nullptr, *m_off6131 = nullptr, *m_off6132 = nullptr;
  QCheckBox *m_scr1 = nullptr, *m_scr2 = nullptr;
  QGroupBox* m_gbCoding = nullptr;
  QAction *m_N2 = nullptr, *m_N13 = nullptr;
};

}  // namespace devices::lys
