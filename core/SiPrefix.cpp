#include "core/SiPrefix.h"

#include <QMap>
#include <QRegularExpression>

#include <algorithm>
#include <cfloat>
#include <cmath>

namespace {

const QString microSign = QString(QChar(0x00B5));
const QString greekMu = QString(QChar(0x03BC));

// Keys are case-sensitive ("M" mega, "m" milli); the three micro keys serve the parser.
const QMap<QString, double>& prefixFactors() {
    static const QMap<QString, double> factors = {
        {"Y", 1e24},  {"Z", 1e21},  {"E", 1e18},  {"P", 1e15},     {"T", 1e12},       {"G", 1e9},  {"M", 1e6},
        {"k", 1e3},   {"c", 1e-2},  {"m", 1e-3},  {greekMu, 1e-6}, {microSign, 1e-6}, {"u", 1e-6}, {"n", 1e-9},
        {"p", 1e-12}, {"f", 1e-15}, {"a", 1e-18}, {"z", 1e-21},    {"y", 1e-24}};
    return factors;
}

struct Band {
    QString key;   // key of the divisor in the prefix table; empty: divisor 1
    QString shown; // symbol written after the number
    int lowestExponent;
};

// The three-decade band holding the decimal exponent K; false outside yocto..yotta.
bool bandOf(int exponent, bool noCenti, Band& band) {
    if (exponent < -24 || exponent > 26) {
        return false;
    }
    if (exponent == -1) {
        band = noCenti ? Band{"m", "m", -3} : Band{"c", "c", -2};
        return true;
    }
    if (exponent == -2) {
        band = Band{"m", "m", -3};
        return true;
    }
    static const char* const keys[] = {"y", "z", "a", "f", "p", "n", "u", "m", "",
                                       "k", "M", "G", "T", "P", "E", "Z", "Y"};
    const int low = static_cast<int>(std::floor(exponent / 3.0)) * 3;
    const QString key = QString::fromLatin1(keys[(low + 24) / 3]);
    band = Band{key, key == "u" ? microSign : key, low};
    return true;
}

QString trimmedFixed(QString number) {
    if (number.contains('.')) {
        number.remove(QRegularExpression("0+$"));
        number.remove(QRegularExpression("\\.$"));
    }
    return number;
}

} // namespace

QString formatWithSiPrefix(double value, int precision, bool noCenti) {
    // The logarithm of a non-finite value has no decimal exponent to convert to an int.
    if (!std::isfinite(value)) {
        return QString::number(value, 'e', precision) + " ";
    }
    const double magnitude = std::fabs(value);
    if (magnitude <= DBL_MIN) {
        return QStringLiteral("0 ");
    }
    const int exponent = static_cast<int>(std::floor(std::log10(magnitude + DBL_MIN)));
    Band band;
    if (!bandOf(exponent, noCenti, band)) {
        return QString::number(value, 'e', precision) + " ";
    }
    const double divisor = band.key.isEmpty() ? 1.0 : prefixFactors().value(band.key);
    const int decimals = std::max(0, precision - (exponent - band.lowestExponent));
    return trimmedFixed(QString::number(value / divisor, 'f', decimals)) + " " + band.shown;
}

double parseSiPrefixedValue(const QString& text, bool* ok) {
    QString number = text.trimmed();
    double factor = 1.0;
    const auto& factors = prefixFactors();
    for (auto it = factors.constBegin(); it != factors.constEnd(); ++it) {
        if (number.endsWith(it.key(), Qt::CaseSensitive)) {
            number.chop(it.key().size());
            factor = it.value();
            break;
        }
    }
    return number.toDouble(ok) * factor;
}
