// Tfrm_QY51_E1Label: the modal label dialog of the ЧЮ-51 editor (a stream label of 20 or a timeslot label of
// 15 characters). The caller sets the caption, the maximum length and the text; result 1 applies.
#pragma once

#include <functional>
#include <optional>

#include <QDialog>

class QLineEdit;
class QPushButton;

namespace devices::qy51 {

class Tfrm_QY51_E1Label : public QDialog {
  Q_OBJECT
 public:
  explicit Tfrm_QY51_E1Label(QWidget* parent = nullptr);

  // Shows the dialog modally; the new text after "Применить", nothing otherwise.
  static std::optional<QString> Run(QWidget* parent, const QString& caption, int maxLength, const QString& text);
  // Tests answer the dialog instead of a person.
  static void setAnswerForTests(std::function<void(Tfrm_QY51_E1Label&)> answer);

  void FormShow();
  void btnSaveClick() { done(1); }
  void btnCancelClick() { done(2); }

  QLineEdit* edtE1Label = nullptr;
  QPushButton *btnSave = nullptr, *btnCancel = nullptr;
};

}  // namespace devices::qy51
