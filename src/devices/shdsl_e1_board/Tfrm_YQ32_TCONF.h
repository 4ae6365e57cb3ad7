// Tfrm_YQ32_TCONF: the ЯЧ-32 conference editor, 8 members of 16-byte cells over the 20 streams of the board's
// E1 editor. The E1 editor attaches its map with Tfrm_YQ32_TCONF_LIST::attachPair. "Отключить от
// конференции" is shown but removes nothing on this board.
#pragma once

#include "devices/common/crossconnect/ConferenceWindows.h"

namespace devices::yq32 {

class Tfrm_YQ32_TCONF : public crossconnect::ConferenceEditorWindow {
  Q_OBJECT
 public:
  explicit Tfrm_YQ32_TCONF(QWidget* parent = nullptr);
};

}  // namespace devices::yq32
