#include "world/ProjectFileHash.h"

#include <QByteArray>
#include <QCryptographicHash>
#include <QJsonDocument>

// Qt 5.15 marks the binary JSON form deprecated, but stored project files carry digests of exactly that
// form, so this file (and only this file) is compiled with deprecation warnings off.
std::string projectFileHash(const QJsonObject& object) {
    QJsonObject withoutHash = object;
    withoutHash.remove(QStringLiteral("hash"));
    const QByteArray binary = QJsonDocument(withoutHash).toBinaryData();
    return QCryptographicHash::hash(binary, QCryptographicHash::Sha256).toHex().toStdString();
}
