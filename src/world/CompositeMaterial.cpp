#include "world/CompositeMaterial.h"

#include "core/ErrorReporting.h"
#include "core/HashCombine.h"
#include "core/Logger.h"
#include "core/Utilities.h"
#include "world/PeriodicTable.h"

#include <QJsonArray>

#include <charconv>
#include <cmath>
#include <functional>
#include <stdexcept>

namespace {

// The symbols a formula may name, longest first: at each position the longest symbol wins, so "Co" is cobalt,
// "CO" carbon then oxygen, and "Uub" never reads as uranium. Symbols beyond the loaded table (Np and up) are
// recognised here and refused later by the table.
constexpr const char* threeLetterSymbols[] = {"Uub", "Uut", "Uuq", "Uup", "Uuh", "Uus", "Uuo"};
constexpr const char* twoLetterSymbols[] = {
    "He", "Li", "Be", "Ne", "Na", "Mg", "Al", "Si", "Ar", "Cr", "Mn", "Fe", "Co", "Ni", "Cu", "Zn", "Ga",
    "Ge", "As", "Se", "Br", "Kr", "Rb", "Sr", "Cl", "Ca", "Sc", "Ti", "Zr", "Nb", "Mo", "Tc", "Ru", "Rh",
    "Pd", "Ag", "Cd", "In", "Sn", "Sb", "Te", "Xe", "Cs", "Ba", "La", "Ce", "Pr", "Nd", "Pm", "Sm", "Eu",
    "Gd", "Tb", "Dy", "Ho", "Er", "Tm", "Yb", "Lu", "Hf", "Ta", "Re", "Os", "Ir", "Pt", "Au", "Hg", "Tl",
    "Pb", "Bi", "Po", "At", "Rn", "Fr", "Ra", "Ac", "Th", "Pa", "Np", "Pu", "Am", "Cm", "Bk", "Cf", "Es",
    "Fm", "Md", "No", "Lr", "Rf", "Db", "Sg", "Bh", "Hs", "Mt", "Ds", "Rg"};
constexpr const char* oneLetterSymbols[] = {"H", "B", "C", "N", "O", "F", "P", "S", "K", "V", "Y", "I", "W", "U"};

template <std::size_t N>
bool startsWithOneOf(const std::string& text, std::size_t pos, std::size_t length, const char* const (&symbols)[N]) {
    for (const char* symbol : symbols) {
        if (text.compare(pos, length, symbol) == 0) {
            return true;
        }
    }
    return false;
}

// Length of the element symbol at pos, 0 when none starts there.
std::size_t symbolLengthAt(const std::string& formula, std::size_t pos) {
    const std::size_t left = formula.size() - pos;
    if (left >= 3 && startsWithOneOf(formula, pos, 3, threeLetterSymbols)) {
        return 3;
    }
    if (left >= 2 && startsWithOneOf(formula, pos, 2, twoLetterSymbols)) {
        return 2;
    }
    return startsWithOneOf(formula, pos, 1, oneLetterSymbols) ? 1 : 0;
}

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

// Digits, at most one point, digits: the count text after a symbol (possibly empty).
std::size_t countLengthAt(const std::string& formula, std::size_t pos) {
    std::size_t end = pos;
    while (end < formula.size() && isDigit(formula[end])) {
        ++end;
    }
    if (end < formula.size() && formula[end] == '.') {
        ++end;
    }
    while (end < formula.size() && isDigit(formula[end])) {
        ++end;
    }
    return end - pos;
}

struct Token {
    std::string symbol;
    std::string count;
    std::size_t position; // of the symbol, in bytes
};

// A formula is a sequence of tokens, each a symbol and its count; scanned by hand rather than with std::regex,
// whose recursive matcher exhausts the stack on long input. Returns where the sequence stops: the formula's
// size when all of it is tokens.
std::size_t tokenize(const std::string& formula, std::vector<Token>& tokens) {
    std::size_t pos = 0;
    while (pos < formula.size()) {
        const std::size_t symbolLength = symbolLengthAt(formula, pos);
        if (symbolLength == 0) {
            return pos;
        }
        const std::size_t countLength = countLengthAt(formula, pos + symbolLength);
        tokens.push_back({formula.substr(pos, symbolLength), formula.substr(pos + symbolLength, countLength), pos});
        pos += symbolLength + countLength;
    }
    return pos;
}

// "2", "2.5", "2." and ".5" read as 2, 2.5, 2 and 0.5; an empty count is 1. Independent of the C locale, which
// the GUI sets from the user's environment (a decimal comma would otherwise read "2.5" as 2).
std::errc readCount(const std::string& text, double& count) {
    count = 1.0;
    if (text.empty()) {
        return std::errc();
    }
    return std::from_chars(text.data(), text.data() + text.size(), count).ec;
}

double parseCount(const std::string& text) {
    double count = 0.0;
    const std::errc error = readCount(text, count);
    if (error == std::errc::invalid_argument) {
        throw std::invalid_argument("no number in count " + text);
    }
    if (error == std::errc::result_out_of_range) {
        throw std::out_of_range("count out of range " + text);
    }
    return count;
}

bool isLower(char c) {
    return c >= 'a' && c <= 'z';
}

bool isUpper(char c) {
    return c >= 'A' && c <= 'Z';
}

bool isContinuationByte(char c) {
    return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

// Positions are told in characters from 1, as an editor shows them: UTF-8 continuation bytes do not count.
std::string positionText(const std::string& text, std::size_t pos) {
    std::size_t characters = 1;
    for (std::size_t i = 0; i < pos; ++i) {
        characters += isContinuationByte(text[i]) ? 0 : 1;
    }
    return "position " + std::to_string(characters);
}

std::string quote(const std::string& text) {
    return "\"" + text + "\"";
}

std::string countText(double count) {
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, count);
    return std::string(buffer, result.ptr);
}

using Counts = std::vector<std::pair<std::string, double>>;

void addCount(Counts& counts, const std::string& symbol, double count) {
    for (auto& entry : counts) {
        if (entry.first == symbol) {
            entry.second += count;
            return;
        }
    }
    counts.emplace_back(symbol, count);
}

// Symbols with counts and parenthesised groups with counts, from pos up to the closing parenthesis of a
// nested group (consumed) or the end of the formula; false when the text is anything else.
bool readGroup(const std::string& formula, std::size_t& pos, Counts& counts, bool nested) {
    while (pos < formula.size()) {
        if (formula[pos] == ')') {
            ++pos;
            return nested;
        }
        Counts inner;
        std::size_t length = 0;
        if (formula[pos] == '(') {
            ++pos;
            if (!readGroup(formula, pos, inner, true)) {
                return false;
            }
        } else {
            length = symbolLengthAt(formula, pos);
            if (length == 0) {
                return false;
            }
            inner.emplace_back(formula.substr(pos, length), 1.0);
        }
        const std::size_t countLength = countLengthAt(formula, pos + length);
        double factor = 1.0;
        if (readCount(formula.substr(pos + length, countLength), factor) != std::errc()) {
            return false;
        }
        pos += length + countLength;
        for (const auto& [symbol, count] : inner) {
            addCount(counts, symbol, count * factor);
        }
    }
    return !nested;
}

// The formula with its parentheses multiplied out, the elements in the order they first appear
// ("Ca10(PO4)6(OH)2" gives "Ca10P6O26H2"); empty when it is not symbols, counts and balanced parentheses.
std::string withoutParentheses(const std::string& formula) {
    Counts counts;
    std::size_t pos = 0;
    if (!readGroup(formula, pos, counts, false)) {
        return {};
    }
    std::string flat;
    for (const auto& [symbol, count] : counts) {
        flat += symbol + (count == 1.0 ? "" : countText(count));
    }
    return flat;
}

// Why the text at pos, where no element symbol starts, stops the formula.
std::string tokenProblem(const std::string& formula, std::size_t pos, const std::vector<Token>& tokens) {
    const char c = formula[pos];
    const std::string at = " at " + positionText(formula, pos);
    if (c == '(' || c == ')') {
        const std::string flat = withoutParentheses(formula);
        return "parentheses are not supported" + (flat.empty() ? std::string() : ": write " + flat);
    }
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
        return "a blank" + at + ": a formula holds no blanks";
    }
    // "NA" for "Na": the first letter was read as a symbol of its own.
    if (isUpper(c) && !tokens.empty()) {
        const Token& last = tokens.back();
        const std::string pair = last.symbol + static_cast<char>(c - 'A' + 'a');
        if (last.count.empty() && last.symbol.size() == 1 && last.position + 1 == pos && symbolLengthAt(pair, 0) == 2) {
            return quote(formula.substr(last.position, 2)) + " at " + positionText(formula, last.position) +
                   " is not an element symbol, did you mean " + quote(pair) + "?";
        }
    }
    if (isLower(c)) {
        std::string capitalised = formula;
        capitalised[pos] = static_cast<char>(c - 'a' + 'A');
        const std::size_t length = symbolLengthAt(capitalised, pos);
        if (length > 0) {
            return quote(formula.substr(pos, length)) + at + " is not an element symbol, did you mean " +
                   quote(capitalised.substr(pos, length)) + "?";
        }
    }
    if (isUpper(c) || isLower(c)) {
        std::size_t end = pos + 1;
        while (end < formula.size() && isLower(formula[end])) {
            ++end;
        }
        return quote(formula.substr(pos, end - pos)) + at + " is not an element symbol";
    }
    if (pos == 0 && (isDigit(c) || c == '.')) {
        return "a formula starts with an element symbol, not with " + quote(std::string(1, c));
    }
    if (c == '.') {
        return "a second decimal point" + at + ": a count holds at most one";
    }
    std::size_t end = pos + 1;
    while (end < formula.size() && isContinuationByte(formula[end])) {
        ++end;
    }
    const std::string character = formula.substr(pos, end - pos);
    // U+2080 to U+2089, the subscript digits, in UTF-8.
    if (character.size() == 3 && character[0] == '\xE2' && character[1] == '\x82' &&
        static_cast<unsigned char>(character[2]) >= 0x80 && static_cast<unsigned char>(character[2]) <= 0x89) {
        return quote(character) + at + " is not a count: counts are written with the digits 0 to 9, as in H2O";
    }
    return quote(character) + at + " is neither an element symbol nor a count";
}

void warn(const std::string& message) {
    BOOST_LOG_SEV(globalLogger(), boost::log::trivial::warning) << message;
}

} // namespace

std::string formulaForLog(const std::string& formula) {
    if (formula.size() <= maxFormulaLength) {
        return escapedControlCharacters(formula);
    }
    return escapedControlCharacters(formula.substr(0, 64)) + "... (" + std::to_string(formula.size()) + " characters)";
}

std::map<std::string, double> parseFormula(const std::string& formula) {
    if (formula.size() > maxFormulaLength) {
        warn("can't parse element formula longer than " + std::to_string(maxFormulaLength) +
             " characters: " + formulaForLog(formula));
        return {};
    }
    std::vector<Token> tokens;
    if (tokenize(formula, tokens) != formula.size()) {
        warn("can't parse element formula: " + formulaForLog(formula));
        return {};
    }
    std::map<std::string, double> fractions;
    if (tokens.empty()) {
        return fractions;
    }
    const PeriodicTable& table = PeriodicTable::getInstance(true);
    double total = 0.0;
    for (const Token& token : tokens) {
        // A symbol beyond the tables (Np, Pu) is no error of the table: formulaRefusal says why.
        const int z = table.atomicNumber(token.symbol);
        if (z < 1) {
            return {};
        }
        const double tokenWeight = table.weight(z) * parseCount(token.count);
        fractions[token.symbol] += tokenWeight;
        total += tokenWeight;
    }
    // "H0" weighs nothing: its fractions would be 0/0 and turn every image into NaN.
    if (!(total > 0.0) || !std::isfinite(total)) {
        warn("element formula has no positive total weight: " + formula);
        return {};
    }
    for (auto& entry : fractions) {
        entry.second /= total;
    }
    return fractions;
}

std::string formulaRefusal(const std::string& formula) {
    if (formula.empty()) {
        return "the formula is empty";
    }
    if (formula.size() > maxFormulaLength) {
        return "the formula has " + std::to_string(formula.size()) + " characters, more than the " +
               std::to_string(maxFormulaLength) + " a formula may have";
    }
    std::vector<Token> tokens;
    const std::size_t stop = tokenize(formula, tokens);
    if (stop != formula.size()) {
        return tokenProblem(formula, stop, tokens);
    }
    const PeriodicTable& table = PeriodicTable::getInstance(false);
    const int lastZ = static_cast<int>(table.getElementNames().size()) - 1;
    if (lastZ < 1) {
        return {};
    }
    double total = 0.0;
    for (const Token& token : tokens) {
        const int z = table.atomicNumber(token.symbol);
        if (z < 1) {
            return token.symbol + " is beyond the element tables, which stop at " + table.symbol(lastZ) +
                   " (Z = " + std::to_string(lastZ) + ")";
        }
        double count = 1.0;
        const std::errc error = readCount(token.count, count);
        const std::string countPlace =
            "the count of " + token.symbol + " at " + positionText(formula, token.position + token.symbol.size());
        if (error == std::errc::result_out_of_range) {
            return countPlace + " (" + std::to_string(token.count.size()) +
                   " characters) is beyond the range of numbers";
        }
        if (error != std::errc()) {
            return countPlace + " has no digit";
        }
        total += table.weight(z) * count;
    }
    if (!std::isfinite(total)) {
        return "the counts are too large: the formula's weight is not a finite number";
    }
    if (!(total > 0.0)) {
        return "every count is 0: the formula weighs nothing";
    }
    return {};
}

CompositeMaterial::CompositeMaterial(bool userDefinition) : bUserDefinition(userDefinition) {}

bool CompositeMaterial::setFormula(const std::string& formula) {
    name = formula;
    if (friendlyName.empty()) {
        friendlyName = formula;
    }
    valid = false;
    std::map<std::string, double> fractions;
    try {
        fractions = parseFormula(formula);
    } catch (const std::exception&) {
        fractions.clear();
    }
    if (fractions.empty()) {
        warn("Invalid formula " + formulaForLog(formula));
        return false;
    }
    composition.clear();
    for (const auto& [symbol, fraction] : fractions) {
        composition.emplace_back(std::make_shared<Element>(symbol), fraction);
    }
    valid = true;
    return true;
}

void CompositeMaterial::addElement(const std::shared_ptr<Element>& element, double massFraction) {
    composition.emplace_back(element, massFraction);
}

void CompositeMaterial::normalizeMassFractions() {
    double sum = 0.0;
    for (const auto& entry : composition) {
        sum += entry.second;
    }
    for (auto& entry : composition) {
        entry.second /= sum;
    }
}

std::vector<int> CompositeMaterial::getAtomicNumbers() const {
    std::vector<int> numbers;
    numbers.reserve(composition.size());
    for (const auto& entry : composition) {
        numbers.push_back(entry.first->getZ());
    }
    return numbers;
}

std::vector<double> CompositeMaterial::getMassFractions() const {
    std::vector<double> fractions;
    fractions.reserve(composition.size());
    for (const auto& entry : composition) {
        fractions.push_back(entry.second);
    }
    return fractions;
}

template <class Quantity> double CompositeMaterial::weightedSum(Quantity quantity) const {
    double sum = 0.0;
    for (const auto& [element, fraction] : composition) {
        sum += fraction * quantity(*element);
    }
    return sum;
}

double CompositeMaterial::getWeight() const {
    return weightedSum([](const Element& e) { return e.getWeight(); });
}

double CompositeMaterial::getDelta(double wavelength) const {
    return weightedSum([wavelength](const Element& e) { return e.getDelta(wavelength); });
}

double CompositeMaterial::getBeta(double wavelength) const {
    return weightedSum([wavelength](const Element& e) { return e.getBeta(wavelength); });
}

double CompositeMaterial::getMu(double wavelength) const {
    return weightedSum([wavelength](const Element& e) { return e.getMu(wavelength); });
}

void CompositeMaterial::write(QJsonObject& json) const {
    json["type"] = "composed";
    json["name"] = QString::fromStdString(name);
    json["friendlyName"] = QString::fromStdString(friendlyName);
    json["bUserDefinition"] = bUserDefinition;
    QJsonArray entries;
    for (const auto& [element, fraction] : composition) {
        QJsonObject entry;
        entry["name"] = QString::fromStdString(element->getSymbol());
        entry["massFraction"] = fraction;
        entries.append(entry);
    }
    json["composition"] = entries;
}

void CompositeMaterial::read(const QJsonObject& json) {
    const std::string type = json["type"].toString().toStdString();
    if (type != "composed") {
        THROW_WITH_STACKTRACE(std::invalid_argument,
                              "Can't read json, type==composed expected , instead type=\"" + type + "\"");
    }
    name = json["name"].toString().toStdString();
    friendlyName = json.contains("friendlyName") ? json["friendlyName"].toString().toStdString() : name;
    bUserDefinition = json.contains("bUserDefinition") && json["bUserDefinition"].toBool();
    for (const QJsonValue& value : json["composition"].toArray()) {
        const QJsonObject entry = value.toObject();
        composition.emplace_back(std::make_shared<Element>(entry["name"].toString().toStdString()),
                                 entry["massFraction"].toDouble());
    }
}

std::size_t CompositeMaterial::hash() const {
    std::size_t h = std::hash<std::string>{}(friendlyName);
    for (const auto& [element, fraction] : composition) {
        // -0.0 and 0.0 hash alike.
        hashCombineValue(h, fraction == 0.0 ? 0 : std::hash<double>{}(fraction));
        hashCombineValue(h, element->hash());
    }
    return h;
}
