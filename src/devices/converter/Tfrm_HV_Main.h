// Tfrm_HV_Main: the HV-04 serial-to-Ethernet converter window (type 28, port 0x2C0E). It sends nothing by
// itself: "Считать" reads the converter's settings, "Записать" checks the fields and writes them.
#pragma once

#include <optional>

#include "app/session/TNetDevice.h"
#include "devices/converter/hv_settings.h"

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLineEdit;
class QPushButton;

namespace devices::hv {

class Tfrm_HV_Main : public app::TNetDevice {
  Q_OBJECT
 public:
  explicit Tfrm_HV_Main(QWidget* parent = nullptr);

  void HandlePacket(const std::uint8_t* data, std::uint16_t port, const std::uint8_t* source) override;
  void btn1Click();  // "Записать"
  void btn2Click();  // "Считать"
  // The controls as the write would read them, and the settings a reply shows.
  HvForm form() const;
  void HvShowSettings(const HvSettings& s);

 protected:
  // Opened for another converter than the one its fields were read from: every field is emptied and
  // "Записать" waits for this converter's settings (a write would give it the other one's MAC and IP).
  void FormShow() override;

 private:
  void clearFields();
  void updateWidgets();
  std::optional<common::Addr4> m_readFrom;  // the converter whose settings the fields show
  QComboBox* cbb1 = nullptr;
  QGroupBox *rg1 = nullptr, *rg2 = nullptr;
  QButtonGroup *rg1Items = nullptr, *rg2Items = nullptr;
  QCheckBox *chk4 = nullptr, *CheckBox1 = nullptr;
  QLineEdit *edt1 = nullptr, *edt2 = nullptr, *edt3 = nullptr, *edt4 = nullptr, *edt5 = nullptr, *edt6 = nullptr,
            *edt7 = nullptr, *edt8 = nullptr;
  QPushButton *btn1 = nullptr, *btn2 = nullptr;
};

}  // namespace devices::hv
