// TZT74_MainForm "ЦТ-74": the window of the second controller model (device type 37). It lays out discrete
// frames for its 24 parameter slots; the model's protocol is not defined, so nothing fills them from the
// device and its menu items stay disabled.
#pragma once

#include <QAction>
#include <QGroupBox>
#include <QLabel>
#include <QMenuBar>
#include <QPushButton>
#include <QStatusBar>
#include <array>
#include <string>

#include "app/session/TNetDevice.h"

namespace devices::zt {

class TZTfrmDData;

class TZT74_MainForm : public app::TNetDevice {
  Q_OBJECT
 public:
  struct Slot {
    std::uint8_t flags = 0;  // bit 7 in use; bits 5 and 6 equal: shown red
    std::string name;
    TZTfrmDData* frame = nullptr;
  };
  explicit TZT74_MainForm(QWidget* parent = nullptr);

  void openFor(const common::DeviceRecord& device, std::uint16_t deviceIndex);
  void HandlePacket(const std::uint8_t* data, std::uint16_t port, const std::uint8_t* source) override;
  void RefreshView() override {}
  // Frees the frames and builds one per slot in use; the number shown.
  int rebuildFrames();

  std::array<Slot, 24> paramSlots{};
  QLabel* pnl_stat = nullptr;
  QGroupBox* gskt_gb = nullptr;
  QPushButton *btn3 = nullptr, *btn1 = nullptr;
  QStatusBar* stat1 = nullptr;
  QMenuBar* mm1 = nullptr;

 public slots:
  void btn3Click();
  void btn1Click();

 protected:
  void FormShow() override {}
};

void ProvideSecondControllerWindow();

}  // namespace devices::zt
