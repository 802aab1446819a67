// Language files from outside, through everything the program does with one: decoding, the
// language names, message texts and the translation of a window with one control of each
// kind. Promises checked besides staying inside the buffers:
//  - a file above the size limit is refused; an accepted one keeps every character of the
//    file but its line breaks, in lines within the limits that hold no line break;
//  - the language names joined by "|" give line 1 back;
//  - TranslateText gives its text back, or a piece of the first "[Other]" value named so;
//  - TranslateForm reports true exactly when the file was accepted, and a control whose name
//    the file does not hold keeps its texts.
#include <fuzzer/FuzzedDataProvider.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMainWindow>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSystemTrayIcon>
#include <QTableWidget>
#include <QToolBox>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string_view>
#include <vector>

#include "app/lang/form_translation.h"
#include "app/lang/language.h"
#include "app/lang/language_file.h"

namespace kest {
namespace {

void Require(bool promise) {
  if (!promise) std::abort();
}

// Whether a control is named in the section, as the translation compares names.
using Named = std::function<bool(QStringView name)>;

// Building the controls is by far the dearest part of a run, so only those that the section
// names are built: a control no line names is never looked up, so leaving it out changes
// nothing the translation does. The sentinel, which no line should touch, is always there.
// Short control names, so that the fuzzer writes lines that reach them.
std::unique_ptr<QWidget> MakeForm(bool mainWindow, const Named& named) {
  std::unique_ptr<QWidget> form;
  QWidget* body = nullptr;
  if (mainWindow) {
    auto window = std::make_unique<QMainWindow>();
    body = new QWidget;
    window->setCentralWidget(body);
    if (named(u"N") || named(u"M")) {
      auto* menu = new QMenu("m", window.get());
      menu->setObjectName("N");
      menu->addAction("a")->setObjectName("M");
    }
    if (named(u"T")) (new QSystemTrayIcon(window.get()))->setObjectName("T");
    form = std::move(window);
  } else {
    form = std::make_unique<QDialog>();
    body = form.get();
  }
  form->setObjectName(mainWindow ? "F" : "D");
  auto* layout = new QVBoxLayout(body);
  auto* group = new QGroupBox("g");
  auto* inGroup = new QVBoxLayout(group);
  group->setObjectName("P");
  layout->addWidget(group);
  const auto add = [&](const char* name, auto make) {
    if (!named(QString::fromLatin1(name))) return;
    QWidget* widget = make();
    widget->setObjectName(name);
    inGroup->addWidget(widget);
  };
  add("A", [] { return new QLabel("a"); });
  add("B", [] { return new QPushButton("b"); });
  add("C", [] { return new QCheckBox("c"); });
  add("E", [] { return new QToolButton; });
  add("F", [] {
    auto* combo = new QComboBox;
    combo->addItems({"x", "y"});
    return combo;
  });
  add("G", [] {
    auto* list = new QListWidget;
    list->addItems({"x", "y"});
    return list;
  });
  add("H", [] { return new QPlainTextEdit; });
  add("I", [] {
    auto* columns = new QTreeWidget;
    columns->setHeaderLabels({"x", "y"});
    return columns;
  });
  add("J", [] {
    auto* nodes = new QTreeWidget;
    nodes->setHeaderHidden(true);
    new QTreeWidgetItem(new QTreeWidgetItem(nodes, {"x"}), {"y"});
    return nodes;
  });
  add("K", [] { return new QTableWidget(1, 2); });
  add("L", [] {
    auto* bands = new QToolBox;
    bands->addItem(new QWidget, "x");
    return bands;
  });
  add("O", [] { return new QLineEdit; });
  auto* sentinel = new QLabel("s");
  sentinel->setObjectName("Sentinel");
  inGroup->addWidget(sentinel);
  return form;
}

// The component names the form's section holds.
Named NamedIn(const std::optional<LanguageFile>& file, bool mainWindow) {
  QStringList names;
  if (file) {
    for (const SectionLine& line : FormSection(file->lines, mainWindow ? u"F" : u"D"))
      if (line.component) names.append(*line.component);
  }
  return [names](QStringView name) {
    return std::any_of(names.begin(), names.end(), [&](const QString& candidate) {
      return candidate.compare(name, Qt::CaseInsensitive) == 0;
    });
  };
}

void CheckLines(const LanguageFile& file) {
  Require(file.lines.size() <= kMaxLanguageFileLines);
  for (const QString& line : file.lines)
    Require(line.size() <= kMaxLanguageLineChars && !line.contains(u'\r') && !line.contains(u'\n'));
  Require(file.lines.isEmpty() ? file.names.isEmpty()
                               : file.names.join(u'|') == file.lines.front());
}

// What the file holds, decoded without the loader's help, line breaks left out.
std::optional<QString> Expected(const std::vector<std::uint8_t>& bytes) {
  QString text;
  const bool little = bytes.size() >= 2 && bytes[0] == 0xFF && bytes[1] == 0xFE;
  const bool big = bytes.size() >= 2 && bytes[0] == 0xFE && bytes[1] == 0xFF;
  if (little || big) {
    if (bytes.size() % 2 != 0) return std::nullopt;
    for (std::size_t i = 2; i + 1 < bytes.size(); i += 2)
      text.append(QChar(little ? bytes[i] | (bytes[i + 1] << 8) : (bytes[i] << 8) | bytes[i + 1]));
  } else {
    const bool marked =
        bytes.size() >= 3 && bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF;
    const std::size_t skip = marked ? 3 : 0;
    text = QString::fromUtf8(
        QByteArrayView(bytes.data() + skip, static_cast<qsizetype>(bytes.size() - skip)));
  }
  text.remove(u'\r').remove(u'\n').remove(QChar(0xFEFF));
  return text;
}

void CheckTranslateText(const Language& language, const LanguageFile& file, const QString& text) {
  const QString result = language.TranslateText(text);
  const auto named =
      std::find_if(file.otherTexts.begin(), file.otherTexts.end(),
                   [&](const auto& o) { return o.name.compare(text, Qt::CaseInsensitive) == 0; });
  if (named == file.otherTexts.end() || language.CurrentLanguage() <= 0)
    Require(result == text);
  else
    Require(result == text || SplitFields(named->value, u'|').contains(result));
}

}  // namespace
}  // namespace kest

// fontconfig keeps its configuration until the process ends, and frees none of it then: the
// leak check at exit would count it against whichever input ran last.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  static int argc = 1;
  static char name[] = "language_file_fuzz";
  static char* argv[] = {name, nullptr};
  static QApplication application(argc, argv);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace kest;
  FuzzedDataProvider input(data, size);
  const bool mainWindow = input.ConsumeBool();
  const int languageNumber = input.ConsumeIntegralInRange<int>(-2, 40);
  // Half the inputs get the names line and the window's section header for free, so that
  // the fuzzer spends its time on the lines of a section.
  std::vector<std::uint8_t> raw;
  if (input.ConsumeBool()) {
    const std::string_view header = mainWindow ? "a|b|c\r\n\r\n\r\n[F]\r\n" : "a|b|c\n\n\n[D]\n";
    raw.assign(header.begin(), header.end());
  }
  const std::vector<std::uint8_t> rest = input.ConsumeRemainingBytes<std::uint8_t>();
  raw.insert(raw.end(), rest.begin(), rest.end());
  const auto bytes = std::as_bytes(std::span(raw));

  const auto file = ParseLanguageFile(bytes);
  if (raw.size() > kMaxLanguageFileBytes) Require(!file);
  Language language;
  language.Load(file, {});
  auto form = MakeForm(mainWindow, NamedIn(file, mainWindow));
  Require(TranslateForm(language, form.get(), languageNumber) == file.has_value());
  if (!file) return 0;

  CheckLines(*file);
  const auto expected = Expected(raw);
  QString joined = file->lines.join(QString());
  Require(expected && joined.remove(QChar(0xFEFF)) == *expected);
  const auto* sentinel = form->findChild<QLabel*>("Sentinel");
  if (!expected->contains(QStringLiteral("sentinel"), Qt::CaseInsensitive))
    Require(sentinel->text() == "s" && sentinel->toolTip().isEmpty() &&
            !sentinel->autoFillBackground());
  for (std::size_t i = 0; i < file->otherTexts.size() && i < 16; ++i)
    CheckTranslateText(language, *file, file->otherTexts[i].name);
  CheckTranslateText(language, *file, QStringLiteral("OK"));
  return 0;
}
