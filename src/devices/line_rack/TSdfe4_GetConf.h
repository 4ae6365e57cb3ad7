// TSdfe4_GetConf: "Чтение конфигурации из модема", the modal progress dialog of an SHDSL modem configuration
// read; TSdfe4_PutConf is the same dialog for a write. A 100 ms timer drives Sdfe4Transfer; the dialog ends
// with 1 (done), 2 (cancelled) or 3 (no answer). Replies come from the modem window's router.
#pragma once

#include <QDialog>

#include "common/DeviceRecord.h"
#include "devices/line_rack/sdfe4_transfer.h"
#include "app/session/device_binding.h"
#include "devices/common/device_send.h"

class QProgressBar;
class QPushButton;
class QTimer;

namespace devices::rack {

class TSdfe4_GetConf : public QDialog {
  Q_OBJECT
 public:
  static constexpr int kDone = 1, kCancelled = 2, kNoAnswer = 3;

  explicit TSdfe4_GetConf(QWidget* parent = nullptr);

  void setAddress(const common::Addr4& a) {
    m_address = a;
    declareExchange(app::bindings().bindFor(this, a), this, windowTitle(), [this] { return transferRunning(); });
  }
  // The read or write runs: shown, its timer on.
  bool transferRunning() const;
  // Sets the transfer the next showing runs (a read unless a write is given).
  void setTransfer(Sdfe4Transfer t) { m_transfer = std::move(t); }
  const Sdfe4Transfer& transfer() const { return m_transfer; }
  // A reply the router hands on (payload from byte 0).
  void reply(std::span<const std::uint8_t> data);
  void Timer1Timer();
  QTimer* timer() const { return Timer1; }

 protected:
  TSdfe4_GetConf(QWidget* parent, bool write);
  void showEvent(QShowEvent* e) override;
  void done(int r) override;

 private:
  common::Addr4 m_address{};
  Sdfe4Transfer m_transfer = Sdfe4Transfer::read();
  QProgressBar* m_progress = nullptr;
  QPushButton* PutConf_Cancel = nullptr;
  QTimer* Timer1 = nullptr;
};

class TSdfe4_PutConf : public TSdfe4_GetConf {
  Q_OBJECT
 public:
  explicit TSdfe4_PutConf(QWidget* parent = nullptr) : TSdfe4_GetConf(parent, true) {}
  // Kept for the dialog's callers; the transfer does not depend on them.
  std::uint16_t TypeWord = 0, HardwareWord = 0, SoftwareWord = 0;
};

// TSdfe4_ApplyConf: "Применить записанную конфигурацию ?" with "Применить" (1) and "Отмена" (2, focused).
class TSdfe4_ApplyConf : public QDialog {
  Q_OBJECT
 public:
  explicit TSdfe4_ApplyConf(QWidget* parent = nullptr);
};

}  // namespace devices::rack
