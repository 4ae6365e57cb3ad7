// Tfrm_YQ32_E1Label: the label dialog of the ЯЧ-32 cross-connect editor (a stream's or a timeslot's label).
// "Применить" or Enter gives 1, "Отмена" or Escape anything else.
#pragma once

#include <functional>

#include <QDialog>

class QLineEdit;
class QPushButton;

namespace devices::yq32 {

class Tfrm_YQ32_E1Label : public QDialog {
  Q_OBJECT
 public:
  explicit Tfrm_YQ32_E1Label(QWidget* parent = nullptr);
  // Runs the dialog with a caption, the current text and its limit; the result and the text typed.
  int ask(const QString& caption, const QString& text, int maxLength);
  QString text() const;
  // Tests answer instead of the modal loop.
  using Runner = std::function<int(Tfrm_YQ32_E1Label&)>;
  static void setRunner(Runner runner);

  QLineEdit* edtE1Label = nullptr;
  QPushButton *btnSave = nullptr, *btnCancel = nullptr;

 protected:
  void showEvent(QShowEvent* event) override;
};

}  // namespace devices::yq32
