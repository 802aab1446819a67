// Page 4: the programs that hold sockets, each with its ports and connections below it.
#pragma once

#include <QHash>
#include <QString>
#include <QTreeWidget>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>

#include "app/ui/program_looks.h"
#include "driver/logic/connection_entry.h"

namespace kest {

// The program file of a process; nothing when it cannot be read.
using ImagePathLookup = std::function<std::optional<std::string>(std::uint32_t processId)>;
// GetProcessImagePath over /proc.
ImagePathLookup SystemImagePaths();

class ProgramsView : public QTreeWidget {
  Q_OBJECT

 public:
  explicit ProgramsView(IconCache& icons, ImagePathLookup imagePaths = SystemImagePaths(),
                        QWidget* parent = nullptr);

  // Updates the tree in place from one listing: nodes and children found again stay, new
  // ones are added (a new child first under its program), the rest are removed.
  void Refresh(std::span<const pylo::ConnectionEntry> entries);

 private:
  struct NodeLook {
    QString text;  // description + "(" + name + " " + process id + ")"
    int imageIndex = IconCache::kNoImage;
  };
  struct Child {
    QTreeWidgetItem* item = nullptr;
    int imageIndex = -1;
    std::uint64_t seen = 0;
  };
  struct Program {
    QTreeWidgetItem* item = nullptr;
    std::uint64_t seen = 0;
    QHash<QString, Child> children;
  };

  // What one refresh has found for a process: its node's look, by the name it was found for.
  struct ProcessLook {
    std::string name;
    NodeLook look;
  };
  using ProcessLooks = QHash<std::uint32_t, ProcessLook>;

  NodeLook LookOf(const pylo::ConnectionEntry& entry, ProcessLooks& found);
  NodeLook NewLookOf(const pylo::ConnectionEntry& entry);
  Program& FindOrAddProgram(const NodeLook& look);
  void MarkChild(Program& program, const QString& text, int imageIndex, std::uint32_t key);
  void RemoveUnseen();

  IconCache& icons_;
  ImagePathLookup imagePaths_;
  QHash<QString, Program> programs_;  // by node text
  std::uint64_t pass_ = 0;            // the refresh a mark belongs to; 0 is never a pass
};

}  // namespace kest
