// Drops the characters an address or port box does not take, as they are typed.
#pragma once

#include <QObject>

namespace kest {

class KeyFilter : public QObject {
 public:
  // Digits always; "." too when `dotAllowed`. Installs itself on `box`, which owns it.
  static void Install(QObject* box, bool dotAllowed);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  KeyFilter(QObject* parent, bool dotAllowed) : QObject(parent), dotAllowed_(dotAllowed) {}

  bool dotAllowed_;
};

}  // namespace kest
