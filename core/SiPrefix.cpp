#include "core/SiPrefix.h"

#include <QLocale>
#include <QMap>
#include <QRegularExpression>
#include <QStringList>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <limits>
#include <vector>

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

namespace {

// The units the forms show that take a prefix; a field's unit is one of them, or one of them behind a prefix.
const QStringList& unitsTakingPrefixes() {
    static const QStringList units = {"m", "s", "A", "V", "W", "Hz", "eV", "g/cm" + QString(QChar(0x00B3))};
    return units;
}

int exponentOfPrefix(const QString& key) {
    return static_cast<int>(std::lround(std::log10(prefixFactors().value(key, 1.0))));
}

// "g/cm³" may be typed "g/cm3".
QString withPlainDigits(QString unit) {
    unit.replace(QChar(0x00B3), '3');
    unit.replace(QChar(0x00B2), '2');
    return unit;
}

// The mantissa and the exponent of a whole number text ("-1.5e-3", ".5", "2."); false for anything else.
bool splitNumber(const QString& text, QString& mantissa, long long& exponent) {
    static const QRegularExpression number("^([+-]?(?:\\d+\\.?\\d*|\\.\\d+))(?:[eE]([+-]?\\d+))?$");
    const QRegularExpressionMatch match = number.match(text);
    if (!match.hasMatch()) {
        return false;
    }
    mantissa = match.captured(1);
    exponent = 0;
    if (match.capturedLength(2) > 0) {
        bool ok = false;
        exponent = match.captured(2).toLongLong(&ok);
        if (!ok) { // more digits than a long long: far beyond any double either way
            exponent = match.captured(2).startsWith('-') ? -100000 : 100000;
        }
    }
    return true;
}

// mantissa x 10^exponent, read once as a decimal text (correctly rounded); beyond a double an infinity or 0.
double decimalValue(QString mantissa, long long exponent) {
    const long long bounded = std::clamp(exponent, -100000LL, 100000LL);
    // "+.5" and "7." in the plain form every reader takes: "0.5", "7.0".
    if (mantissa.startsWith('+')) {
        mantissa.remove(0, 1);
    }
    if (mantissa.startsWith('.') || mantissa.startsWith("-.")) {
        mantissa.insert(mantissa.indexOf('.'), '0');
    }
    if (mantissa.endsWith('.')) {
        mantissa += '0';
    }
    bool ok = false;
    const double value = QLocale::c().toDouble(mantissa + "e" + QString::number(bounded), &ok);
    if (ok && std::isfinite(value)) {
        return value;
    }
    const bool negative = mantissa.startsWith('-');
    const bool nonZero = mantissa.contains(QRegularExpression("[1-9]"));
    if (!nonZero || bounded < 0) {
        return negative ? -0.0 : 0.0;
    }
    const double infinity = std::numeric_limits<double>::infinity();
    return negative ? -infinity : infinity;
}

struct UnitSpelling {
    QString text;     // as it ends a typed text
    QString shown;    // as the forms write it
    int exponent = 0; // power of ten relative to the field's base unit
};

const QString cubicCentimetreDensity = "g/cm" + QString(QChar(0x00B3));
const QString cubicMetreDensity = "kg/m" + QString(QChar(0x00B3));

QString shownPrefix(const QString& key) {
    return key == "u" || key == greekMu ? microSign : key;
}

// Every way a unit may end a typed text in a field of `base`, longest first: the base unit, under any prefix
// when it takes them, and its equivalents, each also with plain digits for superscripts. No prefix alone: a
// letter without its unit is no quantity ("5 m" in a field of seconds is metres, not milliseconds).
std::vector<UnitSpelling> spellingsOf(const QString& base) {
    std::vector<UnitSpelling> spellings;
    if (base.isEmpty()) {
        return spellings;
    }
    std::vector<std::pair<QString, int>> units = {{base, 0}};
    for (const auto& equivalent : unitEquivalentsOf(base)) {
        units.push_back(equivalent);
    }
    for (const auto& [unit, exponent] : units) {
        QStringList texts = {unit};
        if (withPlainDigits(unit) != unit) {
            texts << withPlainDigits(unit);
        }
        for (const QString& text : texts) {
            spellings.push_back({text, unit, exponent});
            if (exponent == 0 && takesPrefixes(unit)) {
                for (auto it = prefixFactors().constBegin(); it != prefixFactors().constEnd(); ++it) {
                    spellings.push_back({it.key() + text, shownPrefix(it.key()) + unit, exponentOfPrefix(it.key())});
                }
            }
        }
    }
    std::stable_sort(spellings.begin(), spellings.end(),
                     [](const UnitSpelling& a, const UnitSpelling& b) { return a.text.size() > b.text.size(); });
    return spellings;
}

// The longest start of `text` that is a whole number; its length, 0 when none.
int numberLength(const QString& text) {
    static const QRegularExpression number("^[+-]?(?:\\d+\\.?\\d*|\\.\\d+)(?:[eE][+-]?\\d+)?");
    const QRegularExpressionMatch match = number.match(text);
    return match.hasMatch() ? match.capturedLength(0) : 0;
}

// What follows a number looks like a unit (a letter, a degree or percent sign, a micro sign), not like a
// mistyped number ("2,5", "1.2.3").
bool looksLikeAUnit(const QString& tail) {
    static const QRegularExpression unfinishedExponent("^[eE][+-]?\\d*$");
    if (unfinishedExponent.match(tail).hasMatch()) { // "1e", "1e-"
        return false;
    }
    const QString rest = tail.trimmed();
    return !rest.isEmpty() && (rest[0].isLetter() || rest[0] == QChar(0x00B0) || rest[0] == '%');
}

} // namespace

// Other units of the same quantity a field takes, with their powers of ten relative to the field's unit
// (1 kg/m³ is 1e-3 g/cm³).
std::vector<std::pair<QString, int>> unitEquivalentsOf(const QString& base) {
    if (base == cubicCentimetreDensity) {
        return {{cubicMetreDensity, -3}};
    }
    if (base == cubicMetreDensity) {
        return {{cubicCentimetreDensity, 3}};
    }
    return {};
}

bool takesPrefixes(const QString& unit) {
    return std::any_of(unitsTakingPrefixes().begin(), unitsTakingPrefixes().end(),
                       [&unit](const QString& u) { return withPlainDigits(u) == withPlainDigits(unit); });
}

PrefixedUnit splitPrefixedUnit(const QString& unit) {
    if (unit.size() > 1 && !takesPrefixes(unit) && prefixFactors().contains(unit.left(1)) &&
        takesPrefixes(unit.mid(1))) {
        return {unit.mid(1), exponentOfPrefix(unit.left(1))};
    }
    return {unit, 0};
}

TypedQuantity readTypedQuantity(const QString& text, const QString& unit, int bareExponent) {
    const QString typed = text.simplified();
    const PrefixedUnit field = splitPrefixedUnit(unit);
    TypedQuantity reading;
    QString mantissa;
    long long exponent = 0;
    int typedExponent = field.exponent + bareExponent;
    bool found = splitNumber(typed, mantissa, exponent);
    if (!found) { // a bare number needs no spelling of the unit
        for (const UnitSpelling& spelling : spellingsOf(field.base)) {
            if (typed.endsWith(spelling.text) &&
                splitNumber(typed.left(typed.size() - spelling.text.size()).trimmed(), mantissa, exponent)) {
                found = true;
                reading.unitTyped = true;
                typedExponent = spelling.exponent;
                reading.unitExponent = spelling.exponent;
                reading.unit = spelling.shown;
                break;
            }
        }
    }
    if (!found) {
        static const QRegularExpression startsLikeANumber("^[+-]?\\.?\\d");
        const int length = numberLength(typed);
        if (length > 0 && looksLikeAUnit(typed.mid(length))) {
            reading.kind = TypedQuantity::WrongUnit;
        } else {
            reading.kind = startsLikeANumber.match(typed).hasMatch() ? TypedQuantity::InvalidNumber
                                                                     : TypedQuantity::NotANumber;
        }
        return reading;
    }
    reading.kind = TypedQuantity::Number;
    reading.value = decimalValue(mantissa, exponent + typedExponent - field.exponent);
    return reading;
}
