// The gateway editor's text export against its golden file, and the Windows-1251 file it writes.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "common/ByteReader.h"
#include "common/cp1251.h"
#include "common/file_util.h"
#include "devices/tdm_gateway/gw_text_export.h"

using namespace devices::gw;

namespace {

// Starts from the defaults and changes only the fields that should show in the golden text, so a
// change to the defaults can alter the export as well.
GwModel gwExportModel() {
  GwModel m;
  m.setDefaults();
  m.f6[4] = 2;
  m.f6[5] = 50;
  m.f6[6] = 0x11;
  m.f5[6] = 1;
  std::uint8_t* p0 = m.portAt(0);
  p0[0] = 0x01;
  p0[2] = 1;
  common::storeU16Le(p0 + 4, 2000);
  p0[6] = 3;
  p0[7] = 0x08 | 0x10 | 1;  // Stratum4, switches, FLL
  m.portAt(1)[0] = 0x10;     // AMI
  m.portAt(1)[3] = 2;
  std::uint8_t* l = m.linkAt(0);
  l[link::kState] = link::kStateOn;
  l[link::kType] = link::kSatop;
  common::storeU16Le(l + link::kPacketSize, 965);
  common::storeU32Le(l + link::kJbMax, 512000);
  common::storeU32Le(l + link::kJbLevel, 5000);
  l[link::kIface] = 0;
  // All 32 timeslots are set, which agrees with the "0-31" of the link row in gwExportGrids().
  common::storeU32Le(l + link::kTsMask, 0xFFFFFFFF);
  const std::uint8_t ip[4] = {10, 0, 0, 7};
  std::memcpy(l + link::kRemoteIp, ip, 4);
  l[link::kFlags] = 1;
  common::storeU16Le(l + link::kId, 2000);
  std::uint8_t* i0 = m.ifaceAt(0);
  // Four bytes include the terminating zero. The MAC follows at 4-9, the three IPv4 addresses at
  // 10-21 and the flag byte at 22.
  std::memcpy(i0, "em0", 4);
  const std::uint8_t mac[6] = {0x00, 0x1a, 0x2b, 0x3c, 0x4d, 0x5e};
  std::memcpy(i0 + 4, mac, 6);
  const std::uint8_t addr[12] = {192, 168, 1, 10, 192, 168, 1, 1, 255, 255, 255, 0};
  std::memcpy(i0 + 10, addr, 12);
  i0[22] = 0x81;
  // A name of three blanks, not an empty one, for the second interface.
  std::memcpy(m.ifaceAt(1), "   ", 4);
  m.ifaceAt(1)[22] = 1;
  return m;
}

// Supplies the live part of the export as ready texts, one row per port or link; the link row
// repeats the address and id set in the model.
GwExportState gwExportGrids() {
  GwExportState s;
  s.portUp[0] = s.portUp[3] = s.portUp[8] = true;
  s.e1 = {{"удаленный", "", "HDB3", "адаптивная", " LOS AIS"}, {"", "вкл.", "HDB3", "От приема", ""}};
  s.adapt = {{" восстановление", " зафиксировано stability "}, {"", ""}};
  s.links = {{"10.0.0.7", "2000", "1", "0-31", "активно", " нормa ", ""}};
  return s;
}

TEST(GwTextExport, MatchesTheGoldenFile) {
  const std::uint8_t address[4] = {10, 20, 3, 4};
  // The export is Windows-1251, so it is converted to UTF-8 before the comparison with the golden
  // file.
  const std::string text = common::cp1251ToUtf8(gwTextExport(gwExportModel(), "Шлюз 1", address, gwExportGrids()));
  const std::string golden = std::string(LINKO_TEST_SOURCE_DIR) + "/tests/devices/tdm_gateway/data/gw_text_export.txt";
  // Binary mode keeps line ends as stored, since the comparison is byte for byte.
  std::ifstream in(golden, std::ios::binary);
  std::stringstream want;
  want << in.rdbuf();
  // On a mismatch the actual text is kept in the temporary folder for a diff; the process id in
  // its name keeps parallel runs apart. A golden file that cannot be opened reads as empty text
  // and so fails here too.
  if (text != want.str()) {
    const std::string actual = (std::filesystem::temp_directory_path() / ("gw_export_" + std::to_string(::getpid()) + ".txt")).string();
    common::writeFileAtomic(actual, text);
    ADD_FAILURE() << "export differs from " << golden << "; written to " << actual;
  }
}

TEST(GwTextExport, FileIsWindows1251WithLineBreaksAndAFolderThatCannotTakeItGetsNothing) {
  const auto dir = std::filesystem::temp_directory_path() / ("gw_export_dir_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const std::string path = (dir / "a.txt").string();
  // The text goes in with bare line feeds; saving turns each into a carriage return and line feed.
  ASSERT_TRUE(gwSaveTextExport(path, common::utf8ToCp1251("Порт 0:\nx\n")));
  const auto bytes = common::readWholeFile(path);
  ASSERT_TRUE(bytes);
  EXPECT_EQ(std::string(bytes->begin(), bytes->end()), common::utf8ToCp1251("Порт 0:\r\nx\r\n"));
  // A missing folder makes the save fail, and the folder must not be created on the way.
  EXPECT_FALSE(gwSaveTextExport((dir / "no" / "b.txt").string(), "x"));
  EXPECT_FALSE(std::filesystem::exists(dir / "no"));
  std::filesystem::remove_all(dir);
}

}  // namespace
