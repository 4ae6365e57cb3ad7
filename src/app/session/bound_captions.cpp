#include "app/session/bound_captions.h"

#include <QApplication>
#include <QEvent>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QWidget>

#include "app/session/TNetDevice.h"
#include "app/session/device_binding.h"

namespace app {

namespace {

QString addressText(const common::Addr4& a) {
  return QStringLiteral("%1.%2.%3.%4").arg(a[0]).arg(a[1]).arg(a[2]).arg(a[3]);
}

// Qt's own dialogs (boxes, file and print dialogs) say nothing of a device: left as they are.
bool qtOwn(const QWidget& w) {
  for (const char* standard : {"QMessageBox", "QFileDialog", "QProgressDialog", "QInputDialog", "QColorDialog",
                               "QFontDialog", "QAbstractPrintDialog", "QPageSetupDialog", "QPrintPreviewDialog",
                               "QErrorMessage", "QMenu"})
    if (w.inherits(standard)) return true;
  return false;
}

// The caption a window's own code gave it last, kept beside the one it shows with its device.
constexpr const char* kOwnCaption = "linkoOwnCaption";
constexpr const char* kShownCaption = "linkoBoundCaption";

class BoundCaptionFilter : public QObject {
 public:
  using QObject::QObject;
  // Every shown window again (a binding was taken: a window may have turned to another device).
  void applyAll() {
    for (QWidget* w : QApplication::topLevelWidgets())
      if (w->isVisible()) apply(*w);
  }
  bool eventFilter(QObject* o, QEvent* e) override {
    if (e->type() != QEvent::Show && e->type() != QEvent::WindowTitleChange) return false;
    auto* w = qobject_cast<QWidget*>(o);
    if (!w || !w->isWindow() || m_setting) return false;
    // A binding taken after the show is looked at then (setOnBound).
    apply(*w);
    return false;
  }

 private:
  void apply(QWidget& w) {
    // A caption other than the one given here comes from the window's own code.
    if (w.property(kShownCaption).toString() != w.windowTitle()) w.setProperty(kOwnCaption, w.windowTitle());
    const QString own = w.property(kOwnCaption).toString();
    QString caption = boundCaption(w, own);
    if (caption.isEmpty()) caption = own;
    w.setProperty(kShownCaption, caption);
    if (caption == w.windowTitle()) return;
    m_setting = true;
    w.setWindowTitle(caption);
    m_setting = false;
  }
  bool m_setting = false;
};

}  // namespace

QString boundCaption(const QWidget& w, const QString& title) {
  if (!w.isWindow() || qtOwn(w)) return {};
  const Qt::WindowType type = w.windowType();
  if (type == Qt::Popup || type == Qt::ToolTip || type == Qt::SplashScreen) return {};
  const DeviceBinding own = bindings().heldBy(&w);
  if (own && !own.fromOwner()) return {};  // a device window: its caption is its own
  const DeviceBinding b = own ? own : bindings().of(&w);
  if (!b || !b.live()) return {};
  const QString address = addressText(b.address());
  QString name;
  for (QObject* h = b.rootHolder(); h && name.isEmpty(); h = h->parent())
    if (auto* device = qobject_cast<TNetDevice*>(h)) name = device->DeviceName.trimmed();
  if (title.contains(address) || (!name.isEmpty() && title.contains(name))) return {};
  const QString device = (name.isEmpty() ? QString() : QStringLiteral("[%1], ").arg(name)) +
                         QStringLiteral("адрес: [%1]").arg(address);
  return title.isEmpty() ? device : title + QLatin1Char(' ') + device;
}

void installBoundCaptions() {
  static BoundCaptionFilter* filter = nullptr;
  if (filter || !qApp) return;
  filter = new BoundCaptionFilter(qApp);
  qApp->installEventFilter(filter);
  QPointer<BoundCaptionFilter> f(filter);
  bindings().setOnBound([f] {
    // Posted: the window taking the binding finishes turning first.
    if (f) QMetaObject::invokeMethod(f, [f] { if (f) f->applyAll(); }, Qt::QueuedConnection);
  });
}

}  // namespace app
