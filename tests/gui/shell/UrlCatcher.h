#pragma once

#include <QDesktopServices>
#include <QObject>
#include <QString>
#include <QUrl>

#include <vector>

// While it lives, receives the local files handed to the desktop (QDesktopServices::openUrl) instead of
// opening them.
class UrlCatcher : public QObject {
    Q_OBJECT

public:
    UrlCatcher() { QDesktopServices::setUrlHandler("file", this, "open"); }
    ~UrlCatcher() override { QDesktopServices::unsetUrlHandler("file"); }
    UrlCatcher(const UrlCatcher&) = delete;
    UrlCatcher& operator=(const UrlCatcher&) = delete;

    std::vector<QString> opened;

public slots:
    void open(const QUrl& url) { opened.push_back(url.toLocalFile()); }
};
