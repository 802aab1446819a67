// The desktop program's operations on the daemon: one per control request it sends, each
// keeping the inputs, outputs and results its callers rely on.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "app/link/control_channel.h"
#include "driver/logic/byte_io.h"
#include "driver/logic/connection_entry.h"
#include "driver/logic/control_dispatch.h"
#include "driver/logic/endpoint_table.h"
#include "driver/logic/filter_event.h"

namespace kest {

// What QueryConnections found.
struct ConnectionQuery {
  bool countsReceived = false;  // exactly the three counts came back
  pylo::EntryCounts counts;     // zeros unless they came back
  std::size_t records = 0;      // records placed at the start of the table
};

// Every operation fails cleanly (false, empty, 0, nothing) while the link is not open. Calls
// may come from several threads (the main thread and the prompt thread): the channel sends
// them one at a time.
class DriverLink {
 public:
  static constexpr std::uint32_t kEventScratchSize = 8192;
  // 37 records of 220 bytes and a little more: what one fetch may bring.
  static constexpr std::size_t kEventBufferSize = kEventScratchSize - 4;
  static constexpr std::size_t kMostEventsPerFetch = kEventBufferSize / pylo::kFilterEventSize;
  static constexpr std::uint32_t kProcessPathSize = 200;
  // The listing asks for room for the counted records plus this much.
  static constexpr std::uint32_t kListingSlack = 8;
  // The most records one listing's reply can carry.
  static constexpr std::size_t kMostListed =
      (kMaxReplySize - kListingSlack) / pylo::kConnectionEntrySize;

  DriverLink();  // over a Unix socket, not yet connected
  explicit DriverLink(std::unique_ptr<ControlChannel> channel);

  // Connects to the daemon's socket. The daemon's filter mode is unknown afterwards, so the
  // next SetFilterMode always reaches it.
  bool Connect(const std::string& socketPath);
  bool IsOpen() const;
  void CloseDriver();

  // Sends the mode unless it is the last one sent on this connection. A failed call leaves
  // the daemon's mode unknown, so the next request is sent whatever its mode.
  bool SetFilterMode(std::uint32_t mode);

  // True when exactly 64 bytes came back; they are then in `buffer`, which is otherwise left
  // as the caller prepared it.
  bool GetTrafficCounters(std::span<std::byte, pylo::kTrafficSize> buffer);

  // The counts only.
  ConnectionQuery QueryConnections();
  // The counts, then the listing of as many records as the count names and `table` holds.
  // A listing whose sizes disagree is refused whole: 0 records and the table unchanged.
  ConnectionQuery QueryConnections(std::span<pylo::ConnectionEntry> table);
  // The counts, then the full listing, TCP listeners included (the counts leave them out), of
  // as many records as `table` holds.
  ConnectionQuery QueryAllConnections(std::span<pylo::ConnectionEntry> table);

  // Fetches up to 37 records of 220 bytes into `buffer` (kEventBufferSize bytes hold the most
  // one fetch brings; a shorter buffer asks for fewer) and returns their number, or nothing
  // when the call failed or its byte count disagrees with what came back.
  std::optional<std::size_t> FetchEvents(pylo::MutableByteSpan buffer);

  // Sends the whole 220-byte record; the caller has set its answer.
  bool AnswerQuery(const pylo::FilterEvent& record);
  // Allows every question the daemon handed out and nobody answered; the exit sends it, so
  // that no program waits for an answer that will not come.
  bool AnswerAllQueries();
  bool AbortConnection(std::uint32_t key);
  // The image path of the endpoint's owner; empty when none came back.
  std::string QueryProcessPath(std::uint32_t key);
  bool UploadAppRules(pylo::ByteSpan block);
  bool UploadPacketRules(pylo::ByteSpan block);

 private:
  std::optional<std::vector<std::byte>> Call(std::uint32_t code, pylo::ByteSpan input,
                                             std::uint32_t outputLength);
  bool CallWithoutOutput(std::uint32_t code, pylo::ByteSpan input);
  std::size_t ReceiveListing(std::uint32_t code, std::uint32_t wanted,
                             std::span<pylo::ConnectionEntry> table);

  std::unique_ptr<ControlChannel> channel_;
  std::mutex modeMutex_;
  std::optional<std::uint32_t> lastModeSent_;  // none: unknown, the next mode is sent
};

}  // namespace kest
