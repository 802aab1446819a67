/*
 * Turns each daemon operation into one control call through the channel, and checks the reply's
 * sizes before anything reaches the caller's buffers. Call refuses at once while the channel is
 * closed, and CallWithoutOutput counts any reply as success. Listings and event fetches share
 * CountedRecords: a reply is accepted only when its leading byte count equals the bytes that
 * follow, splits into whole records and stays within the caller's room. A refused reply leaves the
 * caller's table or buffer untouched. modeMutex_ ties the remembered filter mode to the connection
 * it was sent on.
 */
#include "app/link/driver_link.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace kest {
namespace {

using pylo::kConnectionEntrySize;
using pylo::kFilterEventSize;

constexpr std::size_t kCountsSize = 12;

std::array<std::byte, 4> U32Input(std::uint32_t value) {
  std::array<std::byte, 4> bytes{};
  pylo::StoreLe<std::uint32_t>(bytes, 0, value);
  return bytes;
}

// A reply of any length other than 12 bytes, short or long, gives no counts.
std::optional<pylo::EntryCounts> ReadCounts(pylo::ByteSpan reply) {
  if (reply.size() != kCountsSize) return std::nullopt;
  pylo::ByteReader reader(reply);
  pylo::EntryCounts counts;
  if (!(reader.U32(counts.listed) && reader.U32(counts.tcp) && reader.U32(counts.udp)))
    return std::nullopt;
  return counts;
}

// The records behind a listing's or a fetch's leading byte count, when that count matches
// what came back, is made of whole records and names no more than `most` of them.
std::optional<pylo::ByteSpan> CountedRecords(pylo::ByteSpan reply, std::size_t recordSize,
                                             std::size_t most) {
  pylo::ByteReader reader(reply);
  std::uint32_t length = 0;
  // With two event records, the count is 440 and 440 bytes follow, which is 2 whole records of 220
  // and passes. A count of 441, or one naming 3 records when only 2 fit, is refused.
  if (!reader.U32(length) || length != reader.Remaining() || length % recordSize != 0 ||
      length / recordSize > most)
    return std::nullopt;
  return reply.subspan(4);
}

std::optional<std::vector<pylo::ConnectionEntry>> DecodeListing(pylo::ByteSpan records) {
  std::vector<pylo::ConnectionEntry> entries;
  entries.reserve(records.size() / kConnectionEntrySize);
  for (std::size_t at = 0; at < records.size(); at += kConnectionEntrySize) {
    const auto entry = pylo::DecodeConnectionEntry(records.subspan(at, kConnectionEntrySize));
    // One record that does not decode discards the whole listing, so the table is never half
    // filled.
    if (!entry) return std::nullopt;
    entries.push_back(*entry);
  }
  return entries;
}

}  // namespace

DriverLink::DriverLink() : DriverLink(std::make_unique<UnixControlChannel>()) {}

DriverLink::DriverLink(std::unique_ptr<ControlChannel> channel) : channel_(std::move(channel)) {}

bool DriverLink::Connect(const std::string& socketPath) {
  // The reset and the connect happen under the lock, so a SetFilterMode on another thread cannot
  // record its mode against the old connection while the new one is made.
  std::lock_guard lock(modeMutex_);
  lastModeSent_.reset();
  return channel_->Connect(socketPath);
}

bool DriverLink::IsOpen() const { return channel_->IsOpen(); }

void DriverLink::CloseDriver() {
  std::lock_guard lock(modeMutex_);
  lastModeSent_.reset();
  channel_->Close();
}

std::optional<std::vector<std::byte>> DriverLink::Call(std::uint32_t code, pylo::ByteSpan input,
                                                       std::uint32_t outputLength) {
  if (!channel_->IsOpen()) return std::nullopt;
  return channel_->Call(code, input, outputLength);
}

bool DriverLink::CallWithoutOutput(std::uint32_t code, pylo::ByteSpan input) {
  return Call(code, input, 0).has_value();
}

bool DriverLink::SetFilterMode(std::uint32_t mode) {
  std::lock_guard lock(modeMutex_);
  if (!channel_->IsOpen()) return false;
  // The same mode on the same connection is not sent again and still counts as success.
  if (lastModeSent_ == mode) return true;
  const bool sent = CallWithoutOutput(pylo::kIoctlSetMode, U32Input(mode));
  // Recording a mode that may not have arrived would let a later request for it be skipped
  // while the daemon filters by another.
  lastModeSent_ = sent ? std::optional(mode) : std::nullopt;
  return sent;
}

bool DriverLink::GetTrafficCounters(std::span<std::byte, pylo::kTrafficSize> buffer) {
  const auto reply = Call(pylo::kIoctlGetTraffic, {}, pylo::kTrafficSize);
  if (!reply || reply->size() != pylo::kTrafficSize) return false;
  std::copy(reply->begin(), reply->end(), buffer.begin());
  return true;
}

ConnectionQuery DriverLink::QueryConnections() {
  ConnectionQuery query;
  const auto reply = Call(pylo::kIoctlGetCounts, {}, kCountsSize);
  if (!reply) return query;
  if (const auto counts = ReadCounts(*reply)) {
    query.countsReceived = true;
    query.counts = *counts;
  }
  return query;
}

ConnectionQuery DriverLink::QueryConnections(std::span<pylo::ConnectionEntry> table) {
  ConnectionQuery query = QueryConnections();
  // Without counts the listing would be sized from nothing and could bring no record.
  if (!query.countsReceived) return query;
  // Counts naming 500 listed with a table of 300 ask for 300 records, and kMostListed caps what
  // one reply can carry.
  const auto wanted = static_cast<std::uint32_t>(
      std::min<std::size_t>({query.counts.listed, table.size(), kMostListed}));
  query.records = ReceiveListing(pylo::kIoctlListConnections, wanted, table);
  return query;
}

ConnectionQuery DriverLink::QueryAllConnections(std::span<pylo::ConnectionEntry> table) {
  ConnectionQuery query = QueryConnections();
  if (!query.countsReceived) return query;
  // No count covers the listeners: the table's size is the caller's estimate.
  const auto wanted = static_cast<std::uint32_t>(std::min(table.size(), kMostListed));
  query.records = ReceiveListing(pylo::kIoctlListAll, wanted, table);
  return query;
}

std::size_t DriverLink::ReceiveListing(std::uint32_t code, std::uint32_t wanted,
                                       std::span<pylo::ConnectionEntry> table) {
  // Because wanted is at most kMostListed, wanted times the record size plus the slack stays
  // within kMaxReplySize and fits the u32.
  const auto outputLength =
      static_cast<std::uint32_t>(wanted * kConnectionEntrySize + kListingSlack);
  const auto reply = Call(code, {}, outputLength);
  if (!reply || reply->empty()) return 0;  // nothing back: an empty table
  // The table's size, not wanted, bounds the count, so a reply naming more records than the table
  // holds is refused.
  const auto records = CountedRecords(*reply, kConnectionEntrySize, table.size());
  if (!records) return 0;
  const auto entries = DecodeListing(*records);
  if (!entries) return 0;
  std::copy(entries->begin(), entries->end(), table.begin());
  return entries->size();
}

std::optional<std::size_t> DriverLink::FetchEvents(pylo::MutableByteSpan buffer) {
  // The request asks for the buffer's size plus the four-byte count, capped at 8192. A buffer of
  // kEventBufferSize (8188) therefore asks for 8192, which holds 37 records of 220 bytes (8140).
  const auto outputLength =
      static_cast<std::uint32_t>(std::min<std::size_t>(kEventScratchSize, buffer.size() + 4));
  const auto reply = Call(pylo::kIoctlGetEvents, {}, outputLength);
  if (!reply) return std::nullopt;
  if (reply->empty()) return 0;  // as a zeroed scratch reads: no records
  // The buffer's room, counted in whole records, bounds the count, so a 1000-byte buffer admits 4.
  const auto records = CountedRecords(*reply, kFilterEventSize, buffer.size() / kFilterEventSize);
  if (!records) return std::nullopt;
  std::copy(records->begin(), records->end(), buffer.begin());
  return records->size() / kFilterEventSize;
}

bool DriverLink::AnswerQuery(const pylo::FilterEvent& record) {
  // Success means only that a reply with no output bytes came back.
  return CallWithoutOutput(pylo::kIoctlAnswer, pylo::EncodeFilterEvent(record));
}

bool DriverLink::AnswerAllQueries() { return CallWithoutOutput(pylo::kIoctlAnswerAll, {}); }

bool DriverLink::AbortConnection(std::uint32_t key) {
  return CallWithoutOutput(pylo::kIoctlAbortConnection, U32Input(key));
}

std::string DriverLink::QueryProcessPath(std::uint32_t key) {
  // The key goes as a four-byte little-endian input, and up to 200 bytes may come back.
  const auto reply = Call(pylo::kIoctlGetImagePath, U32Input(key), kProcessPathSize);
  if (!reply) return {};
  // The daemon sends the path with its NUL; bytes without one are no path.
  const auto end = std::find(reply->begin(), reply->end(), std::byte{0});
  if (end == reply->end()) return {};
  // Only the bytes before the first NUL make the path, so a reply of just a NUL gives an empty
  // string.
  std::string path(static_cast<std::size_t>(end - reply->begin()), '\0');
  if (!path.empty()) std::memcpy(path.data(), reply->data(), path.size());
  return path;
}

// The block goes whole as the input of one message, and the reply carries no output.
bool DriverLink::UploadAppRules(pylo::ByteSpan block) {
  return CallWithoutOutput(pylo::kIoctlSetAppRules, block);
}

bool DriverLink::UploadPacketRules(pylo::ByteSpan block) {
  return CallWithoutOutput(pylo::kIoctlSetPacketRules, block);
}

}  // namespace kest
