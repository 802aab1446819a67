#include "app/lang/form_translation.h"

#include <QObject>
#include <QWidget>
#include <deque>

#include "app/lang/component_text.h"
#include "app/lang/language.h"
#include "app/lang/language_file.h"

namespace kest {
namespace {

// A dialog or second window parented to the form has components of its own.
bool IsOtherWindow(const QObject* object) {
  const auto* widget = qobject_cast<const QWidget*>(object);
  if (widget == nullptr || !widget->isWindow()) return false;
  const Qt::WindowType type = widget->windowType();
  return type == Qt::Window || type == Qt::Dialog || type == Qt::Sheet || type == Qt::Drawer;
}

// Component names compare without regard to letter case, as the window library's do.
QObject* FindComponent(QWidget* form, const QString& name) {
  if (name.isEmpty()) return nullptr;  // unnamed objects are nobody's component
  std::deque<QObject*> pending(form->children().begin(), form->children().end());
  while (!pending.empty()) {
    QObject* object = pending.front();
    pending.pop_front();
    if (IsOtherWindow(object)) continue;
    if (object->objectName().compare(name, Qt::CaseInsensitive) == 0) return object;
    pending.insert(pending.end(), object->children().begin(), object->children().end());
  }
  return nullptr;
}

}  // namespace

bool TranslateForm(Language& state, QWidget* form, int language) {
  if (!state.Loaded() || form == nullptr) return false;
  if (language != -1) state.SetCurrentLanguage(language);
  const int current = state.CurrentLanguage();
  for (const SectionLine& line : FormSection(state.Lines(), form->objectName())) {
    QObject* component = line.component ? FindComponent(form, *line.component) : form;
    if (component == nullptr) continue;
    const auto text = FieldAt(line.value, u'|', current);
    if (!text) continue;  // no text for this language: the component keeps its own
    if (!ApplyComponentText(component, form, line.property, text->toString())) break;
  }
  return true;
}

bool TranslateForm(QWidget* form, int language) {
  return TranslateForm(ProgramLanguage(), form, language);
}

}  // namespace kest
