// TwndSetPhone: the set-phone dialog "Свойства ТА". It edits set `dsCurrent().index` of the node
// `dsCurrent().node`: as far as built, whether the set is reached over an E1 timeslot and which one, chosen from
// the node's E1 list (a stream per item and its free timeslots). OK stores the choice and sets the node's
// accepted flag to 1; cancel sets it to 0.
#pragma once

#include <functional>

#include <QDialog>

class QCheckBox;
class QComboBox;
class QPushButton;

namespace dispatch {

class TwndSetPhone : public QDialog {
  Q_OBJECT
 public:
  explicit TwndSetPhone(QWidget* parent = nullptr);
  // Shows the dialog modally for the current node and set (tests answer it through `answer`).
  static void Run(QWidget* parent);
  static void setAnswerForTests(std::function<void(TwndSetPhone&)> answer);

  void FormShow();
  void btnOkClick();
  void btnCancelClick();
  void cbStreamChange();

  QCheckBox* chkE1 = nullptr;
  QComboBox *cbE1Stream = nullptr, *cbE1Slot = nullptr;
  QPushButton *btnOk = nullptr, *btnCancel = nullptr;
};

}  // namespace dispatch
