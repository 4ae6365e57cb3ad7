// The splash window.
#include "app/main/TwndSplash.h"

#include <QGuiApplication>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>

#include "platform/version.h"

namespace app {

TwndSplash::TwndSplash(QWidget* parent)
    : QWidget(parent, Qt::SplashScreen | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint) {
  setObjectName(QStringLiteral("wndSplash"));
  // Closing deletes the window, so it must be created with new, and a pointer to it is no longer
  // valid once the timer has closed it.
  setAttribute(Qt::WA_DeleteOnClose);
  setFixedSize(320, 240);
  auto* lay = new QVBoxLayout(this);
  auto* title = new QLabel(QStringLiteral("Линкоскоп"), this);
  QFont tf = title->font();
  tf.setPointSize(22);
  tf.setBold(true);
  title->setFont(tf);
  title->setAlignment(Qt::AlignCenter);
  lblVer = new QLabel(this);
  lblVer->setObjectName(QStringLiteral("lblVer"));
  lblDate = new QLabel(this);
  lblDate->setObjectName(QStringLiteral("lblDate"));
  // Each label's own font is copied and only bold is added, so the title keeps its 22 points.
  for (QLabel* l : {title, lblVer, lblDate}) {
    QFont f = l->font();
    f.setBold(true);
    l->setFont(f);
    l->setAlignment(Qt::AlignCenter);
    // Leaves the label's background unpainted, so the gradient from paintEvent shows through.
    l->setAttribute(Qt::WA_TranslucentBackground);
    l->setStyleSheet(QStringLiteral("color: white;"));
  }
  lay->addStretch();
  lay->addWidget(title);
  lay->addStretch();
  lay->addWidget(lblVer);
  lay->addWidget(lblDate);
  tmr1 = new QTimer(this);
  tmr1->setObjectName(QStringLiteral("tmr1"));
  tmr1->setSingleShot(true);
  tmr1->setInterval(kShowMs);
  connect(tmr1, &QTimer::timeout, this, &QWidget::close);
  // The time runs from construction, not from the first show, and the timeout needs a running
  // event loop to arrive.
  tmr1->start();
}

// The size is fixed in the constructor, so the window can be centred here without adjusting it to
// the new texts first.
void TwndSplash::showEvent(QShowEvent* e) {
  lblVer->setText(QStringLiteral("Версия ") + QString::fromStdString(platform::VersionText()));
  lblDate->setText(QString::fromStdString(platform::ProductDateText()));
  if (QScreen* s = QGuiApplication::primaryScreen()) move(s->geometry().center() - rect().center());
  QWidget::showEvent(e);
}

void TwndSplash::paintEvent(QPaintEvent*) {
  QPainter p(this);
  // The gradient runs straight down over the full height: colour 0 at the top edge, colour 1 at
  // the bottom.
  QLinearGradient g(0, 0, 0, height());
  g.setColorAt(0, QColor(0x1f, 0x4e, 0x8c));
  g.setColorAt(1, QColor(0x0b, 0x1d, 0x3a));
  p.fillRect(rect(), g);
}

}  // namespace app
