// TYW_wndYW065_State: the live state of the channel block's DSL unit: per pair its line state, rate, margin,
// attenuation and G.826 counters, per E1 stream its code, CRC4, alarms and counters. It polls the unit every
// 200 ms on port 11268 (pair A, pair B, the E1 state, by presence and locks) and redraws after every reply.
#pragma once

#include <QGroupBox>
#include <QHash>
#include <QLabel>
#include <QTimer>
#include <functional>
#include <span>

#include "app/session/TNetDevice.h"
#include "devices/channel_block/yw_dsl_state.h"

namespace devices::yw {

class TYW_wndYW065_State : public app::TNetDevice {
  Q_OBJECT
 public:
  explicit TYW_wndYW065_State(QWidget* owner = nullptr);

  // What the opener gives. The record is the unit record of `Tag` (line locks and E1 streams); the address
  // source is asked at every show (the channel block main window's address), unless the opener keeps its own.
  std::function<std::span<const std::uint8_t>()> unitRecord;
  std::function<common::Addr4()> addressAtShow;
  std::uint8_t presence = 0;    // bit 1 line A, bit 0 line B, bit 3 E1 of pair A, bit 2 E1 of pair B
  std::uint16_t hardware = 0;   // numeric; unset below 4.00
  std::uint16_t software = 0;
  std::uint8_t variant = 0;     // of the block list: 2 hides the E1 groups
  int slot = 0;
  std::uint8_t slotStatus = 0, deviceType = 16;
  std::array<std::uint8_t, 5> slotBytes{};  // the second is the unit mode byte

  void HandlePacket(const std::uint8_t* data, std::uint16_t port, const std::uint8_t* source) override;
  // A reply the main window forwards (its sender already checked).
  void takeReply(std::span<const std::uint8_t> reply);
  void tmrSendTimer();
  void RefreshView() override;
  const YwDslStateData& data() const { return m_data; }
  static int& pollStep();

  QLabel* label(const QString& name) const { return m_labels.value(name); }
  QGroupBox *GroupBox3 = nullptr, *GroupBox2 = nullptr, *gb1E1 = nullptr, *gb2E1 = nullptr, *GroupBox14 = nullptr;
  QWidget *Panel1 = nullptr, *Panel2 = nullptr, *Panel3 = nullptr, *Panel4 = nullptr;
  QLabel *lbA_Locked = nullptr, *lbB_Locked = nullptr;  // "Заблокирована", shown in place of the pair's panel
  QLabel *lblE1_a_block = nullptr, *lblE1_a_error = nullptr, *lblE1_b_block = nullptr, *lblE1_b_error = nullptr;
  QTimer* tmrSend = nullptr;

 protected:
  void showEvent(QShowEvent* e) override;
  void hideEvent(QHideEvent* e) override;

 private:
  QLabel* add(QWidget* parent, const QString& name, const QString& text = {});
  void showStream(int stream, const QString& sfx, bool shown);
  std::span<const std::uint8_t> record() const;
  YwDslStateData m_data;
  QHash<QString, QLabel*> m_labels;
};

}  // namespace devices::yw
