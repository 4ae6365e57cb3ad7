/*
 * Ties an inner window to its owner: an event filter, installed on the owner as its child, waits
 * for the owner's Hide event and ends the inner window through endWindow.
 */
#include "app/session/modal_owner.h"

#include <QDialog>
#include <QEvent>
#include <QWidget>

namespace app {

namespace {

class OwnerHidden : public QObject {
 public:
  OwnerHidden(QWidget& inner, QWidget& owner) : QObject(&owner), m_inner(&inner) { owner.installEventFilter(this); }

 protected:
  bool eventFilter(QObject* watched, QEvent* e) override {
    // Spontaneous hides come from the window system, such as minimising, and leave the inner
    // window running.
    if (e->type() == QEvent::Hide && !e->spontaneous() && watched == parent() && m_inner) endWindow(*m_inner);
    return false;
  }

 private:
  QPointer<QWidget> m_inner;
};

}  // namespace

void endWindow(QWidget& w) {
  if (!w.isVisible()) return;
  if (auto* d = qobject_cast<QDialog*>(&w)) d->reject();
  else w.close();
}

EndsWithOwner::EndsWithOwner(QWidget& inner, QWidget& owner) : m_filter(new OwnerHidden(inner, owner)) {}

// The owner may have deleted its child filter already; the QPointer is then null and the delete
// does nothing.
EndsWithOwner::~EndsWithOwner() { delete m_filter.data(); }

}  // namespace app
