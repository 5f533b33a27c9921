#pragma once

// Small services of the interface that need no display: the user's name and its ASCII form (for naming the
// log files a user sends), and the order of numbered "save_" file names.

#include <QString>

#include <string>

// The name of the user running the program, never empty: USER, else USERNAME, else the last component of
// the home folder, else "AnonymousUser".
QString currentUserName();

// text with each accented or ligature Latin letter of a fixed table replaced by its ASCII form ("é" by "e",
// "Æ" by "AE"); every other character is kept.
QString transliterateToAscii(const QString& text);

// Orders names by the numbers between the first "save_" and the last "." (the whole name, up to its last
// ".", when it holds no "save_"): save_1_9.tif before save_1_10.tif. Sequences compare number by number,
// a sequence before its own extensions (save_1_2 before save_1_2_0); numbers of any length compare exactly.
// A strict weak ordering, fit for std::sort.
bool compareSaveNames(const std::string& a, const std::string& b);
