// A dialog that talks to a device through its window's binding names the device in its caption, so that an
// operator with two devices of a family open can tell whose figures and buttons are before him.
#pragma once

class QString;
class QWidget;

namespace app {

// The caption `w` shows for the device it is bound to: where `w` is a dialog or window bound through another
// window's binding (a child binding, or its parent window's) and its caption, as its own code sets it at any
// time, names neither the device's name nor its address, "[name], адрес: [a.b.c.d]" follows it (as the device
// windows' own captions give a device). A window holding a device binding of its own (a device window) keeps its
// caption. Empty: `w` keeps its caption as it is.
QString boundCaption(const QWidget& w);
// The same for the caption `title` its own code gives it.
QString boundCaption(const QWidget& w, const QString& title);

// From now on every window and dialog shown takes boundCaption whenever it is shown or its caption changes.
// Once per run.
void installBoundCaptions();

}  // namespace app
