// The status page's list of recent events: one line per event, newest last.
#pragma once

#include <QListWidget>
#include <string_view>

namespace kest {

class RecentEvents : public QListWidget {
  Q_OBJECT

 public:
  static constexpr int kMostLines = 500;
  static constexpr int kLinesDropped = 401;

  explicit RecentEvents(QWidget* parent = nullptr);

  // Past 500 lines the 401 oldest go in one update; the new line is appended, scrolled to
  // and left unselected.
  void AddRecentEvent(std::string_view text);
};

}  // namespace kest
