#include "app/images_folder.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <system_error>
#include <utility>

#include "common/file_crc32.h"
#include "common/utf8_path.h"

namespace kx {
namespace {

bool HoldsBothImages(const QDir& folder) {
    return QFileInfo(folder.filePath(QString::fromUtf8(kBootLoaderImage))).isFile() &&
           QFileInfo(folder.filePath(QString::fromUtf8(kFirmwareImage))).isFile();
}

void DescribeImage(const QDir& folder, const char* name, QStringList* lines) {
    const QString text = QString::fromUtf8(name);
    const QFileInfo info(folder.filePath(text));
    if (!info.exists()) {
        *lines << QStringLiteral("警告: 缺少 %1").arg(text);
        return;
    }
    if (!info.isFile()) {
        *lines << QStringLiteral("警告: %1 不是普通文件").arg(text);
        return;
    }
    std::error_code failure;
    const auto crc = FileCrc32(PathFromUtf8(info.filePath().toStdString()), failure);
    if (!crc) {
        *lines << QStringLiteral("警告: 无法读取 %1 (%2)")
                      .arg(text, QString::fromStdString(failure.message()));
        return;
    }
    // Two short lines, so that the narrow memo never breaks a number.
    *lines << QStringLiteral("%1 %2 B").arg(text).arg(info.size());
    *lines << QStringLiteral("  CRC-32 %1").arg(*crc, 8, 16, QLatin1Char('0'));
    // The companion serves only files inside the folder that every user may
    // read.
    const QString inside = QFileInfo(folder.absolutePath()).canonicalFilePath() + QLatin1Char('/');
    if (info.isSymLink() && !info.canonicalFilePath().startsWith(inside)) {
        *lines << QStringLiteral("警告: %1 链接到目录之外, TFTP 不提供它").arg(text);
    } else if (!info.permission(QFileDevice::ReadOther)) {
        *lines << QStringLiteral("警告: %1 不是所有用户可读, TFTP 不提供它").arg(text);
    } else if (info.size() == 0) {
        *lines << QStringLiteral("警告: %1 是空文件").arg(text);
    }
}

}  // namespace

QString DefaultImagesFolder(const QString& data_home) {
    return QDir::cleanPath(data_home + QStringLiteral("/kx-station/images"));
}

QString ChooseImagesFolder(const QString& given, const QString& current_dir,
                           const QString& data_home, QString* error, QString* shown) {
    const auto fail = [&given, error, shown](const char* text) {
        *error = QString::fromUtf8(text).arg(given);
        if (shown != nullptr) *shown = QCoreApplication::translate("ImagesFolder", text).arg(given);
        return QString();
    };
    const QDir current(current_dir);
    if (!given.isEmpty()) {
        const QFileInfo info(current.absoluteFilePath(given));
        if (!info.exists()) {
            return fail(QT_TRANSLATE_NOOP("ImagesFolder", "the images folder %1 does not exist"));
        }
        if (!info.isDir()) {
            return fail(QT_TRANSLATE_NOOP("ImagesFolder", "the images folder %1 is not a folder"));
        }
        return QDir::cleanPath(info.absoluteFilePath());
    }
    if (HoldsBothImages(current)) return QDir::cleanPath(current.absolutePath());
    QString folder = DefaultImagesFolder(QDir(data_home).absolutePath());
    // A folder that cannot be made shows as missing in the memo.
    QDir().mkpath(folder);
    return folder;
}

TImagesFolderWatch::TImagesFolderWatch(QString folder, std::function<void(const QStringList&)> show,
                                       int settle_ms)
    : folder_(std::move(folder)), show_(std::move(show)) {
    settle_.setSingleShot(true);
    settle_.setInterval(settle_ms);
    const auto changed = [this] { settle_.start(); };
    QObject::connect(&watcher_, &QFileSystemWatcher::directoryChanged, &settle_, changed);
    QObject::connect(&watcher_, &QFileSystemWatcher::fileChanged, &settle_, changed);
    QObject::connect(&settle_, &QTimer::timeout, &settle_, [this] { Describe(); });
    Watch();
    shown_ = DescribeImages(folder_);
    show_(shown_);
}

// A path moved away or removed drops out of the watch, and one made anew is
// not in it: the watch is set up again each time.
void TImagesFolderWatch::Watch() {
    if (const QStringList old = watcher_.files() + watcher_.directories(); !old.isEmpty()) {
        watcher_.removePaths(old);
    }
    const QDir folder(folder_);
    QStringList paths{QFileInfo(folder_).absolutePath(), folder_};
    for (const char* name : {kBootLoaderImage, kFirmwareImage}) {
        paths << folder.filePath(QString::fromUtf8(name));
    }
    QStringList present;
    for (const QString& path : paths) {
        if (QFileInfo::exists(path)) present << path;
    }
    watcher_.addPaths(present);
}

void TImagesFolderWatch::Describe() {
    Watch();
    QStringList lines = DescribeImages(folder_);
    if (lines == shown_) return;
    shown_ = std::move(lines);
    show_(shown_);
}

QStringList DescribeImages(const QString& folder) {
    const QDir dir(folder);
    QStringList lines{QStringLiteral("镜像目录: %1").arg(QDir::toNativeSeparators(folder))};
    if (!dir.exists()) {
        lines << QStringLiteral("警告: 镜像目录不存在");
        return lines;
    }
    for (const char* name : {kBootLoaderImage, kFirmwareImage}) DescribeImage(dir, name, &lines);
    return lines;
}

}  // namespace kx
