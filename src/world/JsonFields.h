#pragma once

// Readers of single JSON keys shared by the world model's records. A key "when present" is read only if
// the object holds it; a value of the wrong JSON type reads as Qt's default for the wanted type (0, false
// or the empty string). Strings are UTF-8 on the C++ side.

#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include <string>

inline std::string toUtf8String(const QJsonValue& value) { return value.toString().toStdString(); }

inline QJsonValue toJson(const std::string& text) { return QJsonValue(QString::fromStdString(text)); }

inline void readIfPresent(const QJsonObject& object, const char* key, std::string& field) {
    const auto it = object.constFind(QLatin1String(key));
    if (it != object.constEnd()) {
        field = toUtf8String(*it);
    }
}

inline void readIfPresent(const QJsonObject& object, const char* key, double& field) {
    const auto it = object.constFind(QLatin1String(key));
    if (it != object.constEnd()) {
        field = it->toDouble();
    }
}

inline void readIfPresent(const QJsonObject& object, const char* key, int& field) {
    const auto it = object.constFind(QLatin1String(key));
    if (it != object.constEnd()) {
        field = it->toInt();
    }
}

inline void readIfPresent(const QJsonObject& object, const char* key, bool& field) {
    const auto it = object.constFind(QLatin1String(key));
    if (it != object.constEnd()) {
        field = it->toBool();
    }
}

inline void readIfPresent(const QJsonObject& object, const char* key, QString& field) {
    const auto it = object.constFind(QLatin1String(key));
    if (it != object.constEnd()) {
        field = it->toString();
    }
}
