// Program start-up.
#include "app/main/startup.h"

#include <QDateTime>
#include <QFileDialog>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QHeaderView>
#include <QIdentityProxyModel>
#include <QLibraryInfo>
#include <QLocale>
#include <QMessageBox>
#include <QPointer>
#include <QTimer>
#include <QTranslator>
#include <QTreeView>

#include <cstdio>
#include <exception>
#include <iterator>
#include <memory>
#include <mutex>

#include "app/profile/profiles.h"
#include "app/main/Settings.h"
#include "app/main/TMainForm.h"
#include "app/main/TwndSplash.h"
#include "app/main/startup_windows.h"
#include "app/session/bound_captions.h"
#include "app/session/window_placement.h"
#include "common/c_numbers.h"
#include "common/cp1251.h"
#include "platform/program_folder.h"
#include "platform/single_instance.h"
#include "platform/version.h"

namespace app {
namespace {

bool g_titleSet = false;
std::mutex g_handlerLock;
ExceptionHandler g_handler;
bool g_handlingException = false;

void defaultExceptionHandler(const std::string& text) {
  appendErrorLog(platform::errorLogPath(), text.empty() ? std::string("Исключение без описания") : text);
  QMessageBox::critical(nullptr, QString::fromUtf8(kAppTitle), QString::fromStdString(text));
  QCoreApplication::exit(0);
}

// Ends the message loop once the main window has been closed.
class MainCloseQuits : public QObject {
 public:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Close) QTimer::singleShot(0, qApp, &QCoreApplication::quit);
    return QObject::eventFilter(watched, event);
  }
};

}  // namespace

void setExceptionHandler(ExceptionHandler handler) {
  std::lock_guard g(g_handlerLock);
  g_handler = std::move(handler);
}

bool hasExceptionHandler() {
  std::lock_guard g(g_handlerLock);
  return bool(g_handler);
}

void handleApplicationException(const std::string& text) {
  ExceptionHandler h;
  {
    std::lock_guard g(g_handlerLock);
    h = g_handler;
  }
  // An exception while the box of an earlier one is up must not open box after box.
  if (g_handlingException) return;
  g_handlingException = true;
  if (h)
    h(text);
  else
    defaultExceptionHandler(text);
  g_handlingException = false;
}

bool appendErrorLog(const std::string& path, const std::string& utf8Text) {
  std::FILE* f = std::fopen(path.c_str(), "ab");
  if (!f) return false;
  const std::string line =
      QDateTime::currentDateTime().toString(QStringLiteral("dd.MM.yyyy hh:mm:ss ")).toStdString() + utf8Text;
  const std::string bytes = common::utf8ToCp1251(line) + "\r\n";
  const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  return std::fclose(f) == 0 && ok;
}

// QApplication takes the environment's locale for the C library: numbers keep their decimal point.
LinkoApplication::LinkoApplication(int& argc, char** argv) : QApplication(argc, argv) { common::UseCNumbers(); }

bool runGuarded(const std::function<bool()>& f) {
  try {
    return f();
  } catch (const std::exception& e) {
    handleApplicationException(e.what());
  } catch (...) {
    handleApplicationException(std::string());
  }
  return false;
}

bool LinkoApplication::notify(QObject* receiver, QEvent* event) {
  return runGuarded([&] { return QApplication::notify(receiver, event); });
}

QString russianFileSize(qint64 bytes) {
  if (bytes < 1024) return QStringLiteral("%1 байт").arg(bytes);
  const char* const kUnits[] = {"КБ", "МБ", "ГБ", "ТБ"};
  double v = double(bytes) / 1024.0;
  std::size_t unit = 0;
  while (v >= 1024.0 && unit + 1 < std::size(kUnits)) {
    v /= 1024.0;
    ++unit;
  }
  return QStringLiteral("%1 %2").arg(QLocale().toString(v, 'f', 1), QString::fromUtf8(kUnits[unit]));
}

namespace {

// The kinds of the file dialog's "Type" column in Russian (Qt's translations leave "Folder" and "%1 File" in
// English).
class RussianFileIconProvider : public QFileIconProvider {
 public:
  QString type(const QFileInfo& info) const override {
    if (info.isRoot()) return QStringLiteral("Диск");
    if (info.isDir()) return QStringLiteral("Папка");
    const QString suffix = info.suffix();
    return suffix.isEmpty() ? QStringLiteral("Файл") : QStringLiteral("Файл %1").arg(suffix);
  }
};

// The file dialog's sizes and dates in the program's locale: Qt writes them in the system locale, English on a
// system set up without a Russian one.
class LocaleFileColumns : public QIdentityProxyModel {
 public:
  using QIdentityProxyModel::QIdentityProxyModel;
  QVariant data(const QModelIndex& index, int role) const override {
    auto* files = qobject_cast<QFileSystemModel*>(sourceModel());
    if (role != Qt::DisplayRole || !files || !index.isValid()) return QIdentityProxyModel::data(index, role);
    const QModelIndex source = mapToSource(index);
    if (index.column() == 3) return QLocale().toString(files->lastModified(source), QLocale::ShortFormat);
    if (index.column() == 1 && !files->isDir(source)) return russianFileSize(files->size(source));
    return QIdentityProxyModel::data(index, role);
  }
};

// The dialog's columns as wide as their titles and texts (Qt sizes the size and date columns for short English
// ones). The mode is the header's own, so it holds for the sections the model brings once a folder is read.
void fitFileColumns(QFileDialog& dlg) {
  if (auto* view = dlg.findChild<QTreeView*>(QStringLiteral("treeView")))
    view->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
}

// Every file dialog of Qt's own (not the desktop's) gets both before it first shows.
class RussianFileDialogs : public QObject {
 public:
  using QObject::QObject;
  bool eventFilter(QObject* o, QEvent* e) override {
    if (e->type() != QEvent::Polish && e->type() != QEvent::Show) return false;
    auto* dlg = qobject_cast<QFileDialog*>(o);
    if (!dlg) return false;
    // At every showing: the dialog restores its columns' saved state when it shows.
    if (e->type() == QEvent::Show) fitFileColumns(*dlg);
    if (dlg->proxyModel()) return false;
    static RussianFileIconProvider provider;
    dlg->setIconProvider(&provider);
    dlg->setProxyModel(new LocaleFileColumns(dlg));
    return false;
  }
};

}  // namespace

bool installRussianTranslations(std::string* loadedFrom) {
  static RussianFileDialogs* fileDialogs = nullptr;
  if (!fileDialogs && qApp) {
    fileDialogs = new RussianFileDialogs(qApp);
    qApp->installEventFilter(fileDialogs);
  }
  // Dates, month and day names and numbers of Qt's own widgets follow the operator's language.
  QLocale::setDefault(QLocale(QLocale::Russian, QLocale::Russia));
  // Qt's own texts (file dialogs, message-box buttons, context menus of edits) from Qt's translations; one
  // translator for the whole run, installed once.
  static QTranslator* translator = nullptr;
  const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
  if (!translator) {
    auto* t = new QTranslator(qApp);
    if (!t->load(QLocale(QLocale::Russian, QLocale::Russia), QStringLiteral("qtbase"), QStringLiteral("_"), folder)) {
      delete t;
      return false;
    }
    QCoreApplication::installTranslator(t);
    translator = t;
  }
  if (loadedFrom) *loadedFrom = translator->filePath().toStdString();
  return true;
}

void setApplicationTitleSet(bool set) { g_titleSet = set; }

std::uint8_t matchingWindowCount() {
  std::uint8_t n = g_titleSet ? 1 : 0;
  if (TMainForm* f = mainForm(); f && f->windowTitle().startsWith(QString::fromUtf8(kAppTitle))) ++n;
  return n;
}

int CheckSingleInstance(const std::string& settingsFile, const std::string& instanceFolder) {
  if (IsSeveralCopiesAllowed(settingsFile)) return 0;
  const std::uint8_t count = platform::RestoreRunningCopies(instanceFolder);
  switch (platform::decideByCount(count)) {
    case platform::InstanceAction::ExitWithMessage:
      QMessageBox::information(nullptr, QString::fromUtf8(kAppTitle), QString::fromUtf8(kMsgAlreadyRunning));
      return 1;
    case platform::InstanceAction::ExitSilently:
      return 1;
    case platform::InstanceAction::Start:
      break;
  }
  return 0;
}

int runApplication(int argc, char** argv) {
  LinkoApplication a(argc, argv);
  try {
    if (!installRussianTranslations())
      std::fprintf(stderr, "linkoscope: Qt's Russian translations (qtbase_ru.qm) not found in %s\n",
                   QLibraryInfo::path(QLibraryInfo::TranslationsPath).toLocal8Bit().constData());
    installWindowPlacement();  // windows with no placement of their own open beside the main window
    installBoundCaptions();    // a device's dialogs name it in their captions
    // The program folder is decided once, before anything reads a file.
    platform::initProgramFolder(QCoreApplication::applicationFilePath().toStdString());
    const std::string instances = platform::instanceFolder();
    if (CheckSingleInstance(platform::settingsFilePath(), instances) == 1) return 0;

    // From here on this copy answers the next one.
    platform::InstanceServer server(matchingWindowCount, [] {
      if (TMainForm* f = mainForm()) {
        if (f->isMinimized() || f->isHidden()) f->showNormal();
        f->raise();
        f->activateWindow();
      }
    });
    std::string listenError;
    if (!server.listen(instances, &listenError))
      std::fprintf(stderr, "linkoscope: single-instance socket: %s\n", listenError.c_str());

    platform::ReadVersionInfo();
    auto* splash = new TwndSplash();  // frees itself when its timer closes it
    splash->show();
    splash->repaint();
    QApplication::processEvents();

    QApplication::setApplicationName(QString::fromUtf8(kAppTitle));
    setApplicationTitleSet(true);

    startupWindows().createAll();
    TMainForm* form = mainForm();
    if (!form) return 0;
    // Closing the main window ends the program, whatever other windows are still shown.
    QApplication::setQuitOnLastWindowClosed(false);
    MainCloseQuits quitter;
    form->installEventFilter(&quitter);
    form->show();
    a.exec();
    startupWindows().destroyAll();
    return 0;
  } catch (const std::exception& e) {
    handleApplicationException(e.what());
  } catch (...) {
    handleApplicationException(std::string());
  }
  return 0;
}

}  // namespace app
