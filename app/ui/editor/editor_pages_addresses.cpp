// The address and port pages of the rule editor frame.
#include <QButtonGroup>
#include <QCheckBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QRadioButton>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/ui/editor/editor_pages.h"
#include "app/ui/editor/key_filter.h"
#include "app/ui/editor/up_down_button.h"

namespace kest {
namespace {

// Creates an entry box on `page`; `dotAllowed` goes to the key filter and is true for the address
// boxes and false for the port boxes.
QLineEdit* AddBox(QWidget* page, const QString& name, bool dotAllowed) {
  auto* box = new QLineEdit(page);
  box->setObjectName(name);
  KeyFilter::Install(box, dotAllowed);
  return box;
}

QLabel* AddLabel(QWidget* page, const QString& name) {
  auto* label = new QLabel(page);
  label->setObjectName(name);
  return label;
}

// QString::toStdString yields UTF-8, which is the form the section texts carry.
std::string Utf8(const QLineEdit* box) { return box->text().toStdString(); }

// Check items are never editable, so only their tick can change; each starts unticked, and Refill
// and Show tick them while the list's signals are blocked.
QListWidgetItem* AddCheckItem(QListWidget* list, const QString& text) {
  auto* item = new QListWidgetItem(text, list);
  item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
  item->setCheckState(Qt::Unchecked);
  return item;
}

}  // namespace

ValueList::ValueList(EditorPage* page, const QString& prefix, InputMode mode, EntryAsker* asker) {
  list_ = new QListWidget(page);
  list_->setObjectName(prefix + "List");
  add_ = new QToolButton(page);
  add_->setObjectName(prefix + "Add");
  add_->setText(QStringLiteral("+"));
  remove_ = new QToolButton(page);
  remove_->setObjectName(prefix + "Remove");
  remove_->setText(QStringLiteral("-"));
  for (QToolButton* button : {add_, remove_}) button->setFixedSize(24, 24);

  // The lambdas capture the ValueList's `this`, so it has to stay at one address for the page's
  // lifetime, which it does as a member of the page. Tying the connections to `page` drops them
  // along with the page.
  QObject::connect(add_, &QToolButton::clicked, page, [this, page, mode, asker] {
    // `asker` points to a std::function; when it is empty, "+" does nothing at all and does not
    // even emit Edited.
    if (!*asker) return;
    // A cancelled dialog gives no text. Like a duplicate, it adds nothing, but Edited is still
    // emitted below.
    const std::optional<QString> text = (*asker)(page->window(), mode);
    // The same text twice would name one value twice.
    if (text && list_->findItems(*text, Qt::MatchExactly | Qt::MatchCaseSensitive).isEmpty()) {
      list_->addItem(*text);
    }
    emit page->Edited();
  });
  QObject::connect(remove_, &QToolButton::clicked, page, [this, page] {
    // "-" removes an item only when the current item is also selected, so a current but unselected
    // item is kept; deleting a QListWidgetItem takes it out of its list.
    if (QListWidgetItem* item = list_->currentItem(); item != nullptr && item->isSelected()) {
      delete item;
    }
    emit page->Edited();
  });
}

void ValueList::SetShown(bool shown) {
  list_->setVisible(shown);
  add_->setVisible(shown);
  remove_->setVisible(shown);
}

// Items come back in list order, which is insertion order, since nothing sorts the list.
std::vector<std::string> ValueList::Items() const {
  std::vector<std::string> items;
  items.reserve(static_cast<std::size_t>(list_->count()));
  for (int i = 0; i < list_->count(); ++i) items.push_back(list_->item(i)->text().toStdString());
  return items;
}

// Replaces every item without emitting Edited. Unlike "+", it does not drop duplicates.
void ValueList::SetItems(const std::vector<std::string>& items) {
  list_->clear();
  for (const std::string& item : items) list_->addItem(QString::fromStdString(item));
}

RemoteAddressPage::RemoteAddressPage(QWidget* parent, EntryAsker* asker)
    : EditorPage(QStringLiteral(" 远程地址 "), QStringLiteral("RemoteAddressPage"), parent),
      modes_(new QButtonGroup(this)),
      firstLabel_(AddLabel(this, QStringLiteral("AddressLabel1"))),
      firstEdit_(AddBox(this, QStringLiteral("AddressEdit1"), true)),
      secondLabel_(AddLabel(this, QStringLiteral("AddressLabel2"))),
      secondEdit_(AddBox(this, QStringLiteral("AddressEdit2"), true)),
      values_(this, QStringLiteral("RemoteAddress"), InputMode::kAddress, asker) {
  // Each option's button id is its AddressMode value, which Mode() casts back and SelectMode()
  // looks up, so every mode needs a button here.
  auto* options = new QVBoxLayout;
  options->addWidget(AddOption(modes_, static_cast<int>(AddressMode::kAll), "全部地址",
                               QStringLiteral("AllAddressesOption")));
  options->addWidget(AddOption(modes_, static_cast<int>(AddressMode::kSingle), "指定地址",
                               QStringLiteral("OneAddressOption")));
  options->addWidget(AddOption(modes_, static_cast<int>(AddressMode::kSubnet), "子网地址",
                               QStringLiteral("SubnetOption")));
  options->addWidget(AddOption(modes_, static_cast<int>(AddressMode::kList), "地址列表",
                               QStringLiteral("AddressListOption")));
  options->addWidget(AddOption(modes_, static_cast<int>(AddressMode::kRange), "地址范围",
                               QStringLiteral("AddressRangeOption")));
  options->addStretch(1);

  auto* fields = new QGridLayout;
  fields->addWidget(firstLabel_, 0, 0);
  fields->addWidget(firstEdit_, 0, 1, 1, 2);
  fields->addWidget(secondLabel_, 1, 0);
  fields->addWidget(secondEdit_, 1, 1, 1, 2);
  // The list spans rows 2 to 4 in columns 0 and 1, with "+" and "-" beside it; the row-4 stretch
  // gives the list any spare height.
  fields->addWidget(values_.List(), 2, 0, 3, 2);
  fields->addWidget(values_.Add(), 2, 2);
  fields->addWidget(values_.Remove(), 3, 2);
  fields->setRowStretch(4, 1);
  fields->setColumnStretch(1, 1);

  auto* row = new QHBoxLayout;
  row->addLayout(options);
  row->addLayout(fields, 1);
  // This takes the base page's layout to be a QVBoxLayout; the static_cast does not check it.
  static_cast<QVBoxLayout*>(layout())->addLayout(row, 1);

  // idClicked fires only for user clicks and not for setChecked, which is why SelectMode calls
  // ModeChanged itself.
  connect(modes_, &QButtonGroup::idClicked, this, &RemoteAddressPage::ModeChanged);
  for (QLineEdit* box : {firstEdit_, secondEdit_}) {
    connect(box, &QLineEdit::textEdited, this, &EditorPage::Edited);
  }
  // This runs ModeChanged, so the page emits Edited once during construction.
  SelectMode(AddressMode::kAll);
}

void RemoteAddressPage::SelectMode(AddressMode mode) {
  modes_->button(static_cast<int>(mode))->setChecked(true);
  ModeChanged();
}

AddressMode RemoteAddressPage::Mode() const {
  return static_cast<AddressMode>(modes_->checkedId());
}

// Always ends by emitting Edited, so every SelectMode, and therefore every Show, counts as an
// edit.
void RemoteAddressPage::ModeChanged() {
  const AddressMode mode = Mode();
  values_.SetShown(mode == AddressMode::kList);
  const bool first =
      mode == AddressMode::kSingle || mode == AddressMode::kSubnet || mode == AddressMode::kRange;
  const bool second = mode == AddressMode::kSubnet || mode == AddressMode::kRange;
  firstLabel_->setVisible(first);
  firstEdit_->setVisible(first);
  secondLabel_->setVisible(second);
  secondEdit_->setVisible(second);
  if (mode == AddressMode::kSubnet) {
    firstLabel_->setText(QStringLiteral("地址"));
    secondLabel_->setText(QStringLiteral("掩码"));
    secondEdit_->setText(QStringLiteral("255.255.255.0"));
  } else if (mode == AddressMode::kRange) {
    firstLabel_->setText(QStringLiteral("开始IP"));
    secondLabel_->setText(QStringLiteral("结束IP"));
    secondEdit_->clear();
  } else if (mode == AddressMode::kSingle) {
    // In the single mode only the first label is set, because the second box is hidden and keeps
    // its text.
    firstLabel_->setText(QStringLiteral("地址"));
  }
  emit Edited();
}

AddressSectionText RemoteAddressPage::Text() const {
  // Every field is returned whatever the mode. For example, a list-mode page still carries any
  // text left in the hidden boxes.
  return {Mode(), Utf8(firstEdit_), Utf8(secondEdit_), values_.Items()};
}

void RemoteAddressPage::Show(const AddressSectionText& text) {
  // Selecting a range empties the second box, so the mode goes first.
  SelectMode(text.mode);
  if (text.mode == AddressMode::kList) {
    values_.SetItems(text.items);
    return;
  }
  // In the single mode and in "全部地址" this writes the first box, which the all mode keeps hidden.
  // The list is left as it was in every mode except the list mode.
  firstEdit_->setText(QString::fromStdString(text.first));
  if (text.mode == AddressMode::kRange || text.mode == AddressMode::kSubnet) {
    secondEdit_->setText(QString::fromStdString(text.second));
  }
}

PortPage::PortPage(const QString& caption, const QString& prefix, QWidget* parent,
                   EntryAsker* asker)
    : EditorPage(caption, prefix + "PortPage", parent),
      modes_(new QButtonGroup(this)),
      startLabel_(AddLabel(this, prefix + "StartLabel")),
      startEdit_(AddBox(this, prefix + "StartEdit", false)),
      startUpDown_(new UpDownButton(1, kUpDownMaximum, 1, this)),
      endLabel_(AddLabel(this, prefix + "EndLabel")),
      endEdit_(AddBox(this, prefix + "EndEdit", false)),
      endUpDown_(new UpDownButton(0, kUpDownMaximum, 0, this)),
      values_(this, prefix + "Port", InputMode::kPort, asker) {
  // Both port boxes are given a maximum width of 120.
  for (QLineEdit* box : {startEdit_, endEdit_}) box->setMaximumWidth(120);
  startUpDown_->setObjectName(prefix + "StartUpDown");
  endUpDown_->setObjectName(prefix + "EndUpDown");
  auto* options = new QVBoxLayout;
  options->addWidget(
      AddOption(modes_, static_cast<int>(PortMode::kAll), "全部", prefix + "AllPortsOption"));
  options->addWidget(
      AddOption(modes_, static_cast<int>(PortMode::kSingle), "指定", prefix + "OnePortOption"));
  options->addWidget(
      AddOption(modes_, static_cast<int>(PortMode::kRange), "范围", prefix + "PortRangeOption"));
  options->addWidget(
      AddOption(modes_, static_cast<int>(PortMode::kList), "列表", prefix + "PortListOption"));
  options->addStretch(1);

  auto* fields = new QGridLayout;
  // Each box with its up/down right beside it.
  const auto boxRow = [](QLineEdit* box, UpDownButton* upDown) {
    auto* row = new QHBoxLayout;
    row->setSpacing(2);
    row->addWidget(box);
    row->addWidget(upDown);
    row->addStretch(1);
    return row;
  };
  fields->addWidget(startLabel_, 0, 0);
  fields->addLayout(boxRow(startEdit_, startUpDown_), 0, 1, 1, 2);
  fields->addWidget(endLabel_, 1, 0);
  fields->addLayout(boxRow(endEdit_, endUpDown_), 1, 1, 1, 2);
  fields->addWidget(values_.List(), 2, 0, 3, 2);
  fields->addWidget(values_.Add(), 2, 2);
  fields->addWidget(values_.Remove(), 3, 2);
  fields->setRowStretch(4, 1);
  fields->setColumnStretch(1, 1);

  auto* row = new QHBoxLayout;
  row->addLayout(options);
  row->addLayout(fields, 1);
  static_cast<QVBoxLayout*>(layout())->addLayout(row, 1);

  // Unlike the address page, PortPage::ModeChanged emits nothing, so only a user click on a mode
  // emits Edited, and SelectMode and Show do not.
  connect(modes_, &QButtonGroup::idClicked, this, [this] {
    ModeChanged();
    emit Edited();
  });
  for (QLineEdit* box : {startEdit_, endEdit_}) {
    connect(box, &QLineEdit::textEdited, this, &EditorPage::Edited);
  }
  connect(startUpDown_, &UpDownButton::Clicked, this, &PortPage::StartClicked);
  connect(endUpDown_, &UpDownButton::Clicked, this, &PortPage::EndClicked);
  SelectMode(PortMode::kAll);
}

void PortPage::SelectMode(PortMode mode) {
  modes_->button(static_cast<int>(mode))->setChecked(true);
  ModeChanged();
}

// This casts the checked button's id back to a PortMode, so it depends on each option having been
// added under its PortMode value.
PortMode PortPage::Mode() const { return static_cast<PortMode>(modes_->checkedId()); }

void PortPage::ModeChanged() {
  const PortMode mode = Mode();
  const bool start = mode == PortMode::kSingle || mode == PortMode::kRange;
  const bool end = mode == PortMode::kRange;
  for (QWidget* control : {static_cast<QWidget*>(startLabel_), static_cast<QWidget*>(startEdit_),
                           static_cast<QWidget*>(startUpDown_)}) {
    control->setVisible(start);
  }
  for (QWidget* control : {static_cast<QWidget*>(endLabel_), static_cast<QWidget*>(endEdit_),
                           static_cast<QWidget*>(endUpDown_)}) {
    control->setVisible(end);
  }
  values_.SetShown(mode == PortMode::kList);
  // The start label reads "开始" only in the range mode and "端口" for a single port.
  startLabel_->setText(mode == PortMode::kRange ? QStringLiteral("开始") : QStringLiteral("端口"));
  endLabel_->setText(QStringLiteral("结束"));
}

// The end is pulled up to the start. For example, start 80 with end 20 sets end to 80, and both
// boxes show 80. The end box is written even in the single mode, where it is hidden.
void PortPage::StartClicked() {
  startEdit_->setText(QString::number(startUpDown_->Position()));
  if (endUpDown_->Position() < startUpDown_->Position()) {
    endUpDown_->SetPosition(startUpDown_->Position());
  }
  endEdit_->setText(QString::number(endUpDown_->Position()));
  emit Edited();
}

void PortPage::EndClicked() {
  // The end cannot go below the start. With start 100, clicking the end down to 99 snaps it back
  // to 100.
  if (endUpDown_->Position() < startUpDown_->Position()) {
    endUpDown_->SetPosition(startUpDown_->Position());
  }
  endEdit_->setText(QString::number(endUpDown_->Position()));
  emit Edited();
}

PortSectionText PortPage::Text() const {
  return {Mode(), Utf8(startEdit_), Utf8(endEdit_), values_.Items()};
}

void PortPage::Show(const PortSectionText& text) {
  SelectMode(text.mode);
  if (text.mode == PortMode::kList) {
    values_.SetItems(text.items);
    return;
  }
  startEdit_->setText(QString::fromStdString(text.start));
  // The end box is written only for a range; in the other modes it keeps its old text.
  if (text.mode == PortMode::kRange) endEdit_->setText(QString::fromStdString(text.end));
}

LocalAddressPage::LocalAddressPage(QWidget* parent, AddressSource* source)
    : EditorPage(QStringLiteral("本地地址"), QStringLiteral("LocalAddressPage"), parent),
      source_(source) {
  specified_ = AddCheckBox("指定本地地址", QStringLiteral("SpecifyLocalBox"));
  list_ = new QListWidget(this);
  list_->setObjectName(QStringLiteral("LocalAddressList"));
  // The list stays hidden until "指定本地地址" is ticked.
  list_->hide();
  auto* layout = static_cast<QVBoxLayout*>(this->layout());
  layout->addWidget(specified_);
  layout->addWidget(list_, 1);
  layout->addStretch(0);
  connect(specified_, &QCheckBox::clicked, this, &LocalAddressPage::SpecifiedClicked);
  // Only user edits reach this, because Refill, SpecifiedClicked and Show block the list's signals
  // while they change items. So touched_ marks changes made by the user alone.
  connect(list_, &QListWidget::itemChanged, this, [this] {
    touched_ = true;
    emit Edited();
  });
}

// `source_` must point to a non-empty function, since calling an empty std::function throws
// std::bad_function_call.
void LocalAddressPage::Refill() {
  const QSignalBlocker blocker(list_);
  list_->clear();
  for (const std::string& address : (*source_)()) {
    AddCheckItem(list_, QString::fromStdString(address));
  }
}

// Any click, whether it ticks or unticks, refills the list from the source and ticks the first
// address. A new tick therefore starts with one address chosen, and any earlier choice is lost.
void LocalAddressPage::SpecifiedClicked() {
  touched_ = true;
  list_->setVisible(specified_->isChecked());
  Refill();
  if (list_->count() > 0) {
    const QSignalBlocker blocker(list_);
    list_->item(0)->setCheckState(Qt::Checked);
  }
  emit Edited();  // the box's own click came before the list was filled
}

std::vector<std::string> LocalAddressPage::Checked() const {
  std::vector<std::string> checked;
  for (int i = 0; i < list_->count(); ++i) {
    if (list_->item(i)->checkState() == Qt::Checked) {
      checked.push_back(list_->item(i)->text().toStdString());
    }
  }
  return checked;
}

void LocalAddressPage::Store(pylo::MatchSpec& condition, std::vector<std::uint32_t>& values) const {
  // When the page has not been touched since Show, a stored range condition is left unchanged, as
  // are `values`.
  if (!touched_ && condition.mode == static_cast<std::uint8_t>(pylo::MatchMode::kRange)) return;
  StoreLocalAddresses(specified_->isChecked(), Checked(), condition, values);
}

void LocalAddressPage::Show(const LocalAddressChoice& choice) {
  // Show begins a fresh untouched state. setChecked emits no clicked signal, so SpecifiedClicked
  // does not run here and does not tick the first address.
  touched_ = false;
  {
    const QSignalBlocker blocker(list_);
    list_->clear();
  }
  specified_->setChecked(choice.specified);
  list_->setVisible(choice.specified);
  if (!choice.specified) return;
  // The list is rebuilt from the machine's current addresses before the stored ones are ticked.
  Refill();
  const QSignalBlocker blocker(list_);
  for (const std::string& address : choice.addresses) {
    const QString text = QString::fromStdString(address);
    QList<QListWidgetItem*> found = list_->findItems(text, Qt::MatchExactly);
    // An address the machine no longer has (another network, a removed adapter) stays in the
    // rule, and in view, until the user unticks it.
    if (found.isEmpty()) found.append(AddCheckItem(list_, text));
    // Every item with the matching text is ticked. With signals blocked, this neither sets
    // touched_ nor emits Edited.
    for (QListWidgetItem* item : found) item->setCheckState(Qt::Checked);
  }
}

}  // namespace kest
