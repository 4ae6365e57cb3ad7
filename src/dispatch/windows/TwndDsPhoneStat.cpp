/*
 * Shows the call counters, line states and last calls of the selected phone. read() requests the
 * state records and the call history through the routing window; DsPhoneStatRenew then decodes the
 * raw bytes held by the node into the fields and requests nothing itself. Node and phone are
 * looked up anew on each refresh, so the window follows the current selection. The details part is
 * folded by a static flag shared by the class, and FormShow folds it again at each opening.
 */
#include "dispatch/windows/TwndDsPhoneStat.h"

#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include "dispatch/engine/ds_stat_render.h"
#include "dispatch/engine/ds_stats_ops.h"
#include "dispatch/windows/TwndDsRouting.h"
#include "dispatch/windows/ds_stat_fields.h"

namespace dispatch::windows {

namespace {

QPlainTextEdit* dpsMemo(QWidget* owner, QFormLayout* form, const char* name) {
  auto* m = new QPlainTextEdit(owner);
  m->setObjectName(QLatin1String(name));
  m->setReadOnly(true);
  QFont f = m->font();
  f.setBold(true);
  m->setFont(f);
  m->setMaximumHeight(48);
  form->addRow(QStringLiteral("Результат:"), m);
  return m;
}

// `code`, `a0` and `a1` are bytes 2, 16 and 17 of a history record. The second line of text is
// added just when there is one.
void dpsResult(QPlainTextEdit* memo, std::uint8_t code, std::uint8_t a0, std::uint8_t a1) {
  const engine::DsPhoneResult r = engine::DsPhoneResultText(code, a0, a1);
  QString text = QString::fromStdString(r.text);
  if (!r.second.empty()) text += QLatin1Char('\n') + QString::fromStdString(r.second);
  memo->setPlainText(text);
  QPalette p = memo->palette();
  // The colour keeps red in its lowest byte: 0x0000FF is pure red, 0xFF0000 pure blue. Passing it
  // to QColor as one number would swap red and blue.
  p.setColor(QPalette::Text, QColor(int(r.color & 0xFF), int((r.color >> 8) & 0xFF), int((r.color >> 16) & 0xFF)));
  memo->setPalette(p);
}

// Has to run before setText: QLineEdit cuts a text to the length limit in force, and raising the
// limit later does not bring the digits back. The width is 6 pixels a digit plus 11, so 7 digits
// give 53.
void dpsNumberWidth(QLineEdit* e) {
  const int n = engine::dsNumDigits();
  e->setMaxLength(n);
  e->setFixedWidth(6 * n + 11);
}

// `six` must point to at least as many readable bytes as phone_number_t holds; there is no check
// here.
std::string dpsNumber(const std::uint8_t* six) {
  engine::phone_number_t n{};
  std::copy_n(six, n.size(), n.begin());
  return engine::ds_bcd_to_number(n);
}

}  // namespace

bool& TwndDsPhoneStat::detailsFlag() {
  static bool flag = false;
  return flag;
}

TwndDsPhoneStat::TwndDsPhoneStat(TwndDsRouting& routing, QWidget* parent)
    : QWidget(parent, Qt::Window), m_routing(routing) {
  setObjectName(QStringLiteral("wndDsPhoneStat"));
  setWindowTitle(QStringLiteral("Статистика аппарата ДС"));
  auto* lay = new QVBoxLayout(this);
  // The toggle sets the window's height itself.
  lay->setSizeConstraint(QLayout::SetNoConstraint);
  auto* top = new QHBoxLayout;
  auto* in = new QGroupBox(QStringLiteral("Входящие вызовы"), this);
  auto* inf = new QFormLayout(in);
  edInCall = dsStatReadOnlyField(in, inf, "edInCall", "Вызовов:");
  edLastNumber_In = dsStatReadOnlyField(in, inf, "edLastNumber_In", "Последний номер:");
  edLastEv_In = dpsMemo(in, inf, "edLastEv_In");
  auto* out = new QGroupBox(QStringLiteral("Исходящие вызовы"), this);
  auto* outf = new QFormLayout(out);
  edOutCall = dsStatReadOnlyField(out, outf, "edOutCall", "Вызовов:");
  edLastNumber_Out = dsStatReadOnlyField(out, outf, "edLastNumber_Out", "Последний номер:");
  edLastEv_Out = dpsMemo(out, outf, "edLastEv_Out");
  top->addWidget(in);
  top->addWidget(out);
  lay->addLayout(top);
  auto* mid = new QFormLayout;
  edLastAct = dsStatReadOnlyField(this, mid, "edLastAct", "Последние действие:");
  edState = dsStatReadOnlyField(this, mid, "edState", "Состояние:");
  edSuv = dsStatReadOnlyField(this, mid, "edSuv", "СУВ`ы:");
  lay->addLayout(mid);
  auto* buttons = new QHBoxLayout;
  const auto button = [this, buttons](const char* name, const char* text) {
    return dsStatButton(this, buttons, name, text);
  };
  btnExt = button("btnExt", "  Подробнее >>>  ");
  buttons->addStretch();
  Button1 = button("Button1", "Обновить");
  Button3 = button("Button3", "Очистить");
  Button2 = button("Button2", "Закрыть");
  lay->addLayout(buttons);
  gbDetails = new QGroupBox(this);
  auto* dl = new QVBoxLayout(gbDetails);
  auto* acf = new QFormLayout;
  edAcLine = dsStatReadOnlyField(gbDetails, acf, "edAcLine", "Активная линия:");
  dl->addLayout(acf);
  auto* lines = new QHBoxLayout;
  // Builds the group of line k. Position i means the same field in `fields`, `stems` and `labels`,
  // and DsPhoneStatRenew repeats that order, so a new field must go into all four tables at the
  // same place.
  const auto lineBox = [&](int k, QGroupBox*& box) {
    box = new QGroupBox(k == 0 ? QStringLiteral("Линия 1") : QStringLiteral("Линия 2"), gbDetails);
    box->setObjectName(k == 0 ? QStringLiteral("grpLine0") : QStringLiteral("grpLine1"));
    auto* f = new QFormLayout(box);
    // Makes the object name from stem and line: "edTs" with k = 1 becomes "edTs1".
    const auto n = [k](const char* stem) { return std::string(stem) + char('0' + k); };
    QLineEdit** fields[2][10] = {{&edState0, &edTs0, &edFlow0, &edChState0, &edType0, &edNumber0, &edChConType0,
                                  &edChRefcnt0, &edChFlags0, &edChSubchFlags0},
                                 {&edState1, &edTs1, &edFlow1, &edChState1, &edType1, &edNumber1, &edChConType1,
                                  &edChRefcnt1, &edChFlags1, &edChSubchFlags1}};
    static const char* const stems[10] = {"edState", "edTs", "edFlow", "edChState", "edType", "edNumber",
                                          "edChConType", "edChRefcnt", "edChFlags", "edChSubchFlags"};
    static const char* const labels[10] = {"Состояние:", "Ки:", "Поток:", "Состояние:", "Тип:", "Номер:",
                                           "Вид соед.:", "Каналов:", "Флаги:", "Флаги:"};
    *fields[k][0] = dsStatReadOnlyField(box, f, n(stems[0]).c_str(), labels[0]);
    auto* channel = new QGroupBox(QStringLiteral("Канал"), box);
    auto* cf = new QFormLayout(channel);
    // Field 0 belongs to the line itself and sits in the outer box; fields 1 to 9 describe the
    // channel and go into the inner one.
    for (int i = 1; i < 10; ++i) *fields[k][i] = dsStatReadOnlyField(channel, cf, n(stems[i]).c_str(), labels[i]);
    f->addRow(channel);
    if (k == 0) edHoldRefcnt0 = dsStatReadOnlyField(box, f, "edHoldRefcnt0", "На удержании:");
    lines->addWidget(box);
  };
  lineBox(0, grpLine0);
  lineBox(1, grpLine1);
  dl->addLayout(lines);
  lay->addWidget(gbDetails);
  connect(Button1, &QPushButton::clicked, this, &TwndDsPhoneStat::Button1Click);
  connect(Button3, &QPushButton::clicked, this, &TwndDsPhoneStat::Button3Click);
  connect(Button2, &QPushButton::clicked, this, &QWidget::close);
  connect(btnExt, &QPushButton::clicked, this, &TwndDsPhoneStat::btnExtClick);
  resize(560, 293);
}

void TwndDsPhoneStat::showEvent(QShowEvent* e) {
  QWidget::showEvent(e);
  FormShow();
}

// Flips the flag first and then applies the new value, so visibility, height and caption come from
// one place. The folded height 293 is also the one the constructor sets.
void TwndDsPhoneStat::btnExtClick() {
  bool& flag = detailsFlag();
  flag = !flag;
  gbDetails->setVisible(flag);
  resize(width(), flag ? 595 : 293);
  btnExt->setText(flag ? QStringLiteral("  Подробнее <<<  ") : QStringLiteral("  Подробнее >>>  "));
}

void TwndDsPhoneStat::FormShow() {
  // Set to true so that the click below turns it to false: the window opens folded, whatever state
  // it was left in.
  detailsFlag() = true;
  btnExtClick();
  read(false);
}

// With `clear` set, the state request carries 1 and table 2 is read whatever the node's version.
// Otherwise the history is requested by version: events of this phone's number for nodes from
// kDsHistory24From on, table 2 for older ones. The fields are renewed even when the history
// request was skipped, from what the node holds.
void TwndDsPhoneStat::read(bool clear) {
  DsRoutingReadPhoneStates(m_routing, clear ? 1 : 0, this);
  engine::DsNode* node = DsSelectedNode();
  const int phone = DsSelectedPhone();
  if (clear) {
    DsRoutingReadTable(m_routing, 2, this);
  } else if (node && phone >= 0 && phone < int(engine::kDsPhonesMax)) {
    if (node->dsVersion() >= engine::kDsHistory24From) {
      const engine::phone_number_t number = node->phones[std::size_t(phone)].number();
      DsRoutingReadEvents(m_routing, number.data(), 1, this);
    } else {
      DsRoutingReadTable(m_routing, 2, this);
    }
  }
  DsPhoneStatRenew();
}

void TwndDsPhoneStat::Button1Click() { read(false); }
void TwndDsPhoneStat::Button3Click() { read(true); }

void TwndDsPhoneStat::DsPhoneStatRenew() {
  const engine::DsNode* node = DsSelectedNode();
  const int phone = DsSelectedPhone();
  // Leaving here or at the size check below keeps the previous contents of the fields.
  if (!node || phone < 0 || phone >= node->phone_count) return;
  const std::size_t at = std::size_t(phone) * engine::kDsStateRecordSize;
  // The record must lie wholly inside the buffer: phone 2 needs three full records. Inside it,
  // bytes 0 to 3 hold the counters, 4 the flags, 5 to 17 and 18 to 30 the two line blocks, 31 to
  // 38 and 39 to 46 their details, 47 and 48 the hold count.
  if (node->state_records.size() < at + engine::kDsStateRecordSize) return;
  const std::uint8_t* s = node->state_records.data() + at;
  // Low byte first: 0x2C, 0x01 gives 300.
  const auto u16 = [](const std::uint8_t* p) { return unsigned(p[0] | (p[1] << 8)); };
  edInCall->setText(QString::number(u16(s)));
  edOutCall->setText(QString::number(u16(s + 2)));
  const int line = s[4] & 0x0F;
  const std::uint8_t* blocks[2] = {s + 5, s + 18};
  const std::uint8_t* details[2] = {s + 31, s + 39};
  // The test also guards the two-element `blocks` array, as four bits can give up to 15.
  edState->setText(line <= 1 ? QString::fromStdString(engine::DsLineStateText(blocks[line])) : QString());
  edSuv->setText(QStringLiteral("Прием - ") + ((s[4] & 0x30) ? QStringLiteral(" вкл.") : QStringLiteral(" выкл.")) +
                 QStringLiteral(", передача - ") +
                 ((s[4] & 0xC0) ? QStringLiteral(" вкл.") : QStringLiteral(" выкл.")));
  for (QLineEdit* e : {edNumber0, edNumber1}) dpsNumberWidth(e);
  // The history walked in the opposite order of its listing; each search stops at its first match.
  const std::uint8_t* own = node->phones[std::size_t(phone)].bytes.data() + 5;
  // record_count may differ from the number of records held, so the smaller one bounds the walk.
  const std::size_t n = std::min<std::size_t>(node->record_count, node->records.size());
  const bool newer = node->dsVersion() >= engine::kDsHistory24From;
  const auto walk = [&](const std::function<bool(const std::uint8_t*)>& match) -> const std::uint8_t* {
    for (std::size_t k = 0; k < n; ++k) {
      // With three records a newer node is walked 0, 1, 2 and an older one 2, 1, 0. The pointer
      // returned leads into node->records and is good while these stay unchanged; null means no
      // match.
      const std::uint8_t* r = node->records[newer ? k : n - 1 - k].data();
      if (match(r)) return r;
    }
    return nullptr;
  };
  const auto same = [own](const std::uint8_t* number) { return std::equal(own, own + 6, number); };
  edLastAct->clear();
  // A record holds the calling number at byte 4 and the called one at byte 10. The phone's own
  // number in the first place makes the call outgoing, also when both numbers are equal.
  if (const auto* r = walk([&](const std::uint8_t* r) { return same(r + 4) || same(r + 10); }))
    edLastAct->setText((same(r + 4) ? QStringLiteral("Исходящий вызов") : QStringLiteral("Входящий вызов")) +
                       QStringLiteral(" - линия %1").arg(r[3]));
  // Unlike the search above, this one also requires byte 1 to be 2, so the outgoing call shown
  // here can be another record than the one behind edLastAct.
  if (const auto* r = walk([&](const std::uint8_t* r) { return same(r + 4) && r[1] == 2; })) {
    dpsNumberWidth(edLastNumber_Out);
    edLastNumber_Out->setText(QString::fromStdString(dpsNumber(r + 10)));
    dpsResult(edLastEv_Out, r[2], r[16], r[17]);
  } else {
    edLastNumber_Out->clear();
    edLastEv_Out->clear();
  }
  // For an incoming call the other party is the caller, so the number shown comes from byte 4.
  if (const auto* r = walk([&](const std::uint8_t* r) { return same(r + 10); })) {
    dpsNumberWidth(edLastNumber_In);
    edLastNumber_In->setText(QString::fromStdString(dpsNumber(r + 4)));
    dpsResult(edLastEv_In, r[2], r[16], r[17]);
  } else {
    edLastNumber_In->clear();
    edLastEv_In->clear();
  }
  // `line` counts from 0, the captions from 1.
  edAcLine->setText(QString::number(line + 1));
  for (int k = 0; k < 2; ++k) {
    QGroupBox* box = k == 0 ? grpLine0 : grpLine1;
    QFont f = box->font();
    // Set for both boxes at each refresh, so the box of the formerly active line loses its
    // highlight. A line above 1 highlights neither.
    f.setBold(line == k);
    f.setUnderline(line == k);
    box->setFont(f);
  }
  edHoldRefcnt0->setText(QString::number(u16(s + 47)));
  QLineEdit* fields[2][10] = {{edState0, edTs0, edFlow0, edChState0, edType0, edNumber0, edChConType0, edChRefcnt0,
                               edChFlags0, edChSubchFlags0},
                              {edState1, edTs1, edFlow1, edChState1, edType1, edNumber1, edChConType1, edChRefcnt1,
                               edChFlags1, edChSubchFlags1}};
  for (int k = 0; k < 2; ++k) {
    const std::uint8_t* b = blocks[k];
    const std::uint8_t* d = details[k];
    QLineEdit** f = fields[k];
    f[0]->setText(QString::fromStdString(engine::DsLineStateText(b)));
    QGroupBox* box = k == 0 ? grpLine0 : grpLine1;
    // Byte 2 of the block tells whether the line has a channel. Without one the box is disabled
    // and just the line state and "Неизвестно" remain.
    const bool channel = b[2] != 0;
    box->setEnabled(channel);
    // Cleared before the channel test, or a line whose channel is gone would keep the old values.
    for (int i = 1; i < 10; ++i) f[i]->clear();
    if (!channel) {
      f[3]->setText(QStringLiteral("Неизвестно"));
      continue;
    }
    // A value other than 0 or 1 leaves the type blank.
    f[4]->setText(b[3] == 0 ? QStringLiteral("Исходящий") : (b[3] == 1 ? QStringLiteral("Входящий") : QString()));
    // The number takes the last six bytes of the 13-byte block, 7 to 12.
    f[5]->setText(QString::fromStdString(dpsNumber(b + 7)));
    f[3]->setText(QString::fromStdString(engine::DsChannelStateText(b[4])));
    f[2]->setText(QString::number(b[5]));
    f[1]->setText(QString::number(b[6]));
    f[6]->setText(QString::fromStdString(engine::DsCallKindText(d[2])));
    f[7]->setText(QString::number(u16(d + 3)));
    // Two hexadecimal digits in capitals: 10 is shown as 0A.
    f[8]->setText(QStringLiteral("%1").arg(d[0], 2, 16, QLatin1Char('0')).toUpper());
    f[9]->setText(QStringLiteral("%1").arg(d[5], 2, 16, QLatin1Char('0')).toUpper());
  }
}

TwndDsPhoneStat& ShowDsPhoneStat(TwndDsRouting& routing) {
  static QPointer<TwndDsPhoneStat> w;
  if (!w) w = new TwndDsPhoneStat(routing, &routing);
  // The window is refreshed once either way: by this call when it is visible, by showEvent when it
  // was hidden. The QPointer turns null when the routing window deletes its child, and the next
  // call makes a new one.
  if (w->isVisible()) w->FormShow();
  else w->show();
  w->raise();
  return *w;
}

}  // namespace dispatch::windows
