// The link selection dialog.
#include "netui/TdlgLinksSelect.h"

#include <QHBoxLayout>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

#include "common/cp1251.h"

namespace netui {

// Offers candidate links and hands the selected ones to addChosen. Each showing asks
// candidatesSource for a new table, and OK or a double click reports the choice before closing.
// List rows and m_candidates share their index, so the list must not be sorted or changed apart
// from the table.
TdlgLinksSelect::TdlgLinksSelect(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("dlgLinksSelect"));
  setWindowTitle(QStringLiteral("Доступные подключения"));
  SelList = new QListWidget(this);
  SelList->setObjectName(QStringLiteral("SelList"));
  SelList->setSelectionMode(QAbstractItemView::ExtendedSelection);
  OKBtn = new QPushButton(QStringLiteral("OK"), this);
  OKBtn->setObjectName(QStringLiteral("OKBtn"));
  OKBtn->setDefault(true);
  CancelBtn = new QPushButton(QStringLiteral("Отмена"), this);
  CancelBtn->setObjectName(QStringLiteral("CancelBtn"));
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(OKBtn);
  buttons->addWidget(CancelBtn);
  auto* lay = new QVBoxLayout(this);
  lay->addWidget(SelList, 1);
  lay->addLayout(buttons);
  resize(420, 300);
  connect(OKBtn, &QPushButton::clicked, this, [this] {
    OKBtnClick();
    accept();
  });
  connect(CancelBtn, &QPushButton::clicked, this, &QDialog::reject);
  connect(SelList, &QListWidget::itemDoubleClicked, this, &TdlgLinksSelect::SelListDblClick);
}

void TdlgLinksSelect::showEvent(QShowEvent* e) {
  QDialog::showEvent(e);
  FormActivate();
}

void TdlgLinksSelect::FormActivate() {
  SelList->clear();
  // Without a source the table is emptied too, so it never keeps records that the cleared list no
  // longer shows.
  m_candidates = candidatesSource ? candidatesSource() : std::vector<net::ConnectionRecord>{};
  for (const auto& c : m_candidates) SelList->addItem(QString::fromStdString(common::cp1251ToUtf8(c.text)));
}

void TdlgLinksSelect::OKBtnClick() {
  std::vector<net::ConnectionRecord> chosen;
  // Bounded by both sizes, so a row without a record is passed over.
  for (int i = 0; i < SelList->count() && i < int(m_candidates.size()); ++i)
    if (SelList->item(i)->isSelected()) chosen.push_back(m_candidates[std::size_t(i)]);
  // With nothing selected addChosen is not called, yet the dialog still closes as accepted.
  if (addChosen && !chosen.empty()) addChosen(chosen);
}

// Adds the whole selection, not just the row that was clicked.
void TdlgLinksSelect::SelListDblClick() {
  OKBtnClick();
  accept();
}

}  // namespace netui
