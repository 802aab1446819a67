// The program's pictures, drawn rather than shipped: the shield of the window and the tray,
// in the frames the tray cycles through.
#pragma once

#include <QIcon>
#include <QList>

namespace kest {

inline constexpr int kTrayFrameCount = 4;

// The shield with its light at one of kTrayFrameCount places.
QIcon ShieldIcon(int frame = 0);
QList<QIcon> TrayFrames();
// The shield greyed and struck through: the daemon is not reached and nothing is filtered.
QIcon LinkLostIcon();

// Small toolbar pictures, one per toolbar command, by page index (kExitButtonPicture for the
// hide button).
inline constexpr int kExitButtonPicture = -1;
QIcon ToolbarIcon(int page);

}  // namespace kest
