// Tfrm_QY51_TCONF: the ЧЮ-51 conference editor, 16 members of 32-byte cells; "Отключить от конференции"
// removes a member.
#pragma once

#include "devices/common/crossconnect/ConferenceWindows.h"

namespace devices::qy51 {

class Tfrm_QY51_TCONF : public crossconnect::ConferenceEditorWindow {
  Q_OBJECT
 public:
  explicit Tfrm_QY51_TCONF(QWidget* parent = nullptr);
};

}  // namespace devices::qy51
