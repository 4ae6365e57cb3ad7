/*
 * Edits one analog record of a configuration image through a modal form. prepare() has to run
 * before the dialog is shown, because it stores the image pointer and loads the controls that OK
 * later reads. The on/off state of the four limits lives in m_flags, with the check boxes
 * mirroring it, while chk1 switches the same four edits between ordinary limits and line
 * resistance bounds. OK gathers the controls as text into a form, lets acceptAnalogEdit() judge
 * and store it, and hands the outcome to finishParamEdit().
 */
#include "devices/site_controller/TZTwndAnalog.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QVBoxLayout>

#include "common/cp1251.h"
#include "devices/site_controller/zt_family.h"
#include "devices/site_controller/zt_param_rules.h"
#include "devices/site_controller/zt_window_helpers.h"
#include "devices/site_controller/zt_value_format.h"
#include "platform/qt_text.h"

namespace devices::zt {

namespace {
using platform::u;
void marker(QLabel* l, const char* colour) { l->setStyleSheet(QStringLiteral("background:%1;").arg(colour)); }
}  // namespace

TZTwndAnalog::TZTwndAnalog(QWidget* parent) : QDialog(parent) {
  setObjectName("TZTwndAnalog");
  setWindowTitle(QStringLiteral("Аналоговый параметр"));
  auto* root = new QVBoxLayout(this);
  cell = new QComboBox(this);
  cell->setObjectName("cell");
  root->addWidget(cell);
  pname = new QLineEdit(this);
  pname->setObjectName("pname");
  pname->setMaxLength(19);
  root->addWidget(new QLabel(QStringLiteral("Имя параметра"), this));
  root->addWidget(pname);
  auto* grid = new QGridLayout();
  // The pointers are taken by reference, so one call both creates the widgets of a row and fills
  // the matching members.
  auto row = [&](int r, QLabel*& caption, QLineEdit*& edit, QLabel*& led, QCheckBox*& chk, const char* name,
                 const char* captionName, const char* ledName, const char* chkName) {
    caption = new QLabel(this);
    caption->setObjectName(captionName);
    edit = new QLineEdit(this);
    edit->setObjectName(name);
    led = new QLabel(this);
    led->setObjectName(ledName);
    led->setFixedSize(12, 12);
    chk = new QCheckBox(QStringLiteral("Включена"), this);
    chk->setObjectName(chkName);
    chk->setToolTip(QStringLiteral("Отключение границы доступно начиная с версии  2.9"));
    grid->addWidget(led, r, 0);
    grid->addWidget(caption, r, 1);
    grid->addWidget(edit, r, 2);
    grid->addWidget(chk, r, 3);
  };
  // The rows run from the highest bound to the lowest, which isn't the order of the flag bits:
  // amax has bit 1, rmax 3, rmin 2 and amin 0.
  row(0, Label10, amax, lbl_amax_Led, amax_chk, "amax", "Label10", "lbl_amax_Led", "amax_chk");
  row(1, Label12, rmax, lbl_rmax_Led, rmax_chk, "rmax", "Label12", "lbl_rmax_Led", "rmax_chk");
  row(2, Label11, rmin, lbl_rmin_Led, rmin_chk, "rmin", "Label11", "lbl_rmin_Led", "rmin_chk");
  row(3, Label9, amin, lbl_amin_Led, amin_chk, "amin", "Label9", "lbl_amin_Led", "amin_chk");
  root->addLayout(grid);
  xsm = new QLineEdit(this);
  xsm->setObjectName("xsm");
  root->addWidget(new QLabel(QStringLiteral("Смещение шкалы"), this));
  root->addWidget(xsm);
  chk1 = new QCheckBox(QStringLiteral("Использовать измеритель сопротивления для соединения с ПКПП"), this);
  chk1->setObjectName("chk1");
  root->addWidget(chk1);
  grp1 = new QGroupBox(QStringLiteral("Условие возникновения аварии"), this);
  grp1->setObjectName("grp1");
  auto* gl = new QHBoxLayout(grp1);
  rb1 = new QRadioButton(QStringLiteral("Разомкнутый контакт"), grp1);
  rb1->setObjectName("rb1");
  rb2 = new QRadioButton(QStringLiteral("Замкнутый контакт"), grp1);
  rb2->setObjectName("rb2");
  gl->addWidget(rb1);
  gl->addWidget(rb2);
  root->addWidget(grp1);
  alarm_mes = new QLabel(QStringLiteral("Сообщение при возникновении аварии"), this);
  alarm_mes->setObjectName("alarm_mes");
  alr_mes = new QLineEdit(this);
  alr_mes->setObjectName("alr_mes");
  alr_mes->setMaxLength(40);
  root->addWidget(alarm_mes);
  root->addWidget(alr_mes);
  addOkCancel(this, root, btnOk, btnCancel);

  // activated and clicked fire on user action only, not on setCurrentIndex() or setChecked(). The
  // handlers can therefore set their own controls without being called again, and prepare() has to
  // call them itself.
  connect(cell, qOverload<int>(&QComboBox::activated), this, &TZTwndAnalog::cellChange);
  connect(chk1, &QCheckBox::clicked, this, &TZTwndAnalog::chk1Click);
  connect(btnOk, &QPushButton::clicked, this, &TZTwndAnalog::btnOkClick);
  // This pairing of box and bit is repeated in prepare() and cellChange(), and the three tables
  // must stay the same.
  const std::pair<QCheckBox*, int> limits[] = {{amin_chk, 0}, {amax_chk, 1}, {rmin_chk, 2}, {rmax_chk, 3}};
  // The init captures copy box and bit into each lambda, so the handler doesn't depend on the loop
  // variables or the local table.
  for (auto [box, bit] : limits)
    connect(box, &QCheckBox::clicked, this, [this, box = box, bit = bit](bool on) { limitClick(box, bit, on); });
}

void TZTwndAnalog::fillInputList() {
  // Inputs that already have a parameter carry a mark.
  const QSignalBlocker b(cell);
  // Refilling the list puts the selection back on the first item, so prepare() selects the input
  // after this call.
  cell->clear();
  for (std::size_t i = 0; i < kAnalogCount; ++i) {
    const bool used = m_edited && m_edited->analog[i].used();
    cell->addItem((used ? QStringLiteral("● ") : QStringLiteral("   ")) +
                  u(analogInputName(i, m_model == kModelZt73_2)));
  }
}

// Keeps the flag bit, the box and its caption in step, and is the one way to change a limit. With
// m_flags 15, switching bit 1 off gives 13. The box is set as well because prepare() and
// cellChange() call this without a click.
void TZTwndAnalog::limitClick(QCheckBox* box, int bit, bool on) {
  if (on) m_flags = std::uint8_t(m_flags | (1u << bit));
  else m_flags = std::uint8_t(m_flags & ~(1u << bit));
  box->setChecked(on);
  box->setText(on ? QStringLiteral("Включена") : QStringLiteral("Отключена"));
}

void TZTwndAnalog::ordinaryRows() {
  Label10->setText(QStringLiteral("Верхняя аварийная граница"));
  Label12->setText(QStringLiteral("Верхняя регламентная граница"));
  Label11->setText(QStringLiteral("Нижняя регламентная граница"));
  Label9->setText(QStringLiteral("Нижняя аварийная граница"));
  marker(lbl_amax_Led, "red");
  marker(lbl_rmax_Led, "yellow");
  marker(lbl_rmin_Led, "yellow");
  marker(lbl_amin_Led, "red");
}

// In line mode the edits change meaning but keep their descending order: amax and rmax bound the
// resistance with the contact open, rmin and amin with it closed.
void TZTwndAnalog::lineRows() {
  Label10->setText(QStringLiteral("Верхняя граница сопротивления линии с разомкнутым ключом"));
  Label12->setText(QStringLiteral("Нижняя граница сопротивления линии с разомкнутым ключом"));
  Label11->setText(QStringLiteral("Верхняя граница сопротивления линии с замкнутым ключом"));
  Label9->setText(QStringLiteral("Нижняя граница сопротивления линии с замкнутым ключом"));
  for (QLabel* l : {lbl_amax_Led, lbl_rmax_Led, lbl_rmin_Led, lbl_amin_Led}) marker(l, "lime");
}

// Also called directly by prepare(), hence the setChecked() on its own box. Switching on selects
// rb1 and a standard message, so stored values must be applied after this call. The numbers in the
// four edits stay as they are; only their captions and markers change.
void TZTwndAnalog::chk1Click(bool checked) {
  chk1->setChecked(checked);
  grp1->setVisible(checked);
  alarm_mes->setEnabled(checked);
  alr_mes->setEnabled(checked);
  if (checked) {
    rb1->setChecked(true);
    lineRows();
    alr_mes->setText(QStringLiteral("Пожар"));
  } else {
    ordinaryRows();
    alr_mes->clear();
  }
}

// Only a pointer to the image is kept, so the image must outlive the dialog's use. An unused
// record is opened as new with a free choice of input; a used one has its input locked.
void TZTwndAnalog::prepare(ZtConfigImage& edited, std::size_t tag, std::uint16_t firmware, std::uint16_t model) {
  m_edited = &edited;
  m_firmware = firmware;
  m_model = model;
  Tag = int(tag);
  fillInputList();
  // The clamp keeps this lookup inside the array when tag lies past the last record.
  const ZtAnalogParam& rec = edited.analog[std::min<std::size_t>(tag, kAnalogCount - 1)];
  const bool isNew = !rec.used();
  // A new record starts on the first input of the list, so the question is asked for input 0
  // whatever tag was passed.
  const bool gate = lineModeOffered(firmware, model, isNew ? 0 : tag);
  chk1->setEnabled(gate);
  if (!gate) {
    chk1->setChecked(false);
    alarm_mes->setEnabled(false);
    alr_mes->setEnabled(false);
    alr_mes->clear();
    grp1->hide();
  }
  if (isNew) {
    // The name must be emptied before cellChange(0), which looks at it to decide whether to fill
    // in the defaults.
    for (QLineEdit* e : {pname, amax, rmax, rmin, amin, xsm}) e->clear();
    cell->setEnabled(true);
    cell->setCurrentIndex(0);
    m_flags = 15;
    cellChange(0);
    chk1->setChecked(false);
    ordinaryRows();
    grp1->hide();
    alarm_mes->setEnabled(false);
    alr_mes->setEnabled(false);
    alr_mes->clear();
  } else {
    pname->setText(u(common::cp1251ToUtf8(rec.nameText())));
    cell->setEnabled(false);
    cell->setCurrentIndex(int(tag));
    amax->setText(u(analogLimitText(tag, rec.amax)));
    rmax->setText(u(analogLimitText(tag, rec.rmax)));
    rmin->setText(u(analogLimitText(tag, rec.rmin)));
    amin->setText(u(analogLimitText(tag, rec.amin)));
    xsm->setText(QString::asprintf("%1.0f", double(rec.xsm)));
    ordinaryRows();
    grp1->hide();
    // A non-zero kf marks a record in line mode, except on input 21. The box is enabled even if
    // the gate refused it, so the stored mode can be switched off. chk1Click() goes first because
    // it selects rb1 and the standard message; then kf 1 keeps rb1, another value selects rb2, and
    // the stored message replaces the standard one.
    if (tag != 21 && rec.kf != 0) {
      chk1->setEnabled(true);
      chk1Click(true);
      (rec.kf == 1.0f ? rb1 : rb2)->setChecked(true);
      alr_mes->setText(u(common::cp1251ToUtf8(rec.alarmText())));
    }
    m_flags = rec.limit_flags;
  }
  const std::pair<QCheckBox*, int> limits[] = {{amin_chk, 0}, {amax_chk, 1}, {rmin_chk, 2}, {rmax_chk, 3}};
  // Each bit is written back with its own value, so m_flags ends unchanged, bits above 3 included.
  // For example, 5 shows amin and rmin as on, amax and rmax as off.
  for (auto [box, bit] : limits) limitClick(box, bit, (m_flags >> bit) & 1);
}

// A new input drops line mode and switches all four limits on, since those settings belonged to
// the input chosen before.
void TZTwndAnalog::cellChange(int index) {
  if (index < 0) return;
  chk1->setEnabled(false);
  chk1->setChecked(false);
  grp1->hide();
  ordinaryRows();
  alarm_mes->setEnabled(false);
  alr_mes->setEnabled(false);
  alr_mes->clear();
  const std::pair<QCheckBox*, int> limits[] = {{amin_chk, 0}, {amax_chk, 1}, {rmin_chk, 2}, {rmax_chk, 3}};
  for (auto [box, bit] : limits) limitClick(box, bit, true);
  // Name and limits are replaced only while the name still counts as automatic. Once the operator
  // has typed a name, changing the input leaves the texts alone.
  if (isAutomaticAnalogName(pname->text().toStdString())) {
    const ZtAnalogDefaults d = analogDefaults(std::size_t(index), m_model);
    pname->setText(u(d.name));
    amax->setText(u(d.amax));
    rmax->setText(u(d.rmax));
    rmin->setText(u(d.rmin));
    amin->setText(u(d.amin));
    if (lineModeOffered(m_firmware, m_model, std::size_t(index))) chk1->setEnabled(true);
  }
}

void TZTwndAnalog::btnOkClick() {
  if (!m_edited) return;
  ZtAnalogForm f;
  // prepare() enables the list for new records only, so its enabled state also tells here whether
  // the record is new.
  f.isNew = cell->isEnabled();
  // A list without a selection reports -1, which is taken as input 0 rather than wrapping to a
  // huge index.
  f.input = std::size_t(std::max(0, cell->currentIndex()));
  f.name = pname->text().toStdString();
  f.lineMode = chk1->isChecked();
  f.openContact = rb1->isChecked();
  f.alarmMessage = alr_mes->text().toStdString();
  f.xsm = xsm->text().toStdString();
  f.amax = amax->text().toStdString();
  f.rmax = rmax->text().toStdString();
  f.rmin = rmin->text().toStdString();
  f.amin = amin->text().toStdString();
  f.limitFlags = m_flags;
  const ZtEditOutcome o = acceptAnalogEdit(*m_edited, std::size_t(Tag), f, m_model);
  finishParamEdit(*this, o, cell, {pname, alr_mes, amin, amax, rmin, rmax});
}

}  // namespace devices::zt
