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
// At start the station notes in its configuration memo the folder and, for
// each image, its size and CRC-32, or a warning when it is missing or would
// not be served. This informs the operator only: nothing depends on it.
#pragma once

#include <QString>
#include <QStringList>

namespace kx {

inline constexpr const char* kBootLoaderImage = "zxrouter.img";
inline constexpr const char* kFirmwareImage = "firmware.img";

// dataHome is the user's data folder ($XDG_DATA_HOME or ~/.local/share).
QString DefaultImagesFolder(const QString& data_home);

// The folder as an absolute, clean path. given is --images-dir (empty when
// not given), relative to currentDir; it must be an existing folder, else the
// result is empty and *error says why. The default folder is made if needed.
QString ChooseImagesFolder(const QString& given, const QString& current_dir,
                           const QString& data_home, QString* error);

// The configuration memo's lines on the folder and both images.
QStringList DescribeImages(const QString& folder);

}  // namespace kx
