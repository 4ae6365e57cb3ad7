// Twnd_rsh: the remote shell. One command line with a user and a password goes to the device's shell service
// (15429); the device answers with a status and streams its output in chunks, each acknowledged with the count
// of bytes received, and the window writes the output line by line. The password travels only in the request.
#pragma once

#include <QString>
#include <cstdint>
#include <functional>
#include <span>
#include <string>

#include "app/session/TNetDevice.h"
#include "common/DeviceRecord.h"
#include "net/remote_shell_codec.h"

class QComboBox;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QTimer;

namespace netui {

class Twnd_rsh : public app::TNetDevice {
  Q_OBJECT
 public:
  explicit Twnd_rsh(QWidget* parent = nullptr);
  ~Twnd_rsh() override;

  void HandlePacket(const std::uint8_t* data, std::uint16_t port, const std::uint8_t* source) override;
  void btnSubmitClick();
  void tmrRetryTimer();

  // The opener of "Команда shell": address, port 15429, type code, record and caption, then shown.
  void openFor(const common::DeviceRecord& device);

  // SendToNode unless a test replaces it.
  std::function<void(const app::Addr4& node, std::uint16_t port, std::span<const std::uint8_t> data)> send;

  std::uint32_t transferMode() const { return m_mode; }
  std::uint32_t receivedCount() const { return m_received; }
  QStringList lines() const;
  QStringList history() const;

  std::uint16_t ServicePort = net::kRemoteShellPort;
  std::uint16_t DeviceTypeCode = 0;
  common::DeviceRecord Device{};

 protected:
  void FormShow() override;

 private:
  void addLine(const QString& text);
  void writeOutput(std::span<const std::uint8_t> bytes);
  void acknowledge(net::ShellAckForm form);

  QLineEdit* edtUser = nullptr;
  QLineEdit* edtPasswd = nullptr;
  QComboBox* cbbCmd = nullptr;
  QPushButton* btnSubmit = nullptr;
  QPlainTextEdit* mmostdout = nullptr;
  QTimer* tmrRetry = nullptr;

  std::uint32_t m_mode = 1;
  std::uint32_t m_received = 0;
  std::uint8_t m_transferId = 0;
  std::string m_current;  // the memo's last line as Windows-1251 bytes, while output goes on
  int m_lineCount = 0;    // lines of the memo (an empty memo has none)
};

}  // namespace netui
