// "Свойства блока": the address and name of a block (or a single device) and the list of its ports with the
// devices connected to them. The scan window fills it for a node of its result list, shows it modally and
// applies what the operator typed (the address plan rules are in address_plan.h).
#pragma once

#include <QDialog>
#include <cstdint>

#include "common/NodeList.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QTabWidget;
class QToolButton;
class QTreeWidget;
class QWidget;

namespace netui {

class TwndDeviceProp : public QDialog {
  Q_OBJECT
 public:
  explicit TwndDeviceProp(QWidget* parent = nullptr);

  // The result list the tag's node is looked up in.
  void setResultList(const common::NodeList* list) { m_list = list; }
  // The node id (the dialog's tag).
  std::uint16_t tag = 0;

  void FormShow();
  // sbZone, sbLine, sbUnit: the edit beside the pressed button one up or down within 1..255.
  void SpeenBtnUpClick(QLineEdit* edit);
  void SpeenBtnDownClick(QLineEdit* edit);

  QTabWidget* pgcDevProp = nullptr;
  QWidget *tsDevAddr = nullptr, *tsPortList = nullptr;
  QLineEdit *edtZone = nullptr, *edtLine = nullptr, *edtUnit = nullptr, *edtDevLabel = nullptr;
  QToolButton *sbZoneUp = nullptr, *sbZoneDown = nullptr, *sbLineUp = nullptr, *sbLineDown = nullptr,
              *sbUnitUp = nullptr, *sbUnitDown = nullptr;
  QWidget *sbZone = nullptr, *sbLine = nullptr, *sbUnit = nullptr;
  QLabel* lblLength = nullptr;
  QCheckBox* chkAllLabels = nullptr;
  QTreeWidget* lvDevPorts = nullptr;
  QPushButton *btnOK = nullptr, *btnCancel = nullptr;

 protected:
  void showEvent(QShowEvent* e) override;

 private:
  const common::NodeList* m_list = nullptr;
};

}  // namespace netui
