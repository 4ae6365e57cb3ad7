// Tfrm_YQ47_GET_FILE: "Считывание файла из платы", the modal window that reads one file (a unit log) from a
// line terminal modem in 100-byte pieces into the profile's temporary file yq47_temp_file.tmp and then copies
// it to a file the operator chooses. Its replies come from the modem window's router.
#pragma once

#include <QDialog>

#include "common/DeviceRecord.h"
#include "devices/line_rack/modem_tools.h"
#include "app/session/device_binding.h"
#include "devices/common/device_send.h"

class QComboBox;
class QLabel;
class QProgressBar;
class QPushButton;
class QTimer;

namespace devices::rack {

class Tfrm_YQ47_GET_FILE : public QDialog {
  Q_OBJECT
 public:
  static constexpr const char* kTempName = "yq47_temp_file.tmp";

  explicit Tfrm_YQ47_GET_FILE(QWidget* parent = nullptr);

  void setUnit(const common::Addr4& address) {
    m_address = address;
    declareExchange(app::bindings().bindFor(this, address), this, windowTitle(), [this] { return reading(); });
  }
  bool reading() const;
  const common::Addr4& address() const { return m_address; }
  // The temporary file's folder (the profile's; the system's temporary folder without a profile).
  static QString tempPath();

  void HandleFileReply(std::span<const std::uint8_t> data, std::uint16_t port, const std::uint8_t* source);
  void Button1Click();
  void Button2Click();
  void Timer1Timer();
  const LogFileRead& read() const { return m_read; }
  QTimer* timer() const { return Timer1; }

 protected:
  void showEvent(QShowEvent* e) override;
  void done(int r) override;

 private:
  void idle();
  void copyOut();
  common::Addr4 m_address{};
  LogFileRead m_read;
  QComboBox* ComboBox1 = nullptr;
  QLabel *Label3 = nullptr, *Label5 = nullptr;
  QProgressBar* ProgressBar1 = nullptr;
  QPushButton *Button1 = nullptr, *Button2 = nullptr;
  QTimer* Timer1 = nullptr;
};

}  // namespace devices::rack
