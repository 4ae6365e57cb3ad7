// DateTimeDialog: the body the two date and time dialogs share: a date picker, hour, minute and second spin
// edits and the buttons "Установить" (result 1) and "Отмена" (result 2). On show the spin edits take the
// computer's current time, and the picker today's date where the dialog asks for it. Each dialog names its own
// components and keeps its own test runner.
#pragma once

#include <functional>

#include <QDate>
#include <QDialog>
#include <QTime>

class QDateEdit;
class QPushButton;
class QSpinBox;

namespace app {

class DateTimeDialog : public QDialog {
 public:
  struct Names {
    const char* dialog;
    const char* picker;
    const char* ok;
    const char* cancel;
    bool pickerTakesToday;
  };

  QDate date() const;
  QTime time() const;

  QSpinBox *spin_Hours = nullptr, *spin_Mins = nullptr, *spin_Secs = nullptr;

 protected:
  DateTimeDialog(QWidget* parent, const Names& names);
  void showEvent(QShowEvent* event) override;
  void FormShow();
  // Shows the dialog modally, or hands it, filled as on show, to a test's runner.
  template <class Dialog>
  static int runWith(Dialog& d, const std::function<int(Dialog&)>& runner) {
    if (runner) {
      d.FormShow();
      return runner(d);
    }
    return d.exec();
  }

  QDateEdit* picker_ = nullptr;
  QPushButton *ok_ = nullptr, *cancel_ = nullptr;

 private:
  bool pickerTakesToday_;
};

}  // namespace app
