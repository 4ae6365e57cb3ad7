// The queue of non-blocking message boxes: 100 slots under a spin flag, served on the window thread.
#include "app/main/TMessageBoxAdv.h"

#include <QApplication>
#include <QMessageBox>
#include <QMetaObject>
#include <QPushButton>
#include <array>

#include "common/cp1251.h"

namespace app {

namespace {

std::atomic<int> g_busy{0};
std::array<TMessageBoxAdv*, kMessageBoxSlots> g_slots{};

struct SpinGuard {
  // The acquire here pairs with the release in the destructor, so each holder sees the slot writes
  // of the one before. The flag is not recursive: taking a second guard on the same thread spins
  // forever.
  SpinGuard() {
    while (g_busy.exchange(1, std::memory_order_acquire) != 0) {
    }
  }
  ~SpinGuard() { g_busy.exchange(0, std::memory_order_release); }
};

// The caller must hold a SpinGuard. Empty slots hold null, so a null identity finds the first free
// one.
int findSlotLocked(const TMessageBoxAdv* identity) {
  for (int i = 0; i < kMessageBoxSlots; ++i)
    if (g_slots[i] == identity) return i;
  return -1;
}

void releaseBox(TMessageBoxAdv* box) {
  {
    // The slot is emptied before the delete, so a scan of the table can't return a freed box.
    SpinGuard g;
    int slot = findSlotLocked(box);
    if (slot >= 0) g_slots[slot] = nullptr;
  }
  delete box;
}

QMessageBox::Icon iconOf(std::uint32_t type) {
  // The icon sits in the high four bits: 0x24 & 0xF0 gives 0x20, the question icon, and the low 4
  // picks the Yes/No buttons in showQueued.
  switch (type & 0xF0u) {
    case kMbIconError: return QMessageBox::Critical;
    case kMbIconQuestion: return QMessageBox::Question;
    case kMbIconWarning: return QMessageBox::Warning;
    case kMbIconInformation: return QMessageBox::Information;
    default: return QMessageBox::NoIcon;
  }
}

// Window thread: opens the box window-modal to its owner; the event loop keeps running, and the slot is
// freed when the box closes.
void showQueued(TMessageBoxAdv* adv) {
  auto* box = new QMessageBox(iconOf(adv->type()), adv->caption(), adv->text(), QMessageBox::NoButton, adv->owner());
  box->setObjectName("MessageBoxAdv");
  box->setAttribute(Qt::WA_DeleteOnClose);
  switch (adv->type() & 0x0Fu) {
    case kMbOkCancel:
      box->addButton("OK", QMessageBox::AcceptRole);
      box->addButton("Отмена", QMessageBox::RejectRole);
      break;
    case kMbYesNo:
      box->addButton("Да", QMessageBox::YesRole);
      box->addButton("Нет", QMessageBox::NoRole);
      break;
    default:
      box->addButton("OK", QMessageBox::AcceptRole);
      break;
  }
  // The owner may have been destroyed while the box was queued; its QPointer then reads null and
  // the box blocks the whole application instead.
  box->setWindowModality(adv->owner() ? Qt::WindowModal : Qt::ApplicationModal);
  adv->box = box;
  // Tied to destruction rather than to a button, so the slot is also freed when the owner is
  // destroyed and takes its child box along.
  QObject::connect(box, &QObject::destroyed, [adv] { releaseBox(adv); });
  box->open();
}

}  // namespace

int MessageBoxAdvShow(QWidget* owner, const QString& text, const QString& caption, std::uint32_t type) {
  QCoreApplication* app = QCoreApplication::instance();
  if (!app) return 1;
  TMessageBoxAdv* adv = nullptr;
  {
    SpinGuard g;
    int slot = findSlotLocked(nullptr);
    if (slot < 0) return 1;
    adv = new TMessageBoxAdv(owner, text, caption, type);
    g_slots[slot] = adv;
  }
  // Queued even when called on the window thread, so the caller returns before the box appears.
  QMetaObject::invokeMethod(app, [adv] { showQueued(adv); }, Qt::QueuedConnection);
  return 0;
}

int MessageBoxAdvShowCp1251(QWidget* owner, std::string_view text, std::string_view caption, std::uint32_t type) {
  return MessageBoxAdvShow(owner, QString::fromStdString(common::cp1251ToUtf8(text)),
                           QString::fromStdString(common::cp1251ToUtf8(caption)), type);
}

int FindMessageBoxSlot(const TMessageBoxAdv* identity) {
  SpinGuard g;
  return findSlotLocked(identity);
}

int MessageBoxAdvPending() {
  SpinGuard g;
  int n = 0;
  for (auto* p : g_slots)
    if (p) ++n;
  return n;
}

}  // namespace app
