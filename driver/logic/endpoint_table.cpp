#include "driver/logic/endpoint_table.h"

#include <algorithm>
#include <utility>
#include <vector>

namespace pylo {
namespace {

// A listening or bound TCP port: the plain listing and the counts leave it out.
bool IsTcpListener(const ConnectionEntry& entry) {
  return entry.isAddress == 1 && entry.transport == kTransportTcp;
}

ConnectionEntry HandedOut(const ConnectionEntry& entry) {
  ConnectionEntry copy = entry;
  copy.next = 0;
  return copy;
}

}  // namespace

EndpointTable::EndpointTable(Transport& transport) : transport_(transport) {}

bool EndpointTable::AddEntry(const ConnectionEntry& entry, std::optional<std::string> imagePath) {
  const std::uint32_t key = entry.key;
  // Built before taking the lock: the allocation need not hold up the other threads.
  auto node = std::make_shared<Node>();
  node->entry = entry;
  node->entry.next = 0;
  if (imagePath) {
    // The path is handed out as a C string: whatever follows a NUL would never be seen.
    imagePath->resize(std::min(imagePath->size(), imagePath->find('\0')));
    if (!imagePath->empty())
      node->imagePath = std::make_shared<const std::string>(std::move(*imagePath));
  }

  std::lock_guard lock(mutex_);
  if (byKey_.contains(key)) return false;
  if (node->imagePath) {
    if (++lastHandle_ == 0) ++lastHandle_;  // 0 means no path
    node->entry.imagePath = lastHandle_;
  } else {
    node->entry.imagePath = 0;
  }
  order_.push_front(std::move(node));
  byKey_.emplace(key, order_.begin());
  return true;
}

std::optional<ConnectionEntry> EndpointTable::FindEntryByKey(std::uint32_t key) const {
  std::lock_guard lock(mutex_);
  const auto found = byKey_.find(key);
  if (found == byKey_.end()) return std::nullopt;
  return HandedOut((*found->second)->entry);
}

std::optional<ConnectionEntry> EndpointTable::FindEntryByContext(
    std::uint32_t connectionContext) const {
  if (connectionContext == 0) return std::nullopt;
  std::lock_guard lock(mutex_);
  for (const auto& node : order_)
    if (node->entry.connectionContext == connectionContext) return HandedOut(node->entry);
  return std::nullopt;
}

bool EndpointTable::RemoveEntry(std::uint32_t key) {
  std::shared_ptr<Node> dropped;  // declared before the lock: freed after it is released
  std::lock_guard lock(mutex_);
  const auto found = byKey_.find(key);
  if (found == byKey_.end()) return false;
  dropped = std::move(*found->second);
  order_.erase(found->second);
  byKey_.erase(found);
  return true;
}

bool EndpointTable::UpdateEntry(std::uint32_t key,
                                const std::function<void(ConnectionEntry&)>& change) {
  std::lock_guard lock(mutex_);
  const auto found = byKey_.find(key);
  if (found == byKey_.end()) return false;
  ConnectionEntry& entry = (*found->second)->entry;
  const std::uint32_t handle = entry.imagePath;
  change(entry);
  // A changed key would leave the index pointing at the wrong entry.
  entry.key = key;
  entry.imagePath = handle;
  entry.next = 0;
  return true;
}

std::optional<std::string> EndpointTable::ImagePathOf(std::uint32_t key) const {
  const auto path = SharedImagePath(key);
  if (!path) return std::nullopt;
  return *path;
}

std::shared_ptr<const std::string> EndpointTable::SharedImagePath(std::uint32_t key) const {
  std::lock_guard lock(mutex_);
  const auto found = byKey_.find(key);
  if (found == byKey_.end()) return nullptr;
  return (*found->second)->imagePath;
}

EntryCounts EndpointTable::CountEntries() const {
  EntryCounts counts;
  std::lock_guard lock(mutex_);
  for (const auto& node : order_) {
    const ConnectionEntry& entry = node->entry;
    if (IsTcpListener(entry)) continue;
    ++counts.listed;
    if (entry.transport == kTransportTcp) ++counts.tcp;
    if (entry.transport == kTransportUdp) ++counts.udp;
  }
  return counts;
}

std::size_t EndpointTable::ListEntries(MutableByteSpan out, bool all) {
  constexpr std::size_t kCountSize = 4;
  if (out.size() < kCountSize) return 0;
  const std::size_t room = (out.size() - kCountSize) / kConnectionEntrySize;

  struct Listed {
    std::shared_ptr<Node> node;
    std::uint32_t key = 0;
    AddressInfo address;
    std::uint32_t state = 0;
    ConnectionEntry record{};
  };
  std::vector<Listed> listed;
  {
    std::lock_guard lock(mutex_);
    if (order_.empty()) return 0;
    listed.reserve(std::min(room, order_.size()));
    for (const auto& node : order_) {
      if (listed.size() == room) break;
      if (!all && IsTcpListener(node->entry)) continue;
      Listed& item = listed.emplace_back();
      item.node = node;
      item.key = node->entry.key;
    }
  }

  // The transport may wait, so it is asked without the lock. A refusal stores zeros.
  for (Listed& item : listed) {
    item.address = transport_.QueryAddress(item.key).value_or(AddressInfo{});
    item.state = transport_.QueryState(item.key).value_or(0);
  }

  {
    // An entry removed while the transport was asked is still listed, refreshed like the
    // rest: the listing shows the table as it found it, and an entry added meanwhile waits
    // for the next one.
    std::lock_guard lock(mutex_);
    for (Listed& item : listed) {
      ConnectionEntry& entry = item.node->entry;
      entry.localAddress = item.address.address;
      entry.localPort = item.address.port;
      entry.state = item.state;
      item.record = HandedOut(entry);
    }
  }

  ByteWriter writer(out);
  writer.U32(static_cast<std::uint32_t>(listed.size() * kConnectionEntrySize));
  for (const Listed& item : listed) WriteConnectionEntry(writer, item.record);
  return writer.Position();
}

std::size_t EndpointTable::GetImagePath(std::uint32_t key, MutableByteSpan out) const {
  std::lock_guard lock(mutex_);
  const auto found = byKey_.find(key);
  if (found == byKey_.end() || !(*found->second)->imagePath) return 0;
  const std::string& path = *(*found->second)->imagePath;
  if (out.size() < path.size() + 1) return 0;
  ByteWriter writer(out);
  writer.Chars(path);
  writer.U8(0);
  return writer.Position();
}

void EndpointTable::AbortConnection(std::uint32_t key) {
  {
    std::lock_guard lock(mutex_);
    const auto found = byKey_.find(key);
    if (found == byKey_.end() || (*found->second)->entry.isAddress == 1) return;
  }
  const std::optional<std::uint32_t> state = transport_.QueryState(key);
  // Only a connection being set up or established (SYN sent, SYN received, established).
  if (!state || *state < 2 || *state > 4) return;
  transport_.Abort(key);
}

void EndpointTable::Clear() {
  NodeList dropped;  // declared before the lock: freed after it is released
  std::lock_guard lock(mutex_);
  byKey_.clear();
  dropped.swap(order_);
}

std::size_t EndpointTable::Size() const {
  std::lock_guard lock(mutex_);
  return order_.size();
}

std::vector<std::uint32_t> EndpointTable::Keys() const {
  std::lock_guard lock(mutex_);
  std::vector<std::uint32_t> keys;
  keys.reserve(order_.size());
  for (const auto& node : order_) keys.push_back(node->entry.key);
  return keys;
}

}  // namespace pylo
