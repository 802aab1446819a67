// The full-screen picture: borderless, maximised, centred, gone after a click.
#include <QApplication>
#include <QLabel>
#include <QPointer>
#include <QTest>
#include <QTimer>

#include "app/ui/about/picture_window.h"

namespace kest {
namespace {

// A small solid pixmap makes the label's size an exact 40 by 30.
QPixmap Picture() {
  QPixmap picture(40, 30);
  picture.fill(Qt::red);
  return picture;
}

// Flushing deferred deletes lets a window that deletes itself on close vanish without running the
// event loop, so the QPointer turns null.
void DeleteDeferred() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

}  // namespace

class PictureWindowTest : public QObject {
  Q_OBJECT

 private slots:
  void borderlessMaximisedWithThePictureCentred() {
    QPointer<FullScreenPicture> window = new FullScreenPicture(Picture());
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window));
    QCOMPARE(window->objectName(), QString("Form3"));
    QVERIFY(window->windowFlags() & Qt::FramelessWindowHint);
    QVERIFY(window->windowState() & Qt::WindowMaximized);
    QVERIFY(window->isModal());
    QLabel* label = window->PictureLabel();
    QCOMPARE(label->size(), QSize(40, 30));
    // Two pixels of slack allow for rounding when the window's and label's sizes differ by an odd
    // amount.
    QVERIFY((label->geometry().center() - window->rect().center()).manhattanLength() <= 2);
    window->close();
    DeleteDeferred();
    QVERIFY(window.isNull());
  }

  void aClickOnThePictureClosesAndDestroysIt() {
    QPointer<FullScreenPicture> window = new FullScreenPicture(Picture());
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window));
    // A click at (2, 2) lands outside the picture and must not close the window.
    QTest::mouseClick(window, Qt::LeftButton, {}, QPoint(2, 2));  // beside the picture
    QVERIFY(window->isVisible());
    QTest::mouseClick(window->PictureLabel(), Qt::LeftButton);
    DeleteDeferred();
    QVERIFY(window.isNull());
  }

  void showModalReturnsAfterTheClick() {
    QPointer<FullScreenPicture> seen;
    bool wasModal = false;
    // The zero-delay timer fires only once ShowModal's loop is running, and then finds the window
    // among the top-level widgets.
    QTimer::singleShot(0, [&] {
      for (QWidget* widget : QApplication::topLevelWidgets())
        if (auto* window = qobject_cast<FullScreenPicture*>(widget)) seen = window;
      if (!seen) return;
      wasModal = QApplication::activeModalWidget() == seen;
      QTest::mouseClick(seen->PictureLabel(), Qt::LeftButton);
    });
    // Should the click never land, a late close keeps the test from hanging.
    QTimer::singleShot(5000, [&] {
      if (seen) seen->close();
    });
    // ShowModal blocks until the window is closed.
    FullScreenPicture::ShowModal(Picture());
    DeleteDeferred();
    QVERIFY(wasModal);
    QVERIFY(seen.isNull());  // destroyed once closed
  }
};

}  // namespace kest

QTEST_MAIN(kest::PictureWindowTest)
#include "picture_window_qtest.moc"
