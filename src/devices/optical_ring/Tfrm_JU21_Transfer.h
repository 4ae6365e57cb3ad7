// The ring terminal's configuration transfer dialogs: Tfrm_JU21_GetConf reads the three blocks into the
// working copy, Tfrm_JU21_PutConf writes the outgoing record and the working copy's maps and asks
// Tfrm_JU21_APPLY_FORM whether the unit should apply them. Both run their exchange on a 100 ms timer and
// get their replies from the ring terminal window; they close with Accepted (OK), kRingModalAbort (the unit
// stopped answering) or Rejected (cancelled).
#pragma once

#include <span>

#include <QDialog>

#include "common/DeviceRecord.h"
#include "devices/optical_ring/ring_transfer.h"
#include "app/session/device_binding.h"
#include "devices/common/device_send.h"

class QLabel;
class QProgressBar;
class QPushButton;
class QTimer;

namespace devices::ring {

constexpr int kRingModalAbort = 3;

class Tfrm_JU21_APPLY_FORM : public QDialog {
  Q_OBJECT
 public:
  explicit Tfrm_JU21_APPLY_FORM(QWidget* parent = nullptr);
};

class RingTransferDialog : public QDialog {
  Q_OBJECT
 public:
  RingTransferDialog(bool write, QWidget* parent = nullptr);

  common::Addr4 DeviceAddress() const { return m_address; }
  void setDeviceAddress(const common::Addr4& a) {
    m_address = a;
    declareExchange(app::bindings().bindFor(this, a), this, windowTitle(), [this] {
      return isVisible() && exchangeResult() == OpticalTransferResult::Running;
    });
  }
  // A reply of the unit handed on by the ring terminal window (other sources are dropped).
  void HandlePacket(std::span<const std::uint8_t> data, const std::uint8_t* source);
  void Timer1Timer();
  int gauge() const;
  QTimer* timer() const { return Timer1; }

 protected:
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;
  virtual void startExchange() = 0;
  virtual std::optional<std::vector<std::uint8_t>> tickExchange() = 0;
  virtual void takeReply(std::span<const std::uint8_t> data) = 0;
  virtual void cancelExchange() = 0;
  virtual OpticalTransferResult exchangeResult() const = 0;
  virtual int exchangeGauge() const = 0;
  virtual void finished() {}

 private:
  common::Addr4 m_address{};
  QProgressBar* cgOpProgress = nullptr;
  QTimer* Timer1 = nullptr;
};

class Tfrm_JU21_GetConf : public RingTransferDialog {
  Q_OBJECT
 public:
  explicit Tfrm_JU21_GetConf(QWidget* parent = nullptr);
  // The working copy: changed only by a read that got all three blocks.
  RingConfig working;

 protected:
  void startExchange() override { m_read.start(); }
  std::optional<std::vector<std::uint8_t>> tickExchange() override { return m_read.tick(); }
  void takeReply(std::span<const std::uint8_t> d) override { m_read.take(d); }
  void cancelExchange() override { m_read.cancel(); }
  OpticalTransferResult exchangeResult() const override { return m_read.result(); }
  int exchangeGauge() const override { return m_read.gauge(); }
  void finished() override { working = m_read.config(); }

 private:
  RingReadTransfer m_read;
};

class Tfrm_JU21_PutConf : public RingTransferDialog {
  Q_OBJECT
 public:
  // `working` is the read dialog's working copy, whose maps go out.
  Tfrm_JU21_PutConf(const RingConfig& working, QWidget* parent = nullptr);
  RingConfigRecord outgoing;  // built by the editor before each write
  Tfrm_JU21_APPLY_FORM* applyForm() const { return m_apply; }

 protected:
  void startExchange() override { m_write.start(outgoing, m_working.maps); }
  std::optional<std::vector<std::uint8_t>> tickExchange() override;
  void takeReply(std::span<const std::uint8_t> d) override { m_write.take(d); }
  void cancelExchange() override { m_write.cancel(); }
  OpticalTransferResult exchangeResult() const override { return m_write.result(); }
  int exchangeGauge() const override { return m_write.gauge(); }

 private:
  const RingConfig& m_working;
  RingWriteTransfer m_write;
  Tfrm_JU21_APPLY_FORM* m_apply = nullptr;
};

}  // namespace devices::ring
