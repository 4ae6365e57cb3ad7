// TZT_mod91 "Установка параметров для ЦТ-091": the serial-to-network module's line parameters and the
// virtual serial port it is bridged to; saved and opened as ".zt91" files and written into the module in
// one block and the apply step.
#pragma once

#include <QComboBox>
#include <QPushButton>

#include "devices/site_controller/ZtModuleWindowBase.h"

namespace devices::zt {

class TZT_mod91 : public ZtModuleWindowBase {
  Q_OBJECT
 public:
  explicit TZT_mod91(QWidget* parent = nullptr);
  QComboBox *cbb1 = nullptr, *cbb2 = nullptr, *cbb3 = nullptr, *cbb4 = nullptr, *cbb5 = nullptr;
  QPushButton* btnEditApps = nullptr;  // "Изменить"
  Zt91Config record;
  // The port names of the virtual port list (default: COM1 .. COM32 and the ports already open).
  std::function<QStringList()> portNames;
  std::function<void()> editApps;  // shows TZT_091_EXE
  // Reads the controls into the record; false (with the message shown) when the port does not fit.
  bool readControls();

 protected:
  bool completeEdits() override { return readControls(); }
  ModuleBytes writeImageBytes() override { return writeImage(record); }
  ModuleBytes fileBytes(std::uint16_t sum, bool moduleFile) override {
    return encodeModuleConfigFile(sum, moduleFile ? 1 : 0, record);
  }
  ZtModuleFileError takeFile(std::span<const std::uint8_t> file) override;
  void takeDefaults() override { record = Zt91Config{}; }
  void showRecords() override;
  void windowShown() override;
};

}  // namespace devices::zt
