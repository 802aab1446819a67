/*
 * The group-box pages of the rule editor, each turning its controls into or out of the numbers a
 * rule holds: condition bits, a program mode, an action number, and ICMP type and code masks.
 * EditorPage gives each page a vertical layout and helpers that name and parent new controls.
 * Every user change reaches the Edited signal, while the setters (SetBits, SelectMode, SetAction,
 * Show) update controls without emitting it.
 */
#include "app/ui/editor/editor_pages.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QGridLayout>
#include <QLineEdit>
#include <QListWidget>
#include <QRadioButton>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/ui/editor/program_path.h"

namespace kest {
namespace {

// The type items of the ICMP page and the type each stands for.
struct IcmpTypeItem {
  const char* caption;
  // The ICMP type number, used as a bit index in the type mask.
  int type;
};
// Row i of the type list stands for kIcmpTypeItems[i].type, so this order must match the list;
// type numbers missing from the table have no row and cannot be picked one by one.
constexpr IcmpTypeItem kIcmpTypeItems[] = {
    {"回显应答(Ping)", 0}, {"目的不可到达", 3},  {"源端口被关闭", 4}, {"重定向", 5},
    {"请求回显(Ping)", 8}, {"路由器通告", 9},    {"路由器请求", 10},  {"超时", 11},
    {"参数问题", 12},      {"时间戳请求", 13},   {"时间戳应答", 14},  {"信息请求", 15},
    {"信息应答", 16},      {"地址掩码请求", 17}, {"地址掩码应答", 18}};
// All 32 bits set: the value TypeMask gives when "all types" is checked, and the only one Show
// takes as all.
constexpr std::uint32_t kAllTypes = 0xFFFFFFFFu;
// The low 16 bits; CodeMask gives this when "all codes" is checked.
constexpr std::uint32_t kAllCodes = 0xFFFFu;

QListWidgetItem* AddCheckItem(QListWidget* list, const QString& text) {
  auto* item = new QListWidgetItem(text, list);
  // The flags leave out ItemIsEditable, so a row's text cannot be changed, only its check mark.
  item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
  item->setCheckState(Qt::Unchecked);
  return item;
}

bool IsChecked(const QListWidgetItem* item) { return item->checkState() == Qt::Checked; }

}  // namespace

EditorPage::EditorPage(const QString& caption, const QString& name, QWidget* parent)
    : QGroupBox(caption, parent) {
  setObjectName(name);
  // The layout installs itself on the page; the subclasses cast layout() back to QVBoxLayout to
  // add to it.
  new QVBoxLayout(this);
}

QRadioButton* EditorPage::AddOption(QButtonGroup* group, int id, const char* caption,
                                    const QString& name) {
  auto* option = new QRadioButton(QString::fromUtf8(caption), this);
  option->setObjectName(name);
  group->addButton(option, id);
  return option;
}

QCheckBox* EditorPage::AddCheckBox(const char* caption, const QString& name) {
  auto* box = new QCheckBox(QString::fromUtf8(caption), this);
  box->setObjectName(name);
  // clicked fires only on user interaction, so setChecked from code does not emit Edited.
  connect(box, &QCheckBox::clicked, this, &EditorPage::Edited);
  return box;
}

QToolButton* EditorPage::AddListButton(const char* caption, const QString& name) {
  auto* button = new QToolButton(this);
  button->setText(QString::fromUtf8(caption));
  button->setObjectName(name);
  button->setFixedSize(24, 24);
  return button;
}

ConditionsPage::ConditionsPage(QWidget* parent)
    : EditorPage(QStringLiteral("网络条件"), QStringLiteral("ConditionsPage"), parent) {
  static constexpr const char* kNames[kBoxCount] = {"ReceiveBox", "SendBox", "ThirdConditionBox",
                                                    "FourthConditionBox", "ServiceBox"};
  for (std::size_t i = 0; i < kBoxCount; ++i) {
    // The boxes start without captions; RestoreCaptions fills them in at the end of the
    // constructor.
    boxes_[i] = AddCheckBox("", QString::fromLatin1(kNames[i]));
    layout()->addWidget(boxes_[i]);
  }
  static_cast<QVBoxLayout*>(layout())->addStretch(1);
  RestoreCaptions();
}

void ConditionsPage::RestoreCaptions() {
  static constexpr const char* kCaptions[kBoxCount] = {"接收数据", "发送数据", "连接时", "连接请求",
                                                       "作为服务"};
  for (std::size_t i = 0; i < kBoxCount; ++i) boxes_[i]->setText(QString::fromUtf8(kCaptions[i]));
}

// Box i is bit i: with the receive and service boxes checked, the result is 1 | 16 = 0x11.
std::uint32_t ConditionsPage::Bits() const {
  std::uint32_t bits = 0;
  for (std::size_t i = 0; i < kBoxCount; ++i) {
    if (boxes_[i]->isChecked()) bits |= 1u << i;
  }
  return bits;
}

void ConditionsPage::SetBits(std::uint32_t bits) {
  // Only the low five bits are read; any higher bits in `bits` are ignored.
  for (std::size_t i = 0; i < kBoxCount; ++i) boxes_[i]->setChecked((bits >> i & 1u) != 0);
}

RuleObjectPage::RuleObjectPage(QWidget* parent, ProgramChooser* chooser)
    : EditorPage(QStringLiteral("规则对象"), QStringLiteral("RuleObjectPage"), parent),
      chooser_(chooser),
      modes_(new QButtonGroup(this)) {
  auto* all = AddOption(modes_, kAllPrograms, "所有应用程序访问网络", "AllProgramsOption");
  auto* one = AddOption(modes_, kOneProgram, "指定应用程序访问网络", "OneProgramOption");
  program_ = new QLineEdit(this);
  program_->setObjectName(QStringLiteral("ProgramEdit"));
  choose_ = AddListButton("+", QStringLiteral("ProgramChoose"));
  auto* system = AddOption(modes_, kWholeSystem, "整个系统访问网络", "WholeSystemOption");

  auto* programRow = new QHBoxLayout;
  // The 20-pixel left margin indents the program field under its option.
  programRow->setContentsMargins(20, 0, 0, 0);
  programRow->addWidget(program_, 1);
  programRow->addWidget(choose_);
  auto* layout = static_cast<QVBoxLayout*>(this->layout());
  layout->addWidget(all);
  layout->addWidget(one);
  layout->addLayout(programRow);
  layout->addWidget(system);
  layout->addStretch(1);

  // idClicked fires only on user clicks, so SelectMode from code updates the button without
  // emitting Edited.
  connect(modes_, &QButtonGroup::idClicked, this, [this] {
    ModeChanged();
    emit Edited();
  });
  connect(program_, &QLineEdit::textEdited, this, &EditorPage::Edited);
  connect(choose_, &QToolButton::clicked, this, &RuleObjectPage::ChooseClicked);
  // A new rule starts with the whole-system option; ModeChanged then disables the choose button.
  SelectMode(kWholeSystem);
}

void RuleObjectPage::SelectMode(Mode mode) {
  modes_->button(mode)->setChecked(true);
  ModeChanged();
}

RuleObjectPage::Mode RuleObjectPage::Selected() const {
  // checkedId is -1 only when no option is checked; the constructor always checks one.
  return static_cast<Mode>(modes_->checkedId());
}

QAbstractButton* RuleObjectPage::Option(Mode mode) const { return modes_->button(mode); }

// Only the choose button follows the mode; the program field stays editable in every mode.
void RuleObjectPage::ModeChanged() { choose_->setEnabled(Selected() == kOneProgram); }

void RuleObjectPage::ChooseClicked() {
  if (!*chooser_) return;
  const std::optional<std::string> chosen = (*chooser_)(window());
  if (!chosen) return;
  // The daemon compares the process's file name, so that is what the rule holds.
  program_->setText(QString::fromStdString(DaemonProgramName(*chosen)));
  // setText clears the modified flag, so it is set again to mark the chosen program as a user
  // edit.
  program_->setModified(true);
  emit Edited();
}

ActionPage::ActionPage(const QString& prefix, bool withIgnore, QWidget* parent)
    : EditorPage(QStringLiteral("处理方式"), prefix + "ActionPage", parent),
      actions_(new QButtonGroup(this)) {
  auto* layout = static_cast<QVBoxLayout*>(this->layout());
  // The option ids are the action numbers stored in a rule: 0, 1, 2 and, with withIgnore, 3.
  layout->addWidget(AddOption(actions_, 0, "通行", prefix + "PassOption"));
  layout->addWidget(AddOption(actions_, 1, "拦截", prefix + "BlockOption"));
  layout->addWidget(AddOption(actions_, 2, "用户选择(通知)", prefix + "AskOption"));
  // Without withIgnore, log_ and alarm_ are not created here and there is no button with id 3.
  if (withIgnore) {
    layout->addWidget(AddOption(actions_, 3, "忽略(用于记录)", prefix + "IgnoreOption"));
    layout->addSpacing(12);
    log_ = AddCheckBox("记入日志", prefix + "LogBox");
    alarm_ = AddCheckBox("声音警报", prefix + "AlarmBox");
    layout->addWidget(log_);
    layout->addWidget(alarm_);
  }
  layout->addStretch(1);
  connect(actions_, &QButtonGroup::idClicked, this, &EditorPage::Edited);
  SetAction(0);
}

std::uint32_t ActionPage::Action() const {
  const int id = actions_->checkedId();
  // A page with nothing checked reads as action 0.
  return id < 0 ? 0 : static_cast<std::uint32_t>(id);
}

void ActionPage::SetAction(std::uint32_t action) {
  // An action the page has no option for shows none checked and is stored as pass.
  if (QAbstractButton* option = Option(action)) {
    option->setChecked(true);
  } else if (QAbstractButton* checked = actions_->checkedButton()) {
    // An exclusive group does not let its checked button be unchecked, so exclusivity is turned
    // off for that one step.
    actions_->setExclusive(false);
    checked->setChecked(false);
    actions_->setExclusive(true);
  }
}

QAbstractButton* ActionPage::Option(std::uint32_t action) const {
  // For example, 7 gives nullptr here, and 3 does too on a page without the ignore option, since
  // the group has no button 3.
  return action < 4 ? actions_->button(static_cast<int>(action)) : nullptr;
}

QAbstractButton* ActionPage::Checked() const { return actions_->checkedButton(); }

IcmpPage::IcmpPage(QWidget* parent)
    : EditorPage(QStringLiteral(" ICMP "), QStringLiteral("IcmpPage"), parent) {
  allTypes_ = AddCheckBox("所有类型", QStringLiteral("AllTypesBox"));
  types_ = new QListWidget(this);
  types_->setObjectName(QStringLiteral("TypeList"));
  for (const IcmpTypeItem& item : kIcmpTypeItems) {
    AddCheckItem(types_, QString::fromUtf8(item.caption));
  }
  allCodes_ = AddCheckBox("所有代码", QStringLiteral("AllCodesBox"));
  codes_ = new QListWidget(this);
  codes_->setObjectName(QStringLiteral("CodeList"));
  for (int code = 0; code < kCodeCount; ++code) AddCheckItem(codes_, QString::number(code));

  auto* grid = new QGridLayout;
  grid->addWidget(allTypes_, 0, 0);
  grid->addWidget(types_, 1, 0);
  grid->addWidget(allCodes_, 0, 1);
  grid->addWidget(codes_, 1, 1);
  // The type list gets three parts of the width and the code list one.
  grid->setColumnStretch(0, 3);
  grid->setColumnStretch(1, 1);
  static_cast<QVBoxLayout*>(layout())->addLayout(grid, 1);

  // Check marks changed by the user emit Edited; Show blocks these signals while it sets the rows.
  for (QListWidget* list : {types_, codes_}) {
    connect(list, &QListWidget::itemChanged, this, &EditorPage::Edited);
  }
  for (QCheckBox* box : {allTypes_, allCodes_}) {
    connect(box, &QCheckBox::toggled, this, &IcmpPage::BoxesChanged);
  }
  // A new ICMP rule matches every type and code until the user narrows it.
  allTypes_->setChecked(true);
  allCodes_->setChecked(true);
  BoxesChanged();
}

void IcmpPage::BoxesChanged() {
  // A checked "all" box hides its list, since the list's rows do not count then.
  types_->setHidden(allTypes_->isChecked());
  codes_->setHidden(allCodes_->isChecked());
}

std::uint32_t IcmpPage::TypeMask() const {
  // With "all types" checked, the rows' check marks are ignored.
  if (allTypes_->isChecked()) return kAllTypes;
  std::uint32_t mask = 0;
  for (int i = 0; i < types_->count(); ++i) {
    // Checking the rows for types 0 and 8 gives 1 | 256 = 0x101.
    if (IsChecked(types_->item(i))) mask |= 1u << kIcmpTypeItems[i].type;
  }
  return mask;
}

std::uint32_t IcmpPage::CodeMask() const {
  if (allCodes_->isChecked()) return kAllCodes;
  std::uint32_t mask = 0;
  for (int code = 0; code < codes_->count(); ++code) {
    if (IsChecked(codes_->item(code))) mask |= 1u << code;
  }
  return mask;
}

void IcmpPage::Show(std::uint32_t types, std::uint32_t codes) {
  // Only the lists are blocked: the two "all" boxes still emit toggled, so BoxesChanged updates
  // which lists are shown.
  const QSignalBlocker typeBlocker(types_);
  const QSignalBlocker codeBlocker(codes_);
  // Types must equal all 32 bits exactly; a mask holding every listed type but not all bits shows
  // the list with each row checked.
  allTypes_->setChecked(types == kAllTypes);
  for (int i = 0; i < types_->count(); ++i) {
    const bool set = (types >> kIcmpTypeItems[i].type & 1u) != 0;
    types_->item(i)->setCheckState(set ? Qt::Checked : Qt::Unchecked);
  }
  // Only the low 16 bits count here: codes 0x1FFFF also checks "all codes".
  allCodes_->setChecked((codes & kAllCodes) == kAllCodes);
  for (int code = 0; code < codes_->count(); ++code) {
    codes_->item(code)->setCheckState((codes >> code & 1u) != 0 ? Qt::Checked : Qt::Unchecked);
  }
}

// Rows are read whatever the "all types" box says, so hidden check marks are listed as well.
std::vector<std::string> IcmpPage::CheckedTypeCaptions() const {
  std::vector<std::string> captions;
  for (int i = 0; i < types_->count(); ++i) {
    if (IsChecked(types_->item(i))) captions.push_back(types_->item(i)->text().toStdString());
  }
  return captions;
}

std::vector<std::string> IcmpPage::CheckedCodeCaptions() const {
  std::vector<std::string> captions;
  for (int code = 0; code < codes_->count(); ++code) {
    if (IsChecked(codes_->item(code))) captions.push_back(codes_->item(code)->text().toStdString());
  }
  return captions;
}

}  // namespace kest
