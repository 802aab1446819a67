// A picture shown alone over the whole screen until it is clicked.
#pragma once

#include <QDialog>
#include <QPixmap>

class QLabel;

namespace kest {

class FullScreenPicture : public QDialog {
  Q_OBJECT

 public:
  // Borderless and maximised, the picture centred; deletes itself when closed.
  explicit FullScreenPicture(const QPixmap& picture, QWidget* parent = nullptr);

  // Shows `picture` modally; returns when it has been clicked (or Escape pressed).
  static void ShowModal(const QPixmap& picture, QWidget* parent = nullptr);

  QLabel* PictureLabel() const { return pictureLabel_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QLabel* pictureLabel_;
};

}  // namespace kest
