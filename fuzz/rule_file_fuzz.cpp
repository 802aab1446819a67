// Random "rulea.dat" and "rulep.dat" contents through both loaders. Besides staying inside
// the bytes, a file that loads must keep these promises:
//  - it saves, and the saved file loads back to an equal list, which saves to the same bytes;
//  - its list uploads as a block that the daemon's own validator accepts;
//  - a packet rule loads as stored, whatever its group; the save places it by its own
//    protocol and leaves out one of no protocol, so the saved file loads back to the list
//    without those, grouped IP, ICMP, IGMP, TCP, UDP.
// The first input byte chooses help for the fuzzer: bit 0 writes a right header (magic,
// version, size) over the next bytes, bit 1 makes the CRC right, so that the payload checks
// behind them are reached often. With bit 2 the rest of the input instead describes lists,
// which are saved (and must load back), then spoilt at a few places and loaded again.
#include <fuzzer/FuzzedDataProvider.h>
#include <zlib.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "app/link/rule_files.h"
#include "app/link/rule_pool.h"
#include "app/link/rule_upload.h"
#include "driver/logic/app_rule_set.h"
#include "driver/logic/packet_rule_set.h"

namespace kest {
namespace {

void Require(bool promise) {
  if (!promise) std::abort();
}

std::vector<std::byte> Prepared(const std::uint8_t* data, std::size_t size, const char* magic) {
  std::vector<std::byte> file(size - 1);
  if (!file.empty()) std::memcpy(file.data(), data + 1, file.size());
  if (file.size() < kRuleFileHeaderSize) return file;
  const pylo::MutableByteSpan header(file.data(), kRuleFileHeaderSize);
  if (data[0] & 1) {
    std::memcpy(file.data(), magic, 4);
    pylo::StoreLe<std::uint32_t>(header, 4, 256);
    pylo::StoreLe<std::uint32_t>(header, 8,
                                 static_cast<std::uint32_t>(file.size() - kRuleFileHeaderSize));
  }
  if (data[0] & 2) {
    const std::uint32_t claimed = *pylo::LoadLe<std::uint32_t>(header, 8);
    const std::size_t length = std::min<std::size_t>(claimed, file.size() - kRuleFileHeaderSize);
    const auto* payload = reinterpret_cast<const Bytef*>(file.data() + kRuleFileHeaderSize);
    pylo::StoreLe<std::uint32_t>(
        header, 12, static_cast<std::uint32_t>(crc32_z(crc32_z(0, Z_NULL, 0), payload, length)));
  }
  return file;
}

void CheckAppFile(const std::vector<std::byte>& file) {
  const auto rules = DecodeAppRuleFile(file);
  if (!rules) return;
  const auto saved = EncodeAppRuleFile(*rules);
  Require(!saved.empty());
  const auto again = DecodeAppRuleFile(saved);
  Require(again && *again == *rules);
  Require(EncodeAppRuleFile(*again) == saved);
  Require(pylo::AppRuleSet::FromBlock(BuildAppRuleBlock(*rules)) != nullptr);
}

// The list as a save and a load give it back: the rules of each protocol in list order.
std::vector<PacketRuleItem> AsSaved(const std::vector<PacketRuleItem>& rules) {
  std::vector<PacketRuleItem> saved;
  for (std::uint32_t protocol = 0; protocol < pylo::kRuleProtocolCount; ++protocol)
    for (const PacketRuleItem& rule : rules)
      if (rule.rule.protocol == protocol) saved.push_back(rule);
  return saved;
}

// The pool room the rules of no protocol take in a block though nothing of theirs is placed.
std::uint64_t PoolRoomOfUnstored(const std::vector<PacketRuleItem>& rules) {
  std::uint64_t room = 0;
  for (const PacketRuleItem& rule : rules)
    if (rule.rule.protocol >= pylo::kRuleProtocolCount) room += PoolReserve(rule);
  return room;
}

void CheckPacketFile(const std::vector<std::byte>& file) {
  const auto rules = DecodePacketRuleFile(file);
  if (!rules) return;
  const auto saved = EncodePacketRuleFile(*rules);
  Require(!saved.empty());
  const auto again = DecodePacketRuleFile(saved);
  const auto expected = AsSaved(*rules);
  Require(again && *again == expected);
  Require(EncodePacketRuleFile(*again) == EncodePacketRuleFile(expected));
  Require(pylo::PacketRuleSet::FromBlock(BuildPacketRuleBlock(*rules)) != nullptr);
  Require(BuildPacketRuleBlock(*rules).size() == BuildPacketRuleBlock(expected).size() +
                                                     100 * (rules->size() - expected.size()) +
                                                     PoolRoomOfUnstored(*rules));
}

template <typename Record>
Record TakeRecord(FuzzedDataProvider& input, std::size_t size,
                  bool (*read)(pylo::ByteReader&, Record&)) {
  auto raw = input.ConsumeBytes<std::uint8_t>(size);
  raw.resize(size);
  std::vector<std::byte> bytes(size);
  std::memcpy(bytes.data(), raw.data(), size);
  Record record{};
  pylo::ByteReader reader(bytes);
  read(reader, record);
  return record;
}

std::vector<std::uint32_t> TakeValues(FuzzedDataProvider& input) {
  std::vector<std::uint32_t> values(input.ConsumeIntegralInRange<std::size_t>(0, 4));
  for (auto& value : values) value = input.ConsumeIntegral<std::uint32_t>();
  return values;
}

std::vector<AppRuleItem> TakeAppRules(FuzzedDataProvider& input) {
  std::vector<AppRuleItem> rules(input.ConsumeIntegralInRange<std::size_t>(0, 5));
  for (AppRuleItem& rule : rules) {
    rule.rule = TakeRecord<pylo::AppRule>(input, pylo::kAppRuleSize, pylo::ReadAppRule);
    rule.path = input.ConsumeRandomLengthString(24);
    for (const AppList list : kAppLists)
      if (ConditionOf(rule.rule, list).mode == 1) rule.Values(list) = TakeValues(input);
  }
  return rules;
}

std::vector<PacketRuleItem> TakePacketRules(FuzzedDataProvider& input) {
  std::vector<PacketRuleItem> rules(input.ConsumeIntegralInRange<std::size_t>(0, 6));
  for (PacketRuleItem& rule : rules) {
    rule.rule = TakeRecord<pylo::PacketRule>(input, pylo::kPacketRuleSize, pylo::ReadPacketRule);
    rule.rule.protocol %= 6;  // now and then one of no group
    rule.name = input.ConsumeRandomLengthString(16);
    rule.description = input.ConsumeRandomLengthString(16);
    for (const PacketList list : PacketListsOf(rule.rule.protocol))
      if (ConditionOf(rule.rule, list).mode == 1) rule.Values(list) = TakeValues(input);
  }
  return rules;
}

void Spoil(FuzzedDataProvider& input, std::vector<std::byte>& file) {
  const auto changes = input.ConsumeIntegralInRange<int>(0, 3);
  for (int i = 0; i < changes && !file.empty(); ++i) {
    const auto at = input.ConsumeIntegralInRange<std::size_t>(0, file.size() - 1);
    file[at] = std::byte{input.ConsumeIntegral<std::uint8_t>()};
  }
}

void Reseal(std::vector<std::byte>& file) {
  const auto* payload = reinterpret_cast<const Bytef*>(file.data() + kRuleFileHeaderSize);
  const std::size_t length = file.size() - kRuleFileHeaderSize;
  pylo::StoreLe<std::uint32_t>(
      file, 12, static_cast<std::uint32_t>(crc32_z(crc32_z(0, Z_NULL, 0), payload, length)));
}

// Lists made from the input save to files that load; spoilt copies go through the loaders.
void CheckBuiltFiles(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider input(data, size);
  const auto appRules = TakeAppRules(input);
  const auto packetRules = TakePacketRules(input);
  auto apps = EncodeAppRuleFile(appRules);
  auto packets = EncodePacketRuleFile(packetRules);
  // A text with a NUL cannot be stored: the save refuses the list rather than cut the text.
  Require(apps.empty() == !AllFitOffsetForm(appRules));
  Require(packets.empty() == !AllFitOffsetForm(packetRules));
  if (apps.empty() || packets.empty()) return;
  Require(DecodeAppRuleFile(apps).has_value() && DecodePacketRuleFile(packets).has_value());
  Spoil(input, apps);
  Spoil(input, packets);
  if (input.ConsumeBool()) {
    Reseal(apps);
    Reseal(packets);
  }
  CheckAppFile(apps);
  CheckPacketFile(packets);
}

}  // namespace
}  // namespace kest

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  if (data[0] & 4) {
    kest::CheckBuiltFiles(data + 1, size - 1);
    return 0;
  }
  kest::CheckAppFile(kest::Prepared(data, size, "PYLA"));
  kest::CheckPacketFile(kest::Prepared(data, size, "PYLO"));
  return 0;
}
