// The About window.
#include "app/main/TwndAbout.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

#include "app/profile/profiles.h"
#include "platform/version.h"

namespace app {

namespace {
// A QPointer turns null when its window is destroyed, so wndAbout() then builds a new window
// instead of returning a dangling pointer.
QPointer<TwndAbout> g_wndAbout;

// Sizes are in pixels, so they do not follow the screen's DPI as point sizes do. Bold is written
// either way, so a call without it clears bold.
void setPixelHeight(QWidget* w, int px, bool bold = false) {
  QFont f = w->font();
  f.setPixelSize(px);
  f.setBold(bold);
  w->setFont(f);
}
}  // namespace

TwndAbout::TwndAbout(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("wndAbout"));
  setWindowTitle(QStringLiteral("О программе"));
  setWindowFlag(Qt::MSWindowsFixedSizeDialogHint);
  auto* lay = new QVBoxLayout(this);
  lbTitle = new QLabel(this);
  lbTitle->setObjectName(QStringLiteral("lbTitle"));
  lbVersion = new QLabel(this);
  lbVersion->setObjectName(QStringLiteral("lbVersion"));
  lbVerDate = new QLabel(this);
  lbVerDate->setObjectName(QStringLiteral("lbVerDate"));
  lbDescription = new QLabel(QStringLiteral("Программа контроля и конфигурирования\nсети оборудования КЕРВА"), this);
  lbDescription->setObjectName(QStringLiteral("lbDescription"));
  lbAddres = new QLabel(QStringLiteral("Служба технической поддержки:\nадрес и телефон указаны в паспорте изделия"), this);
  lbAddres->setObjectName(QStringLiteral("lbAddres"));
  for (QLabel* l : {lbTitle, lbVersion, lbVerDate, lbDescription, lbAddres}) {
    l->setAlignment(Qt::AlignCenter);
    lay->addWidget(l);
  }
  btnOk = new QPushButton(QStringLiteral("&Закрыть"), this);
  btnOk->setObjectName(QStringLiteral("btnOk"));
  btnOk->setDefault(true);
  auto* row = new QHBoxLayout();
  row->addStretch();
  row->addWidget(btnOk);
  row->addStretch();
  lay->addLayout(row);
  connect(btnOk, &QPushButton::clicked, this, &QDialog::accept);
}

// Fonts and texts are set again at each show, before adjustSize(), because the size the layout
// asks for depends on them. The centring in turn needs the final size.
void TwndAbout::showEvent(QShowEvent* e) {
  // Children with no font size of their own, such as btnOk, inherit this one.
  setPixelHeight(this, 11);
  setPixelHeight(lbDescription, 13);
  setPixelHeight(lbVersion, 17, true);
  setPixelHeight(lbTitle, 17, true);
  setPixelHeight(lbVerDate, 11);
  setPixelHeight(lbAddres, 11);
  lbTitle->setText(QString::fromUtf8(app::kAppTitle));
  lbVersion->setText(QStringLiteral("Версия ") + QString::fromStdString(platform::VersionText()));
  lbVerDate->setText(QStringLiteral("от ") + QString::fromStdString(platform::ProductDateText()));
  adjustSize();
  // rect() starts at 0,0, so its centre is the offset from the corner to the middle: a 300 x 200
  // window on a 1920 x 1080 screen moves to 810, 440.
  if (QScreen* s = QGuiApplication::primaryScreen()) move(s->geometry().center() - rect().center());
  QDialog::showEvent(e);
}

TwndAbout* wndAbout() {
  if (!g_wndAbout) g_wndAbout = new TwndAbout();
  return g_wndAbout;
}
// The window held before is not deleted here. After a null, the next wndAbout() builds a new one.
void setWndAbout(TwndAbout* w) { g_wndAbout = w; }

}  // namespace app
