/*
 * Turns one control request into its answer bytes according to its code. Getters fill fixed
 * little-endian records from the core's counters. Listings and events come from the endpoint table
 * and the event queue, while setters pass the input to the rule stores, filter mode, event queue
 * or endpoint table. Variable-length answers are built in scratch sized by the smaller of the
 * caller's room and the most the answer could use, then cut to what was actually written. Short or
 * inconsistent input makes a setter do nothing.
 */
#include "driver/logic/control_dispatch.h"

#include <algorithm>

#include "driver/logic/traffic_record.h"

namespace pylo {
namespace {

using Output = std::vector<std::byte>;

// Fills a 60-byte record; offsets 12, 28 to 36 and 48 to 56 stay zero, and the frame byte counts
// keep only their low 32 bits.
std::vector<std::byte> Statistics(const DriverCore& core) {
  const FrameCounters frames = core.inspector.Counters();
  const std::uint32_t connectMarker = core.platform.ConnectMarker();
  Output out(kStatisticsSize);
  StoreLe<std::uint32_t>(out, 0, static_cast<std::uint32_t>(frames.bytesSent));
  StoreLe<std::uint32_t>(out, 4, static_cast<std::uint32_t>(frames.bytesReceived));
  StoreLe<std::uint32_t>(out, 8, frames.transfers);
  StoreLe<std::uint32_t>(out, 16, core.platform.BindingsOrListenMarker());
  // Packets an overloaded queue let by were passed without judging too.
  const std::uint32_t unjudged = frames.unjudgedIndications + core.platform.UnseenPackets();
  // Once any unjudged connect has been marked, that marker takes this slot in place of the
  // unjudged-packet total.
  StoreLe<std::uint32_t>(out, 20, connectMarker != 0 ? connectMarker : unjudged);
  StoreLe<std::uint32_t>(out, 24, frames.ipv4Frames);
  StoreLe<std::uint32_t>(out, 40, core.platform.MajorVersion());
  StoreLe<std::uint32_t>(out, 44, core.platform.MinorVersion());
  return out;
}

// The traffic figures combine frame byte counts from the inspector with the filter's per-protocol
// and verdict counters, encoded as one traffic record.
Output Traffic(const DriverCore& core) {
  const FrameCounters frames = core.inspector.Counters();
  const FilterCounters& counters = core.counters;
  TrafficRecord record;
  record.bytesSent = frames.bytesSent;
  record.bytesReceived = frames.bytesReceived;
  record.tcpBytesSent = Read(counters.tcpBytesSent);
  record.tcpBytesReceived = Read(counters.tcpBytesReceived);
  record.udpBytesSent = Read(counters.udpBytesSent);
  record.udpBytesReceived = Read(counters.udpBytesReceived);
  record.totalBlocked = Read(counters.totalBlocked);
  record.totalPassed = Read(counters.totalPassed);
  const auto bytes = EncodeTrafficRecord(record);
  return Output(bytes.begin(), bytes.end());
}

Output Counts(const DriverCore& core) {
  const EntryCounts counts = core.endpoints.CountEntries();
  Output out(12);
  StoreLe<std::uint32_t>(out, 0, counts.listed);
  StoreLe<std::uint32_t>(out, 4, counts.tcp);
  StoreLe<std::uint32_t>(out, 8, counts.udp);
  return out;
}

// Scratch no larger than what the answer can use, whatever length the caller claims.
Output Scratch(std::uint32_t outputLength, std::size_t mostUseful) {
  return Output(std::min<std::size_t>(outputLength, mostUseful));
}

Output Listing(DriverCore& core, std::uint32_t outputLength, bool all) {
  // With 3 entries and a claimed 1000 bytes, scratch is 4 + 3 * 172 = 520 bytes. The table writes
  // the records that fit, and the vector is cut to that length.
  Output out = Scratch(outputLength, 4 + kConnectionEntrySize * core.endpoints.Size());
  out.resize(core.endpoints.ListEntries(out, all));
  return out;
}

Output ImagePath(const DriverCore& core, ByteSpan input, std::uint32_t outputLength) {
  const auto key = LoadLe<std::uint32_t>(input, 0);
  if (!key) return {};
  // The path is looked up here only to size the scratch: path plus NUL, e.g. 5 bytes for a
  // 4-character path. If the entry is removed before the copy, 0 bytes are written and the answer
  // is empty.
  const auto path = core.endpoints.ImagePathOf(*key);
  if (!path) return {};
  Output out = Scratch(outputLength, path->size() + 1);
  out.resize(core.endpoints.GetImagePath(*key, out));
  return out;
}

Output Events(DriverCore& core, std::uint32_t outputLength) {
  // Room for the count word plus a full queue of events, so a generous caller never gets more
  // scratch than one fetch can fill.
  Output out = Scratch(outputLength, 4 + kFilterEventSize * EventQueue::kCapacity);
  out.resize(core.events.FetchEvents(out));
  return out;
}

// An upload's block counts only when the input carries all of it.
bool CarriesWholeBlock(ByteSpan input) {
  const auto totalSize = LoadLe<std::uint32_t>(input, 0);
  // The first word is the block's declared total size. A block declaring 200 bytes that arrives in
  // 150 bytes of input is ignored, as is input too short to hold that word.
  return totalSize && *totalSize <= input.size();
}

void InsertPacketRule(DriverCore& core, ByteSpan input) {
  // The minimum covers the before-id at offset 4 and the value count at 108, so both loads below
  // succeed.
  if (input.size() < kInsertRequestMinimum) return;
  const std::uint32_t beforeId = *LoadLe<std::uint32_t>(input, 4);
  const std::uint32_t count = *LoadLe<std::uint32_t>(input, 108);
  // Computed in 64 bits so a huge count cannot wrap; 3 values need 112 + 12 = 124 bytes of input.
  if (112 + 4 * std::uint64_t{count} > input.size()) return;
  const auto rule = DecodePacketRule(input.subspan(8, kPacketRuleSize));
  std::vector<std::uint32_t> values(count);
  ByteReader reader(input.subspan(112));
  for (auto& value : values) reader.U32(value);
  core.packetRules.InsertPacketRule(beforeId, *rule, values);
}

}  // namespace

std::vector<std::byte> DispatchControl(DriverCore& core, std::uint32_t code, ByteSpan input,
                                       std::uint32_t outputLength) {
  switch (code) {
    case kIoctlGetStatistics:
      // Each fixed-size getter answers only when the caller can take the whole record, never a
      // truncated one.
      return outputLength >= kStatisticsSize ? Statistics(core) : Output{};
    case kIoctlGetTraffic:
      return outputLength >= kTrafficSize ? Traffic(core) : Output{};
    case kIoctlGetVersion:
      if (outputLength < 4) return {};
      // A fixed four-byte answer that does not depend on any core state.
      return {std::byte{1}, std::byte{0}, std::byte{1}, std::byte{0}};
    case kIoctlGetCounts:
      return outputLength >= 12 ? Counts(core) : Output{};
    case kIoctlListConnections:
      return Listing(core, outputLength, false);
    case kIoctlListAll:
      return Listing(core, outputLength, true);
    case kIoctlGetImagePath:
      return ImagePath(core, input, outputLength);
    case kIoctlGetMode: {
      if (outputLength < 4) return {};
      Output out(4);
      StoreLe<std::uint32_t>(out, 0, core.mode.FilterMode());
      return out;
    }
    case kIoctlSetMode:
      // Input shorter than one word leaves the mode unchanged.
      if (const auto mode = LoadLe<std::uint32_t>(input, 0)) core.mode.SetFilterMode(*mode);
      return {};
    case kIoctlSetPacketRules:
      if (CarriesWholeBlock(input)) core.packetRules.ReplacePacketRules(input);
      return {};
    case kIoctlInsertPacketRule:
      InsertPacketRule(core, input);
      return {};
    case kIoctlSetAppRules:
      if (CarriesWholeBlock(input)) core.appRules.ReplaceAppRules(input);
      return {};
    case kIoctlGetEvents:
      return Events(core, outputLength);
    case kIoctlAnswer:
      // Input shorter than one event record is ignored; the decoded record is matched to a pending
      // question by the queue.
      if (input.size() >= kFilterEventSize) core.events.AnswerQuery(*DecodeFilterEvent(input));
      return {};
    case kIoctlAnswerAll:
      core.events.AnswerAllQueries();
      return {};
    case kIoctlAbortConnection:
      // Input shorter than one word aborts nothing.
      if (const auto key = LoadLe<std::uint32_t>(input, 0)) core.endpoints.AbortConnection(*key);
      return {};
    default:
      return {};
  }
}

}  // namespace pylo
