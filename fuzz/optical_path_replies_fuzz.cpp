// Optical path replies on 0x2C06 as the family meets them: the input is one reply handed to the unit list
// slots, a unit's poll and the view, and also read as an 11-byte ".juf" file shown in the editor's controls.
#include <cstddef>
#include <cstdint>
#include <span>

#include "devices/optical_path/PathConfigForm.h"
#include "devices/optical_path/UnitPoll.h"
#include "devices/optical_path/UnitSlots.h"
#include "devices/optical_path/juf11_file.h"
#include "devices/optical_path/path_codec.h"
#include "devices/optical_path/unit_view.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace devices::jupath;
  const std::span<const std::uint8_t> in(data, size);
  const Addr4 device{1, 2, 3, 4};
  UnitSlots units;
  const int k = units.takeUnitList(in, device, device);
  units.tick(150);
  const UnitInfoRecord info = k >= 0 ? units.slot(k).info : UnitInfoRecord{};
  (void)unitWindowCaption(info, k < 0 ? 0 : k);
  (void)unitButtonCaption(info.model(), k < 0 ? 0 : k);

  UnitPoll poll;
  poll.take(in, info.address(), info.address());
  UnitViewLabels v;
  refreshUnitView(v, poll.blocks(), info);

  PathConfigForm form;
  if (pathReplyCode(in) == kOpReadConfig) form.show(decodeConfig(data + 2), info.equipment());
  const Juf11Read file = decodeJuf11(in);
  if (file.status == Juf11Status::Ok) form.show(file.config, info.equipment());
  (void)encodeJuf11(form.build());
  return 0;
}
