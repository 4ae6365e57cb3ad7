// The line terminal modem's tool windows on the modem window's seam.
#include "devices/line_rack/modem_tool_windows.h"

#include <vector>

#include <QEvent>
#include <QFileDialog>
#include <QPointer>
#include <QTimer>

#include "app/session/device_binding.h"
#include "app/session/window_placement.h"
#include "common/file_util.h"
#include "devices/common/device_dialogs.h"
#include "devices/common/device_send.h"
#include "devices/line_rack/TSdfe4_Cfg_Form.h"
#include "devices/line_rack/TSdfe4_GetConf.h"
#include "devices/line_rack/TYQ47_MainForm.h"
#include "devices/line_rack/TYQ_47_FORM.h"
#include "devices/line_rack/Tfrm_YQ47_GET_FILE.h"
#include "devices/line_rack/Tfrm_yq47_e1_pointers.h"
#include "devices/line_rack/TwndYQ47_statForm.h"
#include "devices/line_rack/rack_envelope.h"
#include "devices/line_rack/regen_transfer.h"

namespace devices::rack {

namespace {

// Fills the modem window's and the rack window's hooks, so that they can open the configuration
// editor, statistics, log file and pointer windows and pass replies to them. One shared Tools
// record holds these windows: a single editor, file window and pointer window are made on first
// use and then reused, while statistics windows are held per modem window. Opening sets the unit
// before showing, and replies reach a window through the same record. DestroyModemToolWindows has
// to end them, as they are created without a parent.
ModemFileChooser& chooser() {
  static ModemFileChooser c;
  return c;
}

// Hides `target` when the watched window hides.
class HideFollower : public QObject {
 public:
  // Being a child of the watched window, the filter goes away with it; the target may be deleted
  // earlier, and the guarded pointer then turns null.
  HideFollower(QObject* watched, QWidget* target) : QObject(watched), m_target(target) { watched->installEventFilter(this); }
  bool eventFilter(QObject*, QEvent* e) override {
    if (e->type() == QEvent::Hide && m_target) m_target->hide();
    // False lets the event go on to the watched window.
    return false;
  }

 private:
  QPointer<QWidget> m_target;
};

struct Tools {
  QPointer<TSdfe4_Cfg_Form> editor;
  QPointer<Tfrm_YQ47_GET_FILE> file;
  QPointer<Tfrm_yq47_e1_pointers> pointers;
  struct Stat {
    QPointer<TYQ_47_FORM> modem;
    QPointer<TwndYQ47_statForm> window;
  };
  std::vector<Stat> stats;
};

Tools& tools() {
  static Tools t;
  return t;
}

// A reply without a source address matches no unit.
bool fromAddress(const std::uint8_t* source, const common::Addr4& a) {
  return source && common::Addr4{source[0], source[1], source[2], source[3]} == a;
}

QString slotLabel(int slot) {
  return TYQ47_MainForm::instance() ? TYQ47_MainForm::instance()->slotLabel(slot) : QString();
}

void openStatistics(TYQ_47_FORM& modem) {
  auto& stats = tools().stats;
  // Entries whose modem or statistics window has been destroyed are dropped before the search.
  std::erase_if(stats, [](const Tools::Stat& s) { return !s.modem || !s.window; });
  for (auto it = stats.begin(); it != stats.end(); ++it)
    if (it->modem == &modem) {
      // The old window is deleted once control is back in the event loop; its entry goes now, so
      // replies no longer reach it.
      it->window->deleteLater();
      stats.erase(it);
      break;
    }
  auto* w = new TwndYQ47_statForm();
  w->setAttribute(Qt::WA_DeleteOnClose, false);
  const ModemUnit& u = modem.unit();
  w->setUnit(modem.DeviceAddress(), u.status, u.hardware, u.version());
  w->setWindowTitle(QString::fromStdString(modemStatCaption(u, slotLabel(modem.slot()).toStdString())));
  new HideFollower(&modem, w);
  stats.push_back({&modem, w});
  app::keepAboveOwner(*w, modem);  // opens beside the modem's window, not beside the main window
  w->show();
  // Found by name, so opening the statistics again reuses the timer; a second one would double the
  // polling.
  auto* tmrStat = modem.findChild<QTimer*>(QStringLiteral("tmrStat"));
  if (!tmrStat) {
    tmrStat = new QTimer(&modem);
    tmrStat->setObjectName(QStringLiteral("tmrStat"));
    tmrStat->setInterval(1000);
    QPointer<TYQ_47_FORM> m(&modem);
    QObject::connect(tmrStat, &QTimer::timeout, tmrStat, [m] {
      if (!m) return;
      // Nothing here stops the timer when the window hides; the visibility check ends the
      // requests.
      for (const auto& s : tools().stats)
        if (s.modem == m && s.window && s.window->isVisible()) {
          const std::uint8_t q[] = {0x01, 0x18};
          sendToDevice(s.window, s.window->address(), kRackPort, q);
        }
    });
  }
  tmrStat->start();
}

}  // namespace

void setModemFileChooser(ModemFileChooser c) { chooser() = std::move(c); }

QString chooseModemFile(QWidget* owner, const QString& title, bool save, const QString& filter) {
  if (chooser()) return chooser()(owner, title, save, filter);
  return save ? QFileDialog::getSaveFileName(owner, title, QString(), filter)
              : QFileDialog::getOpenFileName(owner, title, QString(), filter);
}

bool confirmOverwrite(const QString& name) {
  if (!common::fileExists(name.toStdString())) return true;
  return askQuestion(nullptr, QMessageBox::Warning, QStringLiteral(" Внимание ! "),
                     QStringLiteral(" Файл %1\nуже существует, перезаписать ? ").arg(name));
}

void InstallModemToolWindows() {
  ModemTools& t = TYQ_47_FORM::tools();
  // A filled openConfig marks the hooks as installed, so a repeated call changes nothing.
  if (t.openConfig) return;
  t.openConfig = [](TYQ_47_FORM& modem) {
    auto& e = tools().editor;
    if (!e) e = new TSdfe4_Cfg_Form();
    const ModemUnit& u = modem.unit();
    app::keepAboveOwner(*e, modem);
    // An editor already on screen is brought forward with the unit it has; it is not switched to
    // this modem.
    if (e->isVisible()) {
      e->raise();
      e->activateWindow();
      return;
    }
    e->setModem(modem.DeviceAddress(), Sdfe4Unit{u.type, u.hardware, u.software, u.status, u.state[0]}, modem.slot());
    // Bound under the modem window's binding: another unit opened there, or the profile closed, closes the
    // editor and ends what it runs.
    app::bindings().bindFor(e, modem.DeviceAddress(), &modem);
    e->show();
  };
  t.transferRead = [](std::span<const std::uint8_t> d, std::uint16_t, const std::uint8_t*) {
    if (auto& e = tools().editor) e->getConf()->reply(d);
  };
  t.transferWrite = [](std::span<const std::uint8_t> d, std::uint16_t, const std::uint8_t*) {
    if (auto& e = tools().editor) e->putConf()->reply(d);
  };
  t.openStatistics = openStatistics;
  t.statistics = [](std::span<const std::uint8_t> d, std::uint16_t, const std::uint8_t* source) {
    // Matched by sender address, with no stop at the first hit, so two windows on one unit both
    // get the reply.
    for (const auto& s : tools().stats)
      if (s.window && s.window->isVisible() && fromAddress(source, s.window->address())) s.window->showStatistics(d);
  };
  t.openLogFile = [](TYQ_47_FORM& modem) {
    auto& f = tools().file;
    if (!f) f = new Tfrm_YQ47_GET_FILE();
    f->setUnit(modem.DeviceAddress());
    runModal(*f);
  };
  t.logFile = [](std::span<const std::uint8_t> d, std::uint16_t port, const std::uint8_t* source) {
    // A reply that arrives with the window closed is dropped.
    if (auto& f = tools().file; f && f->isVisible()) f->HandleFileReply(d, port, source);
  };
  t.openPointers = [](TYQ_47_FORM& modem) {
    auto& p = tools().pointers;
    if (!p) p = new Tfrm_yq47_e1_pointers();
    p->setUnit(modem.DeviceAddress());
    runModal(*p);
  };
  t.pointers = [](std::span<const std::uint8_t> d, std::uint16_t port, const std::uint8_t* source) {
    if (auto& p = tools().pointers; p && p->isVisible()) p->HandleSnapshotReply(d, port, source);
  };
  RackEditorSeam& seam = TYQ47_MainForm::editorSeam();
  seam.busy = [] { return tools().editor && tools().editor->busy(); };
  // 0 stands for no visible editor.
  seam.slot = [] { return tools().editor && tools().editor->isVisible() ? tools().editor->slot() : 0; };
  seam.close = [] {
    if (tools().editor) tools().editor->close();
  };
}

void DestroyModemToolWindows() {
  Tools& t = tools();
  // Guarded pointers do not own their windows; deleting a null one does nothing.
  delete t.editor.data();
  delete t.file.data();
  delete t.pointers.data();
  for (auto& s : t.stats) delete s.window.data();
  // With the list empty, a statistics timer still running finds nothing to poll.
  t.stats.clear();
}

}  // namespace devices::rack
