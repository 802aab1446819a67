/*
 * Builds the texts the monitor views show for a connection entry: state words, grouped byte
 * counts, process names, endpoints, the programs tree's line, and a port key that sorts like a
 * number. EntryWords::Translated looks up every word once and precuts the traffic pattern. The
 * text functions take that bundle, so a refresh over many entries translates nothing per entry.
 * TrafficText uses the precut pieces when the pattern had two "%s" and falls back to FillPattern
 * otherwise.
 */
#include "app/ui/monitor/entry_texts.h"

#include "app/lang/language.h"
#include "app/link/address_text.h"
#include "app/link/port_text.h"

namespace kest {
namespace {

constexpr int kPortSuffixLength = 20;
constexpr int kPortTextWidth = 7;

QString FromStd(const std::string& text) { return QString::fromStdString(text); }

// Fills the "%s" places of a translated pattern in order; a pattern with fewer keeps the rest
// out, so a bad language line cannot misplace them.
QString FillPattern(QString pattern, std::initializer_list<QString> values) {
  qsizetype from = 0;
  for (const QString& value : values) {
    // The search resumes after the inserted value, so a "%s" inside a value is never replaced.
    // Example: "a %s b %s" with "1" and "2" gives "a 1 b 2"; with a single "%s" the "2" is
    // dropped.
    const qsizetype at = pattern.indexOf(QStringLiteral("%s"), from);
    if (at < 0) break;
    pattern.replace(at, 2, value);
    from = at + value.size();
  }
  return pattern;
}

}  // namespace

EntryWords EntryWords::Translated() {
  EntryWords words;
  for (std::size_t i = 0; i < kStateNames.size(); ++i)
    words.states[i] = TranslateText(QString::fromUtf8(kStateNames[i]));
  words.unknownState = TranslateText(QStringLiteral("未知"));
  words.listening = TranslateText(QStringLiteral("侦听"));
  words.bound = TranslateText(QStringLiteral("绑定"));
  words.trafficPattern = TranslateText(QStringLiteral(" 发送 %s 接收 %s"));
  // Worked case: in " 发送 %s 接收 %s" the marks are at 4 and 10, so the pieces are " 发送 ", " 接收 " and
  // an empty tail. A pattern with fewer than two marks leaves trafficPieces empty.
  const qsizetype first = words.trafficPattern.indexOf(QStringLiteral("%s"));
  const qsizetype second = words.trafficPattern.indexOf(QStringLiteral("%s"), first + 2);
  if (first >= 0 && second >= 0)
    words.trafficPieces = {words.trafficPattern.left(first),
                           words.trafficPattern.mid(first + 2, second - first - 2),
                           words.trafficPattern.mid(second + 2)};
  return words;
}

QString StateName(std::uint32_t state, const EntryWords& words) {
  // Any state past the table's 12 words, such as 12 or kUnplacedState, reads as the unknown word
  // followed by its number.
  if (state < words.states.size()) return words.states[state];
  return words.unknownState + '(' + QString::number(state) + ')';
}

QString GroupedCount(std::uint64_t value) {
  const QString digits = QString::number(value);
  QString text;
  for (qsizetype i = 0; i < digits.size(); ++i) {
    // A comma goes before digit i when the number of digits left from i is a multiple of three.
    // For 1234567 (seven digits) that happens at i = 1 and i = 4, giving "1,234,567".
    if (i != 0 && (digits.size() - i) % 3 == 0) text += ',';
    text += digits[i];
  }
  return text;
}

QString GroupedNumber(std::int64_t value) {
  // The magnitude in unsigned arithmetic, so the most negative value needs no special case.
  if (value >= 0) return GroupedCount(static_cast<std::uint64_t>(value));
  // For INT64_MIN the cast gives 9223372036854775808, and 0 minus that wraps to the same value,
  // which is the magnitude.
  return '-' + GroupedCount(std::uint64_t{0} - static_cast<std::uint64_t>(value));
}

QString EntryProcessName(const pylo::ConnectionEntry& entry) {
  const std::string_view name = pylo::ProcessNameOf(entry);
  if (name.empty()) return QStringLiteral("Unknown");
  // The view's size is passed, so the name needs no terminator.
  return QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size()));
}

QString TrafficText(const pylo::ConnectionEntry& entry, const EntryWords& words) {
  const std::uint32_t sent = entry.bytesSent;
  const std::uint32_t received = entry.bytesReceived;
  // The precut pieces avoid searching the pattern for each entry; without them FillPattern fills
  // as many marks as the translation has.
  if (const auto& pieces = words.trafficPieces)
    return (*pieces)[0] + GroupedCount(sent) + (*pieces)[1] + GroupedCount(received) + (*pieces)[2];
  return FillPattern(words.trafficPattern, {GroupedCount(sent), GroupedCount(received)});
}

QString ProcessText(const pylo::ConnectionEntry& entry) {
  // A missing name also leaves out the process id.
  if (pylo::ProcessNameOf(entry).empty()) return QStringLiteral("Unknown");
  const std::uint32_t processId = entry.processId;
  return EntryProcessName(entry) + QStringLiteral(" (") + QString::number(processId) + ')';
}

QString LocalEndpointText(const pylo::ConnectionEntry& entry) {
  return FromStd(AddressToText(entry.localAddress)) + ':' + FromStd(NamedPortText(entry.localPort));
}

QString RemoteEndpointText(const pylo::ConnectionEntry& entry) {
  return FromStd(AddressToText(entry.remoteAddress)) + ':' +
         FromStd(NamedPortText(entry.remotePort));
}

QString TreeChildText(const pylo::ConnectionEntry& entry, const EntryWords& words) {
  const QString local = LocalEndpointText(entry);
  switch (entry.transport) {
    // Raw IP entries show only the local end and traffic, with no state or peer.
    case pylo::kTransportRawIp:
      return QStringLiteral("IP ") + local + TrafficText(entry, words);
    case pylo::kTransportTcp:
      // The shape ShowAsListeningEndpoint gives a TCP listener: state 0 and no remote address or
      // port.
      if (entry.state == 0 && entry.remoteAddress == 0 && entry.remotePort == 0)
        return words.listening + ' ' + local;
      return StateName(entry.state, words) + ' ' + local + QStringLiteral("<->") +
             RemoteEndpointText(entry) + TrafficText(entry, words);
    // Every other transport reads as bound, with no remote end.
    default:
      return words.bound + ' ' + local + TrafficText(entry, words);
  }
}

QString NormalizePortText(QString text) {
  // Example: "80" has no "(" and becomes "0000080", which sorts before "0000443" as text, just as
  // 80 comes before 443. Texts of seven or more characters are left as they are.
  if (const qsizetype open = text.indexOf('('); open >= 0) text.remove(open, kPortSuffixLength);
  while (text.size() < kPortTextWidth) text.prepend('0');
  return text;
}

}  // namespace kest
