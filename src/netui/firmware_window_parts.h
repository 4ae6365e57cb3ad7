// What the firmware windows share: their question and message boxes, named labels, version texts and the
// activity indicator.
#pragma once

#include <cstdint>
#include <functional>

#include <QLabel>
#include <QMessageBox>
#include <QString>

#include "net/firmware_image.h"

namespace netui {

// Yes/No question over `parent`; true for Yes.
inline std::function<bool(const QString&, const QString&)> FwQuestionBox(QWidget* parent) {
  return [parent](const QString& caption, const QString& text) {
    return QMessageBox::question(parent, caption, text, QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
  };
}

// Message over `parent`, with the error icon when asked, else none.
inline std::function<void(const QString&, const QString&, bool)> FwMessageBox(QWidget* parent) {
  return [parent](const QString& caption, const QString& text, bool error) {
    QMessageBox box(error ? QMessageBox::Critical : QMessageBox::NoIcon, caption, text, QMessageBox::Ok, parent);
    box.exec();
  };
}

inline QLabel* FwLabel(QWidget* parent, const char* name, const QString& text) {
  auto* l = new QLabel(text, parent);
  l->setObjectName(QString::fromLatin1(name));
  return l;
}

// "1.2": low byte "." high byte.
inline QString FwVersionQText(std::uint16_t v) { return QString::fromStdString(net::FwVersionText(v)); }

// The activity indicator: empty until the procedure has moved, then one turning character.
inline QString FwIndicatorText(std::uint32_t steps) {
  static constexpr char kSpinner[] = {'|', '/', '-', '\\'};
  return steps ? QString(QChar(kSpinner[steps % 4])) : QString();
}

}  // namespace netui
