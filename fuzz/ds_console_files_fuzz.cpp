// The operator console's files: DSControl.ini and a tree file read from the same bytes into the combined tree
// and into the editor's group tree, then written back and read again.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "dispatch/console/console_files.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace dispatch::console;
  const std::vector<std::uint8_t> input(data, data + size);
  DsControlIni ini;
  if (DecodeDsControlIni(input, ini) == 1) (void)EncodeDsControlIni(ini);
  const std::uint16_t format = size ? std::uint16_t(data[0]) : 0;
  ConsoleTree tree;
  ExtLines ext;
  DecodeDsTreeFile(input, {&tree, &ext, true, false}, kPicGroup, format);
  DecodeDsTreeFile(input, {&tree, &ext, true, false}, kPicConference, format);
  const auto bytes = EncodeDsTreeFile(tree, true, ext.numbers);
  ConsoleTree again;
  ExtLines ext2;
  DecodeDsTreeFile(bytes, {&again, &ext2, false, true}, kPicGroup, kDsTreeFormat);
  if (again.count() != tree.count()) __builtin_trap();
  return 0;
}
