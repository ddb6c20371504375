// The images folder: where the station expects zxrouter.img and firmware.img
// and what its companion kx-tftpd serves, and nothing else.
//
// The folder is the one given with --images-dir; else the current folder
// when it already holds both images (a bench set up that way, and the demo,
// keep working); else the per-user folder $XDG_DATA_HOME/kx-station/images
// (~/.local/share/kx-station/images), made when missing. A program started
// from the desktop menu runs in the home folder, which is therefore never
// served unless it holds the images.
//
// The station shows in its configuration memo the folder and, for each
// image, its size and CRC-32, or a warning when it is missing or would not be
// served, and keeps those lines true while it runs (TImagesFolderWatch): the
// companion serves the folder by its path, so a folder replaced under the
// running station (moved aside, made anew, filled) is what units get from the
// next request on. This informs the operator only: nothing depends on it.
#pragma once

#include <QFileSystemWatcher>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <functional>

#include "station/image_names.h"

namespace kx {

// dataHome is the user's data folder ($XDG_DATA_HOME or ~/.local/share).
QString DefaultImagesFolder(const QString& data_home);

// The folder as an absolute, clean path. given is --images-dir (empty when
// not given), relative to currentDir; it must be an existing folder, else the
// result is empty and *error says why in English (for stderr), *shown (when
// given) in the operator's language. The default folder is made if needed.
QString ChooseImagesFolder(const QString& given, const QString& current_dir,
                           const QString& data_home, QString* error, QString* shown = nullptr);

// The configuration memo's lines on the folder and both images.
QStringList DescribeImages(const QString& folder);

// Hands DescribeImages(folder) to show at once, and again whenever they
// change: it watches the folder's parent (the folder itself may be moved
// aside and made anew), the folder and both images (a copy into the folder
// changes an image without changing the folder's entries), and describes
// the folder again once they have been quiet for settle_ms, so that an image
// still being copied is not read half way.
class TImagesFolderWatch {
  public:
    TImagesFolderWatch(QString folder, std::function<void(const QStringList&)> show,
                       int settle_ms = 500);

  private:
    void Watch();
    void Describe();

    QString folder_;
    std::function<void(const QStringList&)> show_;
    QFileSystemWatcher watcher_;
    QTimer settle_;
    QStringList shown_;
};

}  // namespace kx
