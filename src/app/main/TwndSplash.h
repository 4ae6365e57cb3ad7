// The splash window: borderless 320 x 240, version and product date; it closes itself after 3 s.
#pragma once

#include <QWidget>

class QLabel;
class QTimer;

namespace app {


class TwndSplash : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kShowMs = 3000;
  explicit TwndSplash(QWidget* parent = nullptr);
  QLabel* lblVer = nullptr;
  QLabel* lblDate = nullptr;
  QTimer* tmr1 = nullptr;

 protected:
  void showEvent(QShowEvent* e) override;
  void paintEvent(QPaintEvent* e) override;
};

}  // namespace app
