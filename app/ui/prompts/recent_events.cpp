/*
 * Keeps the recent-events list bounded by dropping its oldest lines in one batch before each
 * append.
 */
#include "app/ui/prompts/recent_events.h"

#include <QString>

namespace kest {

RecentEvents::RecentEvents(QWidget* parent) : QListWidget(parent) {
  setObjectName(QStringLiteral("RecentEvents"));
}

void RecentEvents::AddRecentEvent(std::string_view text) {
  // At 501 lines, dropping 401 leaves 100, so the new line makes 101.
  if (count() > kMostLines) {
    setUpdatesEnabled(false);
    for (int i = 0; i < kLinesDropped; ++i) delete takeItem(0);
    setUpdatesEnabled(true);
  }
  addItem(QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())));
  scrollToBottom();
  clearSelection();
  setCurrentRow(-1);
}

}  // namespace kest
