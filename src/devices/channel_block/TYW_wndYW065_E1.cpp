// The DSL unit's E1 timeslot dialog.
#include "devices/channel_block/TYW_wndYW065_E1.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QRadioButton>
#include <QVBoxLayout>

namespace devices::yw {

namespace {
// True while button 0 of the group is chosen; timeslot 16 then has to stay selected.
bool vsk(const TYW_wndYW065_E1& d) { return d.rgKI16Buttons->checkedId() == 0; }
}  // namespace

TYW_wndYW065_E1::TYW_wndYW065_E1(QWidget* parent) : QDialog(parent) {
  setObjectName("YW_wndYW065_E1");
  setWindowTitle(QStringLiteral("Параметры потока E1"));
  auto* l = new QVBoxLayout(this);
  auto* groups = new QHBoxLayout;
  const char* titles[] = {" КИ 0-7 ", " КИ 8-15", " КИ 16-23", " КИ 24-32"};
  const char* sel[] = {"btnSel0_7", "btnSel8_15", "btnSel16_23", "btnSel24_31"};
  const char* desel[] = {"btnDesel0_7", "btnDesel8_15", "btnDesel16_23", "btnDesel24_31"};
  // Group g holds timeslots g * 8 to g * 8 + 7, so g = 2 covers 16 to 23.
  for (int g = 0; g < 4; ++g) {
    auto* box = new QGroupBox(QString::fromUtf8(titles[g]), this);
    auto* gl = new QVBoxLayout(box);
    for (int t = g * 8; t < g * 8 + 8; ++t) {
      auto* c = new QCheckBox(QStringLiteral("КИ %1").arg(t), box);
      c->setObjectName(QStringLiteral("chkKI%1").arg(t));
      chkKI[std::size_t(t)] = c;
      gl->addWidget(c);
    }
    // The tag is the first timeslot the group's buttons may change: 1, 8, 16 and 24. The first
    // group starts at 1 because timeslot 0 is not the user's to switch.
    const int tag = g == 0 ? 1 : g * 8;
    auto* s = new QPushButton(QStringLiteral("Выбрать все"), box);
    s->setObjectName(sel[g]);
    s->setProperty("Tag", tag);
    connect(s, &QPushButton::clicked, this, [this, tag] { selectGroup(tag, true); });
    auto* d = new QPushButton(QStringLiteral("Отменить все"), box);
    d->setObjectName(desel[g]);
    d->setProperty("Tag", tag);
    connect(d, &QPushButton::clicked, this, [this, tag] { selectGroup(tag, false); });
    gl->addWidget(s);
    gl->addWidget(d);
    groups->addWidget(box);
  }
  l->addLayout(groups);
  // Timeslot 0 is permanently part of the selection: the box is locked here, and FormShow() and
  // btnApplyClick() check it.
  chkKI[0]->setEnabled(false);
  auto* all = new QGroupBox(QStringLiteral(" КИ 0-31 "), this);
  auto* al = new QHBoxLayout(all);
  btnSelectAll = new QPushButton(QStringLiteral("Выбрать все"), all);
  btnSelectAll->setObjectName("btnSelectAll");
  btnDeselectAll = new QPushButton(QStringLiteral("Отменить все"), all);
  btnDeselectAll->setObjectName("btnDeselectAll");
  connect(btnSelectAll, &QPushButton::clicked, this, [this] { selectAll(true); });
  connect(btnDeselectAll, &QPushButton::clicked, this, [this] { selectAll(false); });
  al->addWidget(btnSelectAll);
  al->addWidget(btnDeselectAll);
  l->addWidget(all);
  rgKI16 = new QGroupBox(QStringLiteral(" КИ 16 "), this);
  rgKI16->setObjectName("rgKI16");
  rgKI16Buttons = new QButtonGroup(rgKI16);
  auto* rl = new QHBoxLayout(rgKI16);
  for (int i = 0; i < 2; ++i) {
    auto* r = new QRadioButton(i == 0 ? QStringLiteral("ВСК") : QStringLiteral("Обычный КИ"), rgKI16);
    rgKI16Buttons->addButton(r, i);
    rl->addWidget(r);
  }
  connect(rgKI16Buttons, &QButtonGroup::idClicked, this, &TYW_wndYW065_E1::rgKI16Click);
  // With the group disabled a user cannot leave the choice that FormShow() makes, button 0.
  rgKI16->setEnabled(false);
  l->addWidget(rgKI16);
  gbCRC4 = new QGroupBox(QStringLiteral(" CRC4 "), this);
  gbCRC4->setObjectName("gbCRC4");
  auto* cl = new QHBoxLayout(gbCRC4);
  chkCRC4_In = new QCheckBox(QStringLiteral("CRC4 (прием)"), gbCRC4);
  chkCRC4_In->setObjectName("chkCRC4_In");
  chkCRC4_Out = new QCheckBox(QStringLiteral("CRC4 (передача)"), gbCRC4);
  chkCRC4_Out->setObjectName("chkCRC4_Out");
  cl->addWidget(chkCRC4_In);
  cl->addWidget(chkCRC4_Out);
  // The hidden boxes still carry data: FormShow() loads both CRC4 flags into them and
  // btnApplyClick() writes them back, so the flags pass through unchanged.
  gbCRC4->hide();
  l->addWidget(gbCRC4);
  auto* b = new QHBoxLayout;
  btnApply = new QPushButton(QStringLiteral("OK"), this);
  btnApply->setObjectName("btnApply");
  btnCancel = new QPushButton(QStringLiteral("Отмена"), this);
  btnCancel->setObjectName("btnCancel");
  connect(btnApply, &QPushButton::clicked, this, &TYW_wndYW065_E1::btnApplyClick);
  connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
  b->addWidget(btnApply);
  b->addWidget(btnCancel);
  l->addLayout(b);
}

void TYW_wndYW065_E1::openFor(int index) {
  // The mask keeps the index within the two selections: 3 becomes 1.
  SelectionIndex = index & 1;
  FormShow();
  setModal(true);
  show();
  raise();
}

// Fills the boxes from the current selection, then forces timeslots 0 and 16 on whatever the
// selection says.
void TYW_wndYW065_E1::FormShow() {
  const YwDslSelection& s = selections[std::size_t(SelectionIndex & 1)];
  for (int t = 0; t < 32; ++t) chkKI[std::size_t(t)]->setChecked(s.ts[std::size_t(t)]);
  chkKI[0]->setChecked(true);
  // setChecked() does not emit idClicked, so rgKI16Click() is not run by this; the next two lines
  // do its work for timeslot 16.
  rgKI16Buttons->button(0)->setChecked(true);
  chkKI[16]->setChecked(true);
  chkKI[16]->setEnabled(false);
  chkCRC4_In->setChecked(s.crc4Receive);
  chkCRC4_Out->setChecked(s.crc4Transmit);
}

// The selection is written before accept(), since the unit dialog redraws its bars from it on the
// accepted signal. Cancelling leaves the selection as it was.
void TYW_wndYW065_E1::btnApplyClick() {
  chkKI[0]->setChecked(true);
  YwDslSelection& s = selections[std::size_t(SelectionIndex & 1)];
  for (int t = 0; t < 32; ++t) s.ts[std::size_t(t)] = chkKI[std::size_t(t)]->isChecked();
  s.ts16Signalling = vsk(*this);
  s.crc4Receive = chkCRC4_In->isChecked();
  s.crc4Transmit = chkCRC4_Out->isChecked();
  accept();
}

void TYW_wndYW065_E1::selectGroup(int first, bool on) {
  // A start of 1 ends at 8 and gives timeslots 1 to 7; a start of 16 ends at 24 and gives 16 to
  // 23.
  const int end = first < 8 ? 8 : first + 8;
  for (int t = std::max(first, 1); t < end && t < 32; ++t) {
    // Clearing passes over timeslot 16 while it is reserved, so clearing its group touches 17 to
    // 23 only.
    if (!on && t == 16 && vsk(*this)) continue;
    chkKI[std::size_t(t)]->setChecked(on);
  }
}

void TYW_wndYW065_E1::selectAll(bool on) {
  // Selecting starts at 0 but clearing at 1, so timeslot 0 is never switched off.
  for (int t = on ? 0 : 1; t < 32; ++t) {
    if (!on && t == 16 && vsk(*this)) continue;
    chkKI[std::size_t(t)]->setChecked(on);
  }
}

// Choosing button 0 switches timeslot 16 on and locks it; the other button only unlocks it and
// leaves its mark as it is.
void TYW_wndYW065_E1::rgKI16Click() {
  if (vsk(*this)) chkKI[16]->setChecked(true);
  chkKI[16]->setEnabled(!vsk(*this));
}

}  // namespace devices::yw
