#pragma once

#include <QList>
#include <QObject>
#include <QUrl>

// Receives what would go to the desktop's default application
// (QDesktopServices::setUrlHandler(scheme, this, "Open")).
class OpenedUrls : public QObject {
    Q_OBJECT
public:
    QList<QUrl> urls;
public slots:
    void Open(const QUrl& url) { urls << url; }
};
