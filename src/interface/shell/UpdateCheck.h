#pragma once

// The product update check. Quillon never downloads anything itself: it asks the installer's maintenance
// tool, installed beside the program, whether a newer version exists, and on the user's acceptance starts
// the tool in its upgrade mode and lets it work on its own. The tool's path is a parameter so that the
// tests hand in a fake tool of their own.

#include <cstdint>
#include <string>

class QWidget;

// What checkForUpdates found.
enum UpdateCheckResult : int {
    updateAvailable = 0, // a newer version exists
    upToDate = 1,        // up to date, or nothing to report
    updateCheckFailed = 2,
};

// "maintenancetool" in the parent folder of the application's folder.
std::string maintenanceToolPath();

// Whether a file may be run as the maintenance tool: a regular executable file (symbolic links followed)
// owned by root or by this user and writable by nobody else, so that no other account can have put its own
// program in the tool's place.
bool isTrustedToolFile(const std::string& path);

// Runs the tool with "--checkupdates" (no shell; at most 5 s, a tool still running then is killed) and reads
// the version it offers from its XML output ("updates.update.<xmlattr>.version", "major.minor.patch"). The
// three numbers are written while the answer is parsed and mean something only for updateAvailable. A
// missing, untrusted, crashing or hanging tool is a failed check. Blocks the caller while the tool runs.
int checkForUpdates(std::uint64_t& major, std::uint64_t& minor, std::uint64_t& patch,
                    const std::string& toolPath = maintenanceToolPath());

// Starts the tool detached with "--updater", so that it outlives the program. True when it started.
bool launchUpdater(const std::string& toolPath = maintenanceToolPath());

// The setting "checkForProductUpgradesOnStartup", true by default.
bool isUpdateCheckOnStartupEnabled();
void setUpdateCheckOnStartupEnabled(bool enabled);

// The check as the menu entry "Check for updates..." runs it: the offer in an UpdateDialog, or a box that
// says the version is up to date or that the check failed (boxes parented to `window`). True when the
// upgrade was accepted and the tool started, so that the caller closes its window.
bool runMenuUpdateCheck(QWidget* window, const std::string& toolPath = maintenanceToolPath());

// Offers the version in an UpdateDialog without parent; Yes launches the tool's upgrade mode, and a launch
// that fails is reported in a box. True when the tool started.
bool offerUpgrade(std::uint64_t major, std::uint64_t minor, std::uint64_t patch,
                  const std::string& toolPath = maintenanceToolPath());
