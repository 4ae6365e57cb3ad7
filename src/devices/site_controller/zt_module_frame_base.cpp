// The module frames' common rows.
#include "devices/site_controller/zt_module_frame_base.h"

namespace devices::zt {

// Builds the status line and the lamp, name and optional state rows of a module frame, and
// switches between the two views. showStatus() hides the rows and shows a text; layoutRows() hides
// the text and places the first rows in two columns. The widgets are made once, belong to the
// frame as their Qt parent, and are afterwards only moved, shown or hidden.
ZtModuleFrameBase::ZtModuleFrameBase(int count, bool withState, QWidget* parent) : QGroupBox(parent) {
  setFixedWidth(557);
  lblStatus = new QLabel(this);
  lblStatus->setObjectName("lblStatus");
  lblStatus->setGeometry(10, 20, 400, 18);
  for (int i = 0; i < count; ++i) {
    Row r;
    r.lamp = new QFrame(this);
    r.lamp->setObjectName(QStringLiteral("shpState%1").arg(i + 1));
    r.lamp->setFixedSize(14, 14);
    r.lamp->setFrameShape(QFrame::Box);
    r.lamp->setAutoFillBackground(true);
    r.name = new QLabel(this);
    r.name->setObjectName(QStringLiteral("lblName%1").arg(i + 1));
    // Without state labels r.state stays null, which is why the other methods test it.
    if (withState) {
      r.state = new QLabel(this);
      r.state->setObjectName(QStringLiteral("lblState%1").arg(i + 1));
    }
    rows.push_back(r);
  }
  // Qt shows child widgets together with their parent unless they were hidden explicitly, so
  // unplaced rows would appear.
  hideRows();
}

void ZtModuleFrameBase::showStatus(const QString& text, bool redBold) {
  hideRows();
  lblStatus->setText(text);
  QFont f = lblStatus->font();
  f.setBold(redBold);
  lblStatus->setFont(f);
  QPalette p = lblStatus->palette();
  // The normal colour comes from the frame's palette, because the label's own may still be red
  // from an earlier call.
  p.setColor(QPalette::WindowText, redBold ? QColor(Qt::red) : palette().color(QPalette::WindowText));
  lblStatus->setPalette(p);
  lblStatus->show();
}

void ZtModuleFrameBase::hideRows() {
  for (Row& r : rows) {
    r.name->hide();
    r.lamp->hide();
    if (r.state) r.state->hide();
  }
}

void ZtModuleFrameBase::layoutRows(int count, int minHeight) {
  lblStatus->hide();
  for (int i = 0; i < int(rows.size()); ++i) {
    Row& r = rows[std::size_t(i)];
    const bool on = i < count;
    // Even indices go left, odd ones right, 24 pixels per line: row 3 lands at 285, 42.
    const int left = (i % 2) ? 285 : 8, top = 18 + (i / 2) * 24;
    r.lamp->setGeometry(left, top + 2, 14, 14);
    r.name->setGeometry(left + 20, top, 150, 18);
    if (r.state) r.state->setGeometry(left + 172, top, 100, 18);
    r.lamp->setVisible(on);
    r.name->setVisible(on);
    if (r.state) r.state->setVisible(on);
  }
  // An odd count rounds up to a full line: 5 rows need 24 + 3 * 24 = 96 pixels, unless minHeight
  // is larger.
  setFixedHeight(std::max(minHeight, 24 + ((count + 1) / 2) * 24));
}

QString ZtModuleFrameBase::lampName(ZtLamp l) {
  switch (l) {
    case ZtLamp::Red: return QStringLiteral("red");
    case ZtLamp::Yellow: return QStringLiteral("yellow");
    case ZtLamp::Green: return QStringLiteral("green");
    case ZtLamp::Face: break;
  }
  return QStringLiteral("face");
}

// The colour shows because the constructor turned on autoFillBackground. Face takes the parent's
// button colour, so the lamp must have a parent widget.
void ZtModuleFrameBase::setLamp(QFrame* lamp, ZtLamp l) {
  QPalette p = lamp->palette();
  switch (l) {
    case ZtLamp::Red: p.setColor(QPalette::Window, QColor(0xFF, 0, 0)); break;
    case ZtLamp::Yellow: p.setColor(QPalette::Window, QColor(0xFF, 0xFF, 0)); break;
    case ZtLamp::Green: p.setColor(QPalette::Window, QColor(0, 0x80, 0)); break;
    case ZtLamp::Face: p.setColor(QPalette::Window, lamp->parentWidget()->palette().color(QPalette::Button)); break;
  }
  lamp->setPalette(p);
  // Keeps the state readable as text, apart from the colour.
  lamp->setProperty("lamp", lampName(l));
}

}  // namespace devices::zt
