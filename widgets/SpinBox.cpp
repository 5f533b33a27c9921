#include "widgets/SpinBox.h"

#include <QApplication>
#include <QCoreApplication>
#include <QEvent>
#include <QFontMetrics>
#include <QLineEdit>
#include <QLocale>
#include <QRegularExpression>
#include <QStyle>
#include <QStyleOptionSpinBox>
#include <QTimer>
#include <QToolTip>

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

constexpr double lowestDouble = std::numeric_limits<double>::lowest();
constexpr double highestDouble = std::numeric_limits<double>::max();
// The widths of the size hint are scaled for high-resolution screens by this factor.
constexpr double screenScaleFactor = 1.0;
const char* const blinkStyle =
    "SpinBox { background: rgb(125, 18, 20); selection-background-color: rgb(125, 125, 125); }";
// A World value outside the range stays red, like a refusal that has not been mended yet.
const char* const outOfRangeStyle = blinkStyle;

// The editors' way of saying "strictly positive": a minimum such as the smallest positive double, 1e-20 or the
// smallest float, which no refusal should quote as a number.
bool meansPositive(double minimum) {
    return minimum > 0.0 && minimum < 1e-15;
}

bool isIntegerNotation(int notation) {
    return notation >= SpinBox::Integer && notation <= SpinBox::PositiveIntegerCompact;
}

// The SI prefix of a value whose decimal exponent is k (floor of log10), by groups of three; "" outside the
// table's span and for 0 to 2. The centi case is decided by the caller.
QString prefixOfExponent(int k) {
    static const char* const prefixes[] = {"y", "z", "a", "f", "p", "n", "\u00b5", "m", "",
                                           "k", "M", "G", "T", "P", "E", "Z",      "Y"};
    const int group = static_cast<int>(std::floor(k / 3.0)) + 8; // k in [-24, -22] is group 0
    return QString::fromUtf8(prefixes[group]);
}

// "9" -> "10", "-0" -> "-1", "-99" -> "-100": one more in magnitude, sign kept.
QString incrementMagnitude(const QString& integer) {
    QString digits = integer;
    const bool negative = digits.startsWith('-') || digits.startsWith('+');
    const QString sign = negative ? digits.left(1) : QString();
    if (negative) {
        digits.remove(0, 1);
    }
    int i = digits.size() - 1;
    while (i >= 0 && digits[i] == '9') {
        digits[i] = '0';
        --i;
    }
    if (i < 0) {
        digits.prepend('1');
    } else {
        digits[i] = QChar(digits[i].toLatin1() + 1);
    }
    return sign + digits;
}

QString trimTrailingZeros(QString number) {
    if (!number.contains('.')) {
        return number;
    }
    while (number.endsWith('0')) {
        number.chop(1);
    }
    if (number.endsWith('.')) {
        number.chop(1);
    }
    return number;
}

QString trDoubleSpinBox(const char* text) {
    return QCoreApplication::translate("QDoubleSpinBox", text);
}

} // namespace

SpinBox::SpinBox(QWidget* parent, int notation)
    : QDoubleSpinBox(parent), allowedMinimum_(lowestDouble), allowedMaximum_(highestDouble),
      typingMinimum_(lowestDouble), typingMaximum_(highestDouble) {
    prefixes_ = {{"Y", 1e24},
                 {"Z", 1e21},
                 {"E", 1e18},
                 {"P", 1e15},
                 {"T", 1e12},
                 {"G", 1e9},
                 {"M", 1e6},
                 {"k", 1e3},
                 {"c", 1e-2},
                 {"m", 1e-3},
                 {QString::fromUtf8("\u03bc"), 1e-6}, // Greek mu
                 {QString::fromUtf8("\u00b5"), 1e-6}, // micro sign
                 {"u", 1e-6},
                 {"n", 1e-9},
                 {"p", 1e-12},
                 {"f", 1e-15},
                 {"a", 1e-18},
                 {"z", 1e-21},
                 {"y", 1e-24}};
    setKeyboardTracking(false);
    QDoubleSpinBox::setMinimum(lowestDouble);
    QDoubleSpinBox::setMaximum(highestDouble);
    setLocale(QLocale(QLocale::English, QLocale::AnyCountry));
    // So that the base class leaves values down to 1e-100 as they are.
    setDecimals(100);
    setNotation(notation);
    connect(this, &SpinBox::doBlink, this, &SpinBox::blinkStep);
    connect(this, &SpinBox::showErrorTooltip, this, &SpinBox::showTooltip);
    connect(this, &SpinBox::s_suffixChanged, this, &SpinBox::suffixChanged);
    // A value within the range (typed, stepped or set) ends the flag of a World value outside it. Connected
    // first, so that the editors' handlers see the entry as it now is.
    connect(this, QOverload<double>::of(&QDoubleSpinBox::valueChanged), this, [this](double v) {
        if (outOfRange_ && isInTypingRange(v)) {
            setOutOfRange(false);
        }
    });
}

void SpinBox::setRoundedValue(bool emitSignals, double value) {
    const double shown = valueFromText(textFromValue(value));
    const bool blocked = emitSignals ? signalsBlocked() : blockSignals(true);
    setValue(shown);
    blockSignals(blocked);
    if (outOfRange_ && isInTypingRange(this->value())) {
        setOutOfRange(false);
    }
}

void SpinBox::showWorldValue(double value) {
    if (isInTypingRange(value)) {
        setRoundedValue(false, value);
        return;
    }
    // Shown as the text shows it, without the range check of a typed text.
    QString suffix;
    QString number;
    double shown = value;
    readNumber(format(value, suffix), shown, number);
    if (!std::isfinite(shown)) {
        shown = value;
    }
    setOutOfRange(true, shown);
    const bool blocked = blockSignals(true);
    setValue(shown);
    blockSignals(blocked);
}

void SpinBox::setMinimum(bool emitSignals, double minimum) {
    typingMinimum_ = minimum;
    typingMaximum_ = std::max(typingMaximum_, minimum);
    applyRange(emitSignals);
    if (outOfRange_ && isInTypingRange(outOfRangeValue_)) {
        setOutOfRange(false);
    }
}

void SpinBox::setMaximum(bool emitSignals, double maximum) {
    typingMaximum_ = maximum;
    typingMinimum_ = std::min(typingMinimum_, maximum);
    applyRange(emitSignals);
    if (outOfRange_ && isInTypingRange(outOfRangeValue_)) {
        setOutOfRange(false);
    }
}

void SpinBox::applyRange(bool emitSignals) {
    double low = typingMinimum_;
    double high = typingMaximum_;
    if (outOfRange_ && std::isfinite(outOfRangeValue_)) {
        low = std::min(low, outOfRangeValue_);
        high = std::max(high, outOfRangeValue_);
    }
    const bool blocked = emitSignals ? signalsBlocked() : blockSignals(true);
    QDoubleSpinBox::setRange(low, high);
    blockSignals(blocked);
}

void SpinBox::setOutOfRange(bool outOfRange, double value) {
    if (outOfRange) {
        if (!outOfRange_) {
            plainToolTip_ = toolTip();
        }
        outOfRange_ = true;
        outOfRangeValue_ = value;
        setToolTip(tr("The project's value is outside the valid range (%1): type a new value.").arg(rangeText()));
    } else {
        if (!outOfRange_) {
            return;
        }
        outOfRange_ = false;
        setToolTip(plainToolTip_);
    }
    setStyleSheet(restingStyle());
    applyRange(false);
}

QString SpinBox::restingStyle() const {
    return outOfRange_ ? QString(outOfRangeStyle) : QString();
}

QString SpinBox::rangeText() const {
    QString suffix;
    const bool low = typingMinimum_ != lowestDouble;
    const bool high = typingMaximum_ != highestDouble;
    const QString lowText = meansPositive(typingMinimum_) ? tr("greater than %1").arg(format(0, suffix))
                                                          : format(typingMinimum_, suffix);
    const QString highText = format(typingMaximum_, suffix);
    if (low && high) {
        return meansPositive(typingMinimum_) ? tr("%1 and at most %2").arg(lowText, highText)
                                             : tr("%1 to %2").arg(lowText, highText);
    }
    if (low) {
        return meansPositive(typingMinimum_) ? lowText : tr("at least %1").arg(lowText);
    }
    if (high) {
        return tr("at most %1").arg(highText);
    }
    return tr("any number");
}

void SpinBox::setSingleStep(bool emitSignals, double step) {
    const bool blocked = emitSignals ? signalsBlocked() : blockSignals(true);
    QDoubleSpinBox::setSingleStep(step);
    blockSignals(blocked);
}

void SpinBox::setNotation(int notation) {
    if (isIntegerNotation(notation)) {
        QDoubleSpinBox::setSingleStep(1);
    }
    if (notation == PositiveInteger || notation == PositiveIntegerCompact) {
        typingMinimum_ = 0;
        typingMaximum_ = std::max(typingMaximum_, 0.0);
        applyRange(true);
    }
    notation_ = notation;
    updateSize();
}

void SpinBox::setSignificantDigits(int n) {
    digits_ = n < 0 ? 3 : n + 3;
    updateSize();
}

void SpinBox::setUnit(const QString& unit) {
    unit_ = unit;
    updateSize();
}

void SpinBox::setScientific(bool scientific) {
    notation_ = scientific ? Scientific : Fixed;
    updateSize();
}

void SpinBox::setAllowedRange(const QList<double>& excludedValues, double min, double max) {
    excludedValues_ = excludedValues;
    allowedMinimum_ = min;
    allowedMaximum_ = max;
    typingMinimum_ = min;
    typingMaximum_ = std::max(min, max);
    applyRange(true);
}

bool SpinBox::isValueAllowed(double value) const {
    if (value < allowedMinimum_ || value > allowedMaximum_) {
        return false;
    }
    return excludedValues_.isEmpty() || !excludedValues_.contains(value);
}

bool SpinBox::hasInvalidText(const QString& text) {
    double value = 0;
    return !parseText(text, value);
}

void SpinBox::updateSize() {
    const QSize hint = sizeHint();
    setMinimumWidth(hint.width());
    setMinimumHeight(hint.height());
    updateGeometry();
}

QSize SpinBox::sizeHint() const {
    // Measured with the application's default font, so that every entry of a form gets the same size.
    const QFontMetrics metrics(QApplication::font());
    QString suffix;
    int width = 0;
    if (isIntegerNotation(notation_)) {
        if (typingMinimum_ != lowestDouble) {
            width = std::max(width, metrics.horizontalAdvance(format(typingMinimum_, suffix)));
        }
        if (typingMaximum_ != highestDouble) {
            width = std::max(width, metrics.horizontalAdvance(format(typingMaximum_, suffix)));
        }
        width = std::max(width, metrics.horizontalAdvance(format(100000, suffix)));
    } else {
        width = metrics.horizontalAdvance(format(642144587.1545217, suffix));
    }
    int extra = metrics.height() / 2;
    extra += extra % 2;
    if (extra <= 10) {
        extra = 11;
    }
    const int height = metrics.height() + extra;
    // The entry's frame, padding and arrows come on top of the text, as in QAbstractSpinBox's own hint (+ 2
    // for the cursor): without them a text as wide as the measure lost its end, the unit ("2.81383 m" shown
    // for 2.81383 mm).
    QStyleOptionSpinBox option;
    initStyleOption(&option);
    const QSize text(static_cast<int>(width * screenScaleFactor) + 2, height);
    return QSize(style()->sizeFromContents(QStyle::CT_SpinBox, &option, text, this).width(), height);
}

void SpinBox::selectNumber() {
    const QString text = lineEdit()->text();
    const int blank = text.indexOf(' ');
    if (blank < 0) {
        lineEdit()->selectAll();
    } else {
        lineEdit()->setSelection(0, blank);
    }
}

void SpinBox::suffixChanged(QString newSuffix) {
    currentSuffix_ = newSuffix;
}

bool SpinBox::event(QEvent* event) {
    if (event->type() == QEvent::Show) {
        updateSize();
    }
    return QWidget::event(event);
}

void SpinBox::focusInEvent(QFocusEvent* event) {
    QDoubleSpinBox::focusInEvent(event);
    QTimer::singleShot(1, this, &SpinBox::selectNumber);
}

QValidator::State SpinBox::validate(QString& /*input*/, int& /*pos*/) const {
    // Anything may be typed; the text is checked when it is read (Enter, focus loss).
    return QValidator::Acceptable;
}

void SpinBox::stepBy(int steps) {
    if (outOfRange_) {
        // From a World value outside the range the first step goes to the nearest valid value, never to
        // another invalid one.
        const double before = value();
        setOutOfRange(false);
        if (value() != before) {
            emit valueChanged(value());
        }
    } else {
        QDoubleSpinBox::stepBy(steps);
    }
    QTimer::singleShot(1, this, &SpinBox::selectNumber);
}

QAbstractSpinBox::StepEnabled SpinBox::stepEnabled() const {
    if (outOfRange_) {
        return StepUpEnabled | StepDownEnabled;
    }
    return QDoubleSpinBox::stepEnabled();
}

double SpinBox::valueFromText(const QString& text) const {
    double parsed = 0;
    if (parseText(text, parsed)) {
        return isIntegerNotation(notation_) ? std::trunc(parsed) : parsed;
    }
    if (blinkOnError_) {
        emit const_cast<SpinBox*>(this)->doBlink(10, true);
    }
    return value();
}

QString SpinBox::textFromValue(double value) const {
    QString suffix;
    const QString text = format(value, suffix);
    if (notation_ == SiPrefix || notation_ == SiPrefixNoCenti) {
        if (std::abs(value) <= std::numeric_limits<double>::min()) {
            return text; // "0 " + unit as it is: no trimming, no suffix signal, no selection
        }
    }
    auto* self = const_cast<SpinBox*>(this);
    if (hasFocus()) {
        QTimer::singleShot(1, self, &SpinBox::selectNumber);
    }
    emit self->s_suffixChanged(suffix);
    return text;
}

QString SpinBox::format(double value, QString& suffix) const {
    QString number;
    QString prefix;
    switch (notation_) {
    case Fixed:
        number = trimTrailingZeros(roundToDigits(QString::number(value, 'f', 100), digits_));
        break;
    case Scientific:
        number = roundToDigits(QString::number(value, 'e', 100), digits_);
        break;
    case Automatic: {
        const QString fixed = roundToDigits(QString::number(value, 'f', 100), digits_);
        const QString exponent = roundToDigits(QString::number(value, 'e', 100), digits_);
        const double magnitude = std::abs(value);
        const bool fixedFits = fixed.size() <= exponent.size() && magnitude > 0.01 && magnitude < 1e6;
        number = fixed == "0" || fixedFits ? fixed : exponent;
        break;
    }
    case SiPrefix:
    case SiPrefixNoCenti:
        if (std::abs(value) <= std::numeric_limits<double>::min()) {
            suffix = unit_;
            return "0 " + unit_;
        }
        number = roundToDigits(formatSiPrefixed(value, prefix), digits_);
        break;
    case Integer:
    case PositiveInteger:
        number = QString::number(value, 'f', 0);
        break;
    case IntegerCompact:
    case PositiveIntegerCompact: {
        const QString fixed = QString::number(value, 'f', 0);
        const QString exponent = roundToDigits(QString::number(std::trunc(value), 'e', 100), digits_);
        number = exponent.size() + 1 < fixed.size() ? exponent : fixed;
        break;
    }
    default:
        break;
    }
    suffix = prefix + unit_;
    const QString text = suffix.isEmpty() ? number : number + " " + suffix;
    return text.trimmed();
}

QString SpinBox::formatSiPrefixed(double value, QString& prefix) const {
    const int k = static_cast<int>(std::floor(std::log10(std::abs(value))));
    if (k < -24) {
        return QString::number(value, 'g', 100);
    }
    if (k > 26) {
        return QString::number(value, 'e', 100);
    }
    if (k == -1) {
        prefix = notation_ == SiPrefix ? "c" : "m";
    } else {
        prefix = prefixOfExponent(k);
    }
    // The micro sign is written; its factor is the one of "u".
    const double factor = prefix.isEmpty() ? 1.0 : prefixes_.value(prefix);
    return QString::number(value / factor, 'g', 100);
}

QString SpinBox::roundToDigits(const QString& text, int n) {
    QString number = text.toLower().simplified();
    if (!number.contains('.')) {
        return number;
    }
    QString exponentPart;
    const int e = number.indexOf('e');
    if (e >= 0) {
        QString exponent = number.mid(e + 1);
        number = number.left(e);
        const QString sign = exponent.startsWith('-') ? "-" : "+";
        exponent.remove('+').remove('-');
        while (exponent.startsWith('0')) {
            exponent.remove(0, 1);
        }
        exponentPart = "e" + sign + (exponent.isEmpty() ? "0" : exponent);
    }
    const int point = number.indexOf('.');
    QString integer = number.left(point);
    QString fraction = number.mid(point + 1);
    if (integer.size() < n && !fraction.isEmpty()) {
        int zeros = 0;
        while (zeros < fraction.size() && fraction[zeros] == '0') {
            ++zeros;
        }
        const QChar firstDigit = zeros < fraction.size() ? fraction[zeros] : QChar('0');
        // At most 18 kept digits fit the 64-bit rounding; budgets of forms keep far fewer.
        const int keep = std::min(n - static_cast<int>(integer.size()), 18);
        // The fraction's first `keep` digits, rounded half away from zero on the next one.
        const QString kept = fraction.left(keep).leftJustified(keep, '0');
        long long rounded = kept.toLongLong();
        if (fraction.size() > keep && fraction[keep] >= '5') {
            ++rounded;
        }
        QString digits = QString::number(rounded);
        if (firstDigit == '9' && digits.startsWith('1')) {
            // The rounding carried into one more digit.
            --zeros;
            if (zeros > 0) {
                digits.prepend(QString(zeros, '0'));
            } else if (zeros < 0) {
                integer = incrementMagnitude(integer);
                digits.remove(0, 1);
            }
        } else {
            digits.prepend(QString(zeros, '0'));
        }
        fraction = digits;
    } else if (!fraction.isEmpty()) {
        // The integer part fills the budget: round to a whole number (cutting the fraction would show
        // 12345.9 as 12345).
        if (fraction[0] >= '5') {
            integer = incrementMagnitude(integer);
        }
        fraction.clear();
    }
    return trimTrailingZeros(integer + "." + fraction) + exponentPart;
}

QString SpinBox::readNumber(const QString& text, double& value, QString& shown, QString* typedPrefix) const {
    QString s = text.simplified();
    const int typedLength = s.size();
    if (!unit_.isEmpty()) {
        // The unit is a pattern as it is written, like the prefix class below.
        s.remove(QRegularExpression("(" + unit_ + ")?$"));
        s = s.simplified();
    }
    const bool unitTyped = s.size() != typedLength;
    double factor = 1;
    QString letters;
    for (auto it = prefixes_.cbegin(); it != prefixes_.cend(); ++it) {
        letters += it.key();
    }
    const QRegularExpressionMatch prefix = QRegularExpression("[" + letters + "]$").match(s);
    // A text that is no number is quoted as typed: "abc" is not reported as "ab" because of its "c".
    const QString typed = s;
    if (prefix.hasMatch()) {
        factor = prefixes_.value(prefix.captured(0));
        s.remove(prefix.capturedStart(0), prefix.capturedLength(0));
        s = s.simplified();
    }
    if (typedPrefix) {
        // Null for a bare number, empty for a unit without prefix.
        *typedPrefix = prefix.hasMatch() ? prefix.captured(0) : unitTyped ? QString("") : QString();
    }
    shown = s;
    static const QRegularExpression numberPattern(
        "^(([+]|[-])?)(((\\d+)(.?)(\\d*))+|((\\d*)(.?)(\\d+)))((E|e)?)(([+]|[-])?)(\\d*)");
    if (!numberPattern.match(s).hasMatch()) {
        return "'" + typed + "'" + trDoubleSpinBox(QT_TRANSLATE_NOOP("QDoubleSpinBox", " isn't a number."));
    }
    bool ok = false;
    value = QLocale::c().toDouble(s, &ok) * factor;
    if (!ok) {
        return "'" + s + "'" + trDoubleSpinBox(QT_TRANSLATE_NOOP("QDoubleSpinBox", " isn't a valid number."));
    }
    return QString();
}

QString SpinBox::rangeRefusal(const QString& typed, double value, const QString& typedPrefix) const {
    const QString quoted = "'" + typed + "'";
    if (value < typingMinimum_ || std::isnan(value)) {
        if (meansPositive(typingMinimum_)) {
            return quoted + trDoubleSpinBox(QT_TRANSLATE_NOOP("QDoubleSpinBox", " must be greater than ")) +
                   formatBound(0, typedPrefix);
        }
        return quoted +
               trDoubleSpinBox(QT_TRANSLATE_NOOP("QDoubleSpinBox", " is smaller than the authorized minimum of ")) +
               formatBound(typingMinimum_, typedPrefix);
    }
    if (value > typingMaximum_) {
        return quoted +
               trDoubleSpinBox(QT_TRANSLATE_NOOP("QDoubleSpinBox", " is greater than the authorized maximum of ")) +
               formatBound(typingMaximum_, typedPrefix);
    }
    return QString();
}

QString SpinBox::formatBound(double bound, const QString& typedPrefix) const {
    QString suffix;
    const bool siNotation = notation_ == SiPrefix || notation_ == SiPrefixNoCenti;
    if (!siNotation || typedPrefix.isNull()) {
        return format(bound, suffix);
    }
    const double factor = typedPrefix.isEmpty() ? 1.0 : prefixes_.value(typedPrefix, 1.0);
    const double scaled = bound / factor;
    // "1000 kV" beside "2000 kV" compares at a glance; "0.000001 km" or "1000000000 nm" does not.
    if (bound != 0 && (std::abs(scaled) < 1e-3 || std::abs(scaled) >= 1e4)) {
        return format(bound, suffix);
    }
    // "u" and the Greek mu are read as micro; the micro sign is what the entry writes.
    const QString prefix = factor == 1e-6 ? QString::fromUtf8("\u00b5") : typedPrefix;
    const QString number = bound == 0 ? QString("0") : roundToDigits(QString::number(scaled, 'f', 100), digits_);
    return number + " " + prefix + unit_;
}

bool SpinBox::parseText(const QString& text, double& value) const {
    auto* self = const_cast<SpinBox*>(this);
    QString shown;
    QString typedPrefix;
    QString refusal = readNumber(text, value, shown, &typedPrefix);
    if (refusal.isEmpty()) {
        // Quoted as typed, prefix and unit included, and the bound written with the typed prefix, so that
        // both read in the same terms.
        refusal = rangeRefusal(text.simplified(), value, typedPrefix);
    }
    if (!refusal.isEmpty()) {
        emit self->showErrorTooltip(refusal);
        return false;
    }
    return true;
}

void SpinBox::blinkStep(int Nblinks, bool status) {
    if (Nblinks <= 0) {
        setStyleSheet(restingStyle());
        return;
    }
    setStyleSheet(status ? QString(blinkStyle) : restingStyle());
    auto* timer = new QTimer(this);
    timer->setSingleShot(true);
    connect(timer, &QTimer::timeout, this, [this, timer, Nblinks, status] {
        emit doBlink(Nblinks - 1, !status);
        timer->deleteLater();
    });
    timer->start(100);
}

void SpinBox::showTooltip(const QString& text) {
    QToolTip::showText(mapToGlobal(QPoint(0, 0)), text, this, QRect(), 3000);
}
