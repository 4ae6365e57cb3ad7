// The error counter window of a board ("Ошибки"): per stream the G.826 counters, the ratio and the alarm
// indicators of the link's 0x140A replies, the observation time, "Сброс" and the reception's status.
#pragma once

#include <QWidget>
#include <array>
#include <functional>

#include "devices/e1_board/lys_link.h"

class QLabel;
class QPushButton;
class QStatusBar;

namespace devices::lys {

class TLYS_FormErr : public QWidget {
  Q_OBJECT
 public:
  explicit TLYS_FormErr(Family family = Family::FourE1, QWidget* parent = nullptr);
  // "Ошибки" of the editor: caption from the variant code, shown, reception started on the link.
  void openFor(LysLink& link, std::uint16_t variantCode, const std::string& name, const common::Addr4& address);
  void showCounters(const LysErrorCounters& c);
  void setStatus(const QString& text);
  QString statusText() const;
  void Button1Click();  // "Сброс"
  // Tests answer the confirmation; empty: the message box.
  std::function<bool()> confirmReset;

 protected:
  void closeEvent(QCloseEvent* e) override;
  void showEvent(QShowEvent* e) override;

 private:
  QLabel* indicator(const QString& name, QWidget* parent);
  Family m_family;
  LysLink* m_link = nullptr;
  std::array<QLabel*, 4> m_es{}, m_ses{}, m_us{}, m_esr{}, m_los{}, m_lof{}, m_mult{}, m_frameF{}, m_multF{}, m_crc{},
      m_crcF{}, m_slide{};
  QLabel* m_time = nullptr;
  QLabel *m_label1 = nullptr, *m_label2 = nullptr, *m_label4 = nullptr, *m_label5 = nullptr;
  QStatusBar* m_status = nullptr;
};

// The 2xE1 boards' error window: columns "1E1", "1ИКМ-15", "2ИКМ-15", "2E1".
class TFormErr62 : public TLYS_FormErr {
  Q_OBJECT
 public:
  explicit TFormErr62(QWidget* parent = nullptr) : TLYS_FormErr(Family::TwoE1, parent) {}
};

}  // namespace devices::lys
