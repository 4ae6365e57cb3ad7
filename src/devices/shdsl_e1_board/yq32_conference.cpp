/*
 * Gives each E1 editor its own pair of conference windows and passes the editor's conference
 * commands to them. One hook serves all editors: at a command it looks for the list window among
 * the editor's direct children, and builds the pair with a map over the editor's model when there
 * is none. The windows reach back to the editor's grid through the callbacks of a ConferenceSite.
 */
#include "devices/shdsl_e1_board/yq32_conference.h"

#include <memory>

#include <QTableWidget>

#include "devices/common/crossconnect/conference_engine.h"
#include "devices/shdsl_e1_board/Tfrm_YQ32_E1_CONFIG.h"
#include "devices/shdsl_e1_board/Tfrm_YQ32_TCONF.h"
#include "devices/shdsl_e1_board/Tfrm_YQ32_TCONF_LIST.h"

namespace devices::yq32 {

namespace {

// The editor's list window, made with its editor window and its map on the first call.
Tfrm_YQ32_TCONF_LIST* conferenceList(Tfrm_YQ32_E1_CONFIG& e) {
  // The child list itself records that the pair exists, so a second command finds the same windows
  // instead of building another pair.
  if (auto* list = e.findChild<Tfrm_YQ32_TCONF_LIST*>(QString(), Qt::FindDirectChildrenOnly)) return list;
  auto* list = new Tfrm_YQ32_TCONF_LIST(&e);
  auto* editor = new Tfrm_YQ32_TCONF(&e);
  // The map lives as long as the windows that use it.
  auto map = std::make_shared<Yq32ConferenceMap>(e.model());
  crossconnect::ConferenceSite site;
  site.map = map.get();
  site.dragSource = e.grid();
  site.currentCell = [&e] { return crossconnect::ChannelRef{e.currentStream(), e.currentTimeslot()}; };
  site.refreshCell = [&e](crossconnect::ChannelRef ch) { e.conferenceCellChanged(ch.stream, ch.slot); };
  site.moveCurrent = [&e](crossconnect::ChannelRef ch) { e.moveCurrentCell(ch.stream, ch.slot); };
  // The lambda's shared_ptr copy is the owner of the map that can outlast this function, since
  // site.map is a bare pointer. Without this capture the map would be gone on return.
  site.highlight = [&e, map](int c) {
    std::vector<std::pair<int, int>> cells;
    for (const auto& m : crossconnect::ConferenceEngine(*map, kConferenceMembers).allMembers(c))
      cells.emplace_back(m.stream, m.slot);
    e.markLinked(cells);
  };
  list->attachPair(site, editor);
  return list;
}

}  // namespace

void ProvideYq32ConferenceWindows() {
  using Call = Tfrm_YQ32_E1_CONFIG::ConferenceCall;
  Tfrm_YQ32_E1_CONFIG::setConferenceHook([](Call c, Tfrm_YQ32_E1_CONFIG& e, int) {
    Tfrm_YQ32_TCONF_LIST* list = conferenceList(e);
    switch (c) {
      case Call::ShowList: list->openList(); break;
      case Call::NewChannel: list->newChannel(); break;
      case Call::Refill: list->refillBoth(); break;
      case Call::HideAll: list->hideBoth(); break;
      case Call::BringToFront: list->raiseShown(); break;
    }
  });
}

}  // namespace devices::yq32
