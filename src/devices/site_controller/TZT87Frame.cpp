// The discrete input/output module frame.
#include "devices/site_controller/TZT87Frame.h"

#include <QContextMenuEvent>

#include "app/users/access_level.h"
#include "devices/site_controller/zt_family.h"
#include "devices/site_controller/zt_module_protocol.h"

namespace devices::zt {

TZT87Frame::TZT87Frame(QWidget* parent) : ZtModuleFrameBase(4, true, parent) {
  setObjectName("TZT87Frame");
  rows[0].name->setText(QStringLiteral("Конфигурация модуля не найдена"));
  rows[0].state->setText(QStringLiteral("По умолчанию"));
  pmOutputs = new QMenu(this);
  pmOutputs->setObjectName("pmOutputs");
  for (int i = 0; i < 4; ++i) {
    mOn[std::size_t(i)] = pmOutputs->addAction(QStringLiteral("Включить имя_выхода_%1").arg(i + 1));
    mOn[std::size_t(i)]->setObjectName(QStringLiteral("mOn%1").arg(i + 1));
    mOff[std::size_t(i)] = pmOutputs->addAction(QStringLiteral("Выключить имя_выхода_%1").arg(i + 1));
    mOff[std::size_t(i)]->setObjectName(QStringLiteral("mOff%1").arg(i + 1));
    // i is captured by value, so each item keeps its own output number after the loop ends.
    connect(mOn[std::size_t(i)], &QAction::triggered, this, [this, i] { switchOutput(i, true); });
    connect(mOff[std::size_t(i)], &QAction::triggered, this, [this, i] { switchOutput(i, false); });
  }
  // The texts set above are placeholders; an output's pair stays hidden until setOperatorOutput
  // gives it a name.
  hideMenuItems();
}

void TZT87Frame::hideMenuItems() {
  for (int i = 0; i < 4; ++i) {
    mOn[std::size_t(i)]->setVisible(false);
    mOff[std::size_t(i)]->setVisible(false);
  }
}

// Outputs are numbered 0 to 3 and other numbers are ignored. The confirmation flag stored here is
// what switchOutput consults later; hideMenuItems leaves it and the texts unchanged.
void TZT87Frame::setOperatorOutput(int output, const QString& name, bool needsConfirmation) {
  if (output < 0 || output >= 4) return;
  mOn[std::size_t(output)]->setText(QStringLiteral("Включить \"%1\"").arg(name));
  mOff[std::size_t(output)]->setText(QStringLiteral("Выключить \"%1\"").arg(name));
  mOn[std::size_t(output)]->setVisible(true);
  mOff[std::size_t(output)]->setVisible(true);
  confirm[std::size_t(output)] = needsConfirmation;
}

void TZT87Frame::switchOutput(int output, bool on) {
  // The access check precedes the question, so a user who fails it is not asked to confirm
  // anything.
  if (output < 0 || output >= 4 || !app::CheckAccessLevel(1)) return;
  if (confirm[std::size_t(output)] &&
      !messages().question(this, QStringLiteral("ЦТ-087"), QStringLiteral("Вы точно хотите изменить состояние выхода?")))
    return;
  // The output number selects its code byte: output 2 is sent with 0xE1, and on tells the
  // direction. The rows are not touched here, so sending a request does not itself change the
  // displayed state.
  if (send) send(switchOutputRequest(moduleNumber, codes[std::size_t(output)], on));
}

void TZT87Frame::contextMenuEvent(QContextMenuEvent* e) {
  // One visible item is enough to open the whole menu; the return keeps it from being opened again
  // for the next one.
  for (QAction* a : pmOutputs->actions())
    if (a->isVisible()) {
      pmOutputs->popup(e->globalPos());
      return;
    }
}

}  // namespace devices::zt
