// The key reader user dialog.
#include "devices/site_controller/TZT_wnd_iBbuttonUser.h"

#include <QFormLayout>
#include <QHBoxLayout>

#include "common/cp1251.h"
#include "devices/site_controller/zt_family.h"

namespace devices::zt {

TZT_wnd_iBbuttonUser::TZT_wnd_iBbuttonUser(QWidget* parent) : QDialog(parent) {
  setObjectName("TZT_wnd_iBbuttonUser");
  auto* form = new QFormLayout(this);
  edUser = new QLineEdit(this);
  edUser->setObjectName("edUser");
  edUser->setMaxLength(60);
  edKey = new QLineEdit(this);
  edKey->setObjectName("edKey");
  form->addRow(QStringLiteral("Пользователь: "), edUser);
  form->addRow(QStringLiteral("Код ключа:"), edKey);
  auto* row = new QHBoxLayout;
  btOk = new QPushButton(QStringLiteral("Ok"), this);
  btOk->setObjectName("btOk");
  // As the default button, btOk is also triggered by Enter in the line edits, so that key goes
  // through the same checks as a click.
  btOk->setDefault(true);
  btCancel = new QPushButton(QStringLiteral("Отмена"), this);
  btCancel->setObjectName("btCancel");
  row->addStretch(1);
  row->addWidget(btOk);
  row->addWidget(btCancel);
  form->addRow(row);
  connect(btOk, &QPushButton::clicked, this, &TZT_wnd_iBbuttonUser::btOkClick);
  connect(btCancel, &QPushButton::clicked, this, &QDialog::reject);
}

// The whole record is kept in m_result, so whatever the two fields don't show survives the
// editing. Until btOkClick() succeeds, result() returns this record unchanged. The name is stored
// in CP1251 and converted for display.
void TZT_wnd_iBbuttonUser::showRecord(const ZtKeyUserRecord& r) {
  m_result = r;
  edUser->setText(QString::fromStdString(common::cp1251ToUtf8(r.nameText())));
  edKey->setText(QString::fromStdString(keyCodeText(r.key)));
  edUser->setFocus();
}

// Both fields are checked before m_result is touched. On an error the dialog stays open with the
// focus on the field at fault, and the record keeps its previous name and key.
void TZT_wnd_iBbuttonUser::btOkClick() {
  if (edUser->text().isEmpty()) {
    messages().error(this, windowTitle(), QStringLiteral("Не задан пользователь считывателя ключа"));
    edUser->setFocus();
    return;
  }
  // parseKeyCode() yields an empty optional for text it can't read as a key, so *key may be used
  // only after the test below.
  const auto key = parseKeyCode(edKey->text().toStdString());
  if (!key) {
    messages().error(this, windowTitle(), QStringLiteral("Неправильно введен код ключа"));
    edKey->setFocus();
    return;
  }
  m_result.setName(common::utf8ToCp1251(edUser->text().left(61).toStdString()));
  m_result.key = *key;
  accept();
}

}  // namespace devices::zt
