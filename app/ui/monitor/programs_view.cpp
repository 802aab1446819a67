/*
 * Keeps the programs tree in step with each connection listing by marking nodes rather than
 * rebuilding them. Refresh raises a pass number, finds or adds one top-level node per program text
 * and one child per child text, stamps each with the pass, and RemoveUnseen then deletes
 * everything with an older stamp. A node's text and icon come from the process's image path
 * through IconCache, remembered per process id for the length of one refresh.
 */
#include "app/ui/monitor/programs_view.h"

#include "app/ui/monitor/kept_selection.h"

#include "app/link/process_info.h"
#include "app/ui/monitor/entry_texts.h"

namespace kest {
namespace {

int TransportImage(const pylo::ConnectionEntry& entry) {
  // TCP entries get the TCP symbol; every other transport gets the UDP one.
  return entry.transport == pylo::kTransportTcp ? IconCache::kTcpImage : IconCache::kUdpImage;
}

}  // namespace

ImagePathLookup SystemImagePaths() {
  return [](std::uint32_t processId) { return GetProcessImagePath(processId); };
}

ProgramsView::ProgramsView(IconCache& icons, ImagePathLookup imagePaths, QWidget* parent)
    : QTreeWidget(parent), icons_(icons), imagePaths_(std::move(imagePaths)) {
  setObjectName(QStringLiteral("ProgramsTree"));
  setColumnCount(1);
  setHeaderHidden(true);
}

// The cache is asked by image path when it can be read, else by process name. With description
// "Web Browser", name "firefox" and id 1234 the text is "Web Browser(firefox 1234)"; the id in the
// text gives each process its own node.
ProgramsView::NodeLook ProgramsView::NewLookOf(const pylo::ConnectionEntry& entry) {
  const QString name = EntryProcessName(entry);
  const std::uint32_t processId = entry.processId;
  const auto image = imagePaths_(processId);
  const IconCache::Look& look = icons_.Find(image ? QString::fromStdString(*image) : name);
  return {look.description + '(' + name + ' ' + QString::number(processId) + ')', look.imageIndex};
}

// The image path is read once per process and refresh; a process id seen again under another
// name (reused meanwhile) is looked up afresh.
ProgramsView::NodeLook ProgramsView::LookOf(const pylo::ConnectionEntry& entry,
                                            ProcessLooks& found) {
  const std::uint32_t processId = entry.processId;
  const std::string_view name = pylo::ProcessNameOf(entry);
  auto it = found.find(processId);
  // A changed name replaces the remembered look, so the cache is asked again for the new process.
  if (it == found.end() || it->name != name)
    it = found.insert(processId, ProcessLook{std::string(name), NewLookOf(entry)});
  return it->look;
}

// Programs are matched by node text; a new node is appended at the bottom and expanded.
ProgramsView::Program& ProgramsView::FindOrAddProgram(const NodeLook& look) {
  auto it = programs_.find(look.text);
  if (it == programs_.end()) {
    auto* item = new QTreeWidgetItem({look.text});
    item->setIcon(0, icons_.Image(look.imageIndex));
    item->setData(0, kRowIdentityRole, QStringLiteral("program ") + look.text);
    addTopLevelItem(item);
    // A program comes into view open, its ports and connections showing; the user may close it.
    item->setExpanded(true);
    it = programs_.insert(look.text, Program{item, 0, {}});
  }
  it->seen = pass_;
  return *it;
}

void ProgramsView::MarkChild(Program& program, const QString& text, int imageIndex,
                             std::uint32_t key) {
  // Children are matched by text within their program; a new one goes in at the top.
  auto it = program.children.find(text);
  if (it == program.children.end()) {
    auto* item = new QTreeWidgetItem({text});
    // A child is replaced whenever its byte counts change; the socket it shows stays.
    item->setData(0, kRowIdentityRole, QStringLiteral("socket ") + QString::number(key));
    program.item->insertChild(0, item);
    // An image index of -1 makes the icon get set on first use below, unless -1 is asked for.
    it = program.children.insert(text, Child{item, -1, 0});
  }
  it->seen = pass_;
  if (it->imageIndex != imageIndex) {
    it->imageIndex = imageIndex;
    it->item->setIcon(0, icons_.Image(imageIndex));
  }
}

void ProgramsView::RemoveUnseen() {
  for (auto program = programs_.begin(); program != programs_.end();) {
    if (program->seen != pass_) {
      // Erasing returns the next position, so the loop advances only where nothing was removed.
      delete program->item;  // takes its children with it
      program = programs_.erase(program);
      continue;
    }
    for (auto child = program->children.begin(); child != program->children.end();) {
      if (child->seen == pass_) {
        ++child;
        continue;
      }
      delete child->item;
      child = program->children.erase(child);
    }
    ++program;
  }
}

void ProgramsView::Refresh(std::span<const pylo::ConnectionEntry> entries) {
  setUpdatesEnabled(false);
  const KeptSelection kept(*this);
  // A new pass makes every existing stamp old until the entries mark it again.
  ++pass_;
  // Local, so each refresh reads image paths afresh.
  ProcessLooks found;
  const EntryWords words = EntryWords::Translated();
  for (const pylo::ConnectionEntry& entry : entries) {
    // Unplaced entries are left out; a listing with nothing else removes every node.
    if (entry.state == kUnplacedState) continue;
    Program& program = FindOrAddProgram(LookOf(entry, found));
    MarkChild(program, TreeChildText(entry, words), TransportImage(entry), entry.key);
  }
  RemoveUnseen();
  setUpdatesEnabled(true);
}

}  // namespace kest
