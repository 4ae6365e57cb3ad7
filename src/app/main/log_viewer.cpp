// Log viewer launch through QProcess::startDetached (no shell, normal priority).
#include "app/main/log_viewer.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <cerrno>
#include <unistd.h>

namespace app {

// Tries to start the viewer and reports the result without showing a box itself: each failure
// returns early with a caption and text, and started becomes true only at the end.
LogViewerLaunch launchLogViewer(const QString& programFolder, const QString& devTreePath) {
  LogViewerLaunch r;
  const QString program = QDir(programFolder).filePath(QString::fromLatin1(kLogViewerProgram));
  if (!QFileInfo::exists(program)) {
    r.caption = QStringLiteral("Линкоскоп");
    r.text = QStringLiteral("Файл программы просмотра журнала не найден");
    r.errorIcon = true;
    return r;
  }
  // For "/p/North/DevTree.dtr" the working directory is "/p/North" and the argument is "North".
  const QFileInfo tree(devTreePath);
  const QString profileDir = tree.absolutePath();
  const QString profileName = tree.dir().dirName();

  r.caption = QStringLiteral("Просмотр журнала");
  const QByteArray native = QFile::encodeName(program);
  if (::access(native.constData(), X_OK) != 0) {
    // errno is copied at once, since later calls may overwrite it.
    const int err = errno;
    if (err == ENOENT)
      r.text = QStringLiteral("Не найдена программа просмотра файлов журнала \"Trail_Reader.exe\"\n"
                              "Повторите установку программы Линкоскоп.");
    else
      r.text = QStringLiteral("Ошибка: ") + QString::number(err);
    return r;
  }
  QProcess proc;
  proc.setProgram(program);
  proc.setArguments({profileName});
  proc.setWorkingDirectory(profileDir);
  qint64 pid = 0;
  if (!proc.startDetached(&pid)) {
    // A second look at the disk tells a program that has vanished since the first check from other
    // failures. The number shown here is a QProcess error, not an errno value as above.
    if (!QFileInfo::exists(program))
      r.text = QStringLiteral("Не найдена программа просмотра файлов журнала \"Trail_Reader.exe\"\n"
                              "Повторите установку программы Линкоскоп.");
    else
      r.text = QStringLiteral("Ошибка: ") + QString::number(int(proc.error()));
    return r;
  }
  r.started = true;
  return r;
}

}  // namespace app
