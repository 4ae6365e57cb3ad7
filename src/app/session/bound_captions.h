// A dialog that talks to a device through its window's binding names the device in its caption, so that an
// operator with two devices of a family open can tell whose figures and buttons are before him.
#pragma once

class QString;
class QWidget;

namespace app {

// The caption `w` shows for the device it is bound to, its own code having given it `title`: where `w` is a
// dialog or window bound through another window's binding (a child binding, or its parent window's) and
// `title` names neither the device's name nor its address, `title` followed by "[name], адрес: [a.b.c.d]" (as
// the device windows' own captions give a device). A window holding a device binding of its own (a device
// window) keeps its caption. Empty: `w` keeps `title` as it is.
QString boundCaption(const QWidget& w, const QString& title);

// From now on every window and dialog shown takes boundCaption whenever it is shown or its caption changes.
// Once per run.
void installBoundCaptions();

}  // namespace app
