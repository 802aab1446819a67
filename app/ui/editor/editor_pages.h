// The pages of the rule editor frame. Each page builds its controls, shows and hides them by
// its own modes, and reports every edit that the summary follows through Edited().
#pragma once

#include <QGroupBox>
#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "app/ui/editor/entry_asker.h"
#include "app/ui/editor/program_chooser.h"
#include "app/ui/editor/rule_sections.h"
#include "app/ui/editor/rule_summary.h"

class QAbstractButton;
class QButtonGroup;
class QCheckBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QRadioButton;
class QToolButton;

namespace kest {

class UpDownButton;

// The page numbers of the frame's page stack.
enum EditorPageNumber {
  kConditionsPage = 0,
  kRemoteAddressPage = 1,
  kRemotePortPage = 2,
  kLocalAddressPage = 3,
  kLocalPortPage = 4,
  kRuleObjectPage = 5,
  kActionPage = 6,
  kIcmpPage = 7,
  kMatchActionPage = 8,
  kDefaultActionPage = 9,
};

class EditorPage : public QGroupBox {
  Q_OBJECT

 public:
  EditorPage(const QString& caption, const QString& name, QWidget* parent);

 signals:
  void Edited();

 protected:
  QRadioButton* AddOption(QButtonGroup* group, int id, const char* caption, const QString& name);
  QCheckBox* AddCheckBox(const char* caption, const QString& name);
  // A "+" or "-" tool button.
  QToolButton* AddListButton(const char* caption, const QString& name);
};

// Page 0: "接收数据", "发送数据", the third and fourth box, "作为服务", bits 0 to 4.
class ConditionsPage : public EditorPage {
 public:
  static constexpr std::size_t kBoxCount = 5;
  explicit ConditionsPage(QWidget* parent);

  QCheckBox* Box(std::size_t index) const { return boxes_[index]; }
  std::uint32_t Bits() const;
  void SetBits(std::uint32_t bits);
  // The captions the boxes are built with, the third and fourth as they read in
  // application mode's "访问审核设置".
  void RestoreCaptions();

 private:
  std::array<QCheckBox*, kBoxCount> boxes_{};
};

// A list with "+" asking for one value through the entry dialog and "-" removing the
// selected item.
class ValueList {
 public:
  ValueList(EditorPage* page, const QString& prefix, InputMode mode, EntryAsker* asker);

  QListWidget* List() const { return list_; }
  QToolButton* Add() const { return add_; }
  QToolButton* Remove() const { return remove_; }
  void SetShown(bool shown);
  std::vector<std::string> Items() const;
  void SetItems(const std::vector<std::string>& items);

 private:
  QListWidget* list_;
  QToolButton* add_;
  QToolButton* remove_;
};

// Page 1: the remote address.
class RemoteAddressPage : public EditorPage {
 public:
  RemoteAddressPage(QWidget* parent, EntryAsker* asker);

  void SelectMode(AddressMode mode);
  AddressMode Mode() const;
  AddressSectionText Text() const;
  void Show(const AddressSectionText& text);
  QLineEdit* First() const { return firstEdit_; }
  QLineEdit* Second() const { return secondEdit_; }
  const ValueList& Values() const { return values_; }

 private:
  void ModeChanged();

  QButtonGroup* modes_;
  QLabel* firstLabel_;
  QLineEdit* firstEdit_;
  QLabel* secondLabel_;
  QLineEdit* secondEdit_;
  ValueList values_;
};

// Pages 2 and 4: remote or local ports.
class PortPage : public EditorPage {
 public:
  static constexpr int kUpDownMaximum = 32767;
  PortPage(const QString& caption, const QString& prefix, QWidget* parent, EntryAsker* asker);

  void SelectMode(PortMode mode);
  PortMode Mode() const;
  PortSectionText Text() const;
  void Show(const PortSectionText& text);
  QLineEdit* Start() const { return startEdit_; }
  QLineEdit* End() const { return endEdit_; }
  UpDownButton* StartUpDown() const { return startUpDown_; }
  UpDownButton* EndUpDown() const { return endUpDown_; }
  const ValueList& Values() const { return values_; }

 private:
  void ModeChanged();
  void StartClicked();
  void EndClicked();

  QButtonGroup* modes_;
  QLabel* startLabel_;
  QLineEdit* startEdit_;
  UpDownButton* startUpDown_;
  QLabel* endLabel_;
  QLineEdit* endEdit_;
  UpDownButton* endUpDown_;
  ValueList values_;
};

// Page 3: "指定本地地址" with a check list of the machine's own addresses.
class LocalAddressPage : public EditorPage {
 public:
  using AddressSource = std::function<std::vector<std::string>()>;
  LocalAddressPage(QWidget* parent, AddressSource* source);

  QCheckBox* Specified() const { return specified_; }
  QListWidget* List() const { return list_; }
  std::vector<std::string> Checked() const;
  void Show(const LocalAddressChoice& choice);
  // The ticked addresses into `condition`. A stored range, which the page cannot show, is
  // kept as long as the user leaves the page as it was shown.
  void Store(pylo::MatchSpec& condition, std::vector<std::uint32_t>& values) const;

 private:
  void Refill();
  void SpecifiedClicked();

  bool touched_ = false;
  AddressSource* source_;
  QCheckBox* specified_;
  QListWidget* list_;
};

// Page 5: which programs the rule is for.
class RuleObjectPage : public EditorPage {
 public:
  enum Mode { kAllPrograms, kOneProgram, kWholeSystem };
  RuleObjectPage(QWidget* parent, ProgramChooser* chooser);

  void SelectMode(Mode mode);
  Mode Selected() const;
  QAbstractButton* Option(Mode mode) const;
  QLineEdit* Program() const { return program_; }
  QToolButton* Choose() const { return choose_; }

 private:
  void ModeChanged();
  void ChooseClicked();

  ProgramChooser* chooser_;
  QButtonGroup* modes_;
  QLineEdit* program_;
  QToolButton* choose_;
};

// Page 6: the packet action, "记入日志" and "声音警报"; pages 8 and 9: an application
// rule's action.
class ActionPage : public EditorPage {
 public:
  // `withIgnore` adds "忽略(用于记录)" and the two boxes (page 6).
  ActionPage(const QString& prefix, bool withIgnore, QWidget* parent);

  std::uint32_t Action() const;
  void SetAction(std::uint32_t action);
  QAbstractButton* Option(std::uint32_t action) const;
  QAbstractButton* Checked() const;
  QCheckBox* Log() const { return log_; }
  QCheckBox* Alarm() const { return alarm_; }

 private:
  QButtonGroup* actions_;
  QCheckBox* log_ = nullptr;
  QCheckBox* alarm_ = nullptr;
};

// Page 7: ICMP types and codes.
class IcmpPage : public EditorPage {
 public:
  static constexpr int kCodeCount = 16;
  explicit IcmpPage(QWidget* parent);

  QCheckBox* AllTypes() const { return allTypes_; }
  QCheckBox* AllCodes() const { return allCodes_; }
  QListWidget* Types() const { return types_; }
  QListWidget* Codes() const { return codes_; }
  std::uint32_t TypeMask() const;
  std::uint32_t CodeMask() const;
  void Show(std::uint32_t types, std::uint32_t codes);
  std::vector<std::string> CheckedTypeCaptions() const;
  std::vector<std::string> CheckedCodeCaptions() const;

 private:
  void BoxesChanged();

  QCheckBox* allTypes_;
  QCheckBox* allCodes_;
  QListWidget* types_;
  QListWidget* codes_;
};

}  // namespace kest
