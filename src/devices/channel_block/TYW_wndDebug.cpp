// The channel block's debug counters window.
#include "devices/channel_block/TYW_wndDebug.h"

#include <QGridLayout>
#include <QShowEvent>

#include "devices/channel_block/TYW_wndMain.h"

namespace devices::yw {

// Builds a grid of captions and number labels and shows in it the counters of a decoded debug
// reply. The constructor adds an entry to words for each row, and fill() later walks words by
// index, so the row order has to match the order of YwDebug's words. A show event puts the first
// seven numbers back to zero; fill() overwrites them with the next reply.
TYW_wndDebug::TYW_wndDebug(TYW_wndMain& main) : QWidget(&main, Qt::Window) {
  setObjectName("TYW_wndDebug");
  setWindowTitle(QStringLiteral("Отладочные счетчики"));
  auto* l = new QGridLayout(this);
  struct Row { const char* name; const char* title; };
  static const Row kRows[13] = {{"lblPlisCnt", "Запись конфигурации в ПЛИС:"},
                                {"lblMatchCnt", "Согласований конфигурации:"},
                                {"lblCfg0", "Инициализаций процедуры согласования:"},
                                {"lblCfg1", "При применении конфигурации:"},
                                {"lblCfg2", "При несовпадении конфигурации основного тракта:"},
                                {"lblCfg3", "При несовпадении маппера основного тракта"},
                                {"lblCfg4", "При несовпадении конфигурации ЯШ-065(в режиме NT)"},
                                {nullptr, "При несовпадении маппера ЯШ-065(в режиме NT)"},
                                {"lblSendMapper0", "Запросов маппера по HDLC, Канал 0"},
                                {"lblSendMapper1", "Канал 1"},
                                {"lblSendMapper2", "Канал 2"},
                                {"lblSendMapper3", "Канал 3"},
                                {"lblRestart", "Перезапусков:"}};
  for (int i = 0; i < 13; ++i) {
    l->addWidget(new QLabel(QString::fromUtf8(kRows[i].title), this), i, 0);
    QLabel* v = nullptr;
    if (kRows[i].name) {
      v = new QLabel(QStringLiteral("0"), this);
      v->setObjectName(kRows[i].name);
      l->addWidget(v, i, 1);
    }
    // The row without a name pushes a null, so the later indices do not shift: lblSendMapper0
    // stays at 8 and lblRestart at 12.
    words.push_back(v);
  }
  lblMcucsr = new QLabel(QStringLiteral("0"), this);
  lblMcucsr->setObjectName("lblMcucsr");
  l->addWidget(new QLabel(QStringLiteral("MCUCSR"), this), 13, 0);
  l->addWidget(lblMcucsr, 13, 1);
  lblMapRetry = new QLabel(QStringLiteral("0"), this);
  lblMapRetry->setObjectName("lblMapRetry");
  // Has no place in the grid and stays hidden, but fill() writes to it, so it must exist.
  lblMapRetry->hide();
}

void TYW_wndDebug::showEvent(QShowEvent* e) {
  QWidget::showEvent(e);
  // Stops at index 6 (lblCfg4): index 7 holds the null, and this loop does not test for it. The
  // rows after it keep their last numbers.
  for (int i = 0; i < 7; ++i) words[std::size_t(i)]->setText(QStringLiteral("0"));
}

void TYW_wndDebug::fill(const YwDebug& d) {
  for (std::size_t i = 0; i < words.size(); ++i)
    if (words[i]) words[i]->setText(QString::number(d.words[i]));
  lblMcucsr->setText(QString::number(d.mcucsr));
  lblMapRetry->setText(QString::number(d.mapRetry));
}

}  // namespace devices::yw
