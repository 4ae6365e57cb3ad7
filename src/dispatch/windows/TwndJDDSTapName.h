// "Абонент": a subscriber's name and number of the polling controller's console, passed in and out as one text
// ("name number", or the number alone).
#pragma once

#include <QDialog>
#include <QString>

class QFormLayout;
class QLineEdit;
class QPushButton;

namespace dispatch {

class TwndJDDSTapName : public QDialog {
  Q_OBJECT
 public:
  explicit TwndJDDSTapName(QWidget* parent = nullptr);

  QString text;  // in before showing, out after "Задать"

  void FormShow();
  void btnSetClick();
  // The caption before the number field.
  void setNumberLabel(const QString& caption);

 protected:
  void showEvent(QShowEvent* e) override;
  void keyPressEvent(QKeyEvent* e) override;

 private:
  void numberDigitsOnly();
  QFormLayout* m_form;
  QLineEdit *edtName, *edtNumber;
  QPushButton *btnSet, *btnCancel;
};

}  // namespace dispatch
