/*
 * Turns the two rule lists into their files and back, and reads, loads and saves those files.
 * Encoding lays each list out in offset form (records followed by a pool that holds texts, paths
 * and value lists), then WithHeader puts magic, version, payload size and CRC-32 in front.
 * Decoding runs the other way: CheckedPayload accepts the header, the payload decoders bound every
 * count and offset by the bytes present, and FromOffsetForm turns each record back into a list
 * item. Loading appends to a RuleList only after the whole file has decoded, and saving encodes
 * under the list's shared lock before WriteFileAtomically replaces the file.
 */
#include "app/link/rule_files.h"

#include <zlib.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <limits>

#include "app/link/rule_pool.h"
#include "driver/logic/app_rule.h"
#include "driver/logic/packet_rule.h"

namespace kest {
namespace {

using Magic = std::array<char, 4>;
// The app and packet files differ in these four bytes, so CheckedPayload refuses a packet file
// handed to the app decoder and the other way round.
constexpr Magic kAppMagic = {'P', 'Y', 'L', 'A'};
constexpr Magic kPacketMagic = {'P', 'Y', 'L', 'O'};
constexpr std::uint32_t kVersion = 256;
// The first byte of every stored packet record; DecodePacketGroup refuses a record with any other
// value.
constexpr std::uint8_t kOffsetForm = 1;

// "rulep.dat" payload header: total size, five group offsets, 20 reserved bytes, the pool's
// offset and size; every offset counts from the payload's start.
constexpr std::size_t kGroupOffsetsAt = 4;
// Five 4-byte group offsets from byte 4 end at 24, and the 20 reserved bytes fill 24 to 44, hence
// the pool's offset word at 44 and its size word at 48.
constexpr std::size_t kPacketPoolOffsetAt = 44;
constexpr std::size_t kPacketPoolSizeAt = 48;
// The groups start right after the fixed header: for each group, a 4-byte count followed by that
// group's records.
constexpr std::size_t kGroupsAt = 52;
constexpr std::size_t kGroupCountsSize = 4 * pylo::kRuleProtocolCount;

std::uint32_t Crc32(pylo::ByteSpan bytes) {
  // zlib takes bytes as unsigned char; nothing is read as a record here.
  const auto* data = reinterpret_cast<const Bytef*>(bytes.data());
  // crc32_z(0, Z_NULL, 0) yields zlib's starting value, so the result is the plain CRC-32 of the
  // whole payload.
  return static_cast<std::uint32_t>(crc32_z(crc32_z(0, Z_NULL, 0), data, bytes.size()));
}

std::vector<std::byte> WithHeader(const Magic& magic, const std::vector<std::byte>& payload) {
  if (payload.empty()) return {};  // the rules did not fit
  // Header fields go in the order CheckedPayload reads them: magic, version, payload size,
  // checksum.
  std::vector<std::byte> file(kRuleFileHeaderSize + payload.size());
  pylo::ByteWriter writer(file);
  writer.Chars(magic);
  writer.U32(kVersion);
  writer.U32(static_cast<std::uint32_t>(payload.size()));
  writer.U32(Crc32(payload));
  writer.Bytes(payload);
  return file;
}

// The payload of a file whose header is right and whose payload is whole. The checksum is not
// required: a file whose checksum was altered still loads, and the structure checks refuse
// what cannot be read.
std::optional<pylo::ByteSpan> CheckedPayload(pylo::ByteSpan file, const Magic& magic) {
  pylo::ByteReader reader(file);
  Magic found{};
  std::uint32_t version = 0, size = 0, checksum = 0;
  if (!(reader.Chars(found) && reader.U32(version) && reader.U32(size) && reader.U32(checksum)))
    return std::nullopt;
  // A declared size larger than what follows the header is refused; a smaller one is accepted and
  // the extra bytes are ignored.
  if (found != magic || version != kVersion || size > reader.Remaining()) return std::nullopt;
  return file.subspan(kRuleFileHeaderSize, size);
}

// Record layout: form byte, the packet rule, the description's pool offset, then the four carried
// reserved bytes; ReadStoredPacketRule reads in the same order.
void WriteStoredPacketRule(pylo::ByteWriter& writer, const StoredPacketRule& stored) {
  writer.U8(kOffsetForm);
  pylo::WritePacketRule(writer, stored.rule);
  writer.U32(stored.description);
  writer.Bytes(std::as_bytes(std::span(stored.reserved)));
}

// The form byte is handed back separately so the caller can refuse a record that is not in offset
// form.
bool ReadStoredPacketRule(pylo::ByteReader& reader, std::uint8_t& form, StoredPacketRule& stored) {
  std::uint32_t description = 0;
  if (!(reader.U8(form) && pylo::ReadPacketRule(reader, stored.rule) && reader.U32(description) &&
        reader.Bytes(std::as_writable_bytes(std::span(stored.reserved)))))
    return false;
  stored.description = description;
  return true;
}

std::vector<std::byte> BuildPacketRulePayload(std::span<const PacketRuleItem> rules) {
  // Sizes are summed in 64 bits so that a huge list is caught by the 32-bit limit below instead of
  // wrapping.
  const std::uint64_t recordsSize = std::uint64_t{kStoredPacketRuleSize} * rules.size();
  std::uint64_t poolSize = 0;
  // Pool room is reserved for every rule, including one whose protocol has no group and is never
  // written; its share stays zero.
  for (const PacketRuleItem& rule : rules) poolSize += PoolReserve(rule);
  // Example with no rules: poolAt = 52 + 20 + 0 = 72, poolSize 0, and the five group offsets
  // become 52, 56, 60, 64 and 68, each pointing at a zero count.
  const std::uint64_t poolAt = kGroupsAt + kGroupCountsSize + recordsSize;
  const std::uint64_t total = poolAt + poolSize;
  // Every size and offset in the payload is a 32-bit word, so a larger total cannot be stored;
  // AllFitOffsetForm reporting false also gives the empty result.
  if (total > std::numeric_limits<std::uint32_t>::max() || !AllFitOffsetForm(rules)) return {};

  std::vector<std::byte> payload(static_cast<std::size_t>(total));
  pylo::StoreLe<std::uint32_t>(payload, 0, static_cast<std::uint32_t>(total));
  pylo::StoreLe<std::uint32_t>(payload, kPacketPoolOffsetAt, static_cast<std::uint32_t>(poolAt));
  pylo::StoreLe<std::uint32_t>(payload, kPacketPoolSizeAt, static_cast<std::uint32_t>(poolSize));

  // Each writer is confined to its own region, so group records cannot run into the pool.
  pylo::ByteWriter groups(
      pylo::MutableByteSpan(payload).subspan(kGroupsAt, kGroupCountsSize + recordsSize));
  PoolWriter pool(pylo::MutableByteSpan(payload).subspan(poolAt, poolSize));
  for (std::uint32_t protocol = 0; protocol < pylo::kRuleProtocolCount; ++protocol) {
    // Position counts from the start of the groups region; adding kGroupsAt turns it into the
    // payload offset that the group table stores.
    const std::size_t countAt = kGroupsAt + groups.Position();
    pylo::StoreLe<std::uint32_t>(payload, kGroupOffsetsAt + 4 * protocol,
                                 static_cast<std::uint32_t>(countAt));
    // A placeholder count, patched once the group's records are written.
    groups.U32(0);
    std::uint32_t count = 0;
    // Each group scans the whole list, so rules keep their list order within their group.
    for (const PacketRuleItem& rule : rules) {
      if (rule.rule.protocol != protocol) continue;
      WriteStoredPacketRule(groups, ToOffsetForm(rule, pool));
      ++count;
    }
    pylo::StoreLe<std::uint32_t>(payload, countAt, count);
  }
  return payload;
}

std::optional<std::vector<AppRuleItem>> DecodeAppPayload(pylo::ByteSpan payload) {
  pylo::ByteReader headerReader(payload);
  pylo::AppRuleSetHeader header{};
  if (!pylo::ReadAppRuleSetHeader(headerReader, header)) return std::nullopt;
  // The records start right behind the header and the pool lies where PoolOffset says.
  const pylo::ByteSpan body = payload.subspan(pylo::kAppRuleSetHeaderSize);
  // Bounding the count by the bytes present keeps the reserve below and every ReadAppRule call
  // inside the body.
  if (header.ruleCount > body.size() / pylo::kAppRuleSize) return std::nullopt;
  // The 64-bit sum keeps a pool offset near the 32-bit maximum from wrapping past this check.
  if (std::uint64_t{header.poolOffset} + header.poolSize > body.size()) return std::nullopt;
  // The pool offset counts from the end of the rule-set header, not from the payload's start.
  const PoolReader pool(body.subspan(header.poolOffset, header.poolSize));

  pylo::ByteReader records(body);
  std::vector<AppRuleItem> rules;
  rules.reserve(header.ruleCount);
  for (std::uint32_t i = 0; i < header.ruleCount; ++i) {
    pylo::AppRule stored{};
    pylo::ReadAppRule(records, stored);
    auto rule = FromOffsetForm(stored, pool);
    // Any record whose path or lists leave the pool fails the whole file; no partial list is
    // returned.
    if (!rule) return std::nullopt;
    rules.push_back(std::move(*rule));
  }
  return rules;
}

// The rule count of the group at `at`, when the count word and its records lie inside the
// payload.
std::optional<std::uint32_t> GroupCount(pylo::ByteSpan payload, std::uint32_t at) {
  const auto count = pylo::LoadLe<std::uint32_t>(payload, at);
  // LoadLe succeeding means at + 4 fits in the payload, so the subtraction cannot underflow; the
  // count may not exceed the whole records that fit after the count word.
  if (!count || *count > (payload.size() - at - 4) / kStoredPacketRuleSize) return std::nullopt;
  return count;
}

// Appends the `count` rules behind the count word at `at` as they stand. A record of another
// protocol than its group's is taken all the same: each rule's own protocol says which lists
// it has and where the save and the upload put it, and one of no protocol is kept in the list
// but neither saved nor uploaded.
bool DecodePacketGroup(pylo::ByteSpan payload, std::uint32_t at, std::uint32_t count,
                       const PoolReader& pool, std::vector<PacketRuleItem>& rules) {
  // Records start right after the group's 4-byte count word.
  pylo::ByteReader reader(payload.subspan(std::size_t{at} + 4));
  for (std::uint32_t i = 0; i < count; ++i) {
    std::uint8_t form = 0;
    StoredPacketRule stored{};
    // The read's result is not checked because GroupCount already bounded count by the bytes after
    // the count word.
    ReadStoredPacketRule(reader, form, stored);
    if (form != kOffsetForm) return false;
    auto rule = FromOffsetForm(stored, pool);
    if (!rule) return false;
    rules.push_back(std::move(*rule));
  }
  return true;
}

std::optional<std::vector<PacketRuleItem>> DecodePacketPayload(pylo::ByteSpan payload) {
  // The fixed header ends at 52, so the LoadLe results dereferenced below for the pool and group
  // offsets all lie within these bytes.
  if (payload.size() < kGroupsAt) return std::nullopt;
  const std::uint32_t poolAt = *pylo::LoadLe<std::uint32_t>(payload, kPacketPoolOffsetAt);
  const std::uint32_t poolSize = *pylo::LoadLe<std::uint32_t>(payload, kPacketPoolSizeAt);
  if (std::uint64_t{poolAt} + poolSize > payload.size()) return std::nullopt;
  const PoolReader pool(payload.subspan(poolAt, poolSize));

  std::array<std::uint32_t, pylo::kRuleProtocolCount> groupAt{}, counts{};
  std::size_t total = 0;
  // Every count is checked before any record is decoded, so a bad later group fails before any
  // rule is built.
  for (std::uint32_t protocol = 0; protocol < pylo::kRuleProtocolCount; ++protocol) {
    groupAt[protocol] = *pylo::LoadLe<std::uint32_t>(payload, kGroupOffsetsAt + 4 * protocol);
    const auto count = GroupCount(payload, groupAt[protocol]);
    if (!count) return std::nullopt;
    counts[protocol] = *count;
    total += *count;
  }
  std::vector<PacketRuleItem> rules;
  rules.reserve(total);  // each count was checked against the bytes its records need
  for (std::uint32_t protocol = 0; protocol < pylo::kRuleProtocolCount; ++protocol)
    if (!DecodePacketGroup(payload, groupAt[protocol], counts[protocol], pool, rules))
      return std::nullopt;
  return rules;
}

// The header, then as many payload bytes as it announces; nothing when the file holds fewer.
std::optional<std::vector<std::byte>> ReadRuleFile(const std::string& path) {
  auto file = ReadOnlyFile::Open(path);
  if (!file) return std::nullopt;
  auto bytes = file->Read(kRuleFileHeaderSize);
  if (!bytes) return std::nullopt;
  // The payload size is the header's third word, at byte 8; here it only decides how much to read,
  // and CheckedPayload checks it again.
  auto payload = file->Read(*pylo::LoadLe<std::uint32_t>(*bytes, 8));
  if (!payload) return std::nullopt;
  // Header and payload are joined because the decoders take the whole file, header included.
  bytes->insert(bytes->end(), payload->begin(), payload->end());
  return bytes;
}

template <typename Rule, typename Decode>
bool LoadRuleFile(const std::string& path, RuleList<Rule>& list, Decode decode) {
  // Decoding finishes before the list is touched, so a failure leaves the list unchanged and a
  // success appends every rule in one Change.
  const auto bytes = ReadRuleFile(path);
  if (!bytes) return false;
  auto rules = decode(*bytes);
  if (!rules) return false;
  list.AppendAll(std::move(*rules));
  return true;
}

}  // namespace

std::string AppRuleFilePath(const std::string& folder) {
  // The path's operator/ adds a separator only when folder does not already end in one.
  return (std::filesystem::path(folder) / kAppRuleFileName).string();
}

std::string PacketRuleFilePath(const std::string& folder) {
  return (std::filesystem::path(folder) / kPacketRuleFileName).string();
}

std::vector<std::byte> EncodeAppRuleFile(std::span<const AppRuleItem> rules) {
  return WithHeader(kAppMagic, BuildAppRuleBlock(rules));
}

std::vector<std::byte> EncodePacketRuleFile(std::span<const PacketRuleItem> rules) {
  return WithHeader(kPacketMagic, BuildPacketRulePayload(rules));
}

std::optional<std::vector<AppRuleItem>> DecodeAppRuleFile(pylo::ByteSpan file) {
  const auto payload = CheckedPayload(file, kAppMagic);
  if (!payload) return std::nullopt;
  return DecodeAppPayload(*payload);
}

std::optional<std::vector<PacketRuleItem>> DecodePacketRuleFile(pylo::ByteSpan file) {
  const auto payload = CheckedPayload(file, kPacketMagic);
  if (!payload) return std::nullopt;
  return DecodePacketPayload(*payload);
}

bool LoadAppRuleFile(const std::string& path, AppRuleList& list) {
  return LoadRuleFile(path, list, [](pylo::ByteSpan file) { return DecodeAppRuleFile(file); });
}

bool LoadPacketRuleFile(const std::string& path, PacketRuleList& list) {
  return LoadRuleFile(path, list, [](pylo::ByteSpan file) { return DecodePacketRuleFile(file); });
}

bool LoadAndUploadAppRules(const std::string& path, AppRuleList& list, const UploadCall& upload) {
  // Short-circuit: nothing is uploaded when the load failed.
  return LoadAppRuleFile(path, list) && UploadAppRules(list, upload);
}

bool LoadAndUploadPacketRules(const std::string& path, PacketRuleList& list,
                              const UploadCall& upload) {
  return LoadPacketRuleFile(path, list) && UploadPacketRules(list, upload);
}

bool SaveAppRules(const std::string& folder, const AppRuleList& list, const WriteCall& write) {
  // Encoding inside Visit holds the shared lock, so the file reflects one state of the list; the
  // lock is released before the file is written.
  const auto file =
      list.Visit([](const std::vector<AppRuleItem>& rules) { return EncodeAppRuleFile(rules); });
  // An empty buffer means the encoder refused the rules, so no write is attempted and the old file
  // stays.
  return !file.empty() &&
         WriteFileAtomically(AppRuleFilePath(folder), file, WhenPresent::kReplace, write);
}

bool SavePacketRules(const std::string& folder, const PacketRuleList& list,
                     const WriteCall& write) {
  const auto file = list.Visit(
      [](const std::vector<PacketRuleItem>& rules) { return EncodePacketRuleFile(rules); });
  return !file.empty() &&
         WriteFileAtomically(PacketRuleFilePath(folder), file, WhenPresent::kReplace, write);
}

}  // namespace kest
