// The wait window.
#include "app/main/TwndPopupMessage.h"

#include <QApplication>
#include <QGuiApplication>
#include <QLabel>
#include <QPointer>
#include <QScreen>
#include <QVBoxLayout>

namespace app {

namespace {
QPointer<TwndPopupMessage> g_popup;
}

TwndPopupMessage::TwndPopupMessage(QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint) {
  setObjectName(QStringLiteral("wndPopupMessage"));
  setFixedSize(305, 86);
  auto* lay = new QVBoxLayout(this);
  lMess1 = new QLabel(this);
  lMess1->setObjectName(QStringLiteral("lMess1"));
  lMess1->setAlignment(Qt::AlignCenter);
  lMess1->setFrameShape(QFrame::Box);
  QFont f = lMess1->font();
  f.setBold(true);
  lMess1->setFont(f);
  lay->addWidget(lMess1);
}

void TwndPopupMessage::showMessage(const QString& text) {
  lMess1->setText(text);
  if (QScreen* s = QGuiApplication::primaryScreen()) move(s->geometry().center() - rect().center());
  show();
  raise();
  repaint();
  // Delivers the pending window-system events, so the window can appear before the caller blocks.
  // User input stays queued meanwhile, so a click cannot start another operation from inside this
  // call.
  QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

TwndPopupMessage* wndPopupMessage() {
  if (!g_popup) g_popup = new TwndPopupMessage();
  return g_popup;
}

// Only the pointer changes: the window held before is neither hidden nor deleted.
void setWndPopupMessage(TwndPopupMessage* w) { g_popup = w; }

PopupMessageGuard::PopupMessageGuard(QWidget* owner, const QString& text) : m_owner(owner) {
  // The owner may be null; then only the message is shown.
  if (m_owner) m_owner->setEnabled(false);
  wndPopupMessage()->showMessage(text);
}

// Goes through g_popup rather than wndPopupMessage(), so a window destroyed in the meantime is not
// rebuilt just to be hidden. m_owner is a plain pointer, so the owner must outlive the guard.
PopupMessageGuard::~PopupMessageGuard() {
  if (g_popup) g_popup->hide();
  if (m_owner) m_owner->setEnabled(true);
}

}  // namespace app
