// TfrmZT_Stat "Статистика": the controller's Ethernet, RS-485 and memory counters, each group collapsible and
// polled in rotation while expanded (ZtStatPoller), with resets at access level 1.
#pragma once

#include <QGroupBox>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <array>
#include <functional>

#include "app/session/TNetDevice.h"
#include "devices/site_controller/zt_stat_codec.h"

namespace devices::zt {

class TZT73_MainForm;

class TfrmZT_Stat : public app::TNetDevice {
  Q_OBJECT
 public:
  explicit TfrmZT_Stat(QWidget* parent = nullptr);

  void openFor(TZT73_MainForm& main);
  // A reply handed over by the main window ([0, 0x12 | 0x14 | 0x16 | 0x18 | 0x30 ...]).
  void takeReply(std::span<const std::uint8_t> data);
  void RefreshView() override;

  std::array<QGroupBox*, kStatGroups> groups{};  // gbEth, gbRS485, gbMem, gbRS485_2
  std::array<QPushButton*, kStatGroups> resets{};
  QTimer* tmr1 = nullptr;
  QProgressBar *pbUsed = nullptr, *pbMostUsed = nullptr;
  QLabel *lblUsedPercent = nullptr, *lblMostUsedPercent = nullptr;
  QLabel *lblReqSent = nullptr, *lblReqAnswered = nullptr;  // hidden
  // label(group, name): the value labels by object name ("lblEthSent", "lblMemTotal", ...).
  QLabel* valueLabel(const char* name) const;

  std::function<void(const Frame&)> send;
  // The RS-485 / 2 reset also zeroes the main window's module status request counters (kept with the module
  // polling; empty until then).
  std::function<void()> resetModuleCounters;
  const ZtStatValues& values() const { return m_values; }
  void toggleGroup(std::size_t g);
  bool expanded(std::size_t g) const;

 public slots:
  void tmr1Timer();

 protected:
  void FormShow() override;
  void hideEvent(QHideEvent* e) override;
  bool eventFilter(QObject* o, QEvent* e) override;

 private:
  void resetGroup(std::size_t g);
  void layoutGroups();

  ZtStatValues m_values;
  ZtStatPoller m_poller;
};

}  // namespace devices::zt
