// The about page: product, version, maker, the system it runs on, and the hidden credits.
#pragma once

#include <QColor>
#include <QString>
#include <QTimer>
#include <QUrl>
#include <QWidget>
#include <functional>

#include "app/link/system_description.h"

class QLabel;

namespace kest {

inline constexpr char kProductName[] = "澄岚防火墙软件";
inline constexpr char kMakerLine[] = "澄岚软件 版权所有";
// Where the maker line and the help menu's "访问澄岚安全网站" lead.
inline constexpr char kProductWebSite[] = "https://www.chenglan-soft.example/";

// The credits fade: white to black and back, kCreditsFadeSteps steps each way.
inline constexpr int kCreditsFadeSteps = 256;
inline constexpr int kCreditsStepMs = 20;
// The grey level (0 black, 255 white) of fade step 0 .. 2 * kCreditsFadeSteps - 1.
int CreditsGreyAt(int step);

class AboutPage : public QWidget {
  Q_OBJECT

 public:
  using FactsSource = std::function<SystemFacts()>;
  using UrlOpener = std::function<bool(const QUrl&)>;

  // The defaults read the running system and open addresses through the desktop.
  explicit AboutPage(QWidget* parent = nullptr, FactsSource facts = {}, UrlOpener opener = {});

  // "版本 " + version (the main window passes GetFileVersionText of the program file).
  void SetVersion(const QString& version);
  // Where the maker line leads; kProductWebSite until set.
  void SetWebSite(const QUrl& site);
  // Re-reads the system facts; the main window calls it each time the page is shown.
  void Refresh();

  // Shows the credits and starts their fade; a fade already running goes on undisturbed.
  void ShowCredits();
  bool CreditsRunning() const { return fadeTimer_.isActive(); }
  QColor CreditsColour() const { return creditsColour_; }
  // The step length of the fade; tests shorten it.
  void SetCreditsStepMs(int ms) { fadeTimer_.setInterval(ms); }

 signals:
  // Each colour the credits take, in order.
  void creditsColourChanged(const QColor& colour);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void FadeStep();
  QUrl webSite_{QString::fromUtf8(kProductWebSite)};
  void SetCreditsGrey(int grey);

  FactsSource facts_;
  UrlOpener opener_;
  QLabel* productLabel_;
  QLabel* versionLabel_;
  QLabel* makerLabel_;
  QLabel* systemLabel_;
  QLabel* memoryLabel_;
  QLabel* creditsLabel_;
  QTimer fadeTimer_;
  int fadeStep_ = 0;
  QColor creditsColour_;
};

}  // namespace kest
