// Sample network description and its profile files.
#include "tools/lib/sample_profile_generator.h"

#include <cstring>
#include <functional>

#include "common/ByteReader.h"
#include "common/cp1251.h"
#include "common/device_names.h"
#include "common/file_util.h"
#include "net/ConnectionRecord.h"

namespace app {

namespace {

struct Family {
  std::uint16_t type, hw, sw;
  const char* label;
};
// One entry per family window, with versions for which the opener picks that window.
const Family kFamilies[] = {
    {1, 0x0050, 0x0102, "Интерфейсный блок"}, {2, 0x0055, 0x0109, "Процессорная плата"},
    {3, 0x0001, 0x0101, "Генератор"},         {4, 0x0001, 0x0100, "Блок питания"},
    {5, 0x0001, 0x0103, "Мультиплексор 4xE1"}, {7, 61, 0x0003, "Линейный тракт"},
    {8, 0x0001, 0x0001, "Плата ЛЮС"},         {11, 0x0010, 0x0101, "Станция ЦСП"},
    {12, 0x0001, 0x0100, "Блок V5"},          {13, 0x0001, 0x0104, "Контроллер опроса"},
    {14, 0x0102, 0x0201, "Стойка"},           {16, 0x0001, 0x1001, "Канальный блок"},
    {17, 0x0024, 0x0104, "Голосовой блок"},   {18, 0x0102, 0x0103, "Контроллер объекта"},
    {19, 0x0001, 0x0101, "Оптический тракт"}, {20, 0x0001, 0x0100, "Дистанционное питание"},
    {21, 0x0001, 0x0100, "Источник ЗГ-77"},   {23, 0x0001, 0x0100, "Преобразователь"},
    {25, 0x0003, 0x010C, "Оптическое кольцо"}, {27, 0x0002, 0x0100, "Блок статистики"},
    {28, 0x0001, 0x0100, "Питание HV"},       {29, 0x0002, 0x010B, "Мультиплексор E1"},
    {30, 0x0007, 0x0100, "Источник ЗГ-78"},   {34, 0x0001, 0x0100, "Источник ЗГ-79"},
    {35, 0x0001, 0x0101, "Плата SHDSL/E1"},   {36, 0x0001, 0x0101, "Шлюз TDMoIP"},
    {37, 0x0001, 0x0100, "Контроллер ЦТ-74"}, {38, 0x0001, 0x0101, "Шлюз ХН-47"},
    {39, 0x0001, 0x0101, "Шлюз ЯИ-08"},
};
// Counted from the table, which has 29 rows, and used to cycle through it: the device with i = 29,
// numbered 30 in its name, is type 1 again. A row inserted or removed changes the family of later
// devices.
constexpr std::size_t kFamilyCount = sizeof kFamilies / sizeof kFamilies[0];
constexpr std::size_t kGroupSize = 12;

}  // namespace

// The result depends on the arguments alone. A deviceCount of 0 gives one site with no nodes and
// no devices.
SampleNetwork makeSampleNetwork(std::size_t deviceCount, const std::string& profileName) {
  SampleNetwork net;
  net.profileName = profileName;
  net.links = {"Ethernet - узел 1", "Ethernet - узел 2", "Модем резервный"};
  // Rounds up, so a partly filled node still gets its group: 25 devices make 3 nodes under one
  // site, while 40 make 4 nodes and so get three sites.
  const std::size_t groupCount = (deviceCount + kGroupSize - 1) / kGroupSize;
  const std::size_t sites = groupCount < 4 ? 1 : 3;
  for (std::size_t s = 0; s < sites; ++s) net.groups.push_back({"Площадка " + std::to_string(s + 1), -1});
  // The sites were pushed first, so g % sites is directly the parent's index in net.groups, and
  // node g itself lands at sites + g.
  for (std::size_t g = 0; g < groupCount; ++g)
    net.groups.push_back({"Узел связи " + std::to_string(g + 1), int(g % sites)});
  for (std::size_t i = 0; i < deviceCount; ++i) {
    const Family& f = kFamilies[i % kFamilyCount];
    SampleDevice d;
    d.node_id = std::uint16_t(i + 1);
    d.type_code = f.type;
    d.hw_version = f.hw;
    d.sw_version = f.sw;
    // The last part counts to 8, then the third, then the second: i = 70 gives 1.2.1.7. The
    // addresses stay distinct for the first 16384 devices.
    d.net_address = {1, std::uint8_t(1 + i / 64), std::uint8_t(1 + (i % 64) / 8), std::uint8_t(1 + i % 8)};
    d.group = int(sites + i / kGroupSize);
    // Chosen by node rather than by device, so the devices of one node share a link.
    d.link = int((i / kGroupSize) % net.links.size());
    d.root = (i % kGroupSize) == 0;
    // Link 2 is the modem, so its roots keep a zero ip, which makeSampleRecord reads as having no
    // Ethernet port. For i = 12, the root of the second node on link 1, this gives 192.168.2.11.
    if (d.root && d.link != 2) d.ip = {192, 168, std::uint8_t(1 + d.link), std::uint8_t(10 + (i / kGroupSize) % 200)};
    d.name = std::string(f.label) + " " + std::to_string(i + 1);
    // Every eleventh device is a board inside a block: shown, never polled on its own.
    if (i % 11 == 10) d.block_member = 1;
    net.devices.push_back(d);
  }
  return net;
}

DeviceRecord makeSampleRecord(const SampleNetwork&, const SampleDevice& d) {
  // A scanned record is returned as it is, whatever the other fields of d say. The result is a
  // copy, so the caller can set tree_index without touching the shared record.
  if (d.scanned) return *d.scanned;
  DeviceRecord r;
  r.node_id = d.node_id;
  r.type_code = d.type_code;
  r.hw_version = d.hw_version;
  r.sw_version = d.sw_version;
  r.reported_address = d.net_address;
  r.address = d.net_address;
  r.net_address = d.net_address;
  r.ip = d.ip;
  r.name_size = 32;
  r.table_width = 8;
  r.timeout_ms = d.root ? 1000 : 1500;
  // A device that is not a root is one hop away: the route leaves the root by port 1 and enters
  // the device by its own port 1.
  if (!d.root) {
    r.route_len = 1;
    r.route[0] = 1;
    r.arrival_port = 1;
  }
  r.ports[0] = {1, std::uint8_t(common::PortType::HdlcE1)};
  r.ports[1] = {2, std::uint8_t(common::PortType::Rs232Master)};
  r.port_count = 2;
  if (d.ip != Addr4{}) {
    r.ports[2] = {0x20, std::uint8_t(common::PortType::Ethernet)};
    r.port_count = 3;
    r.root_ip = d.ip;
    r.via_lan = 1;
    r.netmask = {255, 255, 255, 0};
    r.gateway = {d.ip[0], d.ip[1], d.ip[2], 1};
  }
  r.block_member = d.block_member;
  r.setName(common::utf8ToCp1251(d.name));
  return r;
}

// Entry i of the node, raw tree, sound and alarm mask images describes the same device, so these
// loops must all keep the order of net.devices. Each device's group and link, and each parent that
// is not negative, must be a valid index, as they are used directly.
SampleProfileImages buildSampleProfileImages(const SampleNetwork& net) {
  SampleProfileImages out;
  // Configuration tree: groups in pre-order, each followed by its subgroups and then its devices.
  std::vector<DevTreeLine> lines;
  std::vector<std::int32_t> treeIndex(net.devices.size(), 0);
  std::vector<std::vector<int>> subgroups(net.groups.size()), members(net.groups.size());
  for (std::size_t g = 0; g < net.groups.size(); ++g)
    if (net.groups[g].parent >= 0) subgroups[std::size_t(net.groups[g].parent)].push_back(int(g));
  for (std::size_t i = 0; i < net.devices.size(); ++i) members[std::size_t(net.devices[i].group)].push_back(int(i));
  std::function<void(int, int)> walk = [&](int g, int depth) {
    lines.push_back({depth, common::utf8ToCp1251(net.groups[std::size_t(g)].name)});
    for (int s : subgroups[std::size_t(g)]) walk(s, depth + 1);
    for (int i : members[std::size_t(g)]) {
      // Taken before the push, so it is the index of the device's own line: with one site and one
      // node the first device gets 2. The node records store these values, which is why the tree
      // is built before them.
      treeIndex[std::size_t(i)] = std::int32_t(lines.size());
      DeviceRecord r = makeSampleRecord(net, net.devices[std::size_t(i)]);
      lines.push_back({depth + 1, common::GetDeviceDisplayName(r)});
    }
  };
  for (std::size_t g = 0; g < net.groups.size(); ++g)
    if (net.groups[g].parent < 0) walk(int(g), 0);
  out.devTree = writeDevTree(lines);

  common::ByteBuilder conf;
  conf.u16le(kConfNodesMagic);
  // The count is 16 bits wide, so the file can announce at most 65535 devices.
  conf.u16le(std::uint16_t(net.devices.size()));
  conf.data().reserve(4 + net.devices.size() * common::devrec::kSize);
  for (std::size_t i = 0; i < net.devices.size(); ++i) {
    DeviceRecord r = makeSampleRecord(net, net.devices[i]);
    r.tree_index = treeIndex[i];
    const auto img = common::encodeDeviceRecord(r);
    conf.bytes(img);
  }
  out.confNodes = conf.take();

  // Raw scan tree: each root with the devices found behind it.
  common::ByteBuilder raw;
  raw.u32le(std::uint32_t(net.devices.size()));
  for (std::size_t i = 0; i < net.devices.size(); ++i) {
    const SampleDevice& d = net.devices[i];
    DeviceRecord r = makeSampleRecord(net, d);
    raw.fixedText(common::GetDeviceDisplayName(r), 128);
    // Cut after the conversion to Windows-1251, where a character is one byte, so no character is
    // split.
    raw.fixedText(common::utf8ToCp1251(net.links[std::size_t(d.link)]).substr(0, 255), 256);
    // Level 0 marks a root and 1 a device behind it. The first entry is forced to 0 so that the
    // list starts at the top level even if that device is no root.
    raw.u16le(d.root || i == 0 ? 0 : 1);
    raw.u16le(d.node_id);
  }
  out.rawTree = raw.take();

  out.sound.assign(net.devices.size() * kSoundEntrySize, 0);
  for (std::size_t i = 0; i < net.devices.size(); ++i) {
    std::uint8_t* e = out.sound.data() + i * kSoundEntrySize;
    const char alarm[] = "sounds/alarm.wav";
    // This byte is 1 for devices 0, 3, 6 and so on, while the path is stored for every device. The
    // copy leaves out the terminator, and bytes not written keep the zeros from assign.
    e[SoundEntry::kAlarmSlot + 1] = (i % 3 == 0) ? 1 : 0;
    std::memcpy(e + SoundEntry::kAlarmSlot + 2, alarm, sizeof alarm - 1);
  }
  // Entries start as all ones, then the loop overwrites the first two bytes of each with the
  // device's type code.
  out.alarmMask.assign(net.devices.size() * kAlarmMaskEntrySize, 0xFF);
  for (std::size_t i = 0; i < net.devices.size(); ++i)
    common::storeU16Le(out.alarmMask.data() + i * kAlarmMaskEntrySize, net.devices[i].type_code);

  out.prInfo = common::utf8ToCp1251(net.profileName);
  // The links as the connections page lists them: two Ethernet links and a dial-up one, none enabled, so the
  // profile opens nothing on a machine that has no such adapters.
  std::vector<net::ConnectionRecord> links;
  for (std::size_t i = 0; i < net.links.size(); ++i) {
    net::ConnectionRecord r;
    r.text = r.linkName = common::utf8ToCp1251(net.links[i]);
    // The kind follows the position, not the name: the last link is dial-up and those before it
    // are Ethernet, so a single link comes out as dial-up. For a simulated network writeSimProfile
    // later writes its own connect.dat over this one.
    r.kind = i + 1 < net.links.size() ? net::kLinkEthernet : net::kLinkDialup;
    r.enabled = 0;
    const auto bytes = net::EncodeConnectionRecord(r);
    out.connect.insert(out.connect.end(), bytes.begin(), bytes.end());
  }
  return out;
}

bool writeSampleProfile(const SampleNetwork& net, const std::string& folder, std::string* error) {
  if (!common::makeDirs(folder)) {
    if (error) *error = "cannot create " + folder;
    return false;
  }
  const SampleProfileImages img = buildSampleProfileImages(net);
  auto put = [&](const char* name, std::span<const std::uint8_t> data) {
    return common::writeFileAtomic(common::joinPath(folder, name), data, error);
  };
  auto putText = [&](const char* name, const std::string& text) {
    return common::writeFileAtomic(common::joinPath(folder, name), text, error);
  };
  // The chain stops at the first write that fails, and the files written before it stay in the
  // folder.
  return put("conf_nodes.cfg", img.confNodes) && put("raw_tree.dat", img.rawTree) && put("sound.cfg", img.sound) &&
         put("alarm_mask.cfg", img.alarmMask) && putText("DevTree.dtr", img.devTree) &&
         putText("pr_info.txt", img.prInfo) && put("connect.dat", img.connect);
}

}  // namespace app
