// The regenerator configuration editor.
#include "devices/line_rack/TJOL9_Cfg_Form.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QScrollBar>
#include <QShowEvent>
#include <QTimer>
#include <QVBoxLayout>

#include "app/session/modal_owner.h"
#include "app/users/access_level.h"
#include "devices/common/device_dialogs.h"
#include "devices/line_rack/TJOL9_GetConf.h"
#include "devices/line_rack/TJOL9_PutConf.h"
#include "devices/line_rack/TYQ47_MainForm.h"

namespace devices::rack {

namespace {
// Runs the editing dialog for one regenerator's configuration. Showing it resets the controls in
// FormShow and queues a read; loadImage spreads the received image over the controls, and
// imageFromControls gathers them again for a write. Both transfers run as modal dialogs on the
// stack while m_transfer points at the running one, which is how HandlePacket gets replies to it.
// Bar movements pass through barMoved, which keeps linked pairs equal, redraws the figures and
// re-applies the coding rules; m_loading holds back the linking and the rules while an image is
// loaded. setUnit has to come before the dialog is shown, because the reset depends on the unit's
// type, versions and limits.
QLabel* lbl(QWidget* owner, const QString& name, const QString& textTJOL9CfgForm = {}) {
  auto* l = new QLabel(textTJOL9CfgForm, owner);
  l->setObjectName(name);
  return l;
}
QCheckBox* box(QWidget* owner, const QString& name, const QString& textTJOL9CfgForm) {
  auto* c = new QCheckBox(textTJOL9CfgForm, owner);
  c->setObjectName(name);
  return c;
}
}  // namespace

TJOL9_Cfg_Form::TJOL9_Cfg_Form(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("TJOL9_Cfg_Form"));
  setWindowTitle(QStringLiteral("Конфигурация регенератора ЖОЛ"));
  auto* root = new QVBoxLayout(this);
  auto* menu = new QMenuBar(this);
  QMenu* dev = menu->addMenu(QStringLiteral("Устройство"));
  btGetConf = dev->addAction(QStringLiteral("Считать конфигурацию"));
  btGetConf->setObjectName(QStringLiteral("btGetConf"));
  btPutConf = dev->addAction(QStringLiteral("Записать конфигурацию"));
  btPutConf->setObjectName(QStringLiteral("btPutConf"));
  root->setMenuBar(menu);

  auto* counts = new QGroupBox(QStringLiteral(" Количество каналов "), this);
  auto* cg = new QVBoxLayout(counts);
  const char* pairs[] = {"A", "B"};
  // Side 0 builds the NT group and side 1 the LT group; the coding boxes exist on the LT side
  // alone.
  for (int side = 0; side < 2; ++side) {
    const bool lt = side == 1;
    const QString S = lt ? "LT" : "NT";
    auto* g = new QGroupBox(QStringLiteral(" [%1] ").arg(S), counts);
    auto* gl = new QGridLayout(g);
    QCheckBox* first = lt ? (Fix_LT_Speed = box(g, "Fix_LT_Speed", QStringLiteral("Фиксировать")))
                          : (Speed_as_LT = box(g, "Speed_as_LT", QStringLiteral("Определяется LT")));
    QCheckBox* unlink = box(g, QStringLiteral("Check_unlink_%1").arg(S), QStringLiteral("Независимая установка"));
    (lt ? Check_unlink_LT : Check_unlink_NT) = unlink;
    gl->addWidget(first, 0, 0, 1, 2);
    gl->addWidget(unlink, 0, 2, 1, 3);
    for (int p = 0; p < 2; ++p) {
      auto* cap = new QLabel(QStringLiteral("Линия %1 [%2]:").arg(pairs[p], S), g);
      auto* bar = new QScrollBar(Qt::Horizontal, g);
      bar->setObjectName(QStringLiteral("Speed_%1_%2").arg(pairs[p], S));
      // This is the widest range; FormShow narrows the LT bars to the unit's own maximum.
      bar->setRange(3, 88);
      bar->setMinimumWidth(160);
      QLabel* ch = lbl(g, QStringLiteral("Line_%1_ch_%2").arg(pairs[p], S));
      QLabel* sp = lbl(g, QStringLiteral("Line_%1_speed_%2").arg(pairs[p], S));
      // The figure and its brackets share one container, so hiding a row through rowNT or rowLT
      // takes the whole rate text with it.
      auto* rate = new QWidget(g);
      auto* rl = new QHBoxLayout(rate);
      rl->setContentsMargins(0, 0, 0, 0);
      rl->addWidget(new QLabel(QStringLiteral("( "), rate));
      rl->addWidget(sp);
      rl->addWidget(new QLabel(QStringLiteral("Кбит )"), rate));
      gl->addWidget(cap, 1 + p, 0);
      gl->addWidget(ch, 1 + p, 1);
      gl->addWidget(rate, 1 + p, 2);
      gl->addWidget(bar, 1 + p, 3);
      (lt ? Speed_LT : Speed_NT)[std::size_t(p)] = bar;
      (lt ? ch_LT : ch_NT)[std::size_t(p)] = ch;
      (lt ? speed_LT : speed_NT)[std::size_t(p)] = sp;
      (lt ? rowLT : rowNT)[std::size_t(p)] = {cap, ch, rate, bar};
      // valueChanged also fires when code calls setValue, so linked moves, resets and loads all
      // arrive in barMoved.
      connect(bar, &QScrollBar::valueChanged, this, [this, lt, p] { barMoved(lt, p); });
    }
    if (lt) {
      lblTCPAM = new QLabel(QStringLiteral("TCPAM"), g);
      gl->addWidget(lblTCPAM, 3, 0);
      const char* codes[] = {"16", "32", "64", "128"};
      for (int p = 0; p < 2; ++p)
        for (int b = 0; b < 4; ++b) {
          QCheckBox* c = box(g, QStringLiteral("TCPAM_%1_%2_LT").arg(codes[b], pairs[p]), codes[b]);
          TCPAM[std::size_t(p)][std::size_t(b)] = c;
          gl->addWidget(c, 4 + p, 1 + b);
          // clicked fires for the operator but not for setChecked, so applyCoding can write the
          // boxes without coming back here.
          connect(c, &QCheckBox::clicked, this, [this, p, b] { codingClicked(p, b); });
        }
    }
    cg->addWidget(g);
  }
  root->addWidget(counts);
  auto* lab = new QGroupBox(QStringLiteral(" Метка регенератора "), this);
  auto* ll = new QVBoxLayout(lab);
  JOL_ename = new QLineEdit(lab);
  JOL_ename->setObjectName(QStringLiteral("JOL_ename"));
  JOL_ename->setMaxLength(16);
  ll->addWidget(JOL_ename);
  root->addWidget(lab);
  auto* yw = new QGroupBox(QStringLiteral(" Блок выделения "), this);
  auto* yl = new QVBoxLayout(yw);
  YW_IS_ON = box(yw, "YW_IS_ON", QStringLiteral("Включить поддержку блока выделения"));
  chkLockLT = box(yw, "chkLockLT", QStringLiteral("Заблокировать выход регенератора"));
  yl->addWidget(YW_IS_ON);
  yl->addWidget(chkLockLT);
  root->addWidget(yw);
  auto* jit = new QGroupBox(QStringLiteral(" Джиттер "), this);
  auto* jl = new QVBoxLayout(jit);
  chkJitter = box(jit, "chkJitter", QStringLiteral("Включить подавление джиттера"));
  jl->addWidget(chkJitter);
  root->addWidget(jit);

  connect(btGetConf, &QAction::triggered, this, &TJOL9_Cfg_Form::btGetConfClick);
  connect(btPutConf, &QAction::triggered, this, &TJOL9_Cfg_Form::btPutConfClick);
  // The check boxes are wired to clicked as well, so code that calls setChecked must run the
  // matching handler or set the dependent state itself, as loadImage does.
  connect(Speed_as_LT, &QCheckBox::clicked, this, &TJOL9_Cfg_Form::Speed_as_LTClick);
  connect(Fix_LT_Speed, &QCheckBox::clicked, this, &TJOL9_Cfg_Form::Fix_LT_SpeedClick);
  connect(Check_unlink_NT, &QCheckBox::clicked, this, [this] {
    // Linking the pairs again makes pair A the master: with A at 10 and B at 20, unchecking the
    // box brings B to 10.
    if (!Check_unlink_NT->isChecked()) Speed_NT[1]->setValue(Speed_NT[0]->value());
    drawNt();
  });
  connect(Check_unlink_LT, &QCheckBox::clicked, this, [this] {
    if (!Check_unlink_LT->isChecked()) Speed_LT[1]->setValue(Speed_LT[0]->value());
    drawLt();
    // The coding rules take the LT speed as input, so they run again after pair B may have
    // changed.
    applyCoding();
  });
  connect(YW_IS_ON, &QCheckBox::clicked, this, [this] { chkLockLT->setEnabled(YW_IS_ON->isChecked()); });
}

void TJOL9_Cfg_Form::showEvent(QShowEvent* e) {
  QDialog::showEvent(e);
  // Spontaneous show events come from the window system, for example on restoring a minimized
  // window; resetting on them would wipe the operator's edits.
  if (!e->spontaneous()) FormShow();
}

// Accepting and rejecting both end here. A visible transfer is rejected first, so that its nested
// modal loop finishes before the dialog that owns it.
void TJOL9_Cfg_Form::done(int r) {
  if (m_transfer && m_transfer->isVisible()) m_transfer->reject();
  QDialog::done(r);
}

// Returns every control to its starting state for the current m_unit, so nothing from an earlier
// unit shows before the read completes.
void TJOL9_Cfg_Form::FormShow() {
  m_inCoding = m_loading = false;
  Speed_as_LT->setChecked(true);
  for (auto& row : rowNT)
    for (QWidget* w : row) w->hide();
  for (QScrollBar* b : Speed_NT) b->setRange(3, 88), b->setValue(3);
  Check_unlink_NT->setChecked(false);
  Check_unlink_NT->hide();
  Fix_LT_Speed->setChecked(false);
  for (auto& row : rowLT)
    for (QWidget* w : row) w->hide();
  // The lower bound of 3 on the maximum keeps the range valid: a unit reporting 0 gets 3 to 3, one
  // reporting 40 gets 3 to 40.
  for (QScrollBar* b : Speed_LT) b->setRange(3, std::max<int>(3, m_unit.maxLtChannels)), b->setValue(3);
  Check_unlink_LT->setChecked(false);
  Check_unlink_LT->hide();
  lblTCPAM->hide();
  for (auto& pair : TCPAM)
    for (QCheckBox* c : pair) c->setChecked(false), c->hide();
  JOL_ename->clear();
  chkJitter->setChecked(false);
  chkJitter->setEnabled(false);
  if (m_unit.type == kTypeRegen63) {
    YW_IS_ON->setVisible(m_unit.hardware != 0x0302 && m_unit.hardware != 0x0402);
    // version() swaps the bytes of the software word so that versions compare in order: the word
    // 0x0802 becomes 0x0208, which passes this test and the next one.
    chkLockLT->setVisible(version() >= 0x0203);
    chkJitter->setEnabled(version() >= 0x0208);
  } else {
    YW_IS_ON->hide();
    chkLockLT->setChecked(false);
    chkLockLT->hide();
  }
  YW_IS_ON->setChecked(false);
  chkLockLT->setEnabled(false);
  // A bar already at 3 emits no valueChanged, so the figures are drawn explicitly.
  drawNt();
  drawLt();
  // The read on opening runs from the dialog's own loop, not inside its show: ended while it reads (Escape,
  // its close), the dialog's exec() returns at once.
  QTimer::singleShot(0, this, [this] {
    // The dialog may have been closed, or a transfer started, before the timer fires; either case
    // cancels the automatic read.
    if (isVisible() && !m_transfer) btGetConfClick();
  });
}

void TJOL9_Cfg_Form::drawNt() {
  for (int p = 0; p < 2; ++p) {
    ch_NT[std::size_t(p)]->setText(QString::number(Speed_NT[std::size_t(p)]->value()));
    // One channel is 64 kbit/s, so 3 channels read as 192 and 88 as 5632.
    speed_NT[std::size_t(p)]->setText(QString::number(Speed_NT[std::size_t(p)]->value() * 64));
  }
}

void TJOL9_Cfg_Form::drawLt() {
  for (int p = 0; p < 2; ++p) {
    ch_LT[std::size_t(p)]->setText(QString::number(Speed_LT[std::size_t(p)]->value()));
    speed_LT[std::size_t(p)]->setText(QString::number(Speed_LT[std::size_t(p)]->value() * 64));
  }
}

// Shows the NT rows only when the rate is set here and the pair is present in the status bits.
// With status 1, row A appears alone and the independence box stays hidden.
void TJOL9_Cfg_Form::Speed_as_LTClick() {
  const bool fromLt = Speed_as_LT->isChecked();
  const bool a = m_unit.status & 1, b = m_unit.status & 2;
  for (QWidget* w : rowNT[0]) w->setVisible(!fromLt && a);
  for (QWidget* w : rowNT[1]) w->setVisible(!fromLt && b);
  // Independence needs both pairs on show. Clearing the check as well as hiding the box keeps a
  // hidden setting from unlinking the bars.
  if (fromLt || !(a && b)) {
    Check_unlink_NT->setChecked(false);
    Check_unlink_NT->hide();
  } else {
    Check_unlink_NT->show();
  }
  if (fromLt)
    for (QScrollBar* s : Speed_NT) s->setValue(3);
  drawNt();
}

// Does for the LT side what Speed_as_LTClick does for NT, and then re-applies the coding rules,
// because both the fixed flag and the speeds feed them.
void TJOL9_Cfg_Form::Fix_LT_SpeedClick() {
  const bool fixed = Fix_LT_Speed->isChecked();
  const bool a = m_unit.status & 1, b = m_unit.status & 2;
  for (QWidget* w : rowLT[0]) w->setVisible(fixed && a);
  for (QWidget* w : rowLT[1]) w->setVisible(fixed && b);
  lblTCPAM->setVisible(fixed && (a || b));
  if (!fixed || !(a && b)) {
    Check_unlink_LT->setChecked(false);
    Check_unlink_LT->hide();
  } else {
    Check_unlink_LT->show();
  }
  // Giving up the fixed rate drops the chosen speeds; checking the box again starts from 3.
  if (!fixed)
    for (QScrollBar* s : Speed_LT) s->setValue(3);
  drawLt();
  applyCoding();
}

void TJOL9_Cfg_Form::barMoved(bool lt, int p) {
  auto& bars = lt ? Speed_LT : Speed_NT;
  QCheckBox* unlink = lt ? Check_unlink_LT : Check_unlink_NT;
  // While an image loads, the two pairs must keep their own values, so linking is held back.
  if (!m_loading && !unlink->isChecked()) {
    QScrollBar* other = bars[std::size_t(1 - p)];
    // Setting the other bar re-enters this method for that pair. Moving A to 12 sets B to 12; the
    // nested call finds both equal and the chain ends.
    if (other->value() != bars[std::size_t(p)]->value()) other->setValue(bars[std::size_t(p)]->value());
  }
  if (lt) {
    drawLt();
    if (!m_loading) applyCoding();
  } else {
    drawNt();
  }
}

// Copies each pair's boxes into a PairCoding, lets applyCodingRules work on it with the fixed
// flag, version and speed, then writes the outcome back to the boxes.
void TJOL9_Cfg_Form::applyCoding() {
  for (int p = 0; p < 2; ++p) {
    PairCoding c;
    for (int b = 0; b < 4; ++b) {
      QCheckBox* x = TCPAM[std::size_t(p)][std::size_t(b)];
      // isHidden reports the box's own flag, whereas isVisible would also be false whenever the
      // dialog itself is not on screen.
      c[std::size_t(b)] = {!x->isHidden(), x->isEnabled(), x->isChecked()};
    }
    applyCodingRules(c, Fix_LT_Speed->isChecked(), version(), Speed_LT[std::size_t(p)]->value());
    for (int b = 0; b < 4; ++b) {
      QCheckBox* x = TCPAM[std::size_t(p)][std::size_t(b)];
      // A pair whose LT row is hidden shows no coding boxes, whatever the rules return; the row's
      // caption stands for the whole row.
      x->setVisible(c[std::size_t(b)].shown && !rowLT[std::size_t(p)][0]->isHidden());
      x->setEnabled(c[std::size_t(b)].enabled);
      x->setChecked(c[std::size_t(b)].checked);
    }
  }
}

void TJOL9_Cfg_Form::codingClicked(int p, int b) {
  if (m_inCoding) return;
  m_inCoding = true;
  // Checking one box clears the other three of the same pair. Unchecking clears nothing else, and
  // the rules then see a pair without a choice.
  if (TCPAM[std::size_t(p)][std::size_t(b)]->isChecked())
    for (int k = 0; k < 4; ++k)
      if (k != b) TCPAM[std::size_t(p)][std::size_t(k)]->setChecked(false);
  applyCoding();
  m_inCoding = false;
}

// Collects the control values together with whether each optional control is shown, and leaves the
// encoding to buildRegenImage. It changes nothing, so it can be called at any time.
RegenImage TJOL9_Cfg_Form::imageFromControls() const {
  RegenForm f;
  f.label = JOL_ename->text().toStdString();
  f.speedAsLt = Speed_as_LT->isChecked();
  f.unlinkNt = Check_unlink_NT->isChecked();
  f.ntAShown = !Speed_NT[0]->isHidden();
  f.ntBShown = !Speed_NT[1]->isHidden();
  f.ntA = Speed_NT[0]->value();
  f.ntB = Speed_NT[1]->value();
  f.fixLt = Fix_LT_Speed->isChecked();
  f.unlinkLt = Check_unlink_LT->isChecked();
  f.ltAShown = !Speed_LT[0]->isHidden();
  f.ltBShown = !Speed_LT[1]->isHidden();
  f.ltA = Speed_LT[0]->value();
  f.ltB = Speed_LT[1]->value();
  for (int p = 0; p < 2; ++p) {
    // Box b becomes bit b, the layout loadImage reads back: 16 gives 0x01, 32 gives 0x02, 64 gives
    // 0x04 and 128 gives 0x08.
    std::uint8_t bits = 0;
    for (int b = 0; b < 4; ++b)
      if (TCPAM[std::size_t(p)][std::size_t(b)]->isChecked()) bits |= std::uint8_t(1u << b);
    (p ? f.codingB : f.codingA) = bits;
  }
  f.ywShown = !YW_IS_ON->isHidden();
  f.ywOn = YW_IS_ON->isChecked();
  f.lockShown = !chkLockLT->isHidden();
  f.lock = chkLockLT->isChecked();
  f.jitter = chkJitter->isChecked();
  return buildRegenImage(f);
}

// Puts an image into the controls. The order matters, because the two click handlers reset bars
// and hide options as a side effect.
void TJOL9_Cfg_Form::loadImage(const RegenImage& img) {
  m_loading = true;
  Speed_as_LT->setChecked(!(img.flags & kNtSetHere));
  Check_unlink_NT->setChecked(img.flags & kNtIndependent);
  // Runs before the bars are filled, since with the box checked it sets both NT bars to 3. It also
  // drops the independence flag when a pair is absent.
  Speed_as_LTClick();
  // Values under 3 are raised to the bar's minimum; values over the range are limited by the
  // scroll bar itself.
  Speed_NT[0]->setValue(std::max<int>(3, img.ntA));
  Speed_NT[1]->setValue(std::max<int>(3, img.ntB));
  if (img.flags & kLtFixed) {
    Fix_LT_Speed->setChecked(true);
    Check_unlink_LT->setChecked(img.flags & kLtIndependent);
    for (int b = 0; b < 4; ++b) {
      TCPAM[0][std::size_t(b)]->setChecked((img.codingA >> b) & 1);
      TCPAM[1][std::size_t(b)]->setChecked((img.codingB >> b) & 1);
    }
  } else {
    Fix_LT_Speed->setChecked(false);
  }
  Speed_LT[0]->setValue(std::max<int>(3, img.ltA));
  Speed_LT[1]->setValue(std::max<int>(3, img.ltB));
  // Loading ends before the handler below, so the coding rules run on the final speeds and not on
  // a half-loaded pair. If the LT rate is not fixed, that handler returns the LT bars to 3.
  m_loading = false;
  Fix_LT_SpeedClick();
  JOL_ename->setText(QString::fromStdString(regenLabelText(img)));
  YW_IS_ON->setChecked(img.flags & kChannelBlock);
  chkLockLT->setChecked(img.flags & kLockOutput);
  chkLockLT->setEnabled(YW_IS_ON->isChecked());
  chkJitter->setChecked(img.flags & kJitterSuppression);
}

void TJOL9_Cfg_Form::HandlePacket(std::span<const std::uint8_t> data, std::uint16_t, const std::uint8_t*) {
  // m_transfer is null outside a transfer, so late or unrequested replies are dropped.
  if (m_transfer) m_transfer->reply(data);
}

void TJOL9_Cfg_Form::btGetConfClick() {
  TJOL9_GetConf dlg(m_unit.address, RegenTransfer::read(m_unit.slot), this);
  // The pointer refers to a local dialog and is what HandlePacket uses during the nested loop; it
  // is cleared as soon as the loop returns.
  m_transfer = &dlg;
  {
    const app::EndsWithOwner ends(dlg, *this);
    runModal(dlg);
  }
  m_transfer = nullptr;
  const auto& t = dlg.transfer();
  // Only a finished transfer that holds an image touches the controls. Results other than Done and
  // NoAnswer, such as an abandoned read, pass without a message.
  if (t.result() == TransferResult::Done && t.image()) loadImage(*t.image());
  else if (t.result() == TransferResult::NoAnswer)
    showMessage(this, QMessageBox::Critical, QStringLiteral("Ошибка"), QStringLiteral(" Устройство не отвечает ! "));
  drawNt();
  drawLt();
}

void TJOL9_Cfg_Form::btPutConfClick() {
  if (!app::CheckAccessLevel(app::kAccessOperator)) return;
  // The image is taken before the transfer starts, so what is written is the state at the moment
  // of the click.
  const RegenImage img = imageFromControls();
  TJOL9_PutConf dlg(m_unit.address, m_unit.slot, img, this);
  m_transfer = &dlg;
  {
    const app::EndsWithOwner ends(dlg, *this);
    runModal(dlg);
  }
  m_transfer = nullptr;
  if (dlg.transfer().result() == TransferResult::Done) {
    // Writing and applying are separate steps: declining here leaves the configuration written
    // without sending the apply command.
    if (askQuestion(this, QMessageBox::Question, QStringLiteral("Конфигурация регенератора ЖОЛ"),
                    QStringLiteral("Применить записанную конфигурацию ?"), true)) {
      const auto apply = rackRequest(m_unit.slot, kCmdApplyConfig);
      // The request is sent three times and no reply is awaited here.
      for (int i = 0; i < 3; ++i) Yq47SendRequest(m_unit.address, apply);
    }
  } else if (dlg.transfer().result() == TransferResult::NoAnswer) {
    showMessage(this, QMessageBox::Critical, QStringLiteral("Ошибка"), QStringLiteral(" Устройство не отвечает ! "));
  }
}

}  // namespace devices::rack
