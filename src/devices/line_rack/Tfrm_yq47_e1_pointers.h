// Tfrm_yq47_e1_pointers: "Указатели потоков E1", the modal window that reads a line terminal modem's snapshot
// of its E1 stream buffer pointers (up to 600 records of 8 bytes, one a second), asks for a fresh snapshot on
// request and writes the snapshot as a text file. Its replies come from the modem window's router.
#pragma once

#include <QDialog>

#include "common/DeviceRecord.h"
#include "devices/line_rack/modem_tools.h"
#include "app/session/device_binding.h"
#include "devices/common/device_send.h"

class QLabel;
class QProgressBar;
class QPushButton;
class QTimer;

namespace devices::rack {

class Tfrm_yq47_e1_pointers : public QDialog {
  Q_OBJECT
 public:
  explicit Tfrm_yq47_e1_pointers(QWidget* parent = nullptr);

  void setUnit(const common::Addr4& address) {
    m_address = address;
    declareExchange(app::bindings().bindFor(this, address), this, QStringLiteral("Чтение указателей потоков E1"),
                    [this] { return reading(); });
  }
  // The pointers' read runs (shown, its timer on).
  bool reading() const;
  const common::Addr4& address() const { return m_address; }

  void HandleSnapshotReply(std::span<const std::uint8_t> data, std::uint16_t port, const std::uint8_t* source);
  void Button1Click();
  void Button2Click();
  void Button3Click();
  void Timer1Timer();
  void Timer2Timer();
  const PointerSnapshot& snapshot() const { return m_snap; }
  QTimer* timer() const { return Timer1; }

 protected:
  void showEvent(QShowEvent* e) override;
  void done(int r) override;

 private:
  void clearLabels();
  void buttons(bool b1, bool b2, bool b3);
  void writeFile();
  void giveUp(const QString& text);
  common::Addr4 m_address{};
  PointerSnapshot m_snap;
  QLabel *Label3 = nullptr, *Label4 = nullptr, *Label7 = nullptr, *Label8 = nullptr, *Label9 = nullptr;
  QProgressBar* ProgressBar1 = nullptr;
  QPushButton *Button1 = nullptr, *Button2 = nullptr, *Button3 = nullptr;
  QTimer *Timer1 = nullptr, *Timer2 = nullptr;
};

}  // namespace devices::rack
