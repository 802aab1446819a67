/*
 * Builds the about page's labels and runs the hidden credits fade. The constructor fills in the
 * default facts source and opener, lays out the labels, places the credits label over the page
 * outside the layout, and routes clicks on the product and maker labels through eventFilter.
 * ShowCredits starts fadeTimer_. On each tick FadeStep turns the step count into a grey level
 * through CreditsGreyAt, and it hides the label after the last step.
 */
#include "app/ui/about/about_page.h"

#include <QDesktopServices>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QVBoxLayout>
#include <algorithm>

namespace kest {
namespace {

constexpr char kVersionPrefix[] = "版本 ";
constexpr char kMemoryCaption[] = "可用内存:";
constexpr char kCreditsText[] =
    "澄岚防火墙软件\n\n"
    "包过滤与应用程序控制\n"
    "监视、规则与网络工具\n\n"
    "感谢所有参与设计、开发和测试的朋友\n\n"
    "IP 位置数据: This product includes GeoLite data created by MaxMind,\n"
    "available from http://maxmind.com/ (Debian geoip-database);\n"
    "国家名称: iso-codes, LGPL-2.1+";

QString Utf8(const char* text) { return QString::fromUtf8(text); }

QLabel* AddLabel(QVBoxLayout* layout, const char* name, const QString& text) {
  auto* label = new QLabel(text);
  label->setObjectName(name);
  layout->addWidget(label);
  return label;
}

}  // namespace

int CreditsGreyAt(int step) {
  // Out-of-range steps are clamped, so -5 gives the first grey and 600 gives the last.
  step = std::clamp(step, 0, 2 * kCreditsFadeSteps - 1);
  // Steps 0 to 255 run from 255 down to 0 (white to black), and steps 256 to 511 run from 0 back
  // up to 255. Steps 255 and 256 both give black.
  return step < kCreditsFadeSteps ? kCreditsFadeSteps - 1 - step : step - kCreditsFadeSteps;
}

AboutPage::AboutPage(QWidget* parent, FactsSource facts, UrlOpener opener)
    : QWidget(parent), facts_(std::move(facts)), opener_(std::move(opener)) {
  // Empty function objects are replaced here, so later calls never need a null check.
  if (!facts_) facts_ = [] { return ReadSystemFacts(); };
  if (!opener_) opener_ = [](const QUrl& url) { return QDesktopServices::openUrl(url); };

  auto* layout = new QVBoxLayout(this);
  productLabel_ = AddLabel(layout, "ProductLabel", Utf8(kProductName));
  QFont productFont = productLabel_->font();
  productFont.setBold(true);
  productFont.setPointSizeF(productFont.pointSizeF() * 1.5);
  productLabel_->setFont(productFont);
  versionLabel_ = AddLabel(layout, "VersionLabel", Utf8(kVersionPrefix));
  makerLabel_ = AddLabel(layout, "MakerLabel", Utf8(kMakerLine));
  makerLabel_->setCursor(Qt::PointingHandCursor);
  makerLabel_->setToolTip(Utf8(kProductWebSite));
  systemLabel_ = AddLabel(layout, "SystemLabel", {});

  auto* memoryRow = new QHBoxLayout;
  auto* memoryCaption = new QLabel(Utf8(kMemoryCaption));
  memoryCaption->setObjectName("MemoryCaption");
  memoryLabel_ = new QLabel;
  memoryLabel_->setObjectName("MemoryLabel");
  memoryRow->addWidget(memoryCaption);
  memoryRow->addWidget(memoryLabel_, 1);
  layout->addLayout(memoryRow);
  layout->addStretch(1);

  // Not in the layout: it lies over the whole page while it shows.
  creditsLabel_ = new QLabel(Utf8(kCreditsText), this);
  creditsLabel_->setObjectName("CreditsLabel");
  creditsLabel_->setAlignment(Qt::AlignCenter);
  creditsLabel_->setAutoFillBackground(true);
  creditsLabel_->hide();

  // The page filters these labels' mouse presses, since QLabel has no click signal.
  productLabel_->installEventFilter(this);
  makerLabel_->installEventFilter(this);
  fadeTimer_.setInterval(kCreditsStepMs);
  connect(&fadeTimer_, &QTimer::timeout, this, &AboutPage::FadeStep);
  // Fills the system and memory labels once at construction.
  Refresh();
}

void AboutPage::SetVersion(const QString& version) {
  versionLabel_->setText(Utf8(kVersionPrefix) + version);
}

void AboutPage::SetWebSite(const QUrl& site) {
  webSite_ = site;
  makerLabel_->setToolTip(site.toString());
}

void AboutPage::Refresh() {
  const SystemFacts facts = facts_();
  systemLabel_->setText(QString::fromStdString(facts.description));
  memoryLabel_->setText(facts.memoryKb ? QString::fromStdString(FormatMemoryKb(*facts.memoryKb))
                                       : QString());
}

void AboutPage::ShowCredits() {
  if (fadeTimer_.isActive()) return;
  creditsLabel_->setGeometry(rect());
  creditsLabel_->raise();
  fadeStep_ = 0;
  // The first grey (white) is set before the label shows, so it never appears in an old colour.
  FadeStep();
  creditsLabel_->show();
  fadeTimer_.start();
}

void AboutPage::FadeStep() {
  // 512 steps at the default 20 ms take about 10.2 s before the label hides.
  if (fadeStep_ >= 2 * kCreditsFadeSteps) {
    fadeTimer_.stop();
    creditsLabel_->hide();
    return;
  }
  // fadeStep_ is increased after its value is read, so the call from ShowCredits shows step 0.
  SetCreditsGrey(CreditsGreyAt(fadeStep_++));
}

void AboutPage::SetCreditsGrey(int grey) {
  creditsColour_ = QColor(grey, grey, grey);
  // The label's own sheet, so that a skin's label colour cannot override the fade.
  creditsLabel_->setStyleSheet(QString("color: %1;").arg(creditsColour_.name()));
  emit creditsColourChanged(creditsColour_);
}

bool AboutPage::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::MouseButtonPress) {
    const auto* press = static_cast<QMouseEvent*>(event);
    if (watched == productLabel_ && press->button() == Qt::RightButton &&
        (press->modifiers() & Qt::ShiftModifier)) {
      ShowCredits();
      // Returning true consumes the press, so the label does not also receive it.
      return true;
    }
    if (watched == makerLabel_ && press->button() == Qt::LeftButton) {
      // The opener's result is not used, so a failed open gives no feedback.
      opener_(webSite_);
      return true;
    }
  }
  return QWidget::eventFilter(watched, event);
}

void AboutPage::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // Keeps the credits covering the whole page when the page is resized during a fade.
  creditsLabel_->setGeometry(rect());
}

}  // namespace kest
