// The About window "О программе".
#pragma once

#include <QDialog>

class QLabel;
class QPushButton;

namespace app {


class TwndAbout : public QDialog {
  Q_OBJECT
 public:
  explicit TwndAbout(QWidget* parent = nullptr);
  // The constructor creates these widgets as children, so Qt deletes them with the window. Title,
  // version and date stay blank until showEvent fills them.
  QLabel* lbTitle = nullptr;
  QLabel* lbVersion = nullptr;
  QLabel* lbVerDate = nullptr;
  QLabel* lbDescription = nullptr;
  QLabel* lbAddres = nullptr;
  QPushButton* btnOk = nullptr;

 protected:
  void showEvent(QShowEvent* e) override;
};

TwndAbout* wndAbout();
void setWndAbout(TwndAbout* w);

}  // namespace app
