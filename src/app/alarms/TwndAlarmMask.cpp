// TwndAlarmMask: eleven boxes over mask bytes 0..2 of a type 7 device's alarm_mask.cfg entry.
#include "app/alarms/TwndAlarmMask.h"

#include <mutex>

#include <QCheckBox>
#include <QFont>
#include <QHBoxLayout>
#include <QLabel>
#include <QMetaObject>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/users/access_level.h"
#include "app/profile/device_table.h"
#include "app/main/TMessageBoxAdv.h"
#include "app/profile/profiles.h"

namespace app {

// Lets an administrator choose which alarms of one device are blocked, as a column of check boxes
// over that device's entry in the alarm mask table. ShowAlarmMaskWindow stores the node id and
// runs the dialog; showing it leads through showEvent to FormShow, which turns the id into a table
// index and loads the marks. The Ok handler reuses that index, so the tag must be set before the
// window is shown. Index 0 means there is no device to edit, and both FormShow and the Ok handler
// then reject.
TwndAlarmMask::TwndAlarmMask(QWidget* parent, DeviceTables* tables) : QDialog(parent), m_tables(tables) {
  setObjectName(QStringLiteral("wndAlarmMask"));
  setWindowTitle(QStringLiteral("Блокировка аварий"));

  auto* top = new QVBoxLayout(this);
  m_heading = new QLabel(QStringLiteral("Выбранные аварии будут заблокированы"), this);
  m_heading->setObjectName(QStringLiteral("lbHeading"));
  QFont bold = m_heading->font();
  bold.setBold(true);
  m_heading->setFont(bold);
  m_heading->setAlignment(Qt::AlignHCenter);
  top->addWidget(m_heading);

  auto* boxes = new QVBoxLayout;
  boxes->setContentsMargins(10, 0, 10, 0);
  const auto captions = alarmMaskBoxes();
  for (std::size_t i = 0; i < kAlarmMaskBoxCount; ++i) {
    auto* cb = new QCheckBox(QString::fromUtf8(captions[i].caption), this);
    cb->setObjectName(QStringLiteral("chkAlarm%1").arg(i + 1));
    boxes->addWidget(cb);
    // Position i ties together the caption, the check box and checks[i] in FormShow and
    // btnOkClick, so all three must keep the same order.
    m_boxes[i] = cb;
  }
  top->addLayout(boxes);

  auto* bottom = new QWidget(this);
  bottom->setObjectName(QStringLiteral("pnlBottom"));
  auto* row = new QHBoxLayout(bottom);
  m_btnOk = new QPushButton(QStringLiteral("Ок"), bottom);
  m_btnOk->setObjectName(QStringLiteral("btnOk"));
  m_btnCancel = new QPushButton(QStringLiteral("Отмена"), bottom);
  m_btnCancel->setObjectName(QStringLiteral("btnCancel"));
  row->addStretch();
  row->addWidget(m_btnOk);
  row->addWidget(m_btnCancel);
  top->addWidget(bottom);

  connect(m_btnOk, &QPushButton::clicked, this, &TwndAlarmMask::btnOkClick);
  connect(m_btnCancel, &QPushButton::clicked, this, &TwndAlarmMask::btnCancelClick);
}

DeviceTables& TwndAlarmMask::tables() const { return m_tables ? *m_tables : deviceTables(); }

void TwndAlarmMask::showEvent(QShowEvent* e) {
  QDialog::showEvent(e);
  FormShow();
}

void TwndAlarmMask::FormShow() {
  DeviceTables& t = tables();
  AlarmMaskChecks checks{};
  {
    // The lock covers both the lookup and the read of the mask entry, so the index and the marks
    // belong to the same table state. The marks go into a local copy, and the widgets are touched
    // only after the lock is released.
    std::lock_guard<std::mutex> lock(t.PollLock);
    m_index = t.FindDeviceIndexById(m_tag);
    const DeviceRecord* dev = t.device(m_index);
    if (!dev || dev->type_code != 7 || m_index >= t.AlarmMaskTable.size()) {
      m_index = 0;
    } else {
      checks = alarmMaskChecksOf(t.AlarmMaskTable[m_index]);
    }
  }
  if (m_index == 0) {
    // Not a line path kit block (or gone): nothing to edit. Closed once the show has finished.
    QMetaObject::invokeMethod(this, &QDialog::reject, Qt::QueuedConnection);
    return;
  }
  for (std::size_t i = 0; i < kAlarmMaskBoxCount; ++i) m_boxes[i]->setChecked(checks[i]);
}

void TwndAlarmMask::btnOkClick() {
  // Ok can still be clicked before the reject queued by FormShow has run.
  if (m_index == 0) {
    reject();
    return;
  }
  AlarmMaskChecks checks{};
  for (std::size_t i = 0; i < kAlarmMaskBoxCount; ++i) checks[i] = m_boxes[i]->isChecked();
  const std::string path = m_maskPath ? m_maskPath() : profile().AlarmMaskPath;
  m_lastOk = AlarmMaskOk(tables(), m_index, checks, path);
  // The message appears only when the entry was found but could not be saved; the dialog is
  // accepted in either case.
  if (m_lastOk.found && !m_lastOk.saved)
    MessageBoxAdvShow(parentWidget(), QString::fromStdString(m_lastOk.error), QStringLiteral("Линкоскоп"),
                      kMbOk | kMbIconError);
  accept();
}

void TwndAlarmMask::btnCancelClick() { reject(); }

int ShowAlarmMaskWindow(TwndAlarmMask& window, std::uint16_t nodeId) {
  // A refusal returns before setTag, so the window keeps its earlier tag.
  if (!CheckAccessLevel(kAccessAdmin)) return QDialog::Rejected;
  window.setTag(nodeId);
  return window.exec();
}

}  // namespace app
