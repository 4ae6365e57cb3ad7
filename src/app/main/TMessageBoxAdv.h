// Queued message boxes for code that must not block (packet handlers, timers, worker threads): the box is
// shown a moment later on the window thread, window-modal to its owner, without a nested event loop.
#pragma once

#include <atomic>
#include <cstdint>
#include <string_view>

#include <QPointer>
#include <QString>
#include <QWidget>

class QMessageBox;

namespace app {

inline constexpr int kMessageBoxSlots = 100;

// Windows MessageBox type flags the callers pass.
enum : std::uint32_t {
  kMbOk = 0x00,
  kMbOkCancel = 0x01,
  kMbYesNo = 0x04,
  kMbIconError = 0x10,
  kMbIconQuestion = 0x20,
  kMbIconWarning = 0x30,
  kMbIconInformation = 0x40,
};

// One queued box: its owner, its own copies of text and caption, its type flags.
class TMessageBoxAdv {
 public:
  TMessageBoxAdv(QWidget* owner, QString text, QString caption, std::uint32_t type)
      : m_owner(owner), m_text(std::move(text)), m_caption(std::move(caption)), m_type(type) {}
  QWidget* owner() const { return m_owner.data(); }
  const QString& text() const { return m_text; }
  const QString& caption() const { return m_caption; }
  std::uint32_t type() const { return m_type; }

  QMessageBox* box = nullptr;  // set on the window thread when shown

 private:
  QPointer<QWidget> m_owner;
  QString m_text;
  QString m_caption;
  std::uint32_t m_type;
};

// Queues a box: 0 when queued, 1 when all 100 slots are taken (or there is no application object) and
// nothing was queued. Any thread. `owner` may be null (then the box has no owner).
int MessageBoxAdvShow(QWidget* owner, const QString& text, const QString& caption, std::uint32_t type);
// The same with Windows-1251 texts.
int MessageBoxAdvShowCp1251(QWidget* owner, std::string_view text, std::string_view caption, std::uint32_t type);

// Slot of the box (null: the first empty slot), or -1.
int FindMessageBoxSlot(const TMessageBoxAdv* identity);
// Slots taken (queued or on screen).
int MessageBoxAdvPending();

}  // namespace app
