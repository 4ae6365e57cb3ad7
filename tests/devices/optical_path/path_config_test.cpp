// The unit configuration: the editor's control coupling and the record shown and built, the 7-byte record
// and its write request, and the 11-byte ".juf" file with its errors and its safe save.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "devices/optical_path/PathConfigForm.h"
#include "devices/optical_path/juf11_file.h"

using namespace devices::jupath;

namespace {

// Each row passes a record and an equipment byte to show() and compares build() with the third
// column. The form therefore normalises what it is shown: the built record need not equal the one
// read from the unit.
TEST(JuPathConfigForm, RecordShownAndBuiltBack) {
  struct Case {
    const char* what;
    OpticalPathConfig shown;
    std::uint8_t equipment;
    OpticalPathConfig built;
  };
  // The rows imply the bits. Equipment 0x08 is Ethernet and 0x06 is ports 3 and 4. In the code
  // byte a clear bit is AMI, so 0x0E is port 1 alone, yet it builds 0x00. In the CRC-4 byte port 1
  // owns bits 0 and 4, so unstructured port 1 turns 0x33 into 0x22. The fifth field is 1 when the
  // filter is off, which is also what a unit without Ethernet gets.
  const Case cases[] = {
      {"no Ethernet fitted drops bit 4", {0x13, 0, 0x11, 0x0F, 0, 0}, 0x00, {0x03, 0, 0x11, 0x0F, 1, 0}},
      {"Ethernet fitted, filter on", {0x11, 0, 0x00, 0x0F, 0, 0}, 0x08, {0x11, 0, 0x00, 0x0F, 0, 0}},
      {"Ethernet fitted, filter off", {0x10, 0, 0x00, 0x0F, 1, 0}, 0x08, {0x10, 0, 0x00, 0x0F, 1, 0}},
      {"port 1 AMI, port 2 HDB3: AMI everywhere", {0x03, 0, 0, 0x0E, 0, 0}, 0x06, {0x03, 0, 0, 0x00, 1, 0}},
      {"port 3 AMI alone", {0x07, 0, 0, 0x0B, 0, 0}, 0x06, {0x07, 0, 0, 0x0B, 1, 0}},
      {"unstructured clears both CRC-4 bits", {0x03, 0x01, 0x33, 0x0F, 0, 0}, 0x00, {0x03, 0x01, 0x22, 0x0F, 1, 0}},
      {"ports 3 and 4 not fitted", {0x0F, 0, 0xFF, 0x0F, 0, 0}, 0x00, {0x03, 0, 0x33, 0x0F, 1, 0}},
  };
  for (const Case& c : cases) {
    // A new form for each row, because the form holds state between calls and one row's equipment
    // would otherwise affect the next.
    PathConfigForm f;
    f.show(c.shown, c.equipment);
    EXPECT_EQ(f.build(), c.built) << c.what;
  }
}

TEST(JuPathConfigForm, CouplingOfTheControls) {
  PathConfigForm f;
  // The reference follows the form's live controls, so each check below sees the effect of the
  // call just before it.
  const auto& c = f.controls();
  EXPECT_FALSE(c.e1[0].crcIn.enabled);
  EXPECT_TRUE(c.e1[0].hdb);
  // Port indexes start at 0, so this is port 3. Checking its source also turns the editor to its
  // page.
  f.setSource(2, true);
  EXPECT_EQ(c.page, 2);
  EXPECT_TRUE(c.e1[2].crcIn.enabled && c.e1[2].unstructured.enabled && c.e1[2].codeEnabled);
  f.setCrcIn(2, true);
  // An unstructured stream has no CRC-4, so this must both uncheck the CRC-4 box and disable it;
  // unchecking alone would let the operator set it again.
  f.setUnstructured(2, true);
  EXPECT_FALSE(c.e1[2].crcIn.checked || c.e1[2].crcIn.enabled);
  f.setUnstructured(2, false);
  EXPECT_TRUE(c.e1[2].crcIn.enabled);
  f.setSource(2, false);
  EXPECT_FALSE(c.e1[2].unstructured.enabled || c.e1[2].crcOut.enabled || c.e1[2].codeEnabled);
  // Indexes 0 and 1 set the code of all four ports, while index 3 sets only its own. Port 1 must
  // therefore still be AMI after port 4 goes back to HDB3.
  f.selectCode(1, false);  // port 2 carries all pages
  for (const auto& p : c.e1) EXPECT_FALSE(p.hdb);
  f.selectCode(3, true);   // port 4 only its own
  EXPECT_TRUE(c.e1[3].hdb);
  EXPECT_FALSE(c.e1[0].hdb);
  f.setEthernet(true);
  f.setFilter(true);
  // The filter was checked while Ethernet was on. Switching Ethernet off must clear the check too,
  // or a disabled box would still hold a setting.
  f.setEthernet(false);
  EXPECT_FALSE(c.filter.checked || c.filter.enabled);
}

// What is fitted and what is checked are separate state: show() sets both, reset() clears only the
// checks. Before the first show() every port counts as fitted, so a configuration can be prepared
// without a unit.
TEST(JuPathConfigForm, NewConfigurationKeepsTheSourceBoxesOfTheUnit) {
  PathConfigForm f;
  const auto& c = f.controls();
  // Nothing read yet (a unit that did not answer): every source box can be checked.
  for (const auto& p : c.e1) EXPECT_TRUE(p.source.enabled);
  EXPECT_TRUE(c.eth.enabled);
  // A ЯУ-19 read (Ethernet, no ports 3 and 4), then "Новая конфигурация": ports 1, 2 and Ethernet stay open.
  f.show({0x13, 0, 0x11, 0x0F, 0, 0}, 0x08);
  f.reset();
  EXPECT_TRUE(c.e1[0].source.enabled && c.e1[1].source.enabled && c.eth.enabled);
  EXPECT_FALSE(c.e1[2].source.enabled || c.e1[3].source.enabled);
  EXPECT_FALSE(c.e1[0].source.checked || c.eth.checked || c.filter.enabled || c.e1[0].crcIn.enabled);
  f.setSource(1, true);
  f.setEthernet(true);
  // Port 2 is bit 1 and Ethernet is bit 4, giving 0x12. The code is back to HDB3 on all ports
  // (0x0F), and the unchecked filter gives 1 in the fifth field.
  EXPECT_EQ(f.build(), (OpticalPathConfig{0x12, 0, 0, 0x0F, 1, 0}));
}

TEST(JuPathConfigForm, WriteRequestCarriesTheRecord) {
  // The first field takes two bytes, low byte first: 0x0113 becomes 0x13, 0x01. A value above 0xFF
  // is used so that swapped or dropped bytes show up.
  const OpticalPathConfig c{0x0113, 0x02, 0x31, 0x0D, 1, 0};
  EXPECT_EQ(writeConfigRequest(c), (std::vector<std::uint8_t>{0x00, 0x40, 0x13, 0x01, 0x02, 0x31, 0x0D, 0x01, 0x00}));
  // The encoded record is the request without its two leading bytes, and decoding it must give
  // back every field, the high byte of the first one included.
  const auto b = encodeConfig(c);
  EXPECT_EQ(decodeConfig(b.data()), c);
}

// Gives each test an empty folder of its own. The process id in the name keeps test programs
// running at the same time apart.
class JuPathFile : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = std::filesystem::temp_directory_path() / ("jupath_file_" + std::to_string(::getpid()));
    // Process ids are reused, so a run that ended before TearDown may have left a folder of this
    // name.
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
  }
  void TearDown() override { std::filesystem::remove_all(dir); }
  std::string at(const std::string& name) const { return (dir / name).string(); }
  void put(const std::string& name, const std::vector<std::uint8_t>& bytes) const {
    // The stream is a temporary, closed at the end of this statement, so the bytes are written out
    // before the next line reads them. Opening truncates, so a repeated name replaces the old
    // content.
    std::ofstream(at(name), std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  }
  std::filesystem::path dir;
};

TEST_F(JuPathFile, SaveNamesAndReadBack) {
  // The last field is non-zero on purpose: with 0 here the test could not tell a cleared byte from
  // a copied one.
  const OpticalPathConfig c{0x13, 0x01, 0x22, 0x0E, 0, 0x55};
  // A neighbour with the same base name, there to show that saving cfg.juf does not use or replace
  // it.
  put("cfg.bak", {1, 2, 3});
  const std::string name = juf11Name(at("cfg"));
  EXPECT_EQ(name, at("cfg.juf"));
  // The extension is added only when the name has none, so another extension is kept as typed.
  EXPECT_EQ(juf11Name(at("cfg.bak")), at("cfg.bak"));
  EXPECT_EQ(juf11Name("a.b/cfg"), "a.b/cfg.juf");  // a dot in a folder name is no extension
  ASSERT_EQ(saveJuf11(name, c), Juf11Status::Ok);
  EXPECT_EQ(std::filesystem::file_size(at("cfg.bak")), 3u);  // untouched
  // Four signature bytes and the 7-byte record.
  EXPECT_EQ(std::filesystem::file_size(name), 11u);
  const Juf11Read r = loadJuf11(name);
  ASSERT_EQ(r.status, Juf11Status::Ok);
  OpticalPathConfig saved = c;
  saved.spare = 0;  // the last byte is always saved as 0
  EXPECT_EQ(r.config, saved);
  // The save into a folder that does not exist fails and leaves nothing behind.
  EXPECT_EQ(saveJuf11(at("none/cfg.juf"), c), Juf11Status::CreateFailed);
}

TEST_F(JuPathFile, BadFilesAreRefused) {
  const auto good = encodeJuf11({0x03, 0, 0, 0x0F, 0, 0});
  std::vector<std::uint8_t> longer(good.begin(), good.end());
  // 14 bytes in all. The load is still Ok, so the length is a minimum and the tail is ignored.
  longer.insert(longer.end(), {9, 9, 9});
  std::vector<std::uint8_t> wrong(good.begin(), good.end());
  // Only the signature is spoiled and the length stays 11, so the expected status must come from
  // the signature check and not from a short read.
  wrong[0] ^= 0xFF;
  struct Case {
    const char* what;
    std::vector<std::uint8_t> bytes;
    Juf11Status status;
  };
  // Anything under 11 bytes is ReadFailed, even with a correct signature in front; WrongFormat
  // needs a full-length read first.
  const Case cases[] = {
      {"empty", {}, Juf11Status::ReadFailed},
      {"3 bytes", {0x1C, 0xDA, 0x89}, Juf11Status::ReadFailed},
      {"signature only", {0x1C, 0xDA, 0x89, 0xEC}, Juf11Status::ReadFailed},
      {"10 bytes", std::vector<std::uint8_t>(good.begin(), good.end() - 1), Juf11Status::ReadFailed},
      {"wrong signature", wrong, Juf11Status::WrongFormat},
      {"longer file", longer, Juf11Status::Ok},
  };
  for (const Case& c : cases) {
    put("f.juf", c.bytes);
    EXPECT_EQ(loadJuf11(at("f.juf")).status, c.status) << c.what;
  }
  EXPECT_EQ(loadJuf11(at("missing.juf")).status, Juf11Status::OpenFailed);
  EXPECT_EQ(juf11ErrorCaption(Juf11Status::ReadFailed), " Ошибка чтения файла ");
  EXPECT_EQ(juf11ErrorCaption(Juf11Status::WrongFormat), " Неверный формат файла ");
}

}  // namespace
