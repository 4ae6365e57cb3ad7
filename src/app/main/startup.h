// Program start-up: single-instance rule, splash, the windows in their order, the message loop, and the
// application's exception handler.
#pragma once

#include <QApplication>
#include <functional>
#include <string>

namespace app {

int runApplication(int argc, char** argv);

// The application object: every event handler runs inside its guard. An exception that escapes a
// handler is written to "Error.log", shown in an error box and ends the program.
class LinkoApplication : public QApplication {
 public:
  LinkoApplication(int& argc, char** argv);
  bool notify(QObject* receiver, QEvent* event) override;
};

// Runs `f` inside the exception guard: an escaping exception goes to handleApplicationException and the
// result is false.
bool runGuarded(const std::function<bool()>& f);

// What the exception handler does with an escaped exception (text may be empty). The default writes
// Error.log, shows the box and quits the loop; tests replace it.
using ExceptionHandler = std::function<void(const std::string& text)>;
void setExceptionHandler(ExceptionHandler handler);
// True while a handler other than the default is installed.
bool hasExceptionHandler();
void handleApplicationException(const std::string& text);

// Appends "DD.MM.YYYY hh:mm:ss <text>" and CR LF to the log file (Windows-1251). False when it cannot.
bool appendErrorLog(const std::string& path, const std::string& utf8Text);

// The single-instance rule for this executable: 1 to end now (exit code 0), 0 to go on. Shows
// "Линкоскоп KERVA_NM уже запущен." when exactly one matching window answered.
int CheckSingleInstance(const std::string& settingsFile, const std::string& instanceFolder);
inline constexpr const char* kMsgAlreadyRunning = "Линкоскоп KERVA_NM уже запущен.";

// What a running copy answers: 1 once the application title is set, 1 more while the main window's
// caption begins with it.
std::uint8_t matchingWindowCount();

// The Russian locale as the default and Qt's own Russian translations (qtbase_ru.qm from Qt's translations
// folder) installed in the application; once per run. False when the translation file is not found (the
// locale is set all the same). `loadedFrom` gets the file loaded.
bool installRussianTranslations(std::string* loadedFrom = nullptr);
// A file's size as the program writes sizes: "512 байт", "1,5 КБ", "16,0 МБ" (the default locale's decimal
// comma); the file dialogs' size column shows it.
QString russianFileSize(qint64 bytes);
void setApplicationTitleSet(bool set);

}  // namespace app
