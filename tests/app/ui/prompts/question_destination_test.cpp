// The question dialog's line under the path: where the program wants to go.
#include "app/ui/prompts/question_destination.h"

#include <gtest/gtest.h>

#include <cstring>

#include "driver/logic/connection_entry.h"
#include "driver/logic/request_judge.h"

namespace kest {
namespace {

// Addresses and ports as they lie in packets.
constexpr std::uint32_t kRemote = 0x0A00A8C0;  // 192.168.0.10
constexpr std::uint32_t kLocal = 0x0200A8C0;   // 192.168.0.2

// Builds a question event the way the dialog receives one: a fixed local and remote address, the
// given transport and ports, packed by EncodeConnectionEntry into the start of details.
pylo::FilterEvent Question(std::uint32_t requestKind, std::uint32_t transport,
                           std::uint16_t localPort, std::uint16_t remotePort) {
  pylo::ConnectionEntry entry{};
  entry.transport = transport;
  entry.localAddress = kLocal;
  entry.remoteAddress = kRemote;
  entry.localPort = localPort;
  entry.remotePort = remotePort;
  // Zero-initialized, so the bytes of details past the encoded entry stay zero.
  pylo::FilterEvent question{};
  question.kind = pylo::kEventQuestion;
  question.actionOrRequestKind = requestKind;
  const auto bytes = pylo::EncodeConnectionEntry(entry);
  std::memcpy(question.details, bytes.data(), bytes.size());
  return question;
}

// Ports are written as they lie in packets, so on a little-endian host 0xBB01 reads as 0x01BB,
// that is 443, and the accept case's 0x2ED1 reads as 53550. Only the accept text names the local
// port.
TEST(QuestionDestination, NamesProtocolPeerAndForAnAcceptTheLocalPort) {
  struct Case {
    const char* name;
    std::uint32_t requestKind;
    std::uint32_t transport;
    std::uint16_t localPort;
    std::uint16_t remotePort;
    const char* text;
  };
  const Case cases[] = {
      {"connect", pylo::kRequestConnect, pylo::kTransportTcp, 0xB80B, 0xBB01,
       "TCP 连接 192.168.0.10:ssl(443)"},
      {"accept", pylo::kRequestAccept, pylo::kTransportTcp, 0x5000, 0x2ED1,
       "TCP 接受来自 192.168.0.10:53550 的连接, 本地端口 http(80)"},
      {"datagram send", pylo::kRequestSend, pylo::kTransportUdp, 0x3930, 0x3500,
       "UDP 发送到 192.168.0.10:dns(53)"},
      {"open", pylo::kRequestOpen, pylo::kTransportUdp, 0xE914, 0, "UDP 打开本地端口 5353"},
  };
  // SCOPED_TRACE tags any mismatch with the case's name, since all four cases share one EXPECT_EQ.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(
        QuestionDestinationText(Question(c.requestKind, c.transport, c.localPort, c.remotePort))
            .toStdString(),
        c.text);
  }
}

}  // namespace
}  // namespace kest
