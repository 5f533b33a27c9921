#pragma once

// Style sheets of checked fields: valid (green), invalid (red), a single element where a compound is needed
// (orange), and a table whose required content is missing.
namespace MaterialStyles {
inline const char* const validField =
    "QLineEdit { background: rgb(5, 127, 68); selection-background-color: rgb(125, 125, 125); }";
inline const char* const invalidField =
    "QLineEdit { background: rgb(125, 18, 20); selection-background-color: rgb(125, 125, 125); }";
inline const char* const elementField =
    "QLineEdit { background: rgb(196, 99, 50); selection-background-color: rgb(125, 125, 125); }";
inline const char* const missingTable = "QTableView { background: rgb(125, 18, 20); }";
} // namespace MaterialStyles
