// Program start-up.
#include "app/startup.h"

#include <QApplication>
#include <QMainWindow>

namespace app {

int runApplication(int argc, char** argv) {
  // Declared first so that it outlives the window, which needs it.
  QApplication a(argc, argv);
  QMainWindow w;
  w.setWindowTitle(QStringLiteral("Линкоскоп"));
  w.show();
  // Blocks until the application quits.
  return a.exec();
}

}  // namespace app
