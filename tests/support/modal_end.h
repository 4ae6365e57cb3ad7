// A modal dialog opened as its window opens it (the control's action run from the event loop, so that the
// dialog's own loop runs as in the program), then ended while its exchange is under way: whether the opener's
// call came back, and after how many ends.
#pragma once

#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <functional>

namespace testsupport {

struct ModalEnd {
  bool ended = false;     // `end` ran while `pending` held
  bool returned = false;  // the opener's call came back
};

// Runs `open` from the event loop; once `pending` holds, runs `end` once (the dialog rejected, closed, its
// binding ended). Waits for the opener to come back, `limitMs` at most: a dialog whose loop runs on hidden
// never gives it back, and the loops are then left with QCoreApplication::exit (the failing case only).
inline ModalEnd openThenEnd(const std::function<void()>& open, const std::function<bool()>& pending,
                            const std::function<void()>& end, int limitMs = 20000) {
  ModalEnd r;
  QElapsedTimer clock;
  clock.start();
  QTimer look;
  look.setInterval(5);
  QObject::connect(&look, &QTimer::timeout, [&] {
    if (!r.ended && pending()) {
      r.ended = true;
      end();
    }
    if (!r.returned && clock.elapsed() > limitMs) QCoreApplication::exit(1);
  });
  look.start();
  QTimer::singleShot(0, [&] {
    open();
    r.returned = true;
  });
  while (!r.returned && clock.elapsed() <= limitMs)
    QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
  return r;
}

}  // namespace testsupport
