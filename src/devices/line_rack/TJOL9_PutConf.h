// TJOL9_PutConf: the write twin of TJOL9_GetConf ("Запись конфигурации в регенератор").
#pragma once

#include "devices/line_rack/TJOL9_GetConf.h"

namespace devices::rack {

class TJOL9_PutConf : public TJOL9_GetConf {
  Q_OBJECT
 public:
  TJOL9_PutConf(const Addr& head, int slot, const RegenImage& image, QWidget* parent = nullptr)
      : TJOL9_GetConf(head, RegenTransfer::write(slot, image), parent) {
    setObjectName(QStringLiteral("TJOL9_PutConf"));
  }
};

}  // namespace devices::rack
