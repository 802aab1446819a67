/*
 * An event filter that swallows any key press whose text holds a character KeyAccepted refuses.
 * Install creates one filter per box, parented to that box so it lives as long as the box does.
 */
#include "app/ui/editor/key_filter.h"

#include <QKeyEvent>

#include "app/ui/editor/entry_check.h"

namespace kest {

void KeyFilter::Install(QObject* box, bool dotAllowed) {
  box->installEventFilter(new KeyFilter(box, dotAllowed));
}

bool KeyFilter::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() != QEvent::KeyPress) return QObject::eventFilter(watched, event);
  const QString text = static_cast<QKeyEvent*>(event)->text();
  for (const char32_t character : text.toUcs4()) {
    // One refused character drops the whole key press; keys with empty text, such as arrows, pass
    // because the loop never runs.
    if (!KeyAccepted(character, dotAllowed_)) return true;  // dropped
  }
  return false;
}

}  // namespace kest
