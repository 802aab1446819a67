#include "driver/logic/transport_requests.h"

#include <algorithm>
#include <cstring>

namespace pylo {
namespace {

struct ParsedPacket {
  Flow flow;
  bool bareSyn = false;
  std::uint32_t sequence = 0;  // a TCP segment's sequence number, as it stands in the packet
  std::uint32_t payload = 0;   // bytes of data behind the transport header
};

// Unlike the packet rules, the request side reads the transport header where the IP header
// says it starts: it must find the very socket the packet belongs to.
std::optional<ParsedPacket> Parse(ByteSpan packet, std::uint32_t length,
                                  PacketDirection direction) {
  const auto first = LoadLe<std::uint8_t>(packet, kIpVersionAndLengthAt);
  const auto protocol = LoadLe<std::uint8_t>(packet, kIpProtocolAt);
  if (!first || !protocol || (*first >> 4) != 4) return std::nullopt;
  const std::size_t headerLength = std::size_t{*first & 0x0Fu} * 4;
  if (headerLength < kIpHeaderSize || (*protocol != kIpProtoTcp && *protocol != kIpProtoUdp))
    return std::nullopt;
  const auto source = LoadLe<std::uint32_t>(packet, kIpSourceAt);
  const auto destination = LoadLe<std::uint32_t>(packet, kIpDestinationAt);
  const auto sourcePort = LoadLe<std::uint16_t>(packet, headerLength + kSourcePortAt);
  const auto destinationPort = LoadLe<std::uint16_t>(packet, headerLength + kDestinationPortAt);
  if (!source || !destination || !sourcePort || !destinationPort) return std::nullopt;

  ParsedPacket parsed;
  const bool sent = direction == PacketDirection::kSent;
  parsed.flow = {*protocol, sent ? *source : *destination, sent ? *sourcePort : *destinationPort,
                 sent ? *destination : *source, sent ? *destinationPort : *sourcePort};
  std::size_t transportLength = kUdpHeaderSize;
  if (*protocol == kIpProtoTcp) {
    const auto sequence = LoadLe<std::uint32_t>(packet, headerLength + kTcpSequenceAt);
    const auto offset = LoadLe<std::uint8_t>(packet, headerLength + kTcpDataOffsetAt);
    const auto flags = LoadLe<std::uint8_t>(packet, headerLength + kTcpFlagsAt);
    if (!sequence || !offset || !flags) return std::nullopt;
    transportLength = static_cast<std::size_t>(*offset >> 4) * 4;
    parsed.bareSyn = IsBareSynFlags(*flags);
    parsed.sequence = *sequence;
  }
  const std::size_t headers = headerLength + transportLength;
  parsed.payload = length > headers ? static_cast<std::uint32_t>(length - headers) : 0;
  return parsed;
}

// Connects and opens are decided once for their socket, and a refusal fails that socket.
bool PerSocket(std::uint32_t kind) { return kind == kRequestConnect || kind == kRequestOpen; }

class HeldRequest final : public ParkedRequest {
 public:
  HeldRequest(TransportRequests& owner, std::uint32_t kind, std::uint8_t protocol,
              const SocketFound& socket, const TransportRequests::ParkKey& key)
      : owner_(owner), kind_(kind), protocol_(protocol), socket_(socket), key_(key) {}
  void Resume(bool allow) override { owner_.Resolve(kind_, protocol_, socket_, key_, allow); }

 private:
  TransportRequests& owner_;
  std::uint32_t kind_;
  std::uint8_t protocol_;
  SocketFound socket_;
  TransportRequests::ParkKey key_;
};

}  // namespace

TransportRequests::TransportRequests(DriverCore& core, SocketLayer& sockets, HeldPacketSink& sink)
    : core_(core), sockets_(sockets), sink_(sink) {}

PacketFate TransportRequests::OnPacket(ByteSpan packet, std::uint32_t length,
                                       PacketDirection direction, std::uint32_t packetId) {
  const auto parsed = Parse(packet, length, direction);
  if (!parsed) return PacketFate::kAccept;
  const Flow& flow = parsed->flow;
  const bool sent = direction == PacketDirection::kSent;
  const bool tcp = flow.protocol == kIpProtoTcp;
  const bool syn = tcp && parsed->bareSyn;
  // A TCP segment without data asks for nothing: acknowledgements, half the packets of a
  // transfer, go straight on. The sweep lists the socket if no other packet did.
  if (tcp && !syn && parsed->payload == 0) return PacketFate::kAccept;
  // A SYN starts a socket's life on its flow, so the system is asked which socket that is. A
  // datagram's socket is remembered, and may since have closed and left its addresses to a
  // new one: the closes that came before the datagram are applied first.
  if (!syn) ApplyPendingCloses();
  const auto socket = syn ? FreshSocket(flow) : Socket(flow);
  if (!socket) return PacketFate::kAccept;  // nobody on this machine owns it (yet)
  const auto entry = Entry(*socket, flow.protocol);
  if (!entry) return PacketFate::kAccept;
  const std::uint64_t cookie = socket->cookie;

  if (tcp) {
    if (syn && sent)
      return Judge({kRequestConnect, flow.protocol, *socket, {cookie, {}, 0}, Lock::kRequestLock},
                   *entry, 0, packetId);
    if (syn && socket->listening) {
      // The listener's entry carries the caller, as the accept is judged on it.
      core_.endpoints.UpdateEntry(socket->inode, [&](ConnectionEntry& listener) {
        listener.remoteAddress = flow.remoteAddress;
        listener.remotePort = flow.remotePort;
      });
      ConnectionEntry caller = *entry;
      caller.remoteAddress = flow.remoteAddress;
      caller.remotePort = flow.remotePort;
      // A retransmitted SYN keeps its sequence number; a new connection from the same port
      // brings another.
      return Judge({kRequestAccept,
                    flow.protocol,
                    *socket,
                    {cookie, flow, parsed->sequence},
                    Lock::kRequestLock},
                   caller, 0, packetId);
    }
    if (socket->listening) return PacketFate::kAccept;
    const PacketFate fate = Judge({sent ? kRequestSend : kRequestReceive,
                                   flow.protocol,
                                   *socket,
                                   {cookie, flow, 0},
                                   Lock::kNone},
                                  *entry, parsed->payload, packetId);
    if (fate == PacketFate::kAccept) CountBytes(socket->inode, parsed->payload, sent);
    return fate;
  }

  // UDP: the socket's first datagram, either way, stands for its opening.
  const PacketFate opened =
      Judge({kRequestOpen, flow.protocol, *socket, {cookie, {}, 0}, Lock::kRequestLock}, *entry, 0,
            packetId);
  if (opened != PacketFate::kAccept) return opened;
  ConnectionEntry peer = *entry;
  peer.remoteAddress = flow.remoteAddress;
  peer.remotePort = flow.remotePort;
  const PacketFate fate = Judge({sent ? kRequestSend : kRequestReceive,
                                 flow.protocol,
                                 *socket,
                                 {cookie, flow, 0},
                                 Lock::kRequestLock},
                                peer, parsed->payload, packetId);
  if (fate == PacketFate::kAccept) CountBytes(socket->inode, parsed->payload, sent);
  return fate;
}

std::optional<SocketFound> TransportRequests::FreshSocket(const Flow& flow) {
  const auto socket = sockets_.FindSocket(flow);
  std::lock_guard lock(mutex_);
  // A listener answers for a SYN only; the flow's later packets belong to the accepted socket.
  if (socket && !socket->listening && !socket->announced)
    flows_[flow] = {*socket, epoch_};
  else
    flows_.erase(flow);
  return socket;
}

std::optional<SocketFound> TransportRequests::Socket(const Flow& flow) {
  {
    std::lock_guard lock(mutex_);
    if (const auto it = flows_.find(flow); it != flows_.end()) {
      if (!closedCookies_.contains(it->second.socket.cookie)) return it->second.socket;
      flows_.erase(it);
    }
  }
  return FreshSocket(flow);
}

void TransportRequests::BeforeBatch() {
  closesPending_ = true;
  // Closed sockets leave the listings within this time even while no packet needs them to.
  constexpr auto kListingDelay = std::chrono::milliseconds(50);
  if (std::chrono::steady_clock::now() - closesApplied_ >= kListingDelay) ApplyPendingCloses();
}

void TransportRequests::ApplyPendingCloses() {
  if (!closesPending_) return;
  closesPending_ = false;
  closesApplied_ = std::chrono::steady_clock::now();
  ForgetClosedSockets();
}

void TransportRequests::ForgetClosedSockets() {
  std::lock_guard lock(mutex_);
  // Called for reads from the queue: the cost goes with the closes reported, not with how many
  // sockets are known.
  const bool complete = sockets_.TakeClosedSockets([this](std::uint64_t cookie) {
    closedCookies_.insert(cookie);
    opened_.erase(cookie);
    if (const auto inode = trackedInodes_.find(cookie); inode != trackedInodes_.end()) {
      core_.endpoints.RemoveEntry(inode->second);
      tracked_.erase(inode->second);
      trackedInodes_.erase(inode);
    }
  });
  // With closes missed, any flow may belong to a new socket by now.
  if (!complete) {
    flows_.clear();
    closedCookies_.clear();
  }
}

std::optional<ConnectionEntry> TransportRequests::Entry(const SocketFound& socket,
                                                        std::uint8_t protocol) {
  {
    std::lock_guard lock(mutex_);
    const auto [it, added] = tracked_.try_emplace(socket.inode, Tracked{socket.cookie, epoch_});
    if (added) trackedInodes_[socket.cookie] = socket.inode;
    // An inode number come round again: the entry there describes the socket that had it.
    if (!added && it->second.cookie != socket.cookie) {
      core_.endpoints.RemoveEntry(socket.inode);
      trackedInodes_.erase(it->second.cookie);
      trackedInodes_[socket.cookie] = socket.inode;
      it->second = {socket.cookie, epoch_};
    }
  }
  if (auto known = core_.endpoints.FindEntryByKey(socket.inode)) return known;
  const ProcessIdentity owner = sockets_.OwnerOf(protocol, socket);
  ConnectionEntry entry{};
  ApplyProcessIdentity(entry, owner);
  entry.key = socket.inode;
  entry.transport = protocol == kIpProtoTcp ? kTransportTcp : kTransportUdp;
  entry.isAddress = protocol == kIpProtoUdp || socket.listening ? 1 : 0;
  entry.localAddress = socket.localAddress;
  entry.localPort = socket.localPort;
  if (!entry.isAddress) {
    entry.remoteAddress = socket.remoteAddress;
    entry.remotePort = socket.remotePort;
  }
  core_.endpoints.AddEntry(entry, owner.imagePath);
  return core_.endpoints.FindEntryByKey(socket.inode);
}

PacketFate TransportRequests::Judge(const Request& request, const ConnectionEntry& entry,
                                    std::uint32_t dataLength, std::uint32_t packetId) {
  {
    std::lock_guard lock(mutex_);
    if (PerSocket(request.kind) && opened_.contains(request.key.cookie)) return PacketFate::kAccept;
    if (request.kind == kRequestAccept) {
      if (const auto it = accepted_.find(request.key); it != accepted_.end())
        return it->second ? PacketFate::kAccept : PacketFate::kDrop;
    }
    // Retransmits join the question already asked.
    if (const auto it = held_.find(request.key); it != held_.end()) {
      it->second.push_back(packetId);
      return PacketFate::kHold;
    }
  }

  const auto imagePath = core_.endpoints.SharedImagePath(entry.key);
  const Requester requester{entry,
                            imagePath ? std::optional<std::string_view>(*imagePath) : std::nullopt};
  const RequestDecision decision =
      request.lock == Lock::kRequestLock
          ? core_.requestJudge.JudgeRequestLocked(requester, request.kind, dataLength)
          : core_.requestJudge.JudgeRequest(requester, request.kind, dataLength);

  const bool askable = request.kind != kRequestReceive &&
                       !(request.kind == kRequestSend && entry.transport == kTransportTcp);
  if (decision.action == kActionAsk && decision.verdict && askable)
    return Ask(request, entry, *decision.verdict, packetId);

  const bool allowed = decision.action != kActionBlock;
  Decided(request.kind, request.key, allowed);
  if (allowed) return PacketFate::kAccept;
  if (PerSocket(request.kind)) sockets_.Destroy(request.protocol, request.socket);
  return PacketFate::kDrop;
}

void TransportRequests::Decided(std::uint32_t kind, const ParkKey& key, bool allowed) {
  const bool remembered = (PerSocket(kind) && allowed) || kind == kRequestAccept;
  if (!remembered) return;
  std::lock_guard lock(mutex_);
  if (PerSocket(kind) && allowed) opened_[key.cookie] = epoch_;
  if (kind == kRequestAccept) accepted_[key] = allowed;
}

PacketFate TransportRequests::Ask(const Request& request, const ConnectionEntry& entry,
                                  const RequestVerdict& verdict, std::uint32_t packetId) {
  auto question = core_.events.NewEvent();
  if (!question) return PacketFate::kAccept;  // no record, no question: it goes on
  FilterEvent& record = question->record;
  record.kind = kEventQuestion;
  record.ruleProtocolOrId = verdict.ruleId;
  record.actionOrRequestKind = request.kind;
  record.directionOrVerdict = verdict.action;
  record.ruleFlags = verdict.flags;
  const auto bytes = EncodeConnectionEntry(entry);
  std::memcpy(record.details, bytes.data(), bytes.size());
  question->parked = std::make_unique<HeldRequest>(*this, request.kind, request.protocol,
                                                   request.socket, request.key);

  {
    // Held before it is asked, so that an answer can never come first.
    std::lock_guard lock(mutex_);
    held_[request.key].push_back(packetId);
  }
  if (core_.events.QueueEvent(question)) return PacketFate::kHold;
  // Nobody would ever answer a question the full queue refused: decide it now, as allowed.
  question->parked.reset();
  std::lock_guard lock(mutex_);
  held_.erase(request.key);
  return PacketFate::kAccept;
}

void TransportRequests::Resolve(std::uint32_t kind, std::uint8_t protocol,
                                const SocketFound& socket, const ParkKey& key, bool allow) {
  std::vector<std::uint32_t> packets;
  {
    std::lock_guard lock(mutex_);
    const auto it = held_.find(key);
    if (it != held_.end()) {
      packets = std::move(it->second);
      held_.erase(it);
    }
  }
  Decided(kind, key, allow);
  for (const std::uint32_t packet : packets) sink_.Release(packet, allow);
  if (!allow && PerSocket(kind)) sockets_.Destroy(protocol, socket);
}

void TransportRequests::CountBytes(std::uint32_t inode, std::uint32_t bytes, bool sent) {
  // Captured by value, small enough for the function object to hold without allocating.
  core_.endpoints.UpdateEntry(inode, [bytes, sent](ConnectionEntry& entry) {
    if (sent)
      entry.bytesSent += bytes;
    else
      entry.bytesReceived += bytes;
  });
}

void TransportRequests::Sweep() {
  std::uint64_t listed = 0;
  {
    std::lock_guard lock(mutex_);
    listed = ++epoch_;
  }
  ForgetClosedSockets();
  {
    std::lock_guard lock(mutex_);
    std::erase_if(flows_, [this](const auto& flow) {
      return closedCookies_.contains(flow.second.socket.cookie);
    });
    closedCookies_.clear();  // no flow names them any more
  }
  const auto live = sockets_.LiveSockets();
  if (!live) return;
  std::set<std::uint64_t> liveCookies;
  for (const auto& [inode, found] : *live) liveCookies.insert(found.socket.cookie);
  const auto lives = [&](std::uint32_t inode, std::uint64_t cookie) {
    const auto it = live->find(inode);
    return it != live->end() && it->second.socket.cookie == cookie;
  };
  {
    // What was learnt after the listing was taken is not in it, and stays.
    std::lock_guard lock(mutex_);
    for (auto it = tracked_.begin(); it != tracked_.end();) {
      if (it->second.epoch < listed && !lives(it->first, it->second.cookie)) {
        core_.endpoints.RemoveEntry(it->first);
        trackedInodes_.erase(it->second.cookie);
        it = tracked_.erase(it);
      } else {
        ++it;
      }
    }
    std::erase_if(flows_, [&](const auto& flow) {
      return flow.second.epoch < listed &&
             !lives(flow.second.socket.inode, flow.second.socket.cookie);
    });
    std::erase_if(opened_, [&](const auto& opened) {
      return opened.second < listed && !liveCookies.contains(opened.first);
    });
    accepted_.clear();  // a retransmitted SYN after this is simply judged again
  }
  for (const auto& [inode, found] : *live) Entry(found.socket, found.protocol);
}

}  // namespace pylo
