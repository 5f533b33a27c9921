#pragma once

// QuillonCmd, the command-line program: it loads one saved project and either computes all its radiographs
// (projection, reference and dark images) into an output folder, or reports the project's spectrum and
// detector noise (and optionally saves the spectrum as two text files). Made for scripted batch runs on
// machines without a display: a Qt core application, records on the console, the echo of the arguments and
// the progress line on standard output, and an exit status that tells a script what happened.

#include <string>

// Exit statuses.
constexpr int exitSuccess = 0;  // the run or the report completed
constexpr int exitHelp = 1;     // "--help", or no resources folder beside the program
constexpr int exitFailure = -1; // (255 for the shell) bad command line, unusable project, failed run

// The whole program: start-up, options, then the run or the report. Every failure, including an exception of
// the engines, is logged at error and gives exitFailure; nothing escapes.
int runQuillonCmd(int argc, char* argv[]);

// The resources folder of a program installed in applicationDir: applicationDir + "/../resources" when that
// folder exists, else applicationDir + "/../../resources" when that exists, else "".
std::string findResourcesDirectory(const std::string& applicationDir);
