#pragma once

// Readers of single JSON keys shared by the world model's records. A key "when present" is read only if
// the object holds it; a value of the wrong JSON type reads as Qt's default for the wanted type (0, false
// or the empty string). Strings are UTF-8 on the C++ side.

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include <cstdint>
#include <string>
#include <vector>

inline std::string toUtf8String(const QJsonValue& value) { return value.toString().toStdString(); }

inline QJsonValue toJson(const std::string& text) { return QJsonValue(QString::fromStdString(text)); }

// The JSON text of one value as a file holds it: 0.5, "0.5", true, null, [1,2].
inline std::string jsonText(const QJsonValue& value) {
    const QByteArray array = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
    return array.mid(1, array.size() - 2).toStdString();
}

// The value at a path of object keys (texts) and list indices (numbers) from root; undefined where there is
// none.
inline QJsonValue jsonValueAt(const QJsonValue& root, const std::vector<QJsonValue>& path) {
    QJsonValue value = root;
    for (const QJsonValue& step : path) {
        value = step.isString() ? value.toObject().value(step.toString()) : value.toArray().at(step.toInt());
    }
    return value;
}

// Conversions of one JSON value into a field of each type the records hold.
inline void assignFromJson(const QJsonValue& value, std::string& field) { field = toUtf8String(value); }
inline void assignFromJson(const QJsonValue& value, double& field) { field = value.toDouble(); }
inline void assignFromJson(const QJsonValue& value, int& field) { field = value.toInt(); }
inline void assignFromJson(const QJsonValue& value, bool& field) { field = value.toBool(); }
inline void assignFromJson(const QJsonValue& value, QString& field) { field = value.toString(); }
inline void assignFromJson(const QJsonValue& value, float& field) { field = static_cast<float>(value.toDouble()); }
// Like Qt's int conversion: only a whole number that fits the type, anything else 0 (a double outside the
// type's range must not reach the cast).
inline void assignFromJson(const QJsonValue& value, std::int64_t& field) {
    const double number = value.toDouble();
    const bool fits = number >= -9223372036854775808.0 && number < 9223372036854775808.0;
    field = fits && static_cast<double>(static_cast<std::int64_t>(number)) == number
                ? static_cast<std::int64_t>(number)
                : 0;
}
inline void assignFromJson(const QJsonValue& value, std::uint32_t& field) {
    const double number = value.toDouble();
    const bool fits = number >= 0.0 && number <= 4294967295.0;
    field = fits && static_cast<double>(static_cast<std::uint32_t>(number)) == number
                ? static_cast<std::uint32_t>(number)
                : 0;
}

template <class Field>
void readIfPresent(const QJsonObject& object, const char* key, Field& field) {
    const auto it = object.constFind(QLatin1String(key));
    if (it != object.constEnd()) {
        assignFromJson(*it, field);
    }
}

// The object a record's writer fills.
template <class Record>
QJsonObject jsonObjectOf(const Record& record) {
    QJsonObject object;
    record.write(object);
    return object;
}

// A key read always: an absent key reads as the type's default (0, false or the empty string).
template <class Field>
void readAlways(const QJsonObject& object, const char* key, Field& field) {
    assignFromJson(object.value(QLatin1String(key)), field);
}
