#include "driver/logic/transport_requests.h"

#include <cstring>

namespace pylo {
namespace {

constexpr std::uint8_t kTcpSyn = 0x02;

struct ParsedPacket {
  Flow flow;
  bool bareSyn = false;
  std::uint32_t payload = 0;  // bytes of data behind the transport header
};

// Unlike the packet rules, the request side reads the transport header where the IP header
// says it starts: it must find the very socket the packet belongs to.
std::optional<ParsedPacket> Parse(ByteSpan packet, std::uint32_t length,
                                  PacketDirection direction) {
  const auto first = LoadLe<std::uint8_t>(packet, 0);
  const auto protocol = LoadLe<std::uint8_t>(packet, 9);
  if (!first || !protocol || (*first >> 4) != 4) return std::nullopt;
  const std::size_t headerLength = std::size_t{*first & 0x0Fu} * 4;
  if (headerLength < 20 || (*protocol != kIpProtoTcp && *protocol != kIpProtoUdp))
    return std::nullopt;
  const auto source = LoadLe<std::uint32_t>(packet, 12);
  const auto destination = LoadLe<std::uint32_t>(packet, 16);
  const auto sourcePort = LoadLe<std::uint16_t>(packet, headerLength);
  const auto destinationPort = LoadLe<std::uint16_t>(packet, headerLength + 2);
  if (!source || !destination || !sourcePort || !destinationPort) return std::nullopt;

  ParsedPacket parsed;
  const bool sent = direction == PacketDirection::kSent;
  parsed.flow = {*protocol, sent ? *source : *destination, sent ? *sourcePort : *destinationPort,
                 sent ? *destination : *source, sent ? *destinationPort : *sourcePort};
  std::size_t transportLength = 8;
  if (*protocol == kIpProtoTcp) {
    const auto offset = LoadLe<std::uint8_t>(packet, headerLength + 12);
    const auto flags = LoadLe<std::uint8_t>(packet, headerLength + 13);
    if (!offset || !flags) return std::nullopt;
    transportLength = static_cast<std::size_t>(*offset >> 4) * 4;
    parsed.bareSyn = (*flags & 0x3F) == kTcpSyn;
  }
  const std::size_t headers = headerLength + transportLength;
  parsed.payload = length > headers ? static_cast<std::uint32_t>(length - headers) : 0;
  return parsed;
}

class HeldRequest final : public ParkedRequest {
 public:
  HeldRequest(TransportRequests& owner, std::uint32_t inode, const Flow& flow, bool destroy)
      : owner_(owner), inode_(inode), flow_(flow), destroy_(destroy) {}
  void Resume(bool allow) override { owner_.Resolve(inode_, flow_, allow, destroy_); }

 private:
  TransportRequests& owner_;
  std::uint32_t inode_;
  Flow flow_;
  bool destroy_;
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
  const auto socket = Socket(flow);
  if (!socket) return PacketFate::kAccept;  // nobody on this machine owns it (yet)
  const auto entry = Entry(*socket, flow.protocol);
  if (!entry) return PacketFate::kAccept;

  if (flow.protocol == kIpProtoTcp) {
    if (parsed->bareSyn && sent)
      return Judge({kRequestConnect, socket->inode, {}, true, true}, *entry, 0, packetId);
    if (parsed->bareSyn && socket->listening) {
      // The listener's entry carries the caller, as the accept is judged on it.
      core_.endpoints.UpdateEntry(socket->inode, [&](ConnectionEntry& listener) {
        listener.remoteAddress = flow.remoteAddress;
        listener.remotePort = flow.remotePort;
      });
      ConnectionEntry caller = *entry;
      caller.remoteAddress = flow.remoteAddress;
      caller.remotePort = flow.remotePort;
      return Judge({kRequestAccept, socket->inode, flow, false, true}, caller, 0, packetId);
    }
    if (parsed->payload == 0 || socket->listening) return PacketFate::kAccept;
    const PacketFate fate =
        Judge({sent ? kRequestSend : kRequestReceive, socket->inode, flow, false, false}, *entry,
              parsed->payload, packetId);
    if (fate == PacketFate::kAccept) CountBytes(socket->inode, parsed->payload, sent);
    return fate;
  }

  // UDP: the socket's first datagram, either way, stands for its opening.
  const PacketFate opened =
      Judge({kRequestOpen, socket->inode, {}, true, true}, *entry, 0, packetId);
  if (opened != PacketFate::kAccept) return opened;
  ConnectionEntry peer = *entry;
  peer.remoteAddress = flow.remoteAddress;
  peer.remotePort = flow.remotePort;
  const PacketFate fate =
      Judge({sent ? kRequestSend : kRequestReceive, socket->inode, flow, false, true}, peer,
            parsed->payload, packetId);
  if (fate == PacketFate::kAccept) CountBytes(socket->inode, parsed->payload, sent);
  return fate;
}

std::optional<SocketFound> TransportRequests::Socket(const Flow& flow) {
  {
    std::lock_guard lock(mutex_);
    if (const auto it = flows_.find(flow); it != flows_.end())
      return SocketFound{it->second,         false,          flow.localAddress, flow.localPort,
                         flow.remoteAddress, flow.remotePort};
  }
  const auto socket = sockets_.FindSocket(flow);
  // A listener answers for a SYN only; the flow's later packets belong to the accepted socket.
  if (socket && !socket->listening) {
    std::lock_guard lock(mutex_);
    flows_[flow] = socket->inode;
  }
  return socket;
}

std::optional<ConnectionEntry> TransportRequests::Entry(const SocketFound& socket,
                                                        std::uint8_t protocol) {
  if (auto known = core_.endpoints.FindEntryByKey(socket.inode)) return known;
  const ProcessIdentity owner = sockets_.OwnerOf(socket.inode);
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
  const bool perSocket = request.kind == kRequestConnect || request.kind == kRequestOpen;
  const ParkKey key{request.inode, request.parkedFlow};
  {
    std::lock_guard lock(mutex_);
    if (perSocket && opened_.contains(request.inode)) return PacketFate::kAccept;
    if (request.kind == kRequestAccept) {
      if (const auto it = accepted_.find(request.parkedFlow); it != accepted_.end())
        return it->second ? PacketFate::kAccept : PacketFate::kDrop;
    }
    // Retransmits join the question already asked.
    if (const auto it = held_.find(key); it != held_.end()) {
      it->second.push_back(packetId);
      return PacketFate::kHold;
    }
  }

  const auto imagePath = core_.endpoints.SharedImagePath(entry.key);
  const Requester requester{entry,
                            imagePath ? std::optional<std::string_view>(*imagePath) : std::nullopt};
  const RequestDecision decision =
      request.lockedJudge
          ? core_.requestJudge.JudgeRequestLocked(requester, request.kind, dataLength)
          : core_.requestJudge.JudgeRequest(requester, request.kind, dataLength);

  const bool askable = request.kind != kRequestReceive &&
                       !(request.kind == kRequestSend && entry.transport == kTransportTcp);
  if (decision.action == kActionAsk && decision.verdict && askable)
    return Ask(request, entry, *decision.verdict, packetId);

  const bool allowed = decision.action != kActionBlock;
  {
    std::lock_guard lock(mutex_);
    if (perSocket && allowed) opened_.insert(request.inode);
    if (request.kind == kRequestAccept) accepted_[request.parkedFlow] = allowed;
  }
  if (allowed) return PacketFate::kAccept;
  if (request.destroyOnDeny) sockets_.Destroy(request.inode);
  return PacketFate::kDrop;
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
  question->parked = std::make_unique<HeldRequest>(*this, request.inode, request.parkedFlow,
                                                   request.destroyOnDeny);

  const ParkKey key{request.inode, request.parkedFlow};
  {
    // Held before it is asked, so that an answer can never come first.
    std::lock_guard lock(mutex_);
    held_[key].push_back(packetId);
  }
  if (core_.events.QueueEvent(question)) return PacketFate::kHold;
  // Nobody would ever answer a question the full queue refused: decide it now, as allowed.
  question->parked.reset();
  std::lock_guard lock(mutex_);
  held_.erase(key);
  return PacketFate::kAccept;
}

void TransportRequests::Resolve(std::uint32_t inode, const Flow& flow, bool allow,
                                bool destroyOnDeny) {
  std::vector<std::uint32_t> packets;
  {
    std::lock_guard lock(mutex_);
    const auto it = held_.find({inode, flow});
    if (it != held_.end()) {
      packets = std::move(it->second);
      held_.erase(it);
    }
    if (flow == Flow{}) {
      if (allow) opened_.insert(inode);
    } else {
      accepted_[flow] = allow;
    }
  }
  for (const std::uint32_t packet : packets) sink_.Release(packet, allow);
  if (!allow && destroyOnDeny) sockets_.Destroy(inode);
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
  const auto live = sockets_.LiveSockets();
  if (!live) return;
  for (const std::uint32_t key : core_.endpoints.Keys())
    if (!live->contains(key)) core_.endpoints.RemoveEntry(key);
  for (const auto& [inode, found] : *live) Entry(found.socket, found.protocol);
  std::lock_guard lock(mutex_);
  std::erase_if(flows_, [&](const auto& flow) { return !live->contains(flow.second); });
  std::erase_if(opened_, [&](std::uint32_t inode) { return !live->contains(inode); });
  accepted_.clear();  // a retransmitted SYN after this is simply judged again
}

}  // namespace pylo
