// TwndSetPhone: the dialog "Свойства ТА" around the telephone-set panel. It edits set `DsSelectedPhone` of the
// node `DsSelectedNode`: "Задать" reads the panel into that set and leaves the node's phones_to_write at 1,
// "Отмена" leaves it at 0. The device windows edit one set of their own through DsEditPhoneSet.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include <QDialog>

#include "dispatch/engine/ds_node.h"
#include "dispatch/windows/set_phone_rules.h"

namespace dispatch {

class TfrmSetPhone;

class TwndSetPhone : public QDialog {
  Q_OBJECT
 public:
  explicit TwndSetPhone(QWidget* parent = nullptr);

  void FormShow();
  void btnSetAddrClick();
  void btnCancelClick();
  TfrmSetPhone* frame() const { return fSetPhone; }

  // Tests answer the modal dialog through this instead of the operator (null: shown modally).
  static void setAnswerForTests(std::function<void(TwndSetPhone&)> answer);
  // Shows the dialog modally over `owner` for the current selection.
  static void Run(QWidget* owner);

 protected:
  void showEvent(QShowEvent* e) override;

 private:
  TfrmSetPhone* fSetPhone;
};

// The one dialog of the program (made on first use).
TwndSetPhone& setPhoneDialog();

// One telephone set of a device window edited in the dialog: a temporary node holding the record as its only
// set, with `version` as its protocol version, becomes the selection while the dialog shows (the selection
// before is restored afterwards); the panel offers `streams` for a direct call and `e1` for the loudspeaker.
// True, with the record replaced, when the operator accepted it.
bool DsEditPhoneSet(QWidget* owner, engine::DsPhoneRecord& rec, std::uint16_t version,
                    const std::vector<windows::SetPhoneItem>& streams, const std::vector<windows::SetPhoneItem>& e1);

}  // namespace dispatch
