// The device properties dialog.
#include "netui/TwndDeviceProp.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "common/cp1251.h"
#include "common/device_names.h"
#include "netui/address_plan.h"

namespace netui {

namespace {
// QString::fromStdString reads its input as UTF-8, so cp1251 text has to be converted first, or
// Cyrillic names would come out garbled.
QString u8(const std::string& cp1251) { return QString::fromStdString(common::cp1251ToUtf8(cp1251)); }
}  // namespace

// Builds both tabs and wires the buttons, but leaves the port list empty: its rows depend on the
// node and are filled by FormShow on each show.
TwndDeviceProp::TwndDeviceProp(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("TwndDeviceProp"));
  setWindowTitle(QStringLiteral("Свойства блока"));
  setWindowFlag(Qt::Tool, true);
  setMinimumWidth(285);
  auto* root = new QVBoxLayout(this);
  pgcDevProp = new QTabWidget(this);
  pgcDevProp->setObjectName(QStringLiteral("pgcDevProp"));
  root->addWidget(pgcDevProp);

  tsDevAddr = new QWidget;
  tsDevAddr->setObjectName(QStringLiteral("tsDevAddr"));
  auto* g = new QGridLayout(tsDevAddr);
  // Builds one address row: caption, edit, and an up/down pair stacked in its own widget. The
  // pointer parameters are references to the dialog's members, so each call also fills those in.
  auto field = [&](int row, const char* label, const char* edit, const char* spin, QLineEdit*& e, QWidget*& sb,
                   QToolButton*& up, QToolButton*& down) {
    g->addWidget(new QLabel(QString::fromUtf8(label)), row, 0);
    // A starting text only; FormShow does not touch the address edits, so it stays until other
    // code or the user changes it.
    e = new QLineEdit(QStringLiteral("255"));
    e->setObjectName(QString::fromLatin1(edit));
    g->addWidget(e, row, 1);
    sb = new QWidget;
    sb->setObjectName(QString::fromLatin1(spin));
    auto* v = new QVBoxLayout(sb);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(0);
    up = new QToolButton;
    // The button names derive from the holder's name, so "sbZone" gives "sbZoneUp" and
    // "sbZoneDown", the same as the member names.
    up->setObjectName(QString::fromLatin1(spin) + QStringLiteral("Up"));
    up->setArrowType(Qt::UpArrow);
    down = new QToolButton;
    down->setObjectName(QString::fromLatin1(spin) + QStringLiteral("Down"));
    down->setArrowType(Qt::DownArrow);
    v->addWidget(up);
    v->addWidget(down);
    g->addWidget(sb, row, 2);
    // The click handlers outlive this call, so they capture a copy of the edit pointer, not the
    // reference parameter.
    QLineEdit* target = e;
    connect(up, &QToolButton::clicked, this, [this, target] { SpeenBtnUpClick(target); });
    connect(down, &QToolButton::clicked, this, [this, target] { SpeenBtnDownClick(target); });
  };
  field(0, "Адрес зоны", "edtZone", "sbZone", edtZone, sbZone, sbZoneUp, sbZoneDown);
  field(1, "Адрес магистрали", "edtLine", "sbLine", edtLine, sbLine, sbLineUp, sbLineDown);
  field(2, "Адрес блока", "edtUnit", "sbUnit", edtUnit, sbUnit, sbUnitUp, sbUnitDown);
  lblLength = new QLabel(QStringLiteral("Метка блока (макс. 128 символов)"));
  lblLength->setObjectName(QStringLiteral("lblLength"));
  g->addWidget(lblLength, 3, 0, 1, 3);
  edtDevLabel = new QLineEdit;
  edtDevLabel->setObjectName(QStringLiteral("edtDevLabel"));
  // Keep this limit in step with the number quoted in the lblLength caption.
  edtDevLabel->setMaxLength(128);
  g->addWidget(edtDevLabel, 4, 0, 1, 3);
  chkAllLabels = new QCheckBox(QStringLiteral("Применить метку ко всем платам в блоке"));
  chkAllLabels->setObjectName(QStringLiteral("chkAllLabels"));
  g->addWidget(chkAllLabels, 5, 0, 1, 3);
  pgcDevProp->addTab(tsDevAddr, QStringLiteral("Сетевой адрес"));

  tsPortList = new QWidget;
  tsPortList->setObjectName(QStringLiteral("tsPortList"));
  auto* pl = new QVBoxLayout(tsPortList);
  lvDevPorts = new QTreeWidget;
  lvDevPorts->setObjectName(QStringLiteral("lvDevPorts"));
  lvDevPorts->setRootIsDecorated(false);
  lvDevPorts->setHeaderLabels({QStringLiteral("№ порта"), QStringLiteral("Тип порта"),
                               QStringLiteral("Подключенное устройство")});
  lvDevPorts->setSelectionBehavior(QAbstractItemView::SelectRows);
  // A tree view has no grid option of its own, so the cell lines are drawn as item borders.
  lvDevPorts->setStyleSheet(QStringLiteral("QTreeView::item { border: 1px solid #d0d0d0; }"));
  pl->addWidget(lvDevPorts);
  pgcDevProp->addTab(tsPortList, QStringLiteral("Список портов устройства"));

  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  btnOK = new QPushButton(QStringLiteral("OK"));
  btnOK->setObjectName(QStringLiteral("btnOK"));
  btnOK->setDefault(true);
  btnCancel = new QPushButton(QStringLiteral("Cancel"));
  btnCancel->setObjectName(QStringLiteral("btnCancel"));
  buttons->addWidget(btnOK);
  buttons->addWidget(btnCancel);
  root->addLayout(buttons);
  // Both buttons only end the dialog with a result code; no handler connected here stores the
  // edited fields.
  connect(btnOK, &QPushButton::clicked, this, &QDialog::accept);
  connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
}

// Refilling on show lets one dialog object be reused for another node.
void TwndDeviceProp::showEvent(QShowEvent* e) {
  QDialog::showEvent(e);
  FormShow();
}

// Finds the node by tag in m_list, so both must be set before the dialog is shown. Opens on the
// address tab whichever tab was used last.
void TwndDeviceProp::FormShow() {
  pgcDevProp->setCurrentWidget(tsDevAddr);
  const common::DeviceRecord* node = common::NodeListFindById(m_list, tag, 0);
  if (!node) return;
  lvDevPorts->clear();
  // Bounded by the node's own count and by the size of the storage, whichever is smaller.
  for (std::size_t i = 0; i < node->port_count && i < node->ports.size(); ++i) {
    const common::PortPair& pp = node->ports[i];
    // Peers are looked up by port number, not by position in the list: an entry at i = 0 with port
    // 2 reads peer_node[2].
    const common::DeviceRecord* peer = common::NodeListFindById(m_list, node->peer_node[pp.port], 0);
    // A port whose peer is not in the list gets no row, so a row's position can differ from i:
    // three ports with the middle one unmatched give two rows.
    if (!peer) continue;
    // The constructor appends the row to the tree, which then owns it; the next clear() deletes
    // it.
    auto* row = new QTreeWidgetItem(lvDevPorts);
    row->setText(0, QString::number(pp.port));
    row->setText(1, u8(common::GetInterfaceKindName(pp.type)));
    row->setText(2, u8(common::GetDeviceDisplayName(*peer)));
  }
}

// Shared by the three address rows. The raw text goes to spinAddressField, which returns the
// number to show, so parsing and stepping rules belong there.
void TwndDeviceProp::SpeenBtnUpClick(QLineEdit* edit) {
  edit->setText(QString::number(spinAddressField(edit->text().toStdString(), true)));
}
void TwndDeviceProp::SpeenBtnDownClick(QLineEdit* edit) {
  edit->setText(QString::number(spinAddressField(edit->text().toStdString(), false)));
}

}  // namespace netui
