// TwndAlarmMask ("Блокировка аварий"): the operator blocks alarms of a line path kit block (type code 7).
// The marks act only at "Ок": the entry is updated, alarm_mask.cfg written and the device's state recomputed.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>

#include <QDialog>

#include "app/alarms/alarm_mask.h"

class QCheckBox;
class QLabel;
class QPushButton;

namespace app {

class TwndAlarmMask : public QDialog {
  Q_OBJECT
 public:
  // `tables` null: the program's device tables. The file path comes from `maskPath` (the active profile's
  // alarm_mask.cfg when unset).
  explicit TwndAlarmMask(QWidget* parent = nullptr, DeviceTables* tables = nullptr);

  // The node id of the device (set by the tree menu before the window is shown).
  void setTag(std::uint16_t nodeId) { m_tag = nodeId; }
  std::uint16_t tag() const { return m_tag; }
  void setMaskPath(std::function<std::string()> maskPath) { m_maskPath = std::move(maskPath); }

  QCheckBox* box(std::size_t i) const { return m_boxes.at(i); }
  // Device index the window edits (0: none, the window closes at once).
  std::uint16_t deviceIndex() const { return m_index; }
  const AlarmMaskOkResult& lastOk() const { return m_lastOk; }

  void FormShow();
  void btnOkClick();
  void btnCancelClick();

 protected:
  void showEvent(QShowEvent* e) override;

 private:
  DeviceTables& tables() const;

  DeviceTables* m_tables;
  std::uint16_t m_tag = 0;
  std::uint16_t m_index = 0;
  std::function<std::string()> m_maskPath;
  QLabel* m_heading = nullptr;
  std::array<QCheckBox*, kAlarmMaskBoxCount> m_boxes{};
  QPushButton* m_btnOk = nullptr;
  QPushButton* m_btnCancel = nullptr;
  AlarmMaskOkResult m_lastOk;
};

// The tree menu's "Блокировка аварий" (mniAlrMask): administrators only (CheckAccessLevel shows the
// refusal otherwise); stores the node id in the window's tag and shows it modally. Returns the dialog result
// (QDialog::Rejected when refused).
int ShowAlarmMaskWindow(TwndAlarmMask& window, std::uint16_t nodeId);

}  // namespace app
