// What the channel block's windows share: the boxes they show (replaceable by tests), the send to the block,
// and small widget helpers for the indicator labels.
#pragma once

#include <QString>
#include <cstdint>
#include <functional>
#include <vector>

#include "common/DeviceRecord.h"

class QLabel;
class QWidget;

namespace devices::yw {

enum class YwIcon { Information, Warning, Error, Question };

struct YwBoxes {
  // Yes/No or OK/Cancel question; true for Yes/OK.
  std::function<bool(QWidget* owner, const QString& text, const QString& caption, YwIcon icon)> ask;
  // A message with one button.
  std::function<void(QWidget* owner, const QString& text, const QString& caption, YwIcon icon)> tell;
  // A file name to save to (empty: cancelled).
  std::function<QString(QWidget* owner, const QString& title, const QString& filter)> saveFileName;
  // A file name to open (empty: cancelled).
  std::function<QString(QWidget* owner, const QString& filter)> openFileName;
};
// The boxes in use; the defaults are modal message boxes and the save dialog.
YwBoxes& ywBoxes();
void ywResetBoxes();

// Where a request to port 11268 of a block goes once the sender's binding has let it through (unset: the
// bindings' send path; tests replace it).
using YwSend = std::function<void(const common::Addr4&, const std::vector<std::uint8_t>&)>;
YwSend& ywSend();
// Sends one request to port 11268 of the block at `to` through the binding of `from` (its own, else its
// nearest QObject parent's): nothing once that binding has ended or when `to` is not its block.
void ywSendFrom(const QObject* from, const common::Addr4& to, const std::vector<std::uint8_t>& request);

// An alarm indicator: enabled and red when on, disabled (greyed) when off.
void ywSetIndicator(QLabel* label, bool on);

}  // namespace devices::yw
