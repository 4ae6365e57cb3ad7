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
  // Tests answer the question instead of the dialog; the form answer sees the dialog as it would show.
  static void setAnswerForTests(std::function<bool()> answer);
  static void setFormAnswerForTests(std::function<bool(Tfrm_QY51_APPLY_FORM&)> answer);
  // Asked with the family's caption ("ЧЮ-51" unless another family that uses the question gives its own).
  static bool ask(QWidget* parent, const QString& caption = QString());

 protected:
  void showEvent(QShowEvent* e) override;

 private:
  QPushButton *BitBtn3 = nullptr, *BitBtn2 = nullptr;
};

}  // namespace devices::qy51
