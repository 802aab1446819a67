/*
 * Builds the common frame of a notebook page from its page-table entry, and provides Text, which
 * turns the program's UTF-8 literals into QStrings.
 */
#include "app/ui/pages/page_frame.h"

#include <QFrame>
#include <QLabel>
#include <QVBoxLayout>

#include "app/ui/page_table.h"

namespace kest {

QString Text(std::string_view utf8) {
  return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
}

PageFrame::PageFrame(int page, QWidget* parent) : QWidget(parent) {
  // at() throws std::out_of_range for a page number outside the table.
  const PageInfo& info = kPages.at(static_cast<std::size_t>(page));
  setObjectName(Text(info.name));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(8, 6, 8, 6);
  layout->setSpacing(6);
  // Pages with an empty description get neither the bold label nor the separator, so their content
  // starts at the top.
  if (!info.description.empty()) {
    auto* description = new QLabel(Text(info.description), this);
    description->setObjectName(QStringLiteral("PageDescription%1").arg(page));
    description->setWordWrap(true);
    description->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    QFont font = description->font();
    font.setBold(true);
    description->setFont(font);
    layout->addWidget(description);
    auto* rule = new QFrame(this);
    rule->setFrameShape(QFrame::HLine);
    rule->setFrameShadow(QFrame::Sunken);
    layout->addWidget(rule);
  }
  content_ = new QVBoxLayout;
  content_->setSpacing(6);
  // Stretch factor 1 gives the content layout all the spare height.
  layout->addLayout(content_, 1);
}

}  // namespace kest
