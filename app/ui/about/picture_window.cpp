/*
 * A modal, frameless, maximised dialog that shows one pixmap and closes when it is clicked. The
 * constructor places the pixmap in a centred label and makes the dialog that label's event filter.
 * ShowModal creates the dialog and blocks in exec(). eventFilter turns a mouse release on the
 * label into close(). Because of WA_DeleteOnClose, the dialog is deleted once it closes, so the
 * object allocated in ShowModal needs no other owner.
 */
#include "app/ui/about/picture_window.h"

#include <QEvent>
#include <QGridLayout>
#include <QLabel>

namespace kest {

FullScreenPicture::FullScreenPicture(const QPixmap& picture, QWidget* parent)
    : QDialog(parent, Qt::FramelessWindowHint) {
  setObjectName("Form3");
  // Without this the heap object from ShowModal would outlive its window, since nothing else ever
  // deletes it.
  setAttribute(Qt::WA_DeleteOnClose);
  setModal(true);
  pictureLabel_ = new QLabel(this);
  pictureLabel_->setObjectName("Image1");
  pictureLabel_->setPixmap(picture);
  pictureLabel_->setCursor(Qt::PointingHandCursor);
  // The dialog watches the label's events instead of subclassing QLabel; eventFilter below acts on
  // them.
  pictureLabel_->installEventFilter(this);
  // The label keeps the picture's size; the grid centres it on the window.
  auto* layout = new QGridLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(pictureLabel_, 0, 0, Qt::AlignCenter);
  // The maximised state is set before exec() shows the window, so it appears at full size from the
  // first frame.
  setWindowState(windowState() | Qt::WindowMaximized);
}

void FullScreenPicture::ShowModal(const QPixmap& picture, QWidget* parent) {
  auto* window = new FullScreenPicture(picture, parent);
  window->exec();
}

bool FullScreenPicture::eventFilter(QObject* watched, QEvent* event) {
  if (watched == pictureLabel_ && event->type() == QEvent::MouseButtonRelease) {
    close();
    // Returning true consumes the release, so the label gets no further handling of a click that
    // has already closed its window.
    return true;
  }
  return QDialog::eventFilter(watched, event);
}

}  // namespace kest
