// The program's hints show at once rather than after the style's usual pause.
#pragma once

#include <QProxyStyle>

namespace kest {

class HintStyle : public QProxyStyle {
 public:
  using QProxyStyle::QProxyStyle;

  int styleHint(StyleHint hint, const QStyleOption* option = nullptr,
                const QWidget* widget = nullptr,
                QStyleHintReturn* returnData = nullptr) const override;
};

}  // namespace kest
