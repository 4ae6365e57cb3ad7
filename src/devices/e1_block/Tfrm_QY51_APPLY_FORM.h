// Tfrm_QY51_APPLY_FORM: "Применить записанную конфигурацию ?" with "Применить" (1) and "Отмена" (2, focused).
#pragma once

#include <functional>

#include <QDialog>

class QPushButton;

namespace devices::qy51 {

class Tfrm_QY51_APPLY_FORM : public QDialog {
  Q_OBJECT
 public:
  explicit Tfrm_QY51_APPLY_FORM(QWidget* parent = nullptr);
  // Tests answer the question instead of the dialog.
  static void setAnswerForTests(std::function<bool()> answer);
  static bool ask(QWidget* parent);

 protected:
  void showEvent(QShowEvent* e) override;

 private:
  QPushButton *BitBtn3 = nullptr, *BitBtn2 = nullptr;
};

}  // namespace devices::qy51
