/*
 * Runs the help command. A repeat within kHelpRepeatWindow of the last accepted run is dropped. An
 * open help window is restored and brought forward; otherwise the help file in the program folder
 * is opened, with a message if that fails. The hooks replace the clock, window lookup, URL opening
 * and message box.
 */
#include "app/ui/help/help_command.h"

#include <QApplication>
#include <QDesktopServices>
#include <QMessageBox>
#include <QWidget>
#include <filesystem>
#include <system_error>

#include "app/lang/language.h"

namespace kest {

QWidget* FindHelpWindow() {
  const QString title = QString::fromUtf8(kHelpWindowTitle);
  for (QWidget* window : QApplication::topLevelWidgets())
    if (window->isWindow() && window->windowTitle() == title && !window->isHidden()) return window;
  return nullptr;
}

HelpCommand::HelpCommand(std::string programFolder, Hooks hooks)
    : programFolder_(std::move(programFolder)), hooks_(std::move(hooks)) {
  // Each empty hook gets the real behaviour, so a caller can override only some of them.
  if (!hooks_.now) hooks_.now = [] { return std::chrono::steady_clock::now(); };
  if (!hooks_.findHelpWindow) hooks_.findHelpWindow = FindHelpWindow;
  if (!hooks_.openUrl)
    hooks_.openUrl = [](const QUrl& url) { return QDesktopServices::openUrl(url); };
  if (!hooks_.showMessage)
    hooks_.showMessage = [](const QString& text) {
      QMessageBox::information(QApplication::activeWindow(), QString::fromUtf8("澄岚防火墙"), text);
    };
}

HelpCommand::Outcome HelpCommand::Run() {
  // An ignored run leaves last_ unchanged, so it does not extend the repeat window.
  if (last_ && hooks_.now() - *last_ <= kHelpRepeatWindow) return Outcome::kIgnored;
  const Outcome outcome = RaiseOrOpen();
  // Counted from when the command is done, so that a slow open is not followed by a repeat.
  last_ = hooks_.now();
  return outcome;
}

HelpCommand::Outcome HelpCommand::RaiseOrOpen() {
  if (QWidget* window = hooks_.findHelpWindow()) {
    if (window->isMinimized()) window->showNormal();
    window->raise();
    window->activateWindow();
    return Outcome::kRaisedWindow;
  }
  const std::string path = programFolder_ + kHelpFileName;
  std::error_code error;
  // The error_code form does not throw. A missing file, a filesystem error and a failed open all
  // end in the message.
  if (std::filesystem::is_regular_file(path, error) &&
      hooks_.openUrl(QUrl::fromLocalFile(QString::fromStdString(path))))
    return Outcome::kOpenedFile;
  hooks_.showMessage(TranslateText(QString::fromUtf8(kHelpMissingMessage)));
  return Outcome::kFileMissing;
}

}  // namespace kest
