// TYW_wndTerm: "X-Term", the console to the channel block's file system: dir, mkdir, rmdir, del, format.
#pragma once

#include <QComboBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QWidget>
#include <optional>

#include "common/DeviceRecord.h"

#include "devices/channel_block/yw_protocol.h"
#include "devices/channel_block/yw_term_codec.h"

namespace devices::yw {

class TYW_wndMain;

class TYW_wndTerm : public QWidget {
  Q_OBJECT
 public:
  explicit TYW_wndTerm(TYW_wndMain& main);
  void HandlePacket(Payload p);
  void btnSendClick();
  // The address the console talks to (none when the access level was refused at show).
  const std::optional<common::Addr4>& address() const { return m_address; }

  QPlainTextEdit* mmoOut = nullptr;
  QComboBox* cbbInput = nullptr;
  QPushButton* btnSend = nullptr;

 protected:
  void showEvent(QShowEvent* e) override;

 private:
  void send(const std::vector<std::uint8_t>& request);
  void out(const QString& line);

  TYW_wndMain& m_main;
  std::optional<common::Addr4> m_address;
  std::uint16_t m_seq = 0;
  bool m_listing = false;
  std::string m_pattern;
};

}  // namespace devices::yw
