// A key QuillonCmd does not know (a misspelt one) and a key the project file lacks are said once each, the
// missing one with the value used; a missing key whose value is refused is said to be missing.

#include "TinyProject.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace fs = boost::filesystem;
using testing::HasSubstr;

namespace {

void editProject(const fs::path& project, const std::function<void(QJsonObject&)>& edit) {
    QJsonObject json = QJsonDocument::fromJson(QByteArray::fromStdString(readFile(project))).object();
    json.remove("hash");
    edit(json);
    writeFile(project, QJsonDocument(json).toJson().toStdString());
}

TEST_F(ProgramTest, AMisspeltAndAMissingKeyAreSaidOnceEach) {
    struct Case {
        const char* what;
        std::function<void(QJsonObject&)> edit;
        int status;
        std::vector<std::string> said; // each once
    };
    const std::string unknown = "The project file holds settings that this program does not know, ignored: ";
    const std::string missing = "Settings missing from the project file, used with these values: ";
    const Case cases[] = {
        {"exposureTime misspelt",
         [](QJsonObject& j) {
             j.insert("exposureTme", j.value("exposureTime"));
             j.remove("exposureTime");
         },
         0,
         {unknown + "exposureTme\n", missing + "exposureTime = 1\n"}},
        {"width missing", [](QJsonObject& j) { j.remove("width"); }, 0, {missing + "width = 1023\n"}},
        {"d0 missing",
         [](QJsonObject& j) { j.remove("d0"); },
         255,
         {missing + "d0 = 0\n",
          "Setting d0 is missing from the project file, so it is 0: it must be greater than 0 and at most "
          "3.40282e+38."}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        saveProject(tinyWorld(folder), project);
        editProject(project, c.edit);
        const ProgramResult result = run({project.string(), "--Nthreads", "1"});
        EXPECT_EQ(result.status, c.status) << result.output;
        for (const std::string& text : c.said) {
            EXPECT_EQ(occurrences(result.output, text), 1u) << text << "\n" << result.output;
        }
    }
}

} // namespace
