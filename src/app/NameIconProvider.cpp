/*
 * Answers the views' icon and type requests from two icons fetched once and a lookup by file
 * extension, so no file content is read.
 */
#include "app/NameIconProvider.h"

#include <QApplication>
#include <QFileInfo>
#include <QMimeDatabase>
#include <QStyle>

NameIconProvider::NameIconProvider()
    : folder(QApplication::style()->standardIcon(QStyle::SP_DirIcon))
    , file(QApplication::style()->standardIcon(QStyle::SP_FileIcon))
{
    // Keeps Qt from looking up a folder's own icon, which can be slow on network drives.
    setOptions(DontUseCustomDirectoryIcons);
}

NameIconProvider* NameIconProvider::shared()
{
    // Made at the first call and never deleted.
    static auto* const provider = new NameIconProvider;
    return provider;
}

QIcon NameIconProvider::icon(const QFileInfo& info) const
{
    return info.isDir() ? folder : file;
}

QString NameIconProvider::type(const QFileInfo& info) const
{
    if (info.isDir())
        return QStringLiteral("Folder");
    // By the name only: the database never opens the file for this.
    return QMimeDatabase().mimeTypeForFile(info.fileName(), QMimeDatabase::MatchExtension).comment();
}
