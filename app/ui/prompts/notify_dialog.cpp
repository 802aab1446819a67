/*
 * Builds the modal prompt that asks whether a program may use the network: its icon, path and
 * destination, a remember box, Allow and Deny buttons, and a countdown. Each non-spontaneous show
 * resets the countdown, plays the ding, centres the dialog and starts the timer. Each tick counts
 * down, and at zero the remember box is ticked and Deny is clicked, so an unanswered prompt ends
 * as a remembered denial. Any finish stops the timer.
 */
#include "app/ui/prompts/notify_dialog.h"

#include <QCheckBox>
#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QShowEvent>
#include <QTimer>
#include <QVBoxLayout>

#include "app/lang/form_translation.h"
#include "app/lang/language.h"
#include "app/ui/program_looks.h"
#include "app/ui/prompts/sound_player.h"

namespace kest {
namespace {

constexpr int kIconSize = 32;

}  // namespace

QIcon ProgramIcon(const QString& programPath) {
  // Creates a new DesktopProgramLooks with the default folders on each call, so no cache is shared
  // with the rest of the program.
  return DesktopProgramLooks().LookUp(programPath).icon;
}

NotifyDialog::NotifyDialog(const QString& programPath, const QString& destination,
                           SoundPlayer& player, std::string dingPath, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                          Qt::WindowStaysOnTopHint | Qt::MSWindowsFixedSizeDialogHint),
      player_(player),
      dingPath_(std::move(dingPath)) {
  setObjectName(QStringLiteral("NotifyF"));
  setWindowTitle(QStringLiteral("应用程序访问网络"));
  setModal(true);
  BuildControls(programPath, destination);
  timer_ = new QTimer(this);
  timer_->setObjectName(QStringLiteral("CountdownTimer"));
  timer_->setInterval(kTickMilliseconds);
  connect(timer_, &QTimer::timeout, this, &NotifyDialog::Tick);
  // Both accept and reject emit finished, so any answer stops the countdown.
  connect(this, &QDialog::finished, timer_, &QTimer::stop);
  // Runs after the controls exist, so the captions set in BuildControls are there to be
  // translated.
  TranslateForm(this);
}

void NotifyDialog::BuildControls(const QString& programPath, const QString& destination) {
  auto* frame = new QFrame(this);
  frame->setObjectName(QStringLiteral("Panel1"));
  frame->setFrameShape(QFrame::StyledPanel);

  auto* icon = new QLabel(frame);
  icon->setObjectName(QStringLiteral("ProgramIcon"));
  icon->setFixedSize(kIconSize, kIconSize);
  const QIcon programIcon = ProgramIcon(programPath);
  // Without an icon the label stays empty but keeps its 32 px square.
  if (!programIcon.isNull()) icon->setPixmap(programIcon.pixmap(kIconSize, kIconSize));

  auto* question = new QLabel(QStringLiteral("是否允许该程序访问网络?"), frame);
  question->setObjectName(QStringLiteral("QuestionLabel"));
  QFont bold = question->font();
  bold.setBold(true);
  question->setFont(bold);

  auto* path = new QLabel(programPath, frame);
  path->setObjectName(QStringLiteral("PathLabel"));
  path->setWordWrap(true);
  path->setTextFormat(Qt::PlainText);  // a path is shown as it is, never as markup
  path->setMinimumWidth(280);

  auto* where = new QLabel(destination, frame);
  where->setObjectName(QStringLiteral("DestinationLabel"));
  where->setTextFormat(Qt::PlainText);
  where->setVisible(!destination.isEmpty());

  remember_ = new QCheckBox(QStringLiteral("加入规则，以后按此操作"), frame);
  remember_->setObjectName(QStringLiteral("RememberBox"));

  auto* texts = new QVBoxLayout;
  texts->addWidget(question);
  texts->addWidget(path);
  texts->addWidget(where);
  texts->addWidget(remember_);
  auto* frameLayout = new QHBoxLayout(frame);
  frameLayout->addWidget(icon, 0, Qt::AlignTop);
  frameLayout->addLayout(texts, 1);

  auto* allow = new QPushButton(QStringLiteral("允许"), this);
  allow->setObjectName(QStringLiteral("AllowBtn"));
  // Allow is the default button and Deny is not auto-default, so Enter allows.
  allow->setDefault(true);
  allow->setAutoDefault(true);
  connect(allow, &QPushButton::clicked, this, &QDialog::accept);
  deny_ = new QPushButton(QStringLiteral("禁止"), this);
  deny_->setObjectName(QStringLiteral("DenyBtn"));
  deny_->setAutoDefault(false);
  connect(deny_, &QPushButton::clicked, this, &QDialog::reject);
  countdown_ = new QLabel(this);
  countdown_->setObjectName(QStringLiteral("CountdownLabel"));
  countdown_->setAlignment(Qt::AlignRight | Qt::AlignBottom);
  ShowCountdown(kCountdownStart);

  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(allow);
  buttons->addWidget(deny_);
  buttons->addStretch(1);
  buttons->addWidget(countdown_, 0, Qt::AlignRight | Qt::AlignBottom);

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(frame);
  layout->addLayout(buttons);
}

void NotifyDialog::ShowCountdown(int seconds) {
  // Only the suffix is translated; the number is appended as it is.
  countdown_->setText(QString::number(seconds) + TranslateText(QStringLiteral(" 秒")));
}

bool NotifyDialog::RememberTicked() const { return remember_->isChecked(); }

// Changes how long each counted second lasts; the number of ticks stays the same.
void NotifyDialog::SetTickInterval(int milliseconds) { timer_->setInterval(milliseconds); }

void NotifyDialog::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  if (event->spontaneous()) return;  // the window system showing it again is no new opening
  // A spontaneous show, such as the window system restoring the window, returns above, so the
  // countdown does not restart.
  countdownSeconds_ = kCountdownStart;
  ShowCountdown(countdownSeconds_);
  player_.Play(dingPath_);
  CentreOnScreen();
  raise();
  activateWindow();
  timer_->start();
}

void NotifyDialog::CentreOnScreen() {
  const QScreen* screen = QGuiApplication::primaryScreen();
  if (screen == nullptr) return;
  // adjustSize comes first so frameGeometry has its final size before centring; with no primary
  // screen the window stays where it is.
  adjustSize();
  QRect frame = frameGeometry();
  frame.moveCenter(screen->availableGeometry().center());
  move(frame.topLeft());
}

void NotifyDialog::Tick() {
  // A hidden dialog that has not finished ignores ticks.
  if (!isVisible()) return;
  if (isMinimized()) showNormal();
  raise();
  ShowCountdown(countdownSeconds_);
  // The label shows the count before it drops: starting from 3, the ticks show 3, 2 and 1, and the
  // third brings it to 0 and answers.
  if (--countdownSeconds_ > 0) return;
  remember_->setChecked(true);
  // click() goes through reject, so the prompt closes as a denial, which the caller sees with the
  // remember box ticked.
  deny_->click();
}

}  // namespace kest
