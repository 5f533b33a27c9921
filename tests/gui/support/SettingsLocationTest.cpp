/*
 * Checks that settings written by a test land under the test's own home or config folder, and that
 * the isolation check reports a problem once HOME points at the account's real home.
 */
#include "support/SettingsLocation.h"

#include <QDir>
#include <QFileInfo>
#include <QSettings>

#include <gtest/gtest.h>

#include <pwd.h>
#include <unistd.h>

namespace {

TEST(SettingsLocation, TheSettingsStoreIsTheTestsOwn) {
    EXPECT_EQ(settingsIsolationProblem().toStdString(), "");
    {
        // The inner scope destroys the object, which writes the value out before the file is
        // looked for.
        QSettings settings;
        settings.setValue("Ncpu", 3);
    }
    const QString file = QSettings().fileName();
    EXPECT_TRUE(QFileInfo::exists(file));
    const QString home = QDir(qEnvironmentVariable("HOME")).canonicalPath();
    const QString config = QDir(qEnvironmentVariable("XDG_CONFIG_HOME")).canonicalPath();
    const QString canonicalFile = QFileInfo(file).canonicalFilePath();
    EXPECT_TRUE(canonicalFile.startsWith(home + "/") || canonicalFile.startsWith(config + "/")) << file.toStdString();
}

TEST(SettingsLocation, TheRealHomeIsRefused) {
    const passwd* account = getpwuid(getuid());
    ASSERT_NE(account, nullptr);
    const QByteArray testHome = qgetenv("HOME");
    qputenv("HOME", account->pw_dir);
    const QString problem = settingsIsolationProblem();
    // Put back before anything is checked, so later tests in this process do not run with the real
    // home.
    qputenv("HOME", testHome);
    EXPECT_TRUE(problem.contains("real home folder")) << problem.toStdString();
}

} // namespace
