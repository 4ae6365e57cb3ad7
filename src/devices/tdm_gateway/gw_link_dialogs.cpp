// The link table's dialogs.
#include "devices/tdm_gateway/gw_link_dialogs.h"

#include <limits>
#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>

#include "common/typed_values.h"
#include "common/ByteReader.h"
#include "devices/common/device_dialogs.h"
#include "devices/tdm_gateway/gw_model.h"

namespace devices::gw {

// Two modal editors for data their caller owns: one shows a 32-bit timeslot mask as checkboxes and
// reads it back, the other edits three fields of a link record. Each fills its controls in
// prepare, right before exec. The timeslot mask is replaced only after OK, while the link editor
// writes defaults into the record as it opens and the typed values once they pass its checks.
// Jitter-buffer values are stored in microseconds and typed in milliseconds with a decimal comma.
TwndTsSelect::TwndTsSelect(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("TwndTsSelect"));
  setWindowTitle(QStringLiteral("Выбор канальных интервалов"));
  auto* top = new QVBoxLayout(this);
  auto* grid = new QGridLayout;
  for (int i = 0; i < 32; ++i) {
    cbTs[std::size_t(i)] = new QCheckBox(QStringLiteral("КИ %1").arg(i), this);
    cbTs[std::size_t(i)]->setObjectName(QStringLiteral("cbTs%1").arg(i));
    grid->addWidget(cbTs[std::size_t(i)], i % 8, i / 8);
  }
  top->addLayout(grid);
  auto* row = new QHBoxLayout;
  btnAll = new QPushButton(QStringLiteral("Выбрать все"), this);
  btnAll->setObjectName(QStringLiteral("btnAll"));
  btnNone = new QPushButton(QStringLiteral("Отменить все"), this);
  btnNone->setObjectName(QStringLiteral("btnNone"));
  btnOk = new QPushButton(QStringLiteral("OK"), this);
  btnOk->setObjectName(QStringLiteral("btnOk"));
  btnCancel = new QPushButton(QStringLiteral("Отмена"), this);
  btnCancel->setObjectName(QStringLiteral("btnCancel"));
  for (QPushButton* b : {btnAll, btnNone, btnOk, btnCancel}) row->addWidget(b);
  top->addLayout(row);
  connect(btnAll, &QPushButton::clicked, this, [this] { btnAllClick(true); });
  connect(btnNone, &QPushButton::clicked, this, [this] { btnAllClick(false); });
  connect(btnOk, &QPushButton::clicked, this, &QDialog::accept);
  connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
}

// Bit i of each mask drives box i. A selected timeslot that is not available shows as checked but
// greyed out, and chosen() then leaves it out: available 0x6 with selected 0x3 comes back as 0x2
// when nothing is clicked.
void TwndTsSelect::prepare(std::uint32_t available, std::uint32_t selected) {
  for (int i = 0; i < 32; ++i) {
    cbTs[std::size_t(i)]->setEnabled((available >> i) & 1);
    cbTs[std::size_t(i)]->setChecked((selected >> i) & 1);
  }
}

// Skips disabled boxes, so the marks on unavailable timeslots stay as prepare left them.
void TwndTsSelect::btnAllClick(bool check) {
  for (QCheckBox* b : cbTs)
    if (b->isEnabled()) b->setChecked(check);
}

std::uint32_t TwndTsSelect::chosen() const {
  std::uint32_t m = 0;
  for (int i = 0; i < 32; ++i)
    if (cbTs[std::size_t(i)]->isEnabled() && cbTs[std::size_t(i)]->isChecked()) m |= 1u << i;
  return m;
}

bool TwndTsSelect::choose(std::uint32_t available, std::uint32_t& selected) {
  prepare(available, selected);
  if (exec() != QDialog::Accepted) return false;
  selected = chosen();
  return true;
}

namespace {

constexpr std::uint16_t kLinkExtDefaultSize = 965;
constexpr std::uint32_t kLinkExtDefaultJbMax = 512000, kLinkExtDefaultJbLevel = 5000;

// Ten significant digits are enough for the largest 32-bit value (4294967295 gives "4294967,295"),
// and 'g' drops trailing zeros: 5000 gives "5", 1500 gives "1,5".
QString linkExtMs(std::uint32_t us) { return QString::number(us * 0.001, 'g', 10).replace('.', ','); }

// A millisecond text with ',' as decimal separator, capped at 512, in µs; nothing when unreadable.
std::optional<std::uint32_t> linkExtParseMs(const QString& text) {
  const auto ms = common::readTypedDecimal(text.toStdString(), 0.0, std::numeric_limits<double>::max());
  if (!ms) return std::nullopt;
  // The cap comes before the scaling, which keeps the product within 512000 and the cast in range:
  // "600" ends as 512000, "1,5" as 1500.
  return std::uint32_t(std::lround(std::min(*ms, 512.0) * 1000.0));
}

// Digits, ',' and a '.' typed as ','.
class LinkExtMsValidator : public QValidator {
 public:
  using QValidator::QValidator;
  // Rewrites the text in place, since QValidator passes it by reference. It never answers
  // Intermediate: an empty text or one with several commas gets through here and is left for
  // linkExtParseMs to judge on "Принять".
  State validate(QString& input, int&) const override {
    input.replace('.', ',');
    for (QChar c : input)
      if (!c.isDigit() && c != ',') return Invalid;
    return Acceptable;
  }
};

}  // namespace

TwndTdmOp_LinkExt::TwndTdmOp_LinkExt(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("TwndTdmOp_LinkExt"));
  setWindowTitle(QStringLiteral("Дополнительные параметры"));
  auto* top = new QGridLayout(this);
  edSize = new QLineEdit(this);
  edSize->setObjectName(QStringLiteral("edSize"));
  // QLineEdit does not take ownership of a validator, hence the edit as its parent. The pattern
  // admits an empty text and any length; the size limits are applied in accept_.
  edSize->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), edSize));
  edJbSize = new QLineEdit(this);
  edJbSize->setObjectName(QStringLiteral("edJbSize"));
  edJbLevel = new QLineEdit(this);
  edJbLevel->setObjectName(QStringLiteral("edJbLevel"));
  for (QLineEdit* e : {edJbSize, edJbLevel}) e->setValidator(new LinkExtMsValidator(e));
  top->addWidget(new QLabel(QStringLiteral("Размер    ethernet пакета:"), this), 0, 0);
  top->addWidget(edSize, 0, 1);
  top->addWidget(new QLabel(QStringLiteral("Объем буфера джиттера, мсек:"), this), 1, 0);
  top->addWidget(edJbSize, 1, 1);
  top->addWidget(new QLabel(QStringLiteral("Уровень заполнения буфера джиттера, мсек:"), this), 2, 0);
  top->addWidget(edJbLevel, 2, 1);
  btnOk = new QPushButton(QStringLiteral("Принять"), this);
  btnOk->setObjectName(QStringLiteral("btnOk"));
  btnCancel = new QPushButton(QStringLiteral("Отменить"), this);
  btnCancel->setObjectName(QStringLiteral("btnCancel"));
  top->addWidget(btnOk, 3, 0);
  top->addWidget(btnCancel, 3, 1);
  // accept_ checks and stores, QDialog::accept closes; after a refusal the dialog stays open with
  // the typed text intact.
  connect(btnOk, &QPushButton::clicked, this, [this] {
    if (accept_()) accept();
  });
  connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
}

// Keeps the raw pointer for accept_, so the record must stay in place while the dialog runs. Zero
// counts as unset in these three fields, and the defaults written here remain in the record even
// after a cancel.
void TwndTdmOp_LinkExt::prepare(std::uint8_t* l) {
  m_link = l;
  if (common::loadU16Le(l + link::kPacketSize) == 0) common::storeU16Le(l + link::kPacketSize, kLinkExtDefaultSize);
  if (common::loadU32Le(l + link::kJbMax) == 0) common::storeU32Le(l + link::kJbMax, kLinkExtDefaultJbMax);
  if (common::loadU32Le(l + link::kJbLevel) == 0) common::storeU32Le(l + link::kJbLevel, kLinkExtDefaultJbLevel);
  edSize->setText(QString::number(common::loadU16Le(l + link::kPacketSize)));
  edJbSize->setText(linkExtMs(common::loadU32Le(l + link::kJbMax)));
  edJbLevel->setText(linkExtMs(common::loadU32Le(l + link::kJbLevel)));
}

bool TwndTdmOp_LinkExt::accept_() {
  if (!m_link) return false;
  const auto typedSize = common::readTypedWhole(edSize->text().toStdString(), 0, std::numeric_limits<int>::max());
  const int size = typedSize ? int(*typedSize) : 0;
  // An unreadable size gets the same refusal as one that is too small. Both limits are inclusive:
  // 60 and 1514 pass.
  if (!typedSize || size < 60) {
    showMessage(nullptr, QMessageBox::Warning, QString(), QStringLiteral("Размер пакета должен быть больше 60"));
    return false;
  }
  if (size > 1514) {
    showMessage(nullptr, QMessageBox::Warning, QString(), QStringLiteral("Размер пакета должен быть меньше 1514"));
    return false;
  }
  // A millisecond text that does not read as a number (a lone ',') is refused with the field it is in.
  const auto jbMax = linkExtParseMs(edJbSize->text());
  if (!jbMax) {
    showMessage(nullptr, QMessageBox::Warning, QString(), QStringLiteral("Неверно задан объем буфера джиттера"));
    return false;
  }
  const auto jbLevel = linkExtParseMs(edJbLevel->text());
  if (!jbLevel) {
    showMessage(nullptr, QMessageBox::Warning, QString(),
                QStringLiteral("Неверно задан уровень заполнения буфера джиттера"));
    return false;
  }
  // Stored only after all three fields have passed, so a refusal cannot leave a half-updated
  // record. The size is at most 1514 here and fits 16 bits.
  common::storeU16Le(m_link + link::kPacketSize, std::uint16_t(size));
  common::storeU32Le(m_link + link::kJbMax, *jbMax);
  common::storeU32Le(m_link + link::kJbLevel, *jbLevel);
  return true;
}

bool TwndTdmOp_LinkExt::edit(std::uint8_t* l) {
  prepare(l);
  return exec() == QDialog::Accepted;
}

}  // namespace devices::gw
