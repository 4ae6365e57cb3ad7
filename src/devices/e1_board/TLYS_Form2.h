// "Контрольная сумма Flash": the board's flash checksum as the 0x2003 reply gave it.
#pragma once

#include <QWidget>

class QLabel;

namespace devices::lys {

class TLYS_Form2 : public QWidget {
  Q_OBJECT
 public:
  explicit TLYS_Form2(QWidget* parent = nullptr);
  void showChecksum(std::uint32_t value);
  QString valueText() const;

 private:
  QLabel* m_value = nullptr;
};

}  // namespace devices::lys
