// The gateway editor's grids.
#include "devices/tdm_gateway/gw_cfg_frames.h"

#include <QComboBox>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QTableWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <cstring>

#include "common/ByteReader.h"
#include "devices/tdm_gateway/gw_link_dialogs.h"
#include "devices/tdm_gateway/gw_parsers.h"

namespace devices::gw {

namespace {

// Three editable grids show parts of a GwModel and write them back: switch ports, links and E1
// interfaces. draw fills the cells from the model, a click makes openEditor lay one of the frame's
// editors over the cell, and commit closes that editor and turns the cells into model bytes. Until
// commit the model stays untouched. A cell holds its text and, in Qt::UserRole, a number that
// commit mostly relies on. The open editor is described by m_row, m_col and the callbacks
// m_chosen, m_typed and m_left, which hideEditors clears before the next use.
constexpr int kCfgExtraSize = Qt::UserRole + 1, kCfgExtraJbMax = Qt::UserRole + 2, kCfgExtraJbLevel = Qt::UserRole + 3;
const QString kCfgOff = QStringLiteral("выкл."), kCfgOn = QStringLiteral("вкл.");
// usedByOthers recognises an active link by comparing the cell text with kCfgLinkOn, so drawing
// and the state list must use this same constant.
const QString kCfgLinkOff = QStringLiteral("Выкл."), kCfgLinkOn = QStringLiteral("Вкл.");
// The link table's state cell holds the index of its list: off, on, and "Удалить" (never kept in a cell).
enum : qlonglong { kCfgLinkCellOff = 0, kCfgLinkCellOn = 1, kCfgLinkCellDelete = 2 };
bool cfgLinkCellKept(qlonglong state) { return state == kCfgLinkCellOff || state == kCfgLinkCellOn; }
const QString kCfgDots = QStringLiteral("  ...");

// An empty function means the real dialog is shown. A set one replaces it and returns the choice
// directly.
std::function<bool(std::uint32_t, std::uint32_t&)>& gwTsSelectForTests() {
  static std::function<bool(std::uint32_t, std::uint32_t&)> f;
  return f;
}
std::function<bool(std::uint8_t*)>& gwLinkExtForTests() {
  static std::function<bool(std::uint8_t*)> f;
  return f;
}

QString gwDotted(const std::uint8_t* a) { return QString::asprintf("%d.%d.%d.%d", a[0], a[1], a[2], a[3]); }
QString gwUtf(const std::string& s) { return QString::fromStdString(s); }

// The position in this list is the value of the three-bit buffer field, so the order is part of
// the format. Field values 6 and 7 have no entry.
const QStringList kSwitchBuffers = {QStringLiteral("   6  КБ"), QStringLiteral(" 10  КБ"), QStringLiteral(" 18  КБ"),
                                    QStringLiteral(" 33  КБ"), QStringLiteral(" 66  КБ"), QStringLiteral("130 КБ")};
const QStringList kE1Loops = {QStringLiteral("Выключен"), QStringLiteral("Удаленный"), QStringLiteral("Локальный")};
// The index is the class number that the E1 grid packs into bits 1 to 3 of port byte 7.
const QStringList kE1Classes = {QStringLiteral("Stratum1"), QStringLiteral("Stratum2"), QStringLiteral("Stratum3"),
                                QStringLiteral("Stratum3E"), QStringLiteral("Stratum4")};
const QStringList kE1Nets = {QStringLiteral("Маршрутизаторы"), QStringLiteral("Коммутаторы"), QStringLiteral("DSL")};
const QStringList kE1Modes = {QStringLiteral("PLL"), QStringLiteral("FLL")};

QList<qlonglong> gwIndexValues(int n) {
  QList<qlonglong> v;
  for (int i = 0; i < n; ++i) v << i;
  return v;
}

}  // namespace

// ---- shared grid frame --------------------------------------------------------------------------------------

GwCfgGridFrame::GwCfgGridFrame(QWidget* parent, const char* name, const QStringList& titles) : QWidget(parent) {
  setObjectName(QLatin1String(name));
  auto* lay = new QVBoxLayout(this);
  lay->setContentsMargins(0, 0, 0, 0);
  sg = new QTableWidget(1, int(titles.size()), this);
  sg->setObjectName(QStringLiteral("sg"));
  sg->verticalHeader()->hide();
  sg->horizontalHeader()->hide();
  // The titles in row 0 ("Синхронизация", "Идентификатор") and every value read whole.
  sg->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
  sg->setEditTriggers(QAbstractItemView::NoEditTriggers);
  lay->addWidget(sg);
  for (int c = 0; c < titles.size(); ++c) setCell(0, c, titles[c]);
  // The editors are children of the viewport, so the rectangle from visualItemRect can be used as
  // their geometry unchanged.
  cbEdit = new QComboBox(sg->viewport());
  cbEdit->setObjectName(QStringLiteral("cbEdit"));
  cbEdit->hide();
  cbText = new QComboBox(sg->viewport());
  cbText->setObjectName(QStringLiteral("cbText"));
  cbText->setEditable(true);
  cbText->setInsertPolicy(QComboBox::NoInsert);
  cbText->hide();
  // A picked entry goes to m_chosen when the column has one. Otherwise it is treated as if its
  // text had been typed.
  connect(cbText, &QComboBox::activated, this, [this](int i) {
    if (m_row < 0 || i < 0) return;
    if (m_chosen) m_chosen(i);
    else if (m_typed) m_typed(cbText->itemText(i));
  });
  connect(cbText, &QComboBox::editTextChanged, this, [this](const QString& t) {
    // isHidden is true only after an explicit hide, so an editor on a page that is itself not
    // visible still counts as open.
    if (m_row >= 0 && !cbText->isHidden() && m_typed) m_typed(t);
  });
  connect(cbText->lineEdit(), &QLineEdit::editingFinished, this, [this] {
    if (m_row >= 0 && !cbText->isHidden() && m_left) m_left();
  });

  edEdit = new QLineEdit(sg->viewport());
  edEdit->setObjectName(QStringLiteral("edEdit"));
  edEdit->hide();
  connect(sg, &QTableWidget::cellClicked, this, [this](int r, int c) {
    // Row 0 holds the titles and never opens an editor.
    if (r >= 1) openEditor(r, c);
  });
  connect(cbEdit, &QComboBox::activated, this, [this](int i) {
    if (m_row < 0 || i < 0) return;
    // The cell takes the new text and number before m_chosen runs, so a callback may overwrite
    // this cell as well as its neighbours.
    setCell(m_row, m_col, cbEdit->itemText(i), cbEdit->itemData(i).toLongLong());
    if (m_chosen) m_chosen(i);
  });
  connect(edEdit, &QLineEdit::editingFinished, this, [this] {
    if (m_row >= 0 && !edEdit->isHidden() && m_left) m_left();
  });
  // textEdited reports only typing by the user; setText from code does not come through here.
  connect(edEdit, &QLineEdit::textEdited, this, [this](const QString& t) {
    if (m_row >= 0 && m_typed) m_typed(t);
  });
}

QString GwCfgGridFrame::text(int row, int col) const {
  const QTableWidgetItem* it = sg->item(row, col);
  return it ? it->text() : QString();
}

qlonglong GwCfgGridFrame::value(int row, int col) const {
  const QTableWidgetItem* it = sg->item(row, col);
  // A cell without an item reads as 0, the same as a stored 0. Callers that must tell them apart
  // look at the text.
  return it ? it->data(Qt::UserRole).toLongLong() : 0;
}

void GwCfgGridFrame::setCell(int row, int col, const QString& text, qlonglong value) {
  // Writing below the last row grows the grid. The table owns the items created here.
  if (row >= sg->rowCount()) sg->setRowCount(row + 1);
  QTableWidgetItem* it = sg->item(row, col);
  if (!it) {
    it = new QTableWidgetItem;
    sg->setItem(row, col, it);
  }
  it->setText(text);
  it->setData(Qt::UserRole, value);
}

void GwCfgGridFrame::hideEditors() {
  // The pending text is handed over while the editor is still visible and m_row is still set,
  // since the callbacks read the editor's text. m_left is emptied first because hiding a focused
  // editor can emit editingFinished, which would otherwise store the value twice.
  if ((!edEdit->isHidden() || !cbText->isHidden()) && m_left) {
    auto left = std::move(m_left);
    m_left = {};
    left();
  }
  cbEdit->hide();
  cbText->hide();
  edEdit->hide();
  m_row = m_col = -1;
  m_chosen = {};
  m_left = {};
  m_typed = {};
}

void GwCfgGridFrame::place(QWidget* w, int row, int col) {
  // The item must exist, as its rectangle gives the position. Both open methods create a missing
  // one first.
  w->setGeometry(sg->visualItemRect(sg->item(row, col)));
  w->show();
  w->raise();
  w->setFocus();
}

void GwCfgGridFrame::openList(int row, int col, const QStringList& items, const QList<qlonglong>& values,
                              bool editable, std::function<void(int)> chosen) {
  // This finishes the previous cell and clears all callbacks. A caller that needs m_typed or
  // m_left must therefore set them after this method returns.
  hideEditors();
  if (!sg->item(row, col)) setCell(row, col, QString());
  m_row = row;
  m_col = col;
  m_chosen = std::move(chosen);
  QComboBox* cb = editable ? cbText : cbEdit;
  // Filling the combo box changes its text and index. Blocked signals keep that from being taken
  // for user input.
  cb->blockSignals(true);
  cb->clear();
  // With an empty values list an entry's number is its index.
  for (int i = 0; i < items.size(); ++i) cb->addItem(items[i], values.value(i, i));
  if (editable) {
    // cbText is shared by several columns, so a validator or length limit left by the last one is
    // removed. Callers set their own afterwards.
    cb->lineEdit()->setValidator(nullptr);
    cb->lineEdit()->setMaxLength(32767);
    cb->setCurrentIndex(-1);
    cb->setEditText(text(row, col));
  } else {
    // A number missing from the list gives index -1: nothing is preselected, and the cell keeps
    // its value unless the user picks an entry.
    cb->setCurrentIndex(cb->findData(value(row, col)));
  }
  cb->blockSignals(false);
  place(cb, row, col);
}

void GwCfgGridFrame::openEdit(int row, int col, int maxLength, const QString& allowed, std::function<void()> left) {
  hideEditors();
  if (!sg->item(row, col)) setCell(row, col, QString());
  m_row = row;
  m_col = col;
  m_left = std::move(left);
  edEdit->blockSignals(true);
  edEdit->setMaxLength(maxLength);
  // One validator is made for each pattern and reused on later openings; the frame owns it. An
  // empty pattern leaves the pointer null, which allows all text.
  QValidator*& v = m_validators[allowed];
  if (!v && !allowed.isEmpty()) v = new QRegularExpressionValidator(QRegularExpression(allowed), this);
  edEdit->setValidator(v);
  edEdit->setText(text(row, col));
  edEdit->blockSignals(false);
  place(edEdit, row, col);
}

// ---- switch ports -------------------------------------------------------------------------------------------

TfTDMoP_cfg_switch::TfTDMoP_cfg_switch(QWidget* parent)
    : GwCfgGridFrame(parent, "TfTDMoP_cfg_switch",
                     {QStringLiteral("№"), QStringLiteral("Защита"), QStringLiteral("Скорость"),
                      QStringLiteral("Дуплекс"), QStringLiteral("Упр. потоком"), QStringLiteral("Огр. скорости"),
                      QStringLiteral("Буфер")}) {
}

namespace {
// Rate control word of a port bit: entries 0..7 for the copper ports, 8 and 9 for bits 25 and 26.
std::size_t gwSwitchRateOffset(int bit) {
  // Entries are four bytes apart: bit 3 is at kRate + 12, bit 25 at kRate + 32 and bit 26 at kRate
  // + 36.
  const int entry = bit < 8 ? bit : (bit == 25 ? 8 : 9);
  return sw::kRate + std::size_t(entry) * 4;
}
}  // namespace

void TfTDMoP_cfg_switch::draw(const GwModel& m, std::uint32_t portMask, const QString& opticalLabel) {
  hideEditors();
  m_mask = portMask;
  // Row r stands for bit m_bits[r - 1]. commit and openEditor depend on this list, so it must
  // match the drawn rows.
  m_bits.clear();
  for (int b = 0; b < 32; ++b)
    if ((portMask >> b) & 1) m_bits.push_back(b);
  sg->setRowCount(int(m_bits.size()) + 1);
  const auto has = [&](std::size_t word, int b) { return (m.swWord(word) >> b) & 1; };
  for (int r = 1; r <= int(m_bits.size()); ++r) {
    const int b = m_bits[std::size_t(r - 1)];
    setCell(r, 0, b < 8 ? QString::number(b + 1) : (b == 25 ? opticalLabel : QStringLiteral("SFP2")));
    setCell(r, 1, has(sw::kProtect, b) ? kCfgOn : kCfgOff, has(sw::kProtect, b));
    // With autonegotiation on, the speed and duplex bits are not shown. Speed number 0 means auto
    // throughout this grid, and the duplex cell stays blank.
    if (has(sw::kAutoNeg, b)) {
      setCell(r, 2, QStringLiteral("авто"), 0);
      setCell(r, 3, QString(), 0);
    } else {
      if (has(sw::kSpeed, b)) setCell(r, 2, QStringLiteral("100"), 2);
      else setCell(r, 2, QStringLiteral("10"), 1);
      // The gigabit bit comes last and overrides the 10 or 100 set above, but only for the two
      // ports that can have it.
      if ((b == 25 || b == 26) && has(sw::kGspeed, b)) setCell(r, 2, QStringLiteral("1000"), 3);
      if (has(sw::kDuplex, b)) setCell(r, 3, QStringLiteral("полный"), 1);
      else setCell(r, 3, QStringLiteral("полу"), 0);
    }
    setCell(r, 4, has(sw::kFlow, b) ? kCfgOn : kCfgOff, has(sw::kFlow, b));
    const std::uint32_t word = m.swWord(gwSwitchRateOffset(b));
    if (word & sw::kRateOn) {
      const int buffer = int((word >> 8) & 7);
      // -1 marks a field value without a name, so that commit can recognise it and keep the
      // device's bits.
      if (buffer > 5) setCell(r, 6, QStringLiteral("???"), -1);
      else setCell(r, 6, kSwitchBuffers[buffer], buffer);
      const std::uint32_t code = word & 0xFF;
      setCell(r, 5, gwUtf(gwRateDrawText(code)), gwRateFromCode(code));
    } else {
      setCell(r, 5, kCfgOff, 0);
      setCell(r, 6, QString(), 0);
    }
  }
  sg->resizeRowsToContents();
}

void TfTDMoP_cfg_switch::rateTyped(int row, const QString& typed) {
  // The parser is told whether the row is one of the first eight. Its result 0 stands for no
  // limit, which also blanks the buffer cell, because a buffer has meaning only with a limit.
  const std::uint32_t rate = gwParseRate(typed.toStdString(), row < 9);
  if (rate == 0) {
    setCell(row, 5, kCfgOff, 0);
    setCell(row, 6, QString(), 0);
  } else {
    // The text is rewritten from the parsed rate, so the cell shows the value in use and not the
    // raw typing.
    setCell(row, 5, gwUtf(gwRateEditText(rate)), rate);
  }
}

void TfTDMoP_cfg_switch::openEditor(int row, int col) {
  if (row < 1 || row > int(m_bits.size())) return hideEditors();
  switch (col) {
    case 1:
    case 4: openList(row, col, {kCfgOff, kCfgOn}, {0, 1}, false); break;
    case 2: {
      QStringList items = {QStringLiteral("авто"), QStringLiteral("10"), QStringLiteral("100")};
      if (row == 9 || row == 10) items << QStringLiteral("1000");
      // Any fixed speed starts at half duplex, even if the cell said full before. Auto has no
      // duplex to choose.
      openList(row, col, items, gwIndexValues(int(items.size())), false, [this, row](int i) {
        if (i == 0) setCell(row, 3, QString(), 0);
        else setCell(row, 3, QStringLiteral("полу"), 0);
      });
      break;
    }
    case 3:
      // Duplex cannot be edited while the speed is auto.
      if (value(row, 2) == 0) return hideEditors();
      openList(row, col, {QStringLiteral("полу"), QStringLiteral("полный")}, {0, 1}, false);
      break;
    case 5:
      openList(row, col, {kCfgOff}, {0}, true, [this, row](int) { rateTyped(row, kCfgOff); });
      // Set after openList, which clears it. The typed rate is parsed on leaving the cell and not
      // at each key, as a half-typed number would be rewritten under the cursor.
      m_left = [this, row] { rateTyped(row, cbText->currentText()); };
      break;
    case 6:
      if (value(row, 5) == 0) {
        setCell(row, 6, QString(), value(row, 6));
        return hideEditors();
      }
      openList(row, col, kSwitchBuffers, gwIndexValues(6), false);
      break;
    default: hideEditors();
  }
}

void TfTDMoP_cfg_switch::commit(GwModel& m) {
  // Closing the editor first brings a value still being typed into its cell before the cells are
  // read.
  hideEditors();
  // The words are rebuilt from zero because set only adds bits; without this a switched-off option
  // would remain on.
  for (std::size_t w : {sw::kProtect, sw::kAutoNeg, sw::kSpeed, sw::kGspeed, sw::kDuplex, sw::kFlow}) m.setSwWord(w, 0);
  const auto set = [&](std::size_t word, int b) { m.setSwWord(word, m.swWord(word) | (1u << b)); };
  for (int r = 1; r <= int(m_bits.size()); ++r) {
    const int b = m_bits[std::size_t(r - 1)];
    if (value(r, 1) != 0) set(sw::kProtect, b);
    // The numbers are 0 auto, 1 for 10, 2 for 100 and 3 for 1000. Speed 10 sets no bit at all,
    // which draw reads back as 10.
    const qlonglong speed = value(r, 2);
    if (speed == 0) set(sw::kAutoNeg, b);
    if (speed == 2) set(sw::kSpeed, b);
    if (speed == 3) set(sw::kGspeed, b);
    if (speed != 0 && value(r, 3) != 0) set(sw::kDuplex, b);
    if (value(r, 4) != 0) set(sw::kFlow, b);
    const std::uint8_t code = gwCodeFromRate(std::uint32_t(value(r, 5)));
    const std::size_t at = gwSwitchRateOffset(b);
    if (code == 0) {
      m.setSwWord(at, 0);
    } else {
      // A "???" buffer keeps the bits the device gave.
      const qlonglong buf = value(r, 6);
      // Buffer 3 gives 0x300, next to the rate code in the low byte. The mask 0x700 covers the
      // same three bits that draw extracts.
      const std::uint32_t bufBits = buf < 0 ? (m.swWord(at) & 0x700u) : std::uint32_t(buf) << 8;
      m.setSwWord(at, bufBits | code | sw::kRateOn);
    }
  }
}

// ---- links --------------------------------------------------------------------------------------------------

TfrmTDMoP_cfg_links::TfrmTDMoP_cfg_links(QWidget* parent)
    : GwCfgGridFrame(parent, "TfrmTDMoP_cfg_links",
                     {QStringLiteral("№"), QStringLiteral("Сост."), QStringLiteral("Удаленный адрес"),
                      QStringLiteral("Шлюз"), QStringLiteral("Идентификатор"), QStringLiteral("Стык"),
                      QStringLiteral("Тип"), QStringLiteral("ВСК"), QStringLiteral("Канальные интервалы"), kCfgDots}) {
  btnTs = new QPushButton(QStringLiteral("..."), sg->viewport());
  btnTs->setObjectName(QStringLiteral("btnTs"));
  btnTs->hide();
  connect(btnTs, &QPushButton::clicked, this, [this] {
    if (m_row >= 1) pickTimeslots(m_row);
  });
}

void TfrmTDMoP_cfg_links::setDialogsForTests(std::function<bool(std::uint32_t, std::uint32_t&)> tsSelect,
                                             std::function<bool(std::uint8_t*)> linkExt) {
  gwTsSelectForTests() = std::move(tsSelect);
  gwLinkExtForTests() = std::move(linkExt);
}

void TfrmTDMoP_cfg_links::appendBlankRow() {
  // The table holds 64 links: no blank row is offered beyond them.
  if (sg->rowCount() - 1 >= int(kLinkCount)) return;
  const int r = sg->rowCount();
  sg->setRowCount(r + 1);
  // A blank row is recognised by its empty state text. Its type number is 1 until stateChosen
  // turns the row into a CES link.
  setCell(r, 0, QString::number(r), r - 1);
  for (int c = 1; c < 9; ++c) setCell(r, c, QString(), c == 6 ? 1 : 0);
  setCell(r, 9, kCfgDots);
  sg->item(r, 0)->setData(kCfgExtraSize, 0);
  sg->item(r, 0)->setData(kCfgExtraJbMax, 0);
  sg->item(r, 0)->setData(kCfgExtraJbLevel, 0);
}

void TfrmTDMoP_cfg_links::draw(const GwModel& m, int iface) {
  hideEditors();
  btnTs->hide();
  sg->setRowCount(1);
  for (std::size_t s = 0; s < kLinkCount; ++s) {
    const std::uint8_t* l = m.linkAt(s);
    if (l[link::kState] == link::kStateFree) continue;
    // A negative iface shows the links of every interface.
    if (iface >= 0 && l[link::kIface] != iface) continue;
    const int r = sg->rowCount();
    sg->setRowCount(r + 1);
    setCell(r, 0, QString::number(r), qlonglong(s));
    // Packet size and the two jitter buffer values have no column. They travel on the item of
    // column 0 under their own roles, and openLinkExt and commit read them there.
    sg->item(r, 0)->setData(kCfgExtraSize, common::loadU16Le(l + link::kPacketSize));
    sg->item(r, 0)->setData(kCfgExtraJbMax, qlonglong(common::loadU32Le(l + link::kJbMax)));
    sg->item(r, 0)->setData(kCfgExtraJbLevel, qlonglong(common::loadU32Le(l + link::kJbLevel)));
    const bool on = l[link::kState] == link::kStateOn;
    setCell(r, 1, on ? kCfgLinkOn : kCfgLinkOff, on);
    setCell(r, 2, gwDotted(l + link::kRemoteIp));
    // An all-zero gateway means none and is shown blank; commit writes a blank one back as zeros.
    const bool noGw = common::loadU32Le(l + link::kGatewayIp) == 0;
    setCell(r, 3, noGw ? QString() : gwDotted(l + link::kGatewayIp));
    setCell(r, 4, QString::number(common::loadU16Le(l + link::kId)));
    setCell(r, 5, QString::number(l[link::kIface] + 1), l[link::kIface]);
    const bool satop = l[link::kType] == link::kSatop;
    setCell(r, 6, satop ? QStringLiteral("SAToP") : QStringLiteral("CES"), satop);
    const bool cas = l[link::kFlags] & 1;
    setCell(r, 7, cas ? kCfgLinkOn : kCfgLinkOff, cas);
    const std::uint32_t mask = common::loadU32Le(l + link::kTsMask);
    // The mask goes through int32, so all 32 timeslots are stored as -1, the same number
    // typeChosen uses. Casting back to uint32 restores the bits.
    setCell(r, 8, gwUtf(gwTimeslotText(mask)), qlonglong(std::int32_t(mask)));
    setCell(r, 9, kCfgDots);
  }
  appendBlankRow();
  refreshAddressLists();
}

void TfrmTDMoP_cfg_links::refreshAddressLists() {
  // The lists hold each distinct non-empty address once, sorted, as suggestions for the editable
  // combo box. They are built on draw, so addresses typed later appear only after the next one.
  m_addresses.clear();
  m_gateways.clear();
  for (int r = 1; r < sg->rowCount(); ++r) {
    if (!text(r, 2).isEmpty() && !m_addresses.contains(text(r, 2))) m_addresses << text(r, 2);
    if (!text(r, 3).isEmpty() && !m_gateways.contains(text(r, 3))) m_gateways << text(r, 3);
  }
  m_addresses.sort();
  m_gateways.sort();
}

// Gathers the timeslots taken on one interface by the other rows. Links that are off do not count,
// so they reserve nothing.
std::uint32_t TfrmTDMoP_cfg_links::usedByOthers(int row, int iface) const {
  std::uint32_t used = 0;
  for (int r = 1; r < sg->rowCount(); ++r)
    if (r != row && text(r, 1) == kCfgLinkOn && value(r, 5) == iface) used |= std::uint32_t(value(r, 8));
  return used;
}

void TfrmTDMoP_cfg_links::stateChosen(int row, int index) {
  if (index == kCfgLinkCellDelete) {  // the row stays as a blank row
    // The combo box handler has just written "Удалить" and 2 into the state cell; starting at
    // column 1 wipes that too. commit later passes over the row because its state text is empty.
    for (int c = 1; c < 9; ++c) setCell(row, c, QString(), c == 6 ? 1 : 0);
    hideEditors();
    return;
  }
  // The interface cell is empty only in a blank row, so an existing link keeps its settings when
  // it is switched on or off.
  if (text(row, 5).isEmpty()) {
    // A new link starts as CES on the first interface.
    setCell(row, 5, QStringLiteral("1"), 0);
    setCell(row, 6, QStringLiteral("CES"), 0);
    setCell(row, 7, kCfgLinkOff, 0);
  }
  // Using the last row brings up a new blank one, so there is a place for the next link until the
  // table is full.
  if (row == sg->rowCount() - 1) appendBlankRow();
}

void TfrmTDMoP_cfg_links::typeChosen(int row, int index) {
  // SAToP carries the whole stream: all 32 timeslots, with the column 7 flag off. Both cells are
  // then closed to editing by the CES test in openEditor.
  if (index == 1) {
    setCell(row, 8, QStringLiteral("0-31"), -1);
    setCell(row, 7, kCfgLinkOff, 0);
  }
}

void TfrmTDMoP_cfg_links::timeslotsTyped(int row, const QString& typed) {
  const GwTimeslotParse p = gwParseTimeslots(typed.toStdString());
  // An overlap leaves the cell with its earlier value. If another active link holds mask 0xFF00
  // and the text parses to 0x0300, the AND is 0x0300 and nothing is stored.
  if (p.mask & usedByOthers(row, int(value(row, 5)))) return;
  setCell(row, 8, typed, qlonglong(std::int32_t(p.mask)));
  if (p.mask != 0xFFFFFFFFu) setCell(row, 6, QStringLiteral("CES"), 0);
}

void TfrmTDMoP_cfg_links::pickTimeslots(int row) {
  // If the others use 0x0000000E, the dialog is offered 0xFFFFFFF1.
  const std::uint32_t avail = ~usedByOthers(row, int(value(row, 5)));
  std::uint32_t sel = gwParseTimeslots(edEdit->text().toStdString()).mask;
  bool ok;
  if (gwTsSelectForTests()) {
    ok = gwTsSelectForTests()(avail, sel);
  } else {
    TwndTsSelect dlg(this);
    ok = dlg.choose(avail, sel);
  }
  if (!ok) return;
  // Only the editor's text changes here. The cell follows when the editor is left and
  // timeslotsTyped checks the text like typed input.
  edEdit->setText(gwUtf(gwTimeslotText(sel)));
  if (sel != 0xFFFFFFFFu) setCell(row, 6, QStringLiteral("CES"), 0);
}

void TfrmTDMoP_cfg_links::openLinkExt(int row) {
  hideEditors();
  // A scratch record passes the type and the three hidden values to the dialog; its other fields
  // stay zero. Afterwards the three values are stored on the row again, and the model sees them
  // only at commit.
  std::uint8_t rec[kLinkSize] = {};
  QTableWidgetItem* it = sg->item(row, 0);
  if (!it) return;
  rec[link::kType] = std::uint8_t(value(row, 6));
  common::storeU16Le(rec + link::kPacketSize, std::uint16_t(it->data(kCfgExtraSize).toUInt()));
  common::storeU32Le(rec + link::kJbMax, std::uint32_t(it->data(kCfgExtraJbMax).toLongLong()));
  common::storeU32Le(rec + link::kJbLevel, std::uint32_t(it->data(kCfgExtraJbLevel).toLongLong()));
  if (gwLinkExtForTests()) {
    gwLinkExtForTests()(rec);
  } else {
    TwndTdmOp_LinkExt dlg(this);
    dlg.edit(rec);
  }
  it->setData(kCfgExtraSize, common::loadU16Le(rec + link::kPacketSize));
  it->setData(kCfgExtraJbMax, qlonglong(common::loadU32Le(rec + link::kJbMax)));
  it->setData(kCfgExtraJbLevel, qlonglong(common::loadU32Le(rec + link::kJbLevel)));
}

void TfrmTDMoP_cfg_links::openEditor(int row, int col) {
  if (row < 1 || row >= sg->rowCount()) return hideEditors();
  // The button does not belong to the shared editors, so hideEditors does not hide it and each new
  // cell has to.
  btnTs->hide();
  if (col == 1) {
    openList(row, col, {kCfgLinkOff, kCfgLinkOn, QStringLiteral("Удалить")},
             {kCfgLinkCellOff, kCfgLinkCellOn, kCfgLinkCellDelete}, false,
             [this, row](int i) { stateChosen(row, i); });
    return;
  }
  const qlonglong state = value(row, 1);
  // A blank row must get a state first; until then its other columns stay closed.
  if (text(row, 1).isEmpty() || !cfgLinkCellKept(state)) return hideEditors();
  const bool ces = value(row, 6) == 0;
  switch (col) {
    case 2:
    case 3: {
      openList(row, col, col == 2 ? m_addresses : m_gateways, {}, true);
      // 15 characters fit the longest dotted address, 255.255.255.255. This has to follow
      // openList, which resets the limit.
      cbText->lineEdit()->setMaxLength(15);
      // The text is stored at each change without a check. Whether it is an address is decided in
      // commit.
      m_typed = [this, row, col](const QString& t) {
        setCell(row, col, t);
        if (row == sg->rowCount() - 1) appendBlankRow();
      };
      break;
    }
    case 4:
      openEdit(row, col, 5, QStringLiteral("[0-9]*"), [this, row] { setCell(row, 4, edEdit->text()); });
      m_typed = [this, row](const QString& t) { setCell(row, 4, t); };
      break;
    case 5: openList(row, col, {"1", "2", "3", "4"}, {0, 1, 2, 3}, false); break;
    case 6: {
      QStringList items = {QStringLiteral("CES")};
      // SAToP needs every timeslot, so it is offered only while no other active link uses this
      // interface.
      if (usedByOthers(row, int(value(row, 5))) == 0) items << QStringLiteral("SAToP");
      openList(row, col, items, {0, 1}, false, [this, row](int i) { typeChosen(row, i); });
      break;
    }
    case 7:
      if (!ces) return hideEditors();
      openList(row, col, {kCfgLinkOff, kCfgLinkOn}, {0, 1}, false);
      break;
    case 8: {
      if (!ces) return hideEditors();
      openEdit(row, col, 99, QStringLiteral("[0-9,\\-]*"), [this, row] { timeslotsTyped(row, edEdit->text()); });
      QRect r = edEdit->geometry();
      const int bw = r.height();
      // The editor gives up a square at its right edge, as wide as the row is high, for the button
      // that opens the timeslot dialog.
      edEdit->setGeometry(r.adjusted(0, 0, -bw, 0));
      btnTs->setGeometry(r.right() - bw + 1, r.top(), bw, r.height());
      btnTs->show();
      break;
    }
    case 9: openLinkExt(row); break;
    default: hideEditors();
  }
}

void TfrmTDMoP_cfg_links::commit(GwModel& m) {
  hideEditors();
  btnTs->hide();
  // The whole table is cleared and refilled from the grid, so a link without a row is gone
  // afterwards. Fields not written below, such as a gateway that does not parse, stay zero.
  std::memset(m.f1.data() + kLinksOffset, 0, kLinkCount * kLinkSize);
  std::size_t slot = 0;
  for (int r = 1; r < sg->rowCount() && slot < kLinkCount; ++r) {
    const qlonglong state = value(r, 1);
    // Rows without a state or a remote address are passed over, and so are those whose address
    // does not parse or is 255.255.255.255. The slot advances only for accepted rows, which leaves
    // the links packed from slot 0 without gaps.
    if (text(r, 2).isEmpty() || !cfgLinkCellKept(state) || text(r, 1).isEmpty()) continue;
    const auto ip = gwParseDotted(text(r, 2).toStdString());
    if (!ip || *ip == std::array<std::uint8_t, 4>{255, 255, 255, 255}) continue;
    std::uint8_t* l = m.linkAt(slot++);
    std::memcpy(l + link::kRemoteIp, ip->data(), 4);
    if (const auto g = gwParseDotted(text(r, 3).toStdString())) std::memcpy(l + link::kGatewayIp, g->data(), 4);
    bool okId = false;
    const unsigned id = text(r, 4).toUInt(&okId);
    // An empty identifier is not a number and is stored as 0.
    common::storeU16Le(l + link::kId, okId ? std::uint16_t(id) : 0);
    l[link::kIface] = std::uint8_t(value(r, 5));
    // The mask is parsed from the text here, not taken from the cell's number.
    const std::uint32_t mask = gwParseTimeslots(text(r, 8).toStdString()).mask;
    common::storeU32Le(l + link::kTsMask, mask);
    // A link without timeslots is saved as off even if its cell says on.
    l[link::kState] = (state == kCfgLinkCellOn && mask != 0) ? link::kStateOn : link::kStateOff;
    l[link::kType] = std::uint8_t(value(r, 6));
    l[link::kFlags] = value(r, 7) != 0 ? 1 : 0;
    const QTableWidgetItem* it = sg->item(r, 0);
    common::storeU16Le(l + link::kPacketSize, std::uint16_t(it->data(kCfgExtraSize).toUInt()));
    common::storeU32Le(l + link::kJbMax, std::uint32_t(it->data(kCfgExtraJbMax).toLongLong()));
    common::storeU32Le(l + link::kJbLevel, std::uint32_t(it->data(kCfgExtraJbLevel).toLongLong()));
  }
}

// ---- E1 interfaces ------------------------------------------------------------------------------------------

TfTDMoP_cfg_e1::TfTDMoP_cfg_e1(QWidget* parent)
    : GwCfgGridFrame(parent, "TfTDMoP_cfg_e1",
                     {QStringLiteral("№"), QStringLiteral("Код"), QStringLiteral("Шлейф"), QStringLiteral("CRC4"),
                      QStringLiteral("Синхронизация"), QStringLiteral("Идентификатор"),
                      QStringLiteral("Тип источника"), QStringLiteral("Тип сети"), QStringLiteral("Режим")}) {
  sg->setRowCount(int(kPortCount) + 1);
  m_digits = new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), this);
}

void TfTDMoP_cfg_e1::draw(const GwModel& m) {
  hideEditors();
  m_bundles.clear();
  // Every non-zero link identifier is offered once as a source for adaptive clocking. The list
  // comes from the model, so link edits show up only after they are committed and this grid is
  // drawn again.
  for (std::size_t s = 0; s < kLinkCount; ++s) {
    const std::uint16_t id = common::loadU16Le(m.linkAt(s) + link::kId);
    if (id != 0 && !m_bundles.contains(QString::number(id))) m_bundles << QString::number(id);
  }
  for (int p = 0; p < int(kPortCount); ++p) {
    const std::uint8_t* r = m.portAt(std::size_t(p));
    const int row = p + 1;
    setCell(row, 0, QString::number(row));
    // The line code bit of AMI is shown and kept.
    if (r[0] & 0x10) setCell(row, 1, QStringLiteral("AMI"), 1);
    else setCell(row, 1, QStringLiteral("HDB3"), 0);
    const int loop = r[0] & 0x03;
    // Loop value 3 is shown as switched off, and commit then writes 0 for it.
    const int loopValue = loop == 1 ? 1 : (loop == 2 ? 2 : 0);
    setCell(row, 2, kE1Loops[loopValue], loopValue);
    const bool crc4 = r[1] & 0x02;
    setCell(row, 3, crc4 ? kCfgLinkOn : kCfgLinkOff, crc4);
    if (r[2] & 1) {
      setCell(row, 4, QStringLiteral("Адаптивная"), 1);
      const std::uint16_t bundle = common::loadU16Le(r + 4);
      setCell(row, 5, QString::number(bundle), bundle);
      // Bits 1 to 3 hold the class: 0x08 gives 4, Stratum4. Larger codes are limited to 4 to stay
      // inside the list.
      const int cls = std::min((r[7] & 0x0E) / 2, 4);
      setCell(row, 6, kE1Classes[cls], cls);
      // Bit 0x20 wins if both network bits are set.
      const int net = (r[7] & 0x20) ? 2 : ((r[7] & 0x10) ? 1 : 0);
      setCell(row, 7, kE1Nets[net], net);
      setCell(row, 8, kE1Modes[r[7] & 1], r[7] & 1);
    } else {
      setCell(row, 4, QStringLiteral("От приема "), 0);
      setCell(row, 5, QString(), 0);
      // -1 marks the clock cells as unused, so commit adds no bits for them.
      for (int c = 6; c <= 8; ++c) setCell(row, c, QString(), -1);
    }
  }
}

void TfTDMoP_cfg_e1::openEditor(int row, int col) {
  if (row < 1 || row > int(kPortCount)) return hideEditors();
  const bool adaptive = value(row, 4) == 1;
  switch (col) {
    // Only HDB3 can be chosen. On an AMI port the list opens with nothing selected, and the port
    // stays AMI unless the entry is picked.
    case 1: openList(row, col, {QStringLiteral("HDB3")}, {0}, false); break;
    case 2: openList(row, col, kE1Loops, {0, 1, 2}, false); break;
    case 3: openList(row, col, {kCfgLinkOff, kCfgLinkOn}, {0, 1}, false); break;
    case 4:
      openList(row, col, {QStringLiteral("От приема"), QStringLiteral("Адаптивная")}, {0, 1}, false, [this, row](int i) {
        if (i == 0) {
          for (int c = 5; c <= 8; ++c) setCell(row, c, QString(), c == 5 ? 0 : -1);
        } else {
          // Choosing adaptive, even again on an adaptive port, sets these three cells to their
          // starting values. The identifier is left as it is.
          setCell(row, 6, QStringLiteral("Stratum4"), 4);
          setCell(row, 7, QStringLiteral("Маршрутизаторы"), 0);
          setCell(row, 8, QStringLiteral("PLL"), 0);
        }
      });
      break;
    case 5:
      if (!adaptive) return hideEditors();
      openList(row, col, m_bundles, {}, true);
      // Must follow openList, which removes the validator of the column edited before.
      cbText->lineEdit()->setValidator(m_digits);
      m_typed = [this, row](const QString& t) { setCell(row, 5, t, t.toLongLong()); };
      m_left = [this, row] { setCell(row, 5, cbText->currentText(), cbText->currentText().toLongLong()); };
      break;
    case 6:
      if (!adaptive) return hideEditors();
      openList(row, col, kE1Classes, gwIndexValues(5), false);
      break;
    case 7:
      if (!adaptive) return hideEditors();
      openList(row, col, kE1Nets, gwIndexValues(3), false);
      break;
    case 8:
      if (!adaptive) return hideEditors();
      openList(row, col, kE1Modes, {0, 1}, false);
      break;
    default: hideEditors();
  }
}

void TfTDMoP_cfg_e1::commit(GwModel& m) {
  hideEditors();
  for (int p = 0; p < int(kPortCount); ++p) {
    std::uint8_t* r = m.portAt(std::size_t(p));
    const int row = p + 1;
    // Bytes 0 to 2 are rebuilt from the cells, whereas bytes 3 and 6 are not touched and keep what
    // the model had.
    r[0] = r[1] = r[2] = 0;
    if (value(row, 1) == 1) r[0] |= 0x10;
    if (value(row, 2) == 1) r[0] |= 0x01;
    if (value(row, 2) == 2) r[0] |= 0x02;
    if (value(row, 3) == 1) r[1] |= 0x02;
    if (value(row, 4) == 1) r[2] |= 0x01;
    common::storeU16Le(r + 4, std::uint16_t(value(row, 5)));
    std::uint8_t b7 = 0;
    const qlonglong cls = value(row, 6), net = value(row, 7);
    // Byte 7 mirrors draw: class 4, network 1 and FLL give 8 + 16 + 1 = 25, or 0x19. Class 0 and
    // the unused mark -1 both add nothing.
    if (cls >= 1 && cls <= 4) b7 = std::uint8_t(b7 + 2 * cls);
    if (net == 1) b7 += 16;
    if (net == 2) b7 += 32;
    if (value(row, 8) == 1) b7 += 1;
    r[7] = b7;
  }
}

}  // namespace devices::gw
