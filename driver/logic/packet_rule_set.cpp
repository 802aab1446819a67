/*
 * Holds an uploaded packet rule block as five rule tables plus a pool of 32-bit list values, with
 * each rule's action and hit counters mirrored in an array of atomics beside the rules. FromBlock
 * and WithInsertedRule build every set: each fills rules_ and pool_ in the table order IP, TCP,
 * UDP, ICMP, IGMP. Each then seeds the atomics with InitLiveFields and sorts the enabled rules
 * into packet-level and program-level compiled lists with CompileTables. After that a set changes
 * only through its atomics, so judges read it while the daemon updates actions and counts. Encode
 * and Snapshot merge the atomics back into rule records.
 */
#include "driver/logic/packet_rule_set.h"

#include "driver/logic/rule_matching.h"

#include <algorithm>
#include <cassert>
#include <limits>

namespace pylo {
namespace {

// RuleProtocol values run 0 to 4, so the enum value itself is the index into every per-protocol
// array.
std::size_t Slot(RuleProtocol protocol) { return static_cast<std::size_t>(protocol); }

// The header fields lie in the order TCP, UDP, IP, ICMP, IGMP, unlike the enum; the final return 0
// is reached only for a value outside the enum.
std::uint32_t TableOffset(const PacketRuleSetHeader& header, RuleProtocol protocol) {
  switch (protocol) {
    case RuleProtocol::kIp:
      return header.ipTableOffset;
    case RuleProtocol::kIcmp:
      return header.icmpTableOffset;
    case RuleProtocol::kIgmp:
      return header.igmpTableOffset;
    case RuleProtocol::kTcp:
      return header.tcpTableOffset;
    case RuleProtocol::kUdp:
      return header.udpTableOffset;
  }
  return 0;
}

// Counterpart of TableOffset, used by Encode as it lays each table down.
void SetTableOffset(PacketRuleSetHeader& header, RuleProtocol protocol, std::uint32_t offset) {
  switch (protocol) {
    case RuleProtocol::kIp:
      header.ipTableOffset = offset;
      break;
    case RuleProtocol::kIcmp:
      header.icmpTableOffset = offset;
      break;
    case RuleProtocol::kIgmp:
      header.igmpTableOffset = offset;
      break;
    case RuleProtocol::kTcp:
      header.tcpTableOffset = offset;
      break;
    case RuleProtocol::kUdp:
      header.udpTableOffset = offset;
      break;
  }
}

// True when every list-capable condition the table reads fits a pool of `entries` 32-bit values,
// as ListFitsPool judges it; one failing condition fails the rule, and later ones are still
// visited but cannot change the result.
bool ListsInside(RuleProtocol table, const PacketRule& rule, std::uint64_t entries) {
  bool inside = true;
  ForEachListCondition(table, rule, [&](const MatchSpec& condition) {
    inside = inside && ListFitsPool(condition, entries);
  });
  return inside;
}

}  // namespace

std::shared_ptr<const PacketRuleSet> PacketRuleSet::FromBlock(ByteSpan block) {
  ByteReader headerReader(block);
  PacketRuleSetHeader header{};
  // The whole header must be readable from the block's start.
  if (!ReadRuleSetHeader(headerReader, header)) return nullptr;
  // totalSize bounds everything below: tables and pool must lie in the body, the bytes from the
  // header's end up to totalSize, and any block bytes past totalSize are ignored.
  if (header.totalSize < kRuleSetHeaderSize || header.totalSize > block.size()) return nullptr;
  const ByteSpan body = block.subspan(kRuleSetHeaderSize, header.totalSize - kRuleSetHeaderSize);

  // Summed in 64 bits so the check cannot wrap; e.g. offset 0xFFFFFFF0 with size 0x20 gives
  // 0x100000010, far above any body.
  if (std::uint64_t{header.poolOffset} + header.poolSize > body.size()) return nullptr;
  std::shared_ptr<PacketRuleSet> set(new PacketRuleSet);
  ByteReader poolReader(body.subspan(header.poolOffset, header.poolSize));
  // poolSize counts bytes; a remainder of 1 to 3 bytes is dropped, so 10 bytes give 2 entries, and
  // the reads cannot run short because the subspan was already bounds-checked.
  set->pool_.resize(header.poolSize / 4);
  for (auto& entry : set->pool_) poolReader.U32(entry);

  for (const RuleProtocol protocol : kTableOrder) {
    const std::uint32_t offset = TableOffset(header, protocol);
    // An offset equal to body.size() passes here but leaves no room for the count, which then
    // fails the next check.
    if (offset > body.size()) return nullptr;
    ByteReader table(body.subspan(offset));
    std::uint32_t count = 0;
    // Each table starts with a 32-bit rule count, and all its rules must fit after it: with 250
    // bytes left at most 2 rules of 100 bytes are allowed, so the ReadPacketRule calls below stay
    // inside the table.
    if (!table.U32(count) || count > table.Remaining() / kPacketRuleSize) return nullptr;
    // Tables sit in rules_ back to back in kTableOrder; the slice records where this one starts
    // and how many rules it holds.
    set->tables_[Slot(protocol)] = {set->rules_.size(), count};
    for (std::uint32_t i = 0; i < count; ++i) {
      PacketRule rule{};
      ReadPacketRule(table, rule);
      // List conditions index the pool, which is why the pool is read before any table.
      if (!ListsInside(protocol, rule, set->pool_.size())) return nullptr;
      set->rules_.push_back(rule);
    }
  }
  set->totalSize_ = header.totalSize;
  // Both need rules_ to be final: live_ is indexed by a rule's place in rules_, and compiled rules
  // are later handed back to the live-field calls through those same records.
  set->InitLiveFields();
  set->CompileTables();
  return set;
}

std::shared_ptr<const PacketRuleSet> PacketRuleSet::WithInsertedRule(
    std::uint32_t beforeId, const PacketRule& rule, std::span<const std::uint32_t> values) const {
  // Grows by one 100-byte record plus 4 bytes per value; e.g. a 1000-byte block with 3 values
  // becomes 1112, and the 64-bit sum lets a block near 4 GiB fail instead of wrapping.
  const std::uint64_t newTotal = std::uint64_t{totalSize_} + 4 * values.size() + kPacketRuleSize;
  if (newTotal > std::numeric_limits<std::uint32_t>::max()) return nullptr;

  // A protocol of 5 or more names no table: the rule lands nowhere, yet its values still join the
  // pool and the size still grows.
  const bool knownTable = rule.protocol < kRuleProtocolCount;
  const auto table = static_cast<RuleProtocol>(rule.protocol);
  PacketRule added = rule;
  if (knownTable) {
    // Checked against `values` alone, before rebasing, because the sender counts its list entries
    // from 0.
    if (!ListsInside(table, added, values.size())) return nullptr;
    // The sender numbers its list entries within its own values, which go behind the pool.
    const auto base = static_cast<std::uint32_t>(pool_.size());
    ForEachListCondition(table, added, [&](MatchSpec& condition) {
      // Only list conditions carry a pool index in `second`; e.g. with 10 pool entries, a list
      // starting at value 2 now starts at pool entry 12.
      if (condition.mode == static_cast<std::uint8_t>(MatchMode::kList)) condition.second += base;
    });
  }

  std::shared_ptr<PacketRuleSet> set(new PacketRuleSet);
  set->rules_.reserve(rules_.size() + 1);
  for (const RuleProtocol protocol : kTableOrder) {
    const std::size_t begin = set->rules_.size();
    const bool target = knownTable && protocol == table;
    bool placed = false;
    for (const PacketRule& existing : Table(protocol)) {
      // The new rule goes in front of the first rule of its table carrying beforeId; `placed`
      // keeps a later rule with the same id from getting a second copy.
      if (target && !placed && beforeId != 0 && existing.ruleId == beforeId) {
        set->rules_.push_back(added);
        placed = true;
      }
      // Copies take the old set's live action and counters, so remembered answers and hit counts
      // carry over into the new set.
      set->rules_.push_back(Snapshot(existing));
    }
    // beforeId 0 appends the rule at the end of its table.
    if (target && beforeId == 0) set->rules_.push_back(added);
    set->tables_[Slot(protocol)] = {begin, set->rules_.size() - begin};
  }
  // Old entries keep their indices, so existing rules' lists stay valid, and the new values follow
  // at the indices rebased above.
  set->pool_ = pool_;
  set->pool_.insert(set->pool_.end(), values.begin(), values.end());
  set->totalSize_ = static_cast<std::uint32_t>(newTotal);
  set->InitLiveFields();
  set->CompileTables();
  return set;
}

std::vector<std::byte> PacketRuleSet::Encode() const {
  // Each of the five tables costs a 4-byte count plus 100 bytes per rule; e.g. two IP rules and a
  // 3-entry pool need 36 + 220 + 12 = 268 bytes.
  const std::size_t tablesSize = 4 * kRuleProtocolCount + kPacketRuleSize * rules_.size();
  const std::size_t needed = kRuleSetHeaderSize + tablesSize + 4 * pool_.size();
  // The block never shrinks below the size the set carries; any unused tail stays zero.
  std::vector<std::byte> block(std::max<std::size_t>(needed, totalSize_));

  PacketRuleSetHeader header{};
  header.totalSize = static_cast<std::uint32_t>(block.size());
  header.refCount = 1;
  // Offsets count from the header's end, so the writer starts there and its position is the
  // offset; in the example the tables start at 0, 204, 208, 212 and 216 and the pool at 220.
  ByteWriter writer(MutableByteSpan(block).subspan(kRuleSetHeaderSize));
  for (const RuleProtocol protocol : kTableOrder) {
    SetTableOffset(header, protocol, static_cast<std::uint32_t>(writer.Position()));
    const auto rules = Table(protocol);
    writer.U32(static_cast<std::uint32_t>(rules.size()));
    for (const PacketRule& rule : rules) WritePacketRule(writer, Snapshot(rule));
  }
  header.poolOffset = static_cast<std::uint32_t>(writer.Position());
  header.poolSize = static_cast<std::uint32_t>(4 * pool_.size());
  for (const std::uint32_t entry : pool_) writer.U32(entry);
  // The header is written last, once every offset is known.
  ByteWriter headerWriter(block);
  WriteRuleSetHeader(headerWriter, header);
  // The block was sized from the same counts, so neither writer can run out of room.
  assert(writer.Ok() && headerWriter.Ok());
  return block;
}

// A view into rules_, valid only while this set is alive.
std::span<const PacketRule> PacketRuleSet::Table(RuleProtocol protocol) const {
  const TableSlice slice = tables_[Slot(protocol)];
  return std::span<const PacketRule>(rules_).subspan(slice.begin, slice.count);
}

std::span<const CompiledRule> PacketRuleSet::PacketLevelRules(RuleProtocol protocol) const {
  const TableSlice slice = packetLevelTables_[Slot(protocol)];
  return std::span<const CompiledRule>(packetLevel_).subspan(slice.begin, slice.count);
}

std::span<const CompiledRule> PacketRuleSet::ProgramLevelRules(RuleProtocol protocol) const {
  const TableSlice slice = programLevelTables_[Slot(protocol)];
  return std::span<const CompiledRule>(programLevel_).subspan(slice.begin, slice.count);
}

// Fills packetLevel_ and programLevel_ table by table in kTableOrder, so each protocol's compiled
// rules sit together in rule order, as the slices record.
void PacketRuleSet::CompileTables() {
  for (const RuleProtocol protocol : kTableOrder) {
    const std::size_t packetBegin = packetLevel_.size();
    const std::size_t programBegin = programLevel_.size();
    for (const PacketRule& rule : Table(protocol)) {
      // A rule filed in another protocol's table, or switched off, never matches there.
      if (rule.protocol != static_cast<std::uint32_t>(protocol) ||
          (rule.flags & kRuleFlagDisabled) != 0)
        continue;
      // A rule no packet can meet is left out; it would never count a hit or log one.
      const auto compiled = CompileRule(protocol, rule, pool_.size());
      if (!compiled) continue;
      ((rule.flags & kRuleFlagProgramLevel) ? programLevel_ : packetLevel_).push_back(*compiled);
    }
    // A table with no compiled rules still gets a slice, of count 0 at the current end.
    packetLevelTables_[Slot(protocol)] = {packetBegin, packetLevel_.size() - packetBegin};
    programLevelTables_[Slot(protocol)] = {programBegin, programLevel_.size() - programBegin};
  }
}

// rules_ holds the tables in kTableOrder, so this linear scan finds an id in that table order.
const PacketRule* PacketRuleSet::Find(std::uint32_t ruleId) const {
  const auto it = std::find_if(rules_.begin(), rules_.end(),
                               [ruleId](const PacketRule& rule) { return rule.ruleId == ruleId; });
  return it == rules_.end() ? nullptr : &*it;
}

std::size_t PacketRuleSet::IndexOf(const PacketRule& rule) const {
  // The rule must be a record inside this set's rules_, such as one from Table, Find or a compiled
  // rule of this set; its offset there is its index into live_.
  assert(&rule >= rules_.data() && &rule < rules_.data() + rules_.size());
  return static_cast<std::size_t>(&rule - rules_.data());
}

std::uint32_t PacketRuleSet::ActionOf(const PacketRule& rule) const {
  return live_[IndexOf(rule)].action.load(std::memory_order_relaxed);
}

bool PacketRuleSet::ReplaceAction(const PacketRule& rule, std::uint32_t expected,
                                  std::uint32_t desired) const {
  // Changes the action only while it still equals `expected`, so of two concurrent replacements
  // from the same value only one wins; `expected` is a copy, so the caller learns only whether it
  // worked.
  return live_[IndexOf(rule)].action.compare_exchange_strong(expected, desired,
                                                             std::memory_order_relaxed);
}

HitCounts PacketRuleSet::HitsOf(const PacketRule& rule) const {
  const LiveFields& live = live_[IndexOf(rule)];
  return {live.blockedHits.load(std::memory_order_relaxed),
          live.passedHits.load(std::memory_order_relaxed)};
}

void PacketRuleSet::CountBlocked(const PacketRule& rule) const {
  // Each counter is read on its own and orders no other memory, so relaxed increments suffice; the
  // 32-bit count wraps to 0 after 4294967295.
  live_[IndexOf(rule)].blockedHits.fetch_add(1, std::memory_order_relaxed);
}

void PacketRuleSet::CountPassed(const PacketRule& rule) const {
  live_[IndexOf(rule)].passedHits.fetch_add(1, std::memory_order_relaxed);
}

PacketRule PacketRuleSet::Snapshot(const PacketRule& rule) const {
  PacketRule copy = rule;
  // Each live field is loaded separately, so while judges are counting the copy may mix values
  // from slightly different moments.
  const HitCounts hits = HitsOf(rule);
  copy.action = ActionOf(rule);
  copy.blockedHits = hits.blocked;
  copy.passedHits = hits.passed;
  return copy;
}

void PacketRuleSet::InitLiveFields() {
  // One live slot per rule, seeded from the record's own action and counters, so a fresh or
  // rebuilt set starts from those values.
  live_ = std::make_unique<LiveFields[]>(rules_.size());
  for (std::size_t i = 0; i < rules_.size(); ++i) {
    live_[i].action.store(rules_[i].action, std::memory_order_relaxed);
    live_[i].blockedHits.store(rules_[i].blockedHits, std::memory_order_relaxed);
    live_[i].passedHits.store(rules_[i].passedHits, std::memory_order_relaxed);
  }
}

}  // namespace pylo
