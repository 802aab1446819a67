/*
 * Builds the status page: a group box with a vertical level slider and one coloured caption per
 * level, a traffic column to its right, and a recent-events area below both. The traffic and event
 * widgets are handed in later through PlaceTraffic and PlaceRecentEvents. A user's move of the
 * slider is reported as levelChosen, while ShowLevel moves it silently. Two buttons that are never
 * shown forward their clicks as the page's own signals.
 */
#include "app/ui/pages/status_page.h"

#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSlider>
#include <QVBoxLayout>
#include <array>

#include "app/ui/page_table.h"
#include "app/ui/controllers/security_level.h"

namespace kest {
namespace {

// One caption beside the slider; its text goes through Text() before it is shown, in this colour.
struct LevelLabel {
  std::string_view text;
  QColor colour;
};

// Top to bottom, as the slider's positions run.
const std::array<LevelLabel, 5> kLevelLabels = {{
    {"禁止访问", QColor(255, 0, 0)},
    {"高", QColor(128, 0, 0)},
    {"中", QColor(128, 128, 128)},
    {"低", QColor(0, 128, 128)},
    {"全部允许", QColor(0, 128, 0)},
}};

}  // namespace

StatusPage::StatusPage(QWidget* parent) : PageFrame(kStatusPage, parent) {
  auto* top = new QHBoxLayout;
  top->addWidget(MakeLevelBox());
  trafficColumn_ = new QVBoxLayout;
  // Stretch factor 1 gives the traffic column all the width the level box does not take.
  top->addLayout(trafficColumn_, 1);
  Content()->addLayout(top);

  auto* eventsCaption = new QLabel(Text("最近事件"), this);
  eventsCaption->setObjectName("RecentEventsCaption");
  Content()->addWidget(eventsCaption);
  eventsArea_ = new QVBoxLayout;
  Content()->addLayout(eventsArea_, 1);
  MakeHiddenButtons();
}

void StatusPage::MakeHiddenButtons() {
  const auto hidden = [this](const char* name) {
    auto* button = new QPushButton(QString::fromLatin1(name), this);
    button->setObjectName(QString::fromLatin1(name));
    button->hide();
    return button;
  };
  // Neither button is ever shown here; a click on either, from wherever it is issued, only
  // re-emits the page's signal.
  connect(hidden("LRule"), &QPushButton::clicked, this, &StatusPage::reloadRulesRequested);
  connect(hidden("Test"), &QPushButton::clicked, this, &StatusPage::installDriverRequested);
}

QWidget* StatusPage::MakeLevelBox() {
  auto* box = new QGroupBox(this);
  box->setObjectName("LevelBox");
  auto* layout = new QVBoxLayout(box);
  auto* caption = new QLabel(Text("当前安全级别"), box);
  caption->setObjectName("LevelCaption");
  QFont bold = caption->font();
  bold.setBold(true);
  caption->setFont(bold);
  layout->addWidget(caption);

  auto* row = new QHBoxLayout;
  slider_ = new QSlider(Qt::Vertical, box);
  slider_->setObjectName("LevelSlider");
  slider_->setRange(kLowestSecurityLevel, kHighestSecurityLevel);
  // Position 0 sits at the top, matching kLevelLabels' top-to-bottom order; the controls are
  // inverted with it so keys and the wheel move the handle the way they point.
  slider_->setInvertedAppearance(true);  // position 0 at the top
  slider_->setInvertedControls(true);
  slider_->setTickPosition(QSlider::TicksLeft);
  slider_->setTickInterval(1);
  slider_->setPageStep(1);
  slider_->setSingleStep(1);
  // Set before the valueChanged connection below, so the default level emits no levelChosen during
  // construction.
  slider_->setValue(kDefaultSecurityLevel);
  row->addWidget(slider_);

  auto* labels = new QVBoxLayout;
  // Captions are named LevelLabel0 to LevelLabel4 in array order and stacked top to bottom beside
  // the slider.
  for (std::size_t i = 0; i < kLevelLabels.size(); ++i) {
    auto* label = new QLabel(Text(kLevelLabels[i].text), box);
    label->setObjectName(QStringLiteral("LevelLabel%1").arg(i));
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, kLevelLabels[i].colour);
    label->setPalette(palette);
    labels->addWidget(label);
  }
  row->addLayout(labels);
  layout->addLayout(row, 1);

  // Every value change that is not blocked reaches levelChosen, including ones made with keys or
  // the wheel.
  connect(slider_, &QSlider::valueChanged, this, &StatusPage::levelChosen);
  return box;
}

void StatusPage::ShowLevel(int level) {
  // The blocker stops valueChanged for this one setValue, so no levelChosen is emitted; blocking
  // ends when it leaves scope.
  const QSignalBlocker blocker(slider_);
  slider_->setValue(level);
}

void StatusPage::PlaceTraffic(QWidget* figures, QWidget* chart) {
  if (figures) trafficColumn_->addWidget(figures);
  if (chart) trafficColumn_->addWidget(chart, 0, Qt::AlignLeft);
  // Each call appends another stretch after the widgets it adds, keeping them packed at the top of
  // the column.
  trafficColumn_->addStretch(1);
}

void StatusPage::PlaceRecentEvents(QWidget* recentEvents) {
  if (recentEvents) eventsArea_->addWidget(recentEvents);
}

}  // namespace kest
