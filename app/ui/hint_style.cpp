/*
 * Returns 0 for the tool tip wake-up delay and passes every other hint to the base style.
 */
#include "app/ui/hint_style.h"

namespace kest {

int HintStyle::styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                         QStyleHintReturn* returnData) const {
  if (hint == SH_ToolTip_WakeUpDelay) return 0;
  return QProxyStyle::styleHint(hint, option, widget, returnData);
}

}  // namespace kest
