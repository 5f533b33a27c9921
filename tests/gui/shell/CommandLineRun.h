#pragma once

// QuillonCmd started on a project while the window is up, as a script in a terminal starts it: its exit status
// and what it printed (the log records, which a refusal is among).

#include <QCoreApplication>
#include <QFileInfo>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <boost/filesystem/operations.hpp>

#include <gtest/gtest.h>

#include <string>

struct CommandLineRun {
    int status = -1; // the exit status; -1 when it did not end by itself
    std::string output;
};

inline CommandLineRun runQuillonCmd(const boost::filesystem::path& project) {
    QProcess program;
    program.setProcessChannelMode(QProcess::MergedChannels);
    program.setWorkingDirectory(QString::fromStdString(project.parent_path().string()));
    program.start(QUILLON_CMD_PATH, {QString::fromStdString(project.string()), "--Nthreads", "1"});
    CommandLineRun run;
    // Well below the test's own bound, with every core busy.
    if (!program.waitForFinished(240000)) {
        ADD_FAILURE() << "QuillonCmd did not end";
        program.kill();
        program.waitForFinished();
        return run;
    }
    run.status = program.exitStatus() == QProcess::NormalExit ? program.exitCode() : -1;
    run.output = program.readAll().toStdString();
    return run;
}

// How QuillonCmd names the projections folder beside the project file: its real path.
inline std::string commandLineFolder(const boost::filesystem::path& project) {
    return boost::filesystem::canonical(project.parent_path() / "projections").string();
}

// The window of the test (its process, the project open there) as the lock file of its questions names it.
inline std::string testWindowText(const boost::filesystem::path& project) {
    return " in the Quillon window of process " + std::to_string(QCoreApplication::applicationPid()) +
           " with the project " + QFileInfo(QString::fromStdString(project.string())).absoluteFilePath().toStdString();
}

// QuillonCmd's refusal while a question of the window holds that folder.
inline std::string refusalForAQuestion(const boost::filesystem::path& project) {
    return "A question of Quillon about deleting the images in the projections folder " + commandLineFolder(project) +
           " is waiting for its answer" + testWindowText(project) +
           "; wait for it to end or choose another --projectionDirectory";
}
