#include "widgets/SpinBox.h"

#include "widgets/RefusedTexts.h"

#include <QApplication>
#include <QCoreApplication>
#include <QEvent>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QLineEdit>
#include <QLocale>
#include <QRegularExpression>
#include <QSignalBlocker>
#include <QStyle>
#include <QStyleOptionSpinBox>
#include <QTimer>
#include <QToolTip>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

constexpr double lowestDouble = std::numeric_limits<double>::lowest();
constexpr double highestDouble = std::numeric_limits<double>::max();
// The widths of the size hint are scaled for high-resolution screens by this factor.
constexpr double screenScaleFactor = 1.0;
// White text on the red, whatever colour the entry's own style sheet gives its text (the histogram's red Max).
const char* const blinkStyle = "SpinBox { background: rgb(125, 18, 20); selection-background-color: rgb(125, 125, "
                               "125); color: rgb(255, 255, 255); }";
// A World value outside the range stays red, like a refusal that has not been mended yet.
const char* const outOfRangeStyle = blinkStyle;

// The editors' way of saying "strictly positive": the smallest positive double or float, which no refusal
// should quote as a number. A real bound, however small (an object's scale of 1e-17), is quoted: "must be
// greater than 0" would be untrue of the values between 0 and it.
bool meansPositive(double minimum) {
    return minimum > 0.0 && minimum <= double(std::numeric_limits<float>::min());
}

// Bounds are met to this relative tolerance: a bound printed with enough digits to be true reads back as
// itself only to about this.
constexpr double boundTolerance = 1e-12;
// Beyond this magnitude the fixed forms would print the double's binary noise as digits
// ("1000000000000000019884624838656"): exponent form instead.
constexpr double largestFixedMagnitude = 1e15;
// roundToDigits keeps at most 18 fraction digits.
constexpr int largestBudget = 20;

bool isIntegerNotation(int notation) {
    return notation >= SpinBox::Integer && notation <= SpinBox::PositiveIntegerCompact;
}

// A typed count: a whole number, to the bounds' tolerance; an infinity is left to the range's refusal.
bool isWhole(double value) {
    return !std::isfinite(value) ? !std::isnan(value)
                                 : std::abs(value - std::round(value)) <= std::abs(value) * boundTolerance;
}

// The SI prefix of a value whose decimal exponent is k (floor of log10), by groups of three, and the
// prefix's own exponent; "" outside the table's span and for 0 to 2. The centi case is decided by the caller.
QString prefixOfExponent(int k, int& prefixExponent) {
    static const char* const prefixes[] = {"y", "z", "a", "f", "p", "n", "\u00b5", "m", "",
                                           "k", "M", "G", "T", "P", "E", "Z",      "Y"};
    const int group = static_cast<int>(std::floor(k / 3.0)) + 8; // k in [-24, -22] is group 0
    prefixExponent = (group - 8) * 3;
    return QString::fromUtf8(prefixes[group]);
}

// value x 10^exponent; an exact power of ten divides rather than multiplies by an inexact 10^-n.
double shiftedByPowerOfTen(double value, int exponent) {
    return exponent >= 0 ? value * std::pow(10.0, exponent) : value / std::pow(10.0, -exponent);
}

// A number text that shows zero ("0", "-0", "0.000"): a non-zero value must not show so.
bool looksLikeZero(const QString& number) {
    for (const QChar c : number) {
        if (c.isDigit() && c != '0') {
            return false;
        }
    }
    return true;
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

// A value in exponent form with all its digits, or only those that tell it from its neighbours for a
// subnormal one, whose few bits would print as noise ("1e-320" typed shows as 1e-320, not 9.99989e-321).
QString exponentForm(double value, char format) {
    const bool subnormal = value != 0 && std::abs(value) < std::numeric_limits<double>::min();
    return QString::number(value, format, subnormal ? QLocale::FloatingPointShortest : 100);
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
    setKeyboardTracking(false);
    // Focus comes from a click or Tab only: a wheel turned over the entry while the panel scrolls must not
    // give it the focus, and with it the wheel's steps.
    setFocusPolicy(Qt::StrongFocus);
    QDoubleSpinBox::setMinimum(lowestDouble);
    QDoubleSpinBox::setMaximum(highestDouble);
    setLocale(QLocale(QLocale::English, QLocale::AnyCountry));
    // The most the base class allows (308 + 15): it rounds every value it keeps to its decimals, so that
    // fewer would turn small World values (1e-120) into 0.
    setDecimals(323);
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
    // The integer notations show whole numbers: the value kept is the one shown.
    double kept = isIntegerNotation(notation_) ? std::round(value) : value;
    if (!takeIntoTypingRange(kept)) {
        QString suffix;
        emit showErrorTooltip(rangeRefusal("'" + format(value, suffix) + "'", kept, nullptr));
        if (blinkOnError_) {
            emit doBlink(10, true);
        }
        return;
    }
    setRefusedText(QString());
    endRefusal();
    noValueShown_ = false;
    textFromValue(kept); // notes the suffix shown, also while the signals are blocked
    const bool blocked = emitSignals ? signalsBlocked() : blockSignals(true);
    setValue(kept);
    blockSignals(blocked);
    if (outOfRange_ && isInTypingRange(this->value())) {
        setOutOfRange(false);
    }
}

void SpinBox::showWorldValue(double value) {
    // A refresh that finds the project's value unchanged leaves the text refused over it on show: the user's
    // typing is mended or cancelled by the user, never dropped by an edit elsewhere.
    if (refusedTextShown() && value == this->value()) {
        return;
    }
    if (isInTypingRange(value)) {
        setRoundedValue(false, value);
        return;
    }
    // Kept as it is, without the range check of a typed text.
    setRefusedText(QString());
    noValueShown_ = false;
    textFromValue(value);
    setOutOfRange(true, value);
    const bool blocked = blockSignals(true);
    setValue(value);
    blockSignals(blocked);
}

void SpinBox::refuseTakenValue(const QString& reason, double kept) {
    showWorldValue(kept);
    // Read by the Enter or the focus loss that took the value, once the handlers have run: the text typed goes
    // back on show, flagged with this reason.
    textRefusal_ = reason;
    emit showErrorTooltip(reason);
    if (blinkOnError_) {
        emit doBlink(10, true);
    }
}

QString SpinBox::refusedValueText(double value) const {
    if (isIntegerNotation(notation_) && !isWhole(value)) {
        const QString number = QString::number(value, 'g', QLocale::FloatingPointShortest);
        return unit_.isEmpty() ? number : number + " " + unit_;
    }
    QString suffix;
    return format(value, suffix);
}

QString SpinBox::refusalOf(double value) const {
    const QString quoted = quote(refusedValueText(value));
    if (isIntegerNotation(notation_) && !isWhole(value)) {
        return quoted + trDoubleSpinBox(QT_TRANSLATE_NOOP("QDoubleSpinBox", " isn't a whole number."));
    }
    return rangeRefusal(quoted, value, nullptr);
}

void SpinBox::showRefusedValue(double refused) {
    const QString reason = refusalOf(refused);
    if (reason.isEmpty()) {
        return;
    }
    const QString text = refusedValueText(refused);
    {
        // Shown, not typed: nothing for the base class to read when the entry is left.
        const QSignalBlocker quietText(lineEdit());
        lineEdit()->setText(text);
    }
    setRefusedText(reason);
    emit showErrorTooltip(reason);
    if (blinkOnError_) {
        emit doBlink(10, true);
    }
}

bool SpinBox::takeIntoTypingRange(double& value) const {
    if (isInTypingRange(value)) {
        return true;
    }
    // The tolerance of a bound at the end of the doubles overflows to infinity: an infinity is no bound.
    if (!std::isfinite(value)) {
        return false;
    }
    if (value < typingMinimum_ && value >= typingMinimum_ - std::abs(typingMinimum_) * boundTolerance) {
        value = typingMinimum_;
        return true;
    }
    if (value > typingMaximum_ && value <= typingMaximum_ + std::abs(typingMaximum_) * boundTolerance) {
        value = typingMaximum_;
        return true;
    }
    return false;
}

void SpinBox::setMinimum(bool emitSignals, double minimum) {
    minimumSetting_ = BoundSetting();
    typingMinimum_ = minimum;
    typingMaximum_ = std::max(typingMaximum_, minimum);
    applyRange(emitSignals);
    if (outOfRange_ && isInTypingRange(outOfRangeValue_)) {
        setOutOfRange(false);
    }
}

void SpinBox::setMaximum(bool emitSignals, double maximum) {
    maximumSetting_ = BoundSetting();
    typingMaximum_ = maximum;
    typingMinimum_ = std::min(typingMinimum_, maximum);
    applyRange(emitSignals);
    if (outOfRange_ && isInTypingRange(outOfRangeValue_)) {
        setOutOfRange(false);
    }
}

void SpinBox::setMinimumFrom(bool emitSignals, double minimum, const QString& setting, double settingValue,
                             SettingBound bound) {
    setMinimum(emitSignals, minimum);
    minimumSetting_ = {setting, settingValue, bound};
}

void SpinBox::setMaximumFrom(bool emitSignals, double maximum, const QString& setting, double settingValue,
                             SettingBound bound) {
    setMaximum(emitSignals, maximum);
    maximumSetting_ = {setting, settingValue, bound};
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
    showRefusedTextAgain();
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
    applyFlagStyle(restingStyle());
    applyRange(false);
}

void SpinBox::applyFlagStyle(const QString& flag) {
    // The style sheet its owner gave the entry (a text colour) stays under the red.
    if (styleSheet() != appliedStyleSheet_) {
        ownStyleSheet_ = styleSheet();
    }
    appliedStyleSheet_ = flag.isEmpty() ? ownStyleSheet_ : ownStyleSheet_ + "\n" + flag;
    setStyleSheet(appliedStyleSheet_);
}

QString SpinBox::restingStyle() const {
    return outOfRange_ || refusedTextShown() ? QString(outOfRangeStyle) : QString();
}

void SpinBox::setRefusedText(const QString& refusal) {
    if (refusal.isEmpty()) {
        if (!refusedTextShown()) {
            return;
        }
        refusedText_.clear();
        shownRefusal_.clear();
        setToolTip(refusedToolTip_);
        RefusedTexts::settle(this);
    } else {
        if (!refusedTextShown()) {
            refusedToolTip_ = toolTip();
        }
        const bool same = refusal == shownRefusal_;
        refusedText_ = lineEdit()->text();
        shownRefusal_ = refusal;
        setToolTip(refusal);
        RefusedTexts::note(this, refusedText_, refusal, keptValue(), [this] { putBackKeptValue(); });
        if (same) {
            return;
        }
    }
    applyFlagStyle(restingStyle());
    emit refusalChanged(shownRefusal_);
}

bool SpinBox::keepRefusedText(const QString& typed) {
    if (textRefusal_.isEmpty()) {
        return false;
    }
    // Kept (and read again at the next Enter or focus loss) rather than replaced by the old value: flagged
    // until it is mended, cancelled with Escape or replaced by a value set.
    lineEdit()->setText(typed);
    setRefusedText(textRefusal_);
    return true;
}

QString SpinBox::rangeText() const {
    const bool low = typingMinimum_ != lowestDouble;
    const bool high = typingMaximum_ != highestDouble;
    // Each bound under the prefix that suits it ("1 pA to 10 A"): no value is on show to compare them with. A
    // bound in words ("greater than", "at most") says itself whether the value may reach it.
    QString lowText = boundInOwnPrefix(typingMinimum_);
    bool lowInWords = true;
    if (meansPositive(typingMinimum_)) {
        lowText = tr("greater than %1").arg(boundInOwnPrefix(0));
    } else if (!minimumSetting_.name.isEmpty()) {
        lowText =
            (minimumSetting_.bound == SettingBound::Included ? tr("at least %1 (%2)") : tr("greater than %1 (%2)"))
                .arg(minimumSetting_.name, boundInOwnPrefix(minimumSetting_.value));
    } else {
        lowInWords = false;
    }
    QString highText = boundInOwnPrefix(typingMaximum_);
    bool highInWords = true;
    if (!maximumSetting_.name.isEmpty()) {
        highText = (maximumSetting_.bound == SettingBound::Included ? tr("at most %1 (%2)") : tr("less than %1 (%2)"))
                       .arg(maximumSetting_.name, boundInOwnPrefix(maximumSetting_.value));
    } else {
        highInWords = false;
    }
    if (low && high) {
        if (!lowInWords && !highInWords) {
            return tr("%1 to %2").arg(lowText, highText);
        }
        return tr("%1 and %2")
            .arg(lowInWords ? lowText : tr("at least %1").arg(lowText),
                 highInWords ? highText : tr("at most %1").arg(highText));
    }
    if (low) {
        return lowInWords ? lowText : tr("at least %1").arg(lowText);
    }
    if (high) {
        return highInWords ? highText : tr("at most %1").arg(highText);
    }
    return tr("any number");
}

void SpinBox::setSingleStep(bool emitSignals, double step) {
    const bool blocked = emitSignals ? signalsBlocked() : blockSignals(true);
    QDoubleSpinBox::setSingleStep(step);
    blockSignals(blocked);
    showRefusedTextAgain();
}

void SpinBox::setNotation(int notation) {
    if (isIntegerNotation(notation)) {
        QDoubleSpinBox::setSingleStep(1);
        showRefusedTextAgain();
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
    unitParts_ = splitPrefixedUnit(unit);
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

void SpinBox::showNoValue() {
    noValueShown_ = true;
    const QSignalBlocker blocker(lineEdit());
    lineEdit()->clear();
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
    // A refused text kept on show is retyped whole: its unit may be the wrong one.
    if (blank < 0 || refusedTextShown()) {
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

void SpinBox::showEvent(QShowEvent* event) {
    QDoubleSpinBox::showEvent(event); // writes the text of the value kept
    if (!shownBefore_) {
        shownBefore_ = true;
        showRefusalLeftBehind();
    }
    showRefusedTextAgain();
}

void SpinBox::showRefusedTextAgain() {
    if (refusedTextShown() && lineEdit()->text() != refusedText_) {
        lineEdit()->setText(refusedText_);
    }
}

void SpinBox::showRefusalLeftBehind() {
    QString typed;
    QString reason;
    if (!RefusedTexts::takeBack(this, typed, reason)) {
        return;
    }
    // Read again as it would be now, without a tip: the user is coming back to it, not typing it.
    double parsed = 0;
    bool refused = false;
    {
        const QSignalBlocker quiet(this);
        refused = !parseText(typed, parsed);
    }
    {
        const QSignalBlocker quietText(lineEdit());
        lineEdit()->setText(typed);
    }
    // Refused now too: for the reason it has now. A text the range takes now (another setting changed meanwhile,
    // or the refusal was another setting's) is neither taken behind the user's back nor dropped without a word:
    // it stays, flagged with the refusal it had, until Return enters it again or Escape cancels it.
    setRefusedText(refused ? textRefusal_ : refusedWhenTyped(reason));
}

QString SpinBox::refusedWhenTyped(const QString& reason) {
    const QString then = tr("Refused when it was typed:");
    if (reason.startsWith(then)) {
        return reason; // left and shown again more than once
    }
    const QString said = reason.endsWith('.') ? reason : reason + '.';
    return tr("%1 %2 Return enters it again, Escape cancels it.").arg(then, said);
}

void SpinBox::readTypedText() {
    const QString typed = lineEdit()->text();
    if (showsKeptValue() || (refusedTextShown() && typed == refusedText_)) {
        return; // nothing typed since the last reading
    }
    if (holdsNoNumber(typed)) {
        putBackKeptValue();
        return;
    }
    textRefusal_.clear();
    interpretText();
    keepRefusedText(typed);
}

void SpinBox::focusInEvent(QFocusEvent* event) {
    QDoubleSpinBox::focusInEvent(event);
    QTimer::singleShot(1, this, &SpinBox::selectNumber);
}

void SpinBox::focusOutEvent(QFocusEvent* event) {
    if (holdsNoNumber(lineEdit()->text())) {
        putBackKeptValue(); // nothing left for the base class to read
    }
    readAsTheEntryIsLeft([this, event] { QDoubleSpinBox::focusOutEvent(event); });
}

void SpinBox::hideEvent(QHideEvent* event) {
    readAsTheEntryIsLeft([this, event] { QDoubleSpinBox::hideEvent(event); });
}

void SpinBox::readAsTheEntryIsLeft(const std::function<void()>& baseHandler) {
    const QString typed = lineEdit()->text();
    textRefusal_.clear();
    // A refused text left as it was refused is not said again: its flag and reason are on show.
    rereadingRefusal_ = refusedTextShown() && typed == refusedText_;
    baseHandler(); // reads the text when it was edited
    rereadingRefusal_ = false;
    keepRefusedText(typed);
}

void SpinBox::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape && !isReadOnly() && !(showsKeptValue() && !refusedTextShown())) {
        putBackKeptValue();
        event->accept();
        return;
    }
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    const QString typed = lineEdit()->text();
    textRefusal_.clear();
    QDoubleSpinBox::keyPressEvent(event); // Enter reads the text
    if (enter && keepRefusedText(typed)) {
        lineEdit()->selectAll();
        // The text is to be mended here: the key goes no further (a dialog's default button, a table).
        event->accept();
    }
}

bool SpinBox::showsKeptValue() const {
    if (noValueShown_) {
        return lineEdit()->text().isEmpty();
    }
    QString suffix;
    return lineEdit()->text().simplified() == format(value(), suffix).simplified();
}

bool SpinBox::holdsNoNumber(const QString& text) const {
    const QString typed = text.simplified();
    if (typed.isEmpty()) {
        return true;
    }
    QString shownSuffix;
    format(value(), shownSuffix);
    return typed == shownSuffix.simplified() || typed == unit_.simplified();
}

void SpinBox::putBackKeptValue() {
    setRefusedText(QString());
    endRefusal();
    // Setting the value kept again shows its text and ends the pending edit (the base class then reads
    // nothing when the focus leaves); it is no change, so nothing is announced.
    const bool blocked = blockSignals(true);
    setValue(value());
    blockSignals(blocked);
    if (hasFocus()) {
        selectNumber();
    }
}

void SpinBox::wheelEvent(QWheelEvent* event) {
    if (!hasFocus()) {
        event->ignore(); // handed on to the parents: the panel scrolls
        return;
    }
    QDoubleSpinBox::wheelEvent(event);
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
    // A refused text kept on show is read anew: taken now, or refused again (kept again by focusOutEvent or
    // Enter; a refused text left untouched as the focus leaves is not read again, rereadingRefusal_).
    auto* self = const_cast<SpinBox*>(this);
    if (rereadingRefusal_) {
        textRefusal_ = shownRefusal_;
        return value();
    }
    self->setRefusedText(QString());
    // The text on show (Enter or focus loss without an edit) is the current value: read back, its rounding
    // would replace the value kept.
    QString suffix;
    if (text.simplified() == format(value(), suffix).simplified() || (noValueShown_ && holdsNoNumber(text))) {
        self->endRefusal();
        return value();
    }
    double parsed = 0;
    if (parseText(text, parsed)) {
        self->noValueShown_ = false;
        self->endRefusal();
        return parsed;
    }
    if (blinkOnError_) {
        emit const_cast<SpinBox*>(this)->doBlink(10, true);
    }
    return value();
}

QString SpinBox::textFromValue(double value) const {
    if (noValueShown_) {
        return QString();
    }
    QString suffix;
    const QString text = format(value, suffix);
    if (notation_ == SiPrefix || notation_ == SiPrefixNoCenti) {
        if (value == 0) {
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

std::function<QString()> SpinBox::keptValue() const {
    QString suffix;
    const QString then = format(value(), suffix);
    if (!projectValue_) {
        return [then] { return then; };
    }
    return [read = projectValue_, notation = notation_, unit = unit_, digits = digits_, then] {
        const std::optional<double> now = read();
        QString shownSuffix;
        return now ? format(notation, unit, *now, shownSuffix, digits) : then;
    };
}

QString SpinBox::format(int notation, const QString& unit, double value, QString& suffix, int budget) {
    if (!std::isfinite(value)) {
        suffix = unit;
        return (QString::number(value) + " " + unit).trimmed();
    }
    if ((notation == SiPrefix || notation == SiPrefixNoCenti) && value == 0) {
        suffix = unit;
        return "0 " + unit;
    }
    QString prefix;
    const QString number = formatNumber(notation, value, prefix, budget);
    suffix = prefix + unit;
    const QString text = suffix.isEmpty() ? number : number + " " + suffix;
    return text.trimmed();
}

QString SpinBox::formatNumber(int notation, double value, QString& prefix, int budget) {
    const double magnitude = std::abs(value);
    const QString exponent = roundToDigits(exponentForm(value, 'e'), budget);
    switch (notation) {
    case Fixed: {
        const QString fixed = trimTrailingZeros(roundToDigits(QString::number(value, 'f', 100), budget));
        // Never 0 for a value that is not, never a long string of digits.
        const bool fits = (value == 0 || !looksLikeZero(fixed)) && magnitude < largestFixedMagnitude;
        return fits ? fixed : exponent;
    }
    case Scientific:
        return exponent;
    case Automatic: {
        const QString fixed = roundToDigits(QString::number(value, 'f', 100), budget);
        const bool fixedFits = fixed.size() <= exponent.size() && magnitude > 0.01 && magnitude < 1e6;
        return value == 0 || fixedFits ? fixed : exponent;
    }
    case SiPrefix:
    case SiPrefixNoCenti:
        return roundToDigits(formatSiPrefixed(notation, value, prefix), budget);
    case Integer:
    case PositiveInteger:
        return magnitude < largestFixedMagnitude ? QString::number(value, 'f', 0) : exponent;
    case IntegerCompact:
    case PositiveIntegerCompact: {
        const QString fixed = QString::number(value, 'f', 0);
        const QString compact = roundToDigits(QString::number(std::trunc(value), 'e', 100), budget);
        return compact.size() + 1 < fixed.size() ? compact : fixed;
    }
    default:
        return QString();
    }
}

QString SpinBox::formatSiPrefixed(int notation, double value, QString& prefix) {
    const int k = static_cast<int>(std::floor(std::log10(std::abs(value))));
    if (k < -24) {
        return exponentForm(value, 'g');
    }
    if (k > 26) {
        return QString::number(value, 'e', 100);
    }
    int prefixExponent = 0;
    if (k == -1) {
        prefix = notation == SiPrefix ? "c" : "m";
        prefixExponent = notation == SiPrefix ? -2 : -3;
    } else {
        prefix = prefixOfExponent(k, prefixExponent);
    }
    return QString::number(shiftedByPowerOfTen(value, -prefixExponent), 'g', 100);
}

QString SpinBox::roundToDigits(const QString& text, int n) {
    QString number = text.toLower().simplified();
    if (!number.contains('.')) {
        return number;
    }
    bool exponentForm = false;
    int exponent = 0;
    const int e = number.indexOf('e');
    if (e >= 0) {
        exponentForm = true;
        exponent = number.mid(e + 1).toInt();
        number = number.left(e);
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
    if (!exponentForm) {
        return trimTrailingZeros(integer + "." + fraction);
    }
    // A mantissa carried to 10 (9.99999e-8 to 5 digits) is written 1 with the next exponent.
    const bool negative = integer.startsWith('-');
    if (integer.mid(negative ? 1 : 0) == "10") {
        integer = negative ? "-1" : "1";
        fraction.prepend('0');
        ++exponent;
    }
    const QString exponentPart = QString("e") + (exponent < 0 ? "-" : "+") + QString::number(std::abs(exponent));
    return trimTrailingZeros(integer + "." + fraction) + exponentPart;
}

QString SpinBox::rangeRefusal(const QString& quoted, double value, const TypedQuantity* typed) const {
    if (takeIntoTypingRange(value)) {
        return QString();
    }
    if (value < typingMinimum_ || std::isnan(value)) {
        if (!minimumSetting_.name.isEmpty()) {
            return (minimumSetting_.bound == SettingBound::Included ? tr("%1 must be at least %2 (%3).")
                                                                    : tr("%1 must be greater than %2 (%3)."))
                .arg(quoted, minimumSetting_.name, boundText(minimumSetting_.value, typed));
        }
        if (meansPositive(typingMinimum_)) {
            return quoted + trDoubleSpinBox(QT_TRANSLATE_NOOP("QDoubleSpinBox", " must be greater than ")) +
                   boundText(0, typed);
        }
        return quoted +
               trDoubleSpinBox(QT_TRANSLATE_NOOP("QDoubleSpinBox", " is smaller than the authorized minimum of ")) +
               boundText(typingMinimum_, typed);
    }
    if (!maximumSetting_.name.isEmpty()) {
        return (maximumSetting_.bound == SettingBound::Included ? tr("%1 must be at most %2 (%3).")
                                                                : tr("%1 must be less than %2 (%3)."))
            .arg(quoted, maximumSetting_.name, boundText(maximumSetting_.value, typed));
    }
    return quoted +
           trDoubleSpinBox(QT_TRANSLATE_NOOP("QDoubleSpinBox", " is greater than the authorized maximum of ")) +
           boundText(typingMaximum_, typed);
}

QString SpinBox::boundText(double bound, const TypedQuantity* typed) const {
    // In the unit typed, else in the unit on show, so that the bound and the text compare at a glance.
    const bool unitTyped = typed && typed->unitTyped;
    const int exponent = unitTyped ? typed->unitExponent : unitParts_.exponent + shownExponent();
    QString shownUnit;
    if (unitTyped) {
        shownUnit = typed->unit;
    } else if (value() != 0) { // 0 shows no prefix of its own
        format(value(), shownUnit);
    }
    if (!shownUnit.isEmpty() && std::isfinite(bound)) {
        const double scaled = shiftedByPowerOfTen(bound, unitParts_.exponent - exponent);
        // "1000 kV" beside "2000 kV" compares at a glance; "0.000001 km" or "1000000000 nm" does not.
        if (bound == 0 || (std::abs(scaled) >= 1e-3 && std::abs(scaled) < 1e4)) {
            const QString unit = " " + shownUnit;
            return trueText(bound, [&scaled, &unit](int budget) {
                const QString number =
                    scaled == 0 ? QString("0") : roundToDigits(QString::number(scaled, 'f', 100), budget);
                return trimTrailingZeros(number) + unit;
            });
        }
    }
    return boundInOwnPrefix(bound);
}

QString SpinBox::boundInOwnPrefix(double bound) const {
    // Under the SI prefix that suits the bound, where the unit takes one ("1 pm" rather than "1e-6 µm").
    const double inBase = shiftedByPowerOfTen(bound, unitParts_.exponent);
    const int k = inBase != 0 && std::isfinite(inBase) ? static_cast<int>(std::floor(std::log10(std::abs(inBase)))) : 0;
    if (inBase != 0 && std::isfinite(inBase) && k >= -24 && k <= 26 && takesPrefixes(unitParts_.base)) {
        int prefixExponent = 0;
        const QString unit = " " + prefixOfExponent(k, prefixExponent) + unitParts_.base;
        const double scaled = shiftedByPowerOfTen(inBase, -prefixExponent);
        return trueText(bound, [&scaled, &unit](int budget) {
            return trimTrailingZeros(roundToDigits(QString::number(scaled, 'f', 100), budget)) + unit;
        });
    }
    return trueText(bound, [this, bound](int budget) {
        QString suffix;
        return format(bound, suffix, budget);
    });
}

QString SpinBox::trueText(double value, const std::function<QString(int)>& textWithBudget) const {
    QString text;
    for (int budget = std::max(digits_, 1); budget <= largestBudget; ++budget) {
        text = textWithBudget(budget);
        const TypedQuantity back = readTypedQuantity(text, unit_);
        if (back.kind == TypedQuantity::Number && std::abs(back.value - value) <= std::abs(value) * boundTolerance) {
            return text;
        }
    }
    return text;
}

QString SpinBox::quote(const QString& typed) {
    // A text pasted by mistake (hundreds of digits) is cut short rather than stretched across the screen.
    constexpr int longest = 40;
    return "'" + (typed.size() > longest ? typed.left(longest - 1) + QChar(0x2026) : typed) + "'";
}

int SpinBox::shownExponent() const {
    if (notation_ != SiPrefix && notation_ != SiPrefixNoCenti) {
        return 0;
    }
    QString suffix;
    format(value(), suffix);
    return suffix.size() > unit_.size() ? splitPrefixedUnit(suffix).exponent - unitParts_.exponent : 0;
}

TypedQuantity SpinBox::read(const QString& text) const {
    return readTypedQuantity(text, unit_, shownExponent());
}

QString SpinBox::takenUnits() const {
    if (unit_.isEmpty()) {
        return tr("the entry takes a number without a unit.");
    }
    const QString& base = unitParts_.base;
    if (!takesPrefixes(base)) {
        return tr("the entry takes a number in %1, without a prefix.").arg(unit_);
    }
    const QString prefixed = QString("k%1, m%1, %2%1").arg(base, QString(QChar(0x00B5)));
    const auto equivalents = unitEquivalentsOf(base);
    const QString taken =
        !equivalents.empty()
            ? tr("the entry takes a number in %1, with or without an SI prefix (%2), or in %3.")
                  .arg(base, prefixed, equivalents.front().first)
            : tr("the entry takes a number in %1, with or without an SI prefix (%2).").arg(base, prefixed);
    // A number typed alone is read in the unit on show ("50" in an entry showing keV is 50 keV).
    QString shownUnit;
    format(value(), shownUnit);
    if (shownUnit.isEmpty() || shownUnit == unit_) {
        return taken;
    }
    return taken + " " + tr("A number alone is read in %1, as shown.").arg(shownUnit);
}

bool SpinBox::parseText(const QString& text, double& value) const {
    auto* self = const_cast<SpinBox*>(this);
    // A value typed with its unit over the selected number leaves the unit on show behind it ("2 mA µA"):
    // the unit typed is the one meant.
    QString typed = text.simplified();
    TypedQuantity reading = read(typed);
    QString shownSuffix;
    format(this->value(), shownSuffix);
    if (reading.kind != TypedQuantity::Number && !shownSuffix.isEmpty() && typed.endsWith(" " + shownSuffix)) {
        const QString meant = typed.left(typed.size() - shownSuffix.size() - 1);
        const TypedQuantity meantReading = read(meant);
        static const QRegularExpression unitLetter("[^\\d\\s.,+\\-eE]");
        const bool unitTyped =
            meantReading.kind == TypedQuantity::Number ? meantReading.unitTyped : meant.contains(unitLetter);
        if (unitTyped) {
            typed = meant;
            reading = meantReading;
        }
    }
    // Quoted as typed, prefix and unit included, and a bound written with the typed unit, so that both read
    // in the same terms.
    const QString quoted = quote(typed);
    QString refusal;
    if (reading.kind == TypedQuantity::NotANumber) {
        refusal = quoted + trDoubleSpinBox(QT_TRANSLATE_NOOP("QDoubleSpinBox", " isn't a number."));
    } else if (reading.kind == TypedQuantity::InvalidNumber) {
        refusal = quoted + trDoubleSpinBox(QT_TRANSLATE_NOOP("QDoubleSpinBox", " isn't a valid number."));
    } else if (reading.kind == TypedQuantity::WrongUnit) {
        refusal =
            quoted + trDoubleSpinBox(QT_TRANSLATE_NOOP("QDoubleSpinBox", " isn't a valid number: ")) + takenUnits();
    } else if (isIntegerNotation(notation_) && !isWhole(reading.value)) {
        refusal = quoted + trDoubleSpinBox(QT_TRANSLATE_NOOP("QDoubleSpinBox", " isn't a whole number."));
    } else {
        // A count typed with a prefix or an exponent ("2.5k", "1e3") reads back a hair off the whole number.
        value =
            isIntegerNotation(notation_) && std::isfinite(reading.value) ? std::round(reading.value) : reading.value;
        refusal = rangeRefusal(quoted, value, &reading);
    }
    textRefusal_ = refusal;
    if (!refusal.isEmpty()) {
        emit self->showErrorTooltip(refusal);
        return false;
    }
    takeIntoTypingRange(value);
    return true;
}

void SpinBox::blinkStep(int Nblinks, bool status) {
    if (Nblinks <= 0) {
        applyFlagStyle(restingStyle());
        return;
    }
    applyFlagStyle(status ? QString(blinkStyle) : restingStyle());
    auto* timer = new QTimer(this);
    timer->setSingleShot(true);
    connect(timer, &QTimer::timeout, this, [this, timer, Nblinks, status, series = blinkSeries_] {
        // A value taken meanwhile ends the flashes of the refusal before it.
        if (series == blinkSeries_) {
            emit doBlink(Nblinks - 1, !status);
        }
        timer->deleteLater();
    });
    timer->start(100);
}

void SpinBox::showTooltip(const QString& text) {
    refusal_ = text;
    // After the key or click that led here is done: the focus moving to another widget closes any tool tip.
    QTimer::singleShot(0, this, [this, text] { showTooltipWhenFree(text); });
}

void SpinBox::showTooltipWhenFree(const QString& text) {
    // Accepted or replaced meanwhile, or out of sight: a tip of an entry whose window has closed would be a
    // window of its own, left open (and it kept the program from ending with its last window).
    if (refusal_ != text || !isVisible()) {
        return;
    }
    if (QApplication::mouseButtons() != Qt::NoButton) {
        QTimer::singleShot(50, this, [this, text] { showTooltipWhenFree(text); });
        return;
    }
    QToolTip::showText(mapToGlobal(QPoint(0, 0)), text, this, QRect(), 3000);
}

void SpinBox::endRefusal() {
    if (refusal_.isEmpty()) {
        return;
    }
    ++blinkSeries_;
    applyFlagStyle(restingStyle());
    if (QToolTip::isVisible() && QToolTip::text() == refusal_) {
        QToolTip::hideText();
    }
    refusal_.clear();
}
