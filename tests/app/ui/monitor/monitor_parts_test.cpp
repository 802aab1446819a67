// The chart's scroll, and the descriptions and icons of program files.
#include <gtest/gtest.h>

#include <QFile>
#include <QImage>
#include <filesystem>
#include <fstream>

#include "app/ui/monitor/traffic_chart.h"
#include "app/ui/program_looks.h"
#include "tests/app/ui/monitor/monitor_fixture.h"
#include "tests/support/temp_folder.h"

namespace kest {
namespace {

constexpr int kW = TrafficChart::kWidth;

TEST(TrafficChart, PreparedGridEveryTwelvePixelsFromTheCorner) {
  testing::ApplicationGuard application;
  TrafficChart chart;
  chart.Prepare();
  const QImage& picture = chart.Picture();
  EXPECT_EQ(picture.size(), QSize(325, 73));
  EXPECT_EQ(chart.objectName(), QStringLiteral("TrafficGraph"));
  const QColor grid(0, 130, 66);
  EXPECT_EQ(picture.pixelColor(0, 5), grid);    // vertical line at x = 0
  EXPECT_EQ(picture.pixelColor(324, 5), grid);  // and at x = 27 * 12
  EXPECT_EQ(picture.pixelColor(5, 72), grid);   // horizontal line at y = 6 * 12
  EXPECT_EQ(picture.pixelColor(5, 5), QColor(Qt::black));
  EXPECT_EQ(picture.pixelColor(323, 71), QColor(Qt::black));
}

// Row 5 lies off the grid's horizontal lines and, for a zero delta, off the plotted line.
TEST(TrafficChart, EveryFourthTickTheStripReachesTheRightEdge) {
  testing::ApplicationGuard application;
  const QColor grid(0, 130, 66);
  for (const std::uint32_t tickBefore : {1u, 2u, 3u, 4u, 8u}) {
    SCOPED_TRACE(tickBefore);
    TrafficChart chart;
    chart.Prepare();
    const QImage before = chart.Picture().copy();
    chart.Advance(tickBefore, 0);
    const QImage& after = chart.Picture();
    // Columns move three to the left; the uncovered strip shows the grid where it now falls:
    // the line of x = 324 at x = 321, whether or not the strip reached the edge.
    EXPECT_EQ(after.pixel(kW - 5, 5), before.pixel(kW - 2, 5));
    EXPECT_EQ(after.pixelColor(kW - 4, 5), grid);
    for (const int x : {kW - 3, kW - 2, kW - 1})
      EXPECT_EQ(after.pixelColor(x, 5), QColor(Qt::black));
  }
}

// A line that stays below the picture leaves only the grid: after many ticks the picture is a
// freshly drawn grid moved left by three pixels a tick, not a block of copied edge columns.
TEST(TrafficChart, GridScrollsAtItsSpacingOverManyTicks) {
  testing::ApplicationGuard application;
  const QColor grid(0, 130, 66);
  for (const std::uint32_t ticks : {1u, 4u, 5u, 111u, 400u, 401u}) {
    SCOPED_TRACE(ticks);
    TrafficChart chart;
    chart.Prepare();
    // The first tick draws nothing; later ones draw far below the bottom edge, and the line of
    // the second tick (it starts from y = 0) has scrolled out long before the end.
    for (std::uint32_t tick = 0; tick < ticks + 200; ++tick) chart.Advance(tick, -2000 * 100);
    const int shifted = static_cast<int>(3 * (ticks + 200));
    const QImage& picture = chart.Picture();
    int wrong = 0;
    for (int y = 0; y < TrafficChart::kHeight; ++y) {
      for (int x = 0; x < kW; ++x) {
        const bool onGrid = (x + shifted) % 12 == 0 || y % 12 == 0;
        if (picture.pixelColor(x, y) != (onGrid ? grid : QColor(Qt::black))) ++wrong;
      }
    }
    EXPECT_EQ(wrong, 0);
  }
}

TEST(TrafficChart, LinesJoinThePreviousPointAtTwoThousandBytesAPixel) {
  testing::ApplicationGuard application;
  TrafficChart chart;
  chart.Prepare();
  chart.Advance(1, 2000 * 30);  // y = 73 - 30 = 43, from the starting y of 0
  chart.Advance(2, 2000 * 10);  // y = 63, from 43
  const QImage& picture = chart.Picture();
  const QColor line(0, 255, 0);
  EXPECT_EQ(picture.pixelColor(kW - 7, 43), line);
  EXPECT_EQ(picture.pixelColor(kW - 7, 42), line);
  EXPECT_EQ(picture.pixelColor(kW - 4, 63), line);
  EXPECT_EQ(picture.pixelColor(kW - 4, 62), line);
  EXPECT_NE(picture.pixelColor(kW - 4, 64), line);
  EXPECT_NE(picture.pixelColor(kW - 3, 63), line);
}

class FixedLooks final : public ProgramLookSource {
 public:
  ProgramLook LookUp(const QString& path) override {
    ++calls;
    if (path.endsWith(QStringLiteral("plain"))) return {QStringLiteral("Plain"), QIcon()};
    QImage image(4, 4, QImage::Format_RGB32);
    image.fill(Qt::blue);
    return {path, QIcon(QPixmap::fromImage(image))};
  }
  int calls = 0;
};

TEST(IconCache, AppendsFoundIconsAfterTheFixedImagesAndAsksOncePerPath) {
  testing::ApplicationGuard application;
  FixedLooks looks;
  IconCache cache(looks);
  EXPECT_EQ(cache.ImageCount(), 13);
  EXPECT_TRUE(cache.Image(IconCache::kNoImage).isNull());
  EXPECT_FALSE(cache.Image(IconCache::kTcpImage).isNull());
  EXPECT_FALSE(cache.Image(IconCache::kUdpImage).isNull());

  EXPECT_EQ(cache.Find(QStringLiteral("/bin/a")).imageIndex, 13);
  EXPECT_EQ(cache.Find(QStringLiteral("/bin/plain")).imageIndex, IconCache::kNoImage);
  EXPECT_EQ(cache.Find(QStringLiteral("/bin/plain")).description, QStringLiteral("Plain"));
  EXPECT_EQ(cache.Find(QStringLiteral("/bin/b")).imageIndex, 14);
  EXPECT_EQ(cache.Find(QStringLiteral("/bin/a")).imageIndex, 13);
  EXPECT_EQ(looks.calls, 3);
  EXPECT_EQ(cache.ImageCount(), 15);
  EXPECT_TRUE(cache.Image(99).isNull());
}

TEST(DesktopProgramLooks, DescriptionAndIconFromTheEntryThatStartsTheFile) {
  testing::ApplicationGuard application;
  testing::TempFolder folder;
  std::filesystem::create_directory(folder / "applications");
  const std::string program = folder.File("editor");
  std::ofstream(program) << "#!/bin/sh\n";
  const QString iconFile = QString::fromStdString(folder.File("editor.png"));
  QImage image(16, 16, QImage::Format_RGB32);
  image.fill(Qt::green);
  ASSERT_TRUE(image.save(iconFile));
  std::ofstream(folder.File("applications/editor.desktop"))
      << "[Desktop Entry]\nType=Application\nName=Text Editor\nExec=" << program
      << " %F\nIcon=" << iconFile.toStdString() << "\n";
  std::ofstream(folder.File("other")) << "x";

  DesktopProgramLooks looks({folder.File("applications")});
  const ProgramLook found = looks.LookUp(QString::fromStdString(program));
  EXPECT_EQ(found.description, QStringLiteral("Text Editor"));
  ASSERT_FALSE(found.icon.isNull());
  EXPECT_EQ(found.icon.pixmap(16, 16).toImage().pixelColor(8, 8), QColor(Qt::green));

  const ProgramLook unnamed = looks.LookUp(QString::fromStdString(folder.File("other")));
  EXPECT_TRUE(unnamed.description.isEmpty());

  // A process whose image could not be read is keyed by its name: no file, nothing shown.
  for (const QString& path :
       {QStringLiteral("sshd"), QString::fromStdString(folder.File("gone"))}) {
    const ProgramLook none = looks.LookUp(path);
    EXPECT_TRUE(none.description.isEmpty()) << path.toStdString();
    EXPECT_TRUE(none.icon.isNull()) << path.toStdString();
  }
}

}  // namespace
}  // namespace kest
