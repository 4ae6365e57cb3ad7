// The log viewer started by "Журнал → Просмотр журнала": its one argument is the profile folder's name, its
// working folder the profile folder; it shows the day files of the profile's event journal.
#include <QApplication>
#include <QDir>
#include <QFileInfo>

#include "app/journal/TfrmTrailReader.h"
#include "common/c_numbers.h"
#include "app/journal/trail_files.h"

int main(int argc, char** argv) {
  QApplication a(argc, argv);
  common::UseCNumbers();
  QApplication::setApplicationName(QStringLiteral("Просмотр журнала"));
  const QStringList args = QApplication::arguments();
  const QString argument = args.size() > 1 ? args.at(1) : QString();
  const std::string dir =
      app::trailEventLogDir(QFile::encodeName(argument).toStdString(), QFile::encodeName(QDir::currentPath()).toStdString());
  QString profileName = QFileInfo(argument).fileName();
  if (profileName.isEmpty()) profileName = QDir::current().dirName();
  app::TfrmTrailReader w(dir, profileName);
  w.show();
  return QApplication::exec();
}
