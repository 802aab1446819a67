/*
 * Builds the question dialog's destination line from the connection entry decoded from the
 * question's details: a protocol word, a translated phrase picked by the request kind, then the
 * remote endpoint or the local port's name. An undecodable entry gives an empty line.
 */
#include "app/ui/prompts/question_destination.h"

#include <span>

#include "app/lang/language.h"
#include "app/link/port_text.h"
#include "app/ui/monitor/entry_texts.h"
#include "driver/logic/connection_entry.h"
#include "driver/logic/request_judge.h"

namespace kest {
namespace {

QString ProtocolText(std::uint32_t transport) {
  switch (transport) {
    case pylo::kTransportTcp:
      return QStringLiteral("TCP");
    case pylo::kTransportUdp:
      return QStringLiteral("UDP");
    // Any transport other than TCP or UDP is shown as plain IP.
    default:
      return QStringLiteral("IP");
  }
}

QString LocalPortText(const pylo::ConnectionEntry& entry) {
  return QString::fromStdString(NamedPortText(entry.localPort));
}

}  // namespace

QString QuestionDestinationText(const pylo::FilterEvent& question) {
  const auto entry = pylo::DecodeConnectionEntry(std::as_bytes(std::span(question.details)));
  if (!entry) return {};
  const QString protocol = ProtocolText(entry->transport) + ' ';
  const QString remote = RemoteEndpointText(*entry);
  // An accept names both the remote side and the local port reached. An open names only the local
  // port. Send, receive and every other kind name only the remote side.
  switch (question.actionOrRequestKind) {
    case pylo::kRequestAccept:
      return protocol + TranslateText(QStringLiteral("接受来自 ")) + remote +
             TranslateText(QStringLiteral(" 的连接, 本地端口 ")) + LocalPortText(*entry);
    case pylo::kRequestOpen:
      return protocol + TranslateText(QStringLiteral("打开本地端口 ")) + LocalPortText(*entry);
    case pylo::kRequestSend:
      return protocol + TranslateText(QStringLiteral("发送到 ")) + remote;
    case pylo::kRequestReceive:
      return protocol + TranslateText(QStringLiteral("接收自 ")) + remote;
    default:
      return protocol + TranslateText(QStringLiteral("连接 ")) + remote;
  }
}

}  // namespace kest
