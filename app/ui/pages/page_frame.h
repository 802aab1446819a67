// What every page of the main window's notebook shares: its object name and the one-line
// description at its top.
#pragma once

#include <QWidget>
#include <string_view>

class QVBoxLayout;

namespace kest {

// A page named after the page table, with its description (when it has one) at the top and
// an empty layout below it for the page's content.
class PageFrame : public QWidget {
 public:
  explicit PageFrame(int page, QWidget* parent = nullptr);

  QVBoxLayout* Content() const { return content_; }

 private:
  QVBoxLayout* content_;
};

// UTF-8 text of this program as a QString.
QString Text(std::string_view utf8);

}  // namespace kest
