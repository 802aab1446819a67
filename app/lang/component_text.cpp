#include "app/lang/component_text.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QListWidget>
#include <QMainWindow>
#include <QMenu>
#include <QMetaProperty>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSystemTrayIcon>
#include <QTableView>
#include <QTextEdit>
#include <QToolBox>
#include <QToolButton>
#include <QTreeView>
#include <cstdint>
#include <limits>
#include <optional>
#include <vector>

#include "app/lang/language_file.h"

namespace kest {
namespace {

// Property names are the window library's, which ignores letter case.
bool Is(QStringView property, QStringView name) {
  return property.compare(name, Qt::CaseInsensitive) == 0;
}

// Optional sign and decimal digits, nothing else, within 64 bits.
std::optional<qlonglong> ParseDecimal(QStringView text) {
  bool negative = false;
  if (!text.isEmpty() && (text.front() == u'-' || text.front() == u'+')) {
    negative = text.front() == u'-';
    text = text.sliced(1);
  }
  if (text.isEmpty()) return std::nullopt;
  qulonglong magnitude = 0;
  for (const QChar c : text) {
    if (c < u'0' || c > u'9') return std::nullopt;
    const unsigned digit = c.unicode() - u'0';
    if (magnitude > (std::numeric_limits<qulonglong>::max() - digit) / 10) return std::nullopt;
    magnitude = magnitude * 10 + digit;
  }
  constexpr auto kMax = static_cast<qulonglong>(std::numeric_limits<qlonglong>::max());
  if (magnitude > kMax + (negative ? 1 : 0)) return std::nullopt;
  return negative ? static_cast<qlonglong>(0 - magnitude) : static_cast<qlonglong>(magnitude);
}

// --- The Unicode family's kinds ---

// Piece i of the "'"-separated text goes to slot i; a piece beyond the last slot is an error,
// after the pieces before it have been applied.
template <typename SetSlot>
bool ApplyPieces(const QString& text, qsizetype slotCount, SetSlot setSlot) {
  FieldCursor cursor(text, u'\'');
  qsizetype i = 0;
  for (auto piece = cursor.Next(); piece; piece = cursor.Next(), ++i) {
    if (i >= slotCount) return false;
    setSlot(i, piece->toString());
  }
  return true;
}

bool SetColumnCaptions(QAbstractItemView* view, const QString& text) {
  QAbstractItemModel* model = view->model();
  const qsizetype columns = model ? model->columnCount() : 0;
  return ApplyPieces(text, columns, [model](qsizetype i, const QString& caption) {
    model->setHeaderData(static_cast<int>(i), Qt::Horizontal, caption);
  });
}

void CollectNodes(const QAbstractItemModel* model, const QModelIndex& parent,
                  std::vector<QPersistentModelIndex>& nodes) {
  for (int row = 0; row < model->rowCount(parent); ++row) {
    const QModelIndex node = model->index(row, 0, parent);
    nodes.emplace_back(node);
    CollectNodes(model, node, nodes);
  }
}

// Nodes count in display order from 0, the collapsed ones included.
bool SetNodeTexts(QTreeView* view, const QString& text) {
  QAbstractItemModel* model = view->model();
  std::vector<QPersistentModelIndex> nodes;
  if (model) CollectNodes(model, view->rootIndex(), nodes);
  return ApplyPieces(text, static_cast<qsizetype>(nodes.size()),
                     [model, &nodes](qsizetype i, const QString& nodeText) {
                       model->setData(nodes[static_cast<std::size_t>(i)], nodeText, Qt::EditRole);
                     });
}

// A list view has columns under a visible header; a tree view shows no header.
std::optional<bool> ApplyItemView(QObject* component, const QString& text) {
  if (auto* table = qobject_cast<QTableView*>(component)) return SetColumnCaptions(table, text);
  if (auto* tree = qobject_cast<QTreeView*>(component))
    return tree->isHeaderHidden() ? SetNodeTexts(tree, text) : SetColumnCaptions(tree, text);
  return std::nullopt;
}

// None when the component is none of the Unicode family's kinds.
std::optional<bool> ApplyUnicodeKind(QObject* component, QWidget* form, QStringView property,
                                     const QString& text) {
  if (component == form) {
    form->setWindowTitle(text);  // whatever property is named
  } else if (auto* action = qobject_cast<QAction*>(component)) {
    action->setText(text);
  } else if (auto* menu = qobject_cast<QMenu*>(component)) {
    menu->setTitle(text);
  } else if (auto* label = qobject_cast<QLabel*>(component)) {
    if (Is(property, u"Caption")) label->setText(text);
    if (Is(property, u"Hint")) label->setToolTip(text);
  } else if (qobject_cast<QPushButton*>(component) || qobject_cast<QCheckBox*>(component)) {
    static_cast<QAbstractButton*>(component)->setText(text);
  } else if (auto* box = qobject_cast<QGroupBox*>(component)) {
    box->setTitle(text);
  } else if (auto* speedButton = qobject_cast<QToolButton*>(component)) {
    if (Is(property, u"Hint")) speedButton->setToolTip(text);
  } else {
    return ApplyItemView(component, text);
  }
  return true;
}

// --- Every other component: the property system ---

template <typename Count, typename SetText, typename Remove, typename Add>
void ReplaceItems(const QStringList& pieces, Count count, SetText setText, Remove removeLast,
                  Add add) {
  // Items are renamed in place, so their data and the selection stay.
  const qsizetype kept = std::min<qsizetype>(count(), pieces.size());
  for (qsizetype i = 0; i < kept; ++i) setText(static_cast<int>(i), pieces[i]);
  while (count() > pieces.size()) removeLast();
  for (qsizetype i = kept; i < pieces.size(); ++i) add(pieces[i]);
}

// The old string-list properties: a combo box's or list's Items, a text edit's Lines. False
// when the component has no such property.
bool ApplyStringList(QObject* component, QStringView property, const QString& text) {
  const QStringList pieces = SplitFields(text, u'\'');
  if (Is(property, u"Items")) {
    if (auto* combo = qobject_cast<QComboBox*>(component)) {
      ReplaceItems(
          pieces, [combo] { return combo->count(); },
          [combo](int i, const QString& t) { combo->setItemText(i, t); },
          [combo] { combo->removeItem(combo->count() - 1); },
          [combo](const QString& t) { combo->addItem(t); });
      return true;
    }
    if (auto* list = qobject_cast<QListWidget*>(component)) {
      ReplaceItems(
          pieces, [list] { return list->count(); },
          [list](int i, const QString& t) { list->item(i)->setText(t); },
          [list] { delete list->takeItem(list->count() - 1); },
          [list](const QString& t) { list->addItem(t); });
      return true;
    }
  }
  if (Is(property, u"Lines")) {
    if (auto* edit = qobject_cast<QPlainTextEdit*>(component)) {
      edit->setPlainText(pieces.join(u'\n'));
      return true;
    }
    if (auto* edit = qobject_cast<QTextEdit*>(component)) {
      edit->setPlainText(pieces.join(u'\n'));
      return true;
    }
  }
  return false;
}

// Color is a number: the colour's red, green and blue in its low three bytes, red lowest.
// The library's system-colour numbers have no counterpart here and change nothing.
bool ApplyColour(QWidget* widget, QStringView text) {
  const auto value = ParseDecimal(text);
  if (!value || *value < std::numeric_limits<std::int32_t>::min() ||
      *value > std::numeric_limits<std::int32_t>::max())
    return false;
  if (*value < 0 || *value > 0xFFFFFF) return true;
  const auto rgb = static_cast<int>(*value);
  QPalette palette = widget->palette();
  palette.setColor(widget->backgroundRole(), QColor(rgb & 0xFF, (rgb >> 8) & 0xFF, rgb >> 16));
  widget->setPalette(palette);
  widget->setAutoFillBackground(true);
  return true;
}

// The Qt property that stands for an old property name; other names are looked up as they
// are.
QString QtPropertyName(const QObject* component, QStringView property) {
  if (Is(property, u"Caption")) {
    if (qobject_cast<const QLabel*>(component) || qobject_cast<const QAbstractButton*>(component) ||
        qobject_cast<const QAction*>(component))
      return QStringLiteral("text");
    if (qobject_cast<const QGroupBox*>(component) || qobject_cast<const QMenu*>(component))
      return QStringLiteral("title");
    const auto* widget = qobject_cast<const QWidget*>(component);
    return widget && widget->isWindow() ? QStringLiteral("windowTitle") : QString();
  }
  if (Is(property, u"Hint")) return QStringLiteral("toolTip");
  if (Is(property, u"Text")) {
    if (qobject_cast<const QPlainTextEdit*>(component) || qobject_cast<const QTextEdit*>(component))
      return QStringLiteral("plainText");
    if (qobject_cast<const QComboBox*>(component)) return QStringLiteral("currentText");
    return QStringLiteral("text");
  }
  return property.toString();
}

std::optional<QMetaProperty> FindProperty(const QObject* component, const QString& name) {
  if (name.isEmpty()) return std::nullopt;
  const QMetaObject* meta = component->metaObject();
  for (int i = 0; i < meta->propertyCount(); ++i) {
    const QMetaProperty candidate = meta->property(i);
    if (name.compare(QLatin1StringView(candidate.name()), Qt::CaseInsensitive) == 0)
      return candidate;
  }
  return std::nullopt;
}

bool IsNumberType(int type) {
  switch (type) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
      return true;
    default:
      return false;
  }
}

bool IsUnsignedType(int type) {
  return type == QMetaType::UInt || type == QMetaType::ULong || type == QMetaType::ULongLong ||
         type == QMetaType::UShort;
}

// A number that does not fit the property is no number for it.
bool WriteNumber(QObject* component, const QMetaProperty& property, const QString& text) {
  const auto value = ParseDecimal(text);
  if (!value || (*value < 0 && IsUnsignedType(property.metaType().id()))) return false;
  QVariant converted = QVariant::fromValue(*value);
  if (!converted.convert(property.metaType()) ||
      converted.value<qlonglong>() != *value)  // the conversion wrapped: out of range
    return false;
  property.write(component, converted);
  return true;
}

bool ApplyProperty(QObject* component, QStringView property, const QString& text) {
  if (ApplyStringList(component, property, text)) return true;
  if (Is(property, u"Color"))
    if (auto* widget = qobject_cast<QWidget*>(component)) return ApplyColour(widget, text);
  const auto target = FindProperty(component, QtPropertyName(component, property));
  // No such property, a read-only one, or an enumeration: nothing.
  if (!target || !target->isWritable() || target->isEnumType()) return true;
  const int type = target->metaType().id();
  if (IsNumberType(type)) return WriteNumber(component, *target, text);
  if (type == QMetaType::QString) target->write(component, text);
  if (type == QMetaType::QStringList) target->write(component, SplitFields(text, u'\''));
  return true;
}

}  // namespace

bool IsUnicodeControl(const QObject* component, const QWidget* form) {
  if (const QVariant own = component->property(kUnicodeFamilyProperty); own.isValid())
    return own.toBool();
  if (const QVariant forms = form->property(kUnicodeFamilyProperty); forms.isValid())
    return forms.toBool();
  return qobject_cast<const QMainWindow*>(form) != nullptr;
}

bool ApplyComponentText(QObject* component, QWidget* form, QStringView property,
                        const QString& text) {
  // The tray icon and the tool bar of bands translate alike in both families.
  if (auto* tray = qobject_cast<QSystemTrayIcon*>(component)) {
    if (Is(property, u"Hint")) tray->setToolTip(text);
    return true;
  }
  if (auto* bands = qobject_cast<QToolBox*>(component)) {
    return ApplyPieces(text, bands->count(), [bands](qsizetype i, const QString& bandText) {
      bands->setItemText(static_cast<int>(i), bandText);
    });
  }
  if (IsUnicodeControl(component, form))
    if (const auto applied = ApplyUnicodeKind(component, form, property, text)) return *applied;
  return ApplyProperty(component, property, text);
}

}  // namespace kest
