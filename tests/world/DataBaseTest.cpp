#include "world/DataBase.h"
#include "world/Detector.h"
#include "world/Scintillator.h"

#include "support/LogCapture.h"
#include "support/TempDir.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <boost/filesystem/operations.hpp>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <stdexcept>
#include <string>
#include <vector>

#include <sys/resource.h>

namespace fs = boost::filesystem;
using boost::log::trivial::error;
using boost::log::trivial::info;
using boost::log::trivial::warning;
using testing::ElementsAre;
using testing::HasSubstr;
using Names = std::vector<std::string>;

namespace {

std::string scintillatorFile(const std::string& name, double gain) {
    return R"({"name": ")" + name + R"(", "formula": "CsI", "gain": )" + std::to_string(gain) + "}";
}

Scintillator scintillator(const std::string& name, double gain) {
    Scintillator s;
    s.name = name;
    s.gain = gain;
    return s;
}

QJsonObject jsonOf(const fs::path& file) {
    return QJsonDocument::fromJson(QByteArray::fromStdString(readFile(file))).object();
}

bool logged(const LogCapture& log, boost::log::trivial::severity_level severity, const std::string& text) {
    for (const std::string& message : log.messages(severity)) {
        if (message == text) {
            return true;
        }
    }
    return false;
}

// A store with builtin presets "Builtin" and "BGO" and user presets "alpha" and "Beta".
class ScintillatorStore : public testing::Test {
protected:
    void SetUp() override {
        writeFile(builtin() / "builtin.json", scintillatorFile("Builtin", 50));
        writeFile(builtin() / "bgo.json", scintillatorFile("BGO", 8));
        writeFile(user() / "alpha.json", scintillatorFile("alpha", 1));
        writeFile(user() / "Beta.json", scintillatorFile("Beta", 2));
    }

    fs::path builtin() const { return dir / "resources" / "scintillators"; }
    fs::path user() const { return dir / "user" / "scintillators"; }
    void load() { store.load(builtin(), user()); }

    TempDir dir;
    DataBase<Scintillator> store;
};

// Makes every file write beyond a few bytes fail, as a full disk does, while it lives.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        getrlimit(RLIMIT_FSIZE, &saved_);
        previousHandler_ = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limited = saved_;
        limited.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limited);
    }
    ~FileSizeLimit() {
        setrlimit(RLIMIT_FSIZE, &saved_);
        std::signal(SIGXFSZ, previousHandler_);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    rlimit saved_{};
    void (*previousHandler_)(int) = nullptr;
};

} // namespace

TEST_F(ScintillatorStore, LoadsBuiltinAndUserPresetsApart) {
    load();
    EXPECT_THAT(store.getElementNames(false), ElementsAre("BGO", "Builtin"));
    EXPECT_THAT(store.getElementNames(true), ElementsAre("Beta", "alpha")); // byte order: upper case first
    EXPECT_FALSE(store.isUserElement("Builtin"));
    EXPECT_TRUE(store.isUserElement("alpha"));
    EXPECT_EQ(store.getElement("alpha"), scintillator("alpha", 1));
    EXPECT_FALSE(store.hasElement("gamma"));

    // Loading again starts afresh: no element is refused as already present.
    LogCapture log;
    load();
    EXPECT_TRUE(log.messages(error).empty());
    EXPECT_EQ(store.getElementNames(true).size(), 2u);
}

TEST_F(ScintillatorStore, FirstElementReadKeepsItsName) {
    writeFile(user() / "copy.json", scintillatorFile("Builtin", 99));
    LogCapture log;
    load();
    EXPECT_TRUE(logged(log, error, "Element with name [Builtin] already exists, can't add it"));
    EXPECT_FALSE(store.isUserElement("Builtin"));
    EXPECT_EQ(store.getElement("Builtin").gain, 50.0);
}

TEST_F(ScintillatorStore, ReadsExactlyTheJsonExtensionAndNamesFromContent) {
    writeFile(user() / "x.JSON", scintillatorFile("upper", 1));
    writeFile(user() / "x.json.bak", scintillatorFile("backup", 1));
    writeFile(user() / "x.txt", scintillatorFile("text", 1));
    writeFile(user() / "x.json", scintillatorFile("fromX", 1));
    writeFile(user() / ".json", scintillatorFile("dotOnly", 1));
    load();
    EXPECT_THAT(store.getElementNames(true), ElementsAre("Beta", "alpha", "dotOnly", "fromX"));

    // Removing looks for "<name>.json": fromX lives in x.json, so it cannot be removed.
    LogCapture log;
    EXPECT_FALSE(store.removeElement("fromX"));
    EXPECT_TRUE(logged(log, error, "Failed to remove element file \"" + (user() / "fromX.json").string() + "\""));
    EXPECT_TRUE(store.hasElement("fromX"));
    EXPECT_TRUE(fs::exists(user() / "x.json"));
}

TEST_F(ScintillatorStore, SkipsFilesThatAreNotJsonObjects) {
    writeFile(user() / "broken.json", R"({"name": "broken", "gain": )");
    writeFile(user() / "array.json", "[1, 2]");
    writeFile(user() / "empty.json", "");
    LogCapture log;
    load();
    EXPECT_THAT(store.getElementNames(true), ElementsAre("Beta", "alpha"));
    EXPECT_FALSE(store.hasElement(""));
    for (const char* file : {"broken.json", "array.json", "empty.json"}) {
        const std::string path = "\"" + (user() / file).string() + "\"";
        bool named = false;
        for (const std::string& message : log.messages(warning)) {
            named = named || message.find(path) != std::string::npos;
        }
        EXPECT_TRUE(named) << file;
    }

    // A JSON object without a name is still a preset, stored under the empty name.
    writeFile(user() / "anonymous.json", R"({"gain": 3})");
    load();
    EXPECT_EQ(store.getElement("").gain, 3.0);
}

TEST_F(ScintillatorStore, CreatesAMissingUserFolder) {
    fs::remove_all(user());
    load();
    EXPECT_TRUE(fs::is_directory(user()));
    EXPECT_TRUE(store.getElementNames(true).empty());
    EXPECT_EQ(store.getElementNames(false).size(), 2u);
    EXPECT_TRUE(store.addElement(scintillator("new", 4)));
    EXPECT_TRUE(fs::exists(user() / "new.json"));
}

TEST_F(ScintillatorStore, MissingBuiltinFolderRaises) {
    fs::remove_all(builtin());
    EXPECT_THROW(load(), fs::filesystem_error);
}

TEST_F(ScintillatorStore, AddsUserElementsWithTheirFiles) {
    load();
    EXPECT_TRUE(store.addElement(scintillator("Gamma é", 7)));
    EXPECT_TRUE(store.isUserElement("Gamma é"));
    EXPECT_EQ(jsonOf(user() / "Gamma é.json").value("gain").toDouble(), 7.0);

    LogCapture log;
    EXPECT_FALSE(store.addElement(scintillator("Builtin", 1)));
    EXPECT_FALSE(store.addElement(scintillator("alpha", 9)));
    EXPECT_TRUE(logged(log, error, "Element with name [alpha] already exists, can't add it"));
    EXPECT_FALSE(fs::exists(user() / "Builtin.json"));
    EXPECT_EQ(store.getElement("alpha").gain, 1.0);

    // A file the store does not hold under that name (here x.json holds "fromX") is not overwritten.
    writeFile(user() / "x.json", scintillatorFile("fromX", 1));
    load();
    EXPECT_FALSE(store.addElement(scintillator("x", 2)));
    EXPECT_EQ(jsonOf(user() / "x.json").value("name").toString(), "fromX");
    EXPECT_FALSE(store.hasElement("x"));

    // The new element is read back by the next load.
    load();
    EXPECT_EQ(store.getElement("Gamma é"), scintillator("Gamma é", 7));
}

TEST_F(ScintillatorStore, RefusesNamesThatAreNotPlainFileNames) {
    load();
    writeFile(dir / "user" / "victim.json", "keep");
    const std::string names[] = {"", ".", "..", ".hidden", "../victim", "a/b", "a\\b", std::string("a\0b", 3),
                                 "tab\there", "line\nfeed", "del\x7f", " lead", "trail ", "trail\t"};
    for (const std::string& name : names) {
        LogCapture log;
        EXPECT_FALSE(DataBase<Scintillator>::invalidNameReason(name).empty()) << name;
        EXPECT_FALSE(store.addElement(scintillator(name, 1))) << name;
        EXPECT_FALSE(store.hasElement(name));
        EXPECT_THAT(log.messages(error).back(), HasSubstr("is not a valid preset name"));
    }
    EXPECT_THAT(store.getElementNames(true), ElementsAre("Beta", "alpha"));
    EXPECT_EQ(readFile(dir / "user" / "victim.json"), "keep");
    for (const std::string& name : {"In ner", "µCT 10×", "a.b", "a..b", "x."}) {
        EXPECT_EQ(DataBase<Scintillator>::invalidNameReason(name), "") << name;
    }

    // A user file may carry such a name; the store then refuses to delete or rewrite by it.
    writeFile(user() / "evil.json", scintillatorFile("../victim", 1));
    load();
    ASSERT_TRUE(store.isUserElement("../victim"));
    EXPECT_FALSE(store.removeElement("../victim"));
    EXPECT_FALSE(store.updateElement(scintillator("../victim", 5)));
    EXPECT_EQ(readFile(dir / "user" / "victim.json"), "keep");
    EXPECT_EQ(store.getElement("../victim").gain, 1.0);
}

TEST_F(ScintillatorStore, AddUniqueElementRenamesOrReusesOnNameClash) {
    struct Case {
        std::vector<Scintillator> stored; // user elements besides alpha (gain 1)
        double gain;
        std::string finalName;
        bool added;
        std::string lastWarning;
    };
    const Case cases[] = {
        {{}, 1, "alpha", false, ""}, // equal to the stored one: nothing at all
        {{}, 5, "alpha_0", true, "Element renamed to [alpha_0]"},
        {{scintillator("alpha_0", 5)}, 5, "alpha_0", false, "Using element with same parameters [alpha_0]"},
        {{scintillator("alpha_0", 6), scintillator("alpha_1", 7)}, 5, "alpha_2", true,
         "Element renamed to [alpha_2]"},
        {{scintillator("alpha_0", 6), scintillator("alpha_1", 5)}, 5, "alpha_1", false,
         "Using element with same parameters [alpha_1]"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.finalName);
        load();
        for (const Scintillator& s : c.stored) {
            ASSERT_TRUE(store.addElement(s));
        }
        const std::size_t before = store.getElementNames(true).size();
        Scintillator record = scintillator("alpha", c.gain);
        LogCapture log;
        store.addUniqueElement(record);
        EXPECT_EQ(record.name, c.finalName);
        EXPECT_EQ(store.getElementNames(true).size(), before + (c.added ? 1 : 0));
        EXPECT_EQ(store.getElement(c.finalName).gain, c.gain);
        const auto warnings = log.messages(warning);
        if (c.lastWarning.empty()) {
            EXPECT_TRUE(log.records().empty());
        } else {
            ASSERT_FALSE(warnings.empty());
            EXPECT_EQ(warnings.front(),
                      "An element with name [alpha] already exists in database with different parameters");
            EXPECT_EQ(warnings.back(), c.lastWarning);
        }
        for (const Scintillator& s : c.stored) {
            store.removeElement(s.name);
        }
        store.removeElement("alpha_0");
        store.removeElement("alpha_2");
    }

    load();
    Scintillator fresh = scintillator("delta", 3);
    store.addUniqueElement(fresh);
    EXPECT_TRUE(store.isUserElement("delta"));
}

TEST_F(ScintillatorStore, UpdatesAndRemovesUserElementsOnly) {
    load();
    EXPECT_TRUE(store.updateElement(scintillator("alpha", 11)));
    EXPECT_EQ(store.getElement("alpha").gain, 11.0);
    EXPECT_EQ(jsonOf(user() / "alpha.json").value("gain").toDouble(), 11.0);
    EXPECT_TRUE(store.isUserElement("alpha"));

    LogCapture log;
    EXPECT_FALSE(store.updateElement(scintillator("Builtin", 1)));
    EXPECT_FALSE(store.updateElement(scintillator("nobody", 1)));
    EXPECT_FALSE(store.removeElement("Builtin"));
    EXPECT_FALSE(store.removeElement("nobody"));
    EXPECT_THAT(log.messages(error),
                ElementsAre("Element with name [Builtin] is a builtin element, can't be modified",
                            "Element with name [nobody] does not exist, can't update",
                            "Element with name [Builtin] is a builtin element, can't remove it",
                            "Element with name [nobody] does not exist, can't remove it"));
    EXPECT_TRUE(logged(log, info, "Remove of user element [Builtin]"));
    EXPECT_EQ(store.getElement("Builtin").gain, 50.0);
    EXPECT_TRUE(fs::exists(builtin() / "builtin.json"));

    EXPECT_TRUE(store.removeElement("alpha"));
    EXPECT_FALSE(store.hasElement("alpha"));
    EXPECT_FALSE(fs::exists(user() / "alpha.json"));
}

TEST_F(ScintillatorStore, UnknownNamesRaiseOnLookup) {
    load();
    for (auto lookup : {+[](const DataBase<Scintillator>& s) { s.getElement("nobody"); },
                        +[](const DataBase<Scintillator>& s) { s.isUserElement("nobody"); }}) {
        try {
            lookup(store);
            ADD_FAILURE() << "no error";
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), "Can't find element with name [nobody] in cache");
        }
    }
}

TEST_F(ScintillatorStore, FailedWriteKeepsTheOldPreset) {
    load();
    const std::string before = readFile(user() / "alpha.json");
    Scintillator bigger = scintillator("alpha", 11);
    bigger.formula = std::string(4096, 'C');
    {
        LogCapture log;
        const FileSizeLimit fullDisk(64);
        EXPECT_FALSE(store.updateElement(bigger));
        EXPECT_FALSE(store.addElement(scintillator("gamma", 3)));
        EXPECT_TRUE(logged(log, error, "Failed to save element to file \"" + (user() / "alpha.json").string() + "\""));
    }
    EXPECT_EQ(readFile(user() / "alpha.json"), before);
    EXPECT_EQ(store.getElement("alpha"), scintillator("alpha", 1));
    EXPECT_FALSE(store.hasElement("gamma"));
    EXPECT_FALSE(fs::exists(user() / "gamma.json"));
    Names leftFiles; // no temporary file is left behind
    for (const fs::directory_entry& entry : fs::directory_iterator(user())) {
        leftFiles.push_back(entry.path().filename().string());
    }
    std::sort(leftFiles.begin(), leftFiles.end());
    EXPECT_THAT(leftFiles, ElementsAre("Beta.json", "alpha.json"));

    // A user folder that disappeared: the file cannot be created.
    fs::remove_all(user());
    EXPECT_FALSE(store.addElement(scintillator("gamma", 3)));
    EXPECT_FALSE(store.hasElement("gamma"));
}

TEST(DetectorStore, KeepsLoadingPastAPresetWhoseBlurModelCannotBeRead) {
    TempDir dir;
    const fs::path builtin = dir / "detectors";
    writeFile(builtin / "good.json", R"({"name": "good", "thickness": 1e-5})");
    writeFile(builtin / "bad.json",
              R"({"name": "bad", "mtf": {"model": 3, "filename": "/nonexistent/mtf.txt"}})");
    writeFile(builtin / "carried.json",
              R"({"name": "carried", "mtf": {"model": 3, "filename": "/nonexistent/mtf.txt",
                  "data": [1, 0.5], "Fs": 0.25}})");
    DataBase<Detector>& store = DataBase<Detector>::getInstance();
    LogCapture log;
    store.load(builtin, dir / "user");
    EXPECT_THAT(store.getElementNames(false), ElementsAre("carried", "good"));
    EXPECT_EQ(store.getElement("carried").mtf.data, (std::vector<float>{1.0f, 0.5f}));
    EXPECT_EQ(store.getElement("good").thickness, 1e-5);
    bool badNamed = false;
    for (const std::string& message : log.messages(warning)) {
        badNamed = badNamed || message.find((builtin / "bad.json").string()) != std::string::npos;
    }
    EXPECT_TRUE(badNamed);
}
