// The table of every socket the daemon tracks: who opened it, where it is bound and connected,
// and how much went through it. It names the asker of a request and feeds the desktop
// program's port and connection views.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "driver/logic/byte_io.h"
#include "driver/logic/connection_entry.h"

namespace pylo {

struct AddressInfo {
  std::uint32_t address = 0;  // network order, as in the entry
  std::uint16_t port = 0;
};

// What the endpoint table asks of the socket layer. Calls may wait; the table never holds its
// lock across them.
class Transport {
 public:
  virtual ~Transport() = default;
  // The socket's local address and port; nothing when the socket layer refuses.
  virtual std::optional<AddressInfo> QueryAddress(std::uint32_t key) = 0;
  // The TCP state 0-11; nothing when the socket layer refuses.
  virtual std::optional<std::uint32_t> QueryState(std::uint32_t key) = 0;
  // Starts an abortive disconnect without waiting for it; false when it could not be started.
  virtual bool Abort(std::uint32_t key) = 0;
};

struct EntryCounts {
  std::uint32_t listed = 0;
  std::uint32_t tcp = 0;
  std::uint32_t udp = 0;
};

// Newest entry first; one entry per key. Every method may be called from any thread.
class EndpointTable {
 public:
  explicit EndpointTable(Transport& transport);
  EndpointTable(const EndpointTable&) = delete;
  EndpointTable& operator=(const EndpointTable&) = delete;

  // Puts the entry at the head unless its key is present; returns whether it was added. The
  // table keeps the image path (an empty one counts as none) and sets the entry's ImagePath
  // field to a handle for it, or 0; the rest of the entry is stored as given.
  bool AddEntry(const ConnectionEntry& entry, std::optional<std::string> imagePath = std::nullopt);

  // Copies with Next 0.
  std::optional<ConnectionEntry> FindEntryByKey(std::uint32_t key) const;
  // The newest entry with that connection context; a context of 0 finds nothing.
  std::optional<ConnectionEntry> FindEntryByContext(std::uint32_t connectionContext) const;

  // Drops the entry and its image path; false when the key is absent.
  bool RemoveEntry(std::uint32_t key);

  // Runs `change` on the stored entry under the table lock; false when the key is absent.
  // `change` must not call into the table. The key, ImagePath handle and Next are the
  // table's own: changes to them are undone.
  bool UpdateEntry(std::uint32_t key, const std::function<void(ConnectionEntry&)>& change);

  std::optional<std::string> ImagePathOf(std::uint32_t key) const;
  // The same without a copy, for the packet path; null when there is none.
  std::shared_ptr<const std::string> SharedImagePath(std::uint32_t key) const;

  // Every entry but TCP listeners counts as listed, and as TCP or UDP by its transport.
  EntryCounts CountEntries() const;

  // Writes a u32 byte count, then as many whole records as fit, TCP listeners only when `all`,
  // each refreshed from the transport first. Returns the bytes written: 0 for an empty table
  // or a buffer shorter than the count, else 4 + 172 per record.
  std::size_t ListEntries(MutableByteSpan out, bool all);

  // Copies the key's image path with its NUL when `out` holds it whole; returns the bytes
  // written, 0 when there is no such path or it does not fit.
  std::size_t GetImagePath(std::uint32_t key, MutableByteSpan out) const;

  // Aborts a connection that is connecting or established (states 2-4). Listeners, datagram
  // sockets and unknown keys are left alone; the entry stays until its socket closes.
  void AbortConnection(std::uint32_t key);

  // Drops every entry, as at unload. A listing under way still finishes from its own copy.
  void Clear();

  std::size_t Size() const;
  // Every key in the table, newest first.
  std::vector<std::uint32_t> Keys() const;

 private:
  struct Node {
    ConnectionEntry entry{};
    std::shared_ptr<const std::string> imagePath;  // shared with judges, never copied per packet
  };
  using NodeList = std::list<std::shared_ptr<Node>>;

  // Guarded by mutex_. A listing holds nodes by shared ownership outside the lock, so a node
  // lives on after removal until the listing is done with it.
  Transport& transport_;
  mutable std::mutex mutex_;
  NodeList order_;  // newest first
  std::unordered_map<std::uint32_t, NodeList::iterator> byKey_;
  std::uint32_t lastHandle_ = 0;
};

}  // namespace pylo
