// How one text of the language file lands on one component of a window.
#pragma once

#include <QString>
#include <QStringView>

class QObject;
class QWidget;

namespace kest {

// The dynamic property a window or control may carry to say which family it belongs to.
inline constexpr char kUnicodeFamilyProperty[] = "kestUnicode";

// The windows' controls come in two families that translate differently: the main window
// and its controls are Unicode-capable, the dialogs and their controls are plain. Here a
// QMainWindow is of the Unicode family and every other window plain; a control is of its
// form's family. The property kUnicodeFamilyProperty (bool), set on a form or a control,
// overrides that.
bool IsUnicodeControl(const QObject* component, const QWidget* form);

// Applies `text` to `property` of `component` (`form` itself for the window's own lines) as
// its kind takes it. False on an error that ends the window's translation: a piece beyond
// the last column, node or band, or a number property given a text that is no number.
bool ApplyComponentText(QObject* component, QWidget* form, QStringView property,
                        const QString& text);

}  // namespace kest
