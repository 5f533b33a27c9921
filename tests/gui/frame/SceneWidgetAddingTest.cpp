// Adding components and sub-components from the primitive meshes and from mesh files: default names, the copy
// rule into the project's data folder, the merge question, read errors and results that arrive after the
// record is gone.

#include "FrameFixture.h"
#include "mesh/MeshFileCopy.h"
#include "support/ModalResponder.h"
#include "support/SettingsLocation.h"

#include <boost/filesystem/operations.hpp>

#include <QFileDialog>
#include <QLineEdit>
#include <QSettings>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <array>
#include <fstream>
#include <vector>

namespace fs = boost::filesystem;

namespace {

// An ASCII STL of the triangles, each given by its corners' indices into `corners`.
std::string asciiStl(const std::vector<std::array<float, 3>>& corners,
                     const std::vector<std::array<int, 3>>& triangles) {
    std::string text = "solid t\n";
    for (const auto& triangle : triangles) {
        // The same normal is written for each triangle whichever way it faces, so the shape rests
        // on the corners and their order alone.
        text += "facet normal 0 0 1\nouter loop\n";
        for (const int k : triangle) {
            const auto& p = corners[static_cast<std::size_t>(k)];
            // STL has no shared corners, so each triangle writes its three in full: four triangles
            // give twelve vertex lines. std::to_string prints six decimals, so 1 becomes
            // "1.000000".
            text += "vertex " + std::to_string(p[0]) + " " + std::to_string(p[1]) + " " + std::to_string(p[2]) + "\n";
        }
        text += "endloop\nendfacet\n";
    }
    return text + "endsolid t\n";
}

// A closed tetrahedron whose edges along the axes are `size` long; without its last face when `open`.
std::string solidStl(float size, bool open = false) {
    // Each of the six edges belongs to exactly two faces, which run along it in opposite
    // directions: face {0, 2, 1} goes from 2 to 1 and face {1, 2, 3} from 1 to 2. That is what
    // makes the solid closed.
    std::vector<std::array<int, 3>> faces = {{0, 2, 1}, {0, 1, 3}, {0, 3, 2}, {1, 2, 3}};
    if (open) {
        // Without {1, 2, 3}, the edges 1-2, 2-3 and 3-1 have one face left each. These are the
        // three open edges the message in the open mesh test counts.
        faces.pop_back();
    }
    return asciiStl({{0, 0, 0}, {size, 0, 0}, {0, size, 0}, {0, 0, size}}, faces);
}

void write(const fs::path& path, const std::string& content) {
    fs::create_directories(path.parent_path());
    // Binary mode keeps the bytes as given on each platform, which the content comparisons rely
    // on. The stream is a temporary, so the file is flushed and closed at the end of this
    // statement, before anything reads it. An existing file is replaced.
    std::ofstream(path.string(), std::ios::binary) << content;
}

class AddingMeshes : public FrameFixture {
protected:
    void SetUp() override {
        FrameFixture::SetUp();
        files = dir.path() / "files";
        // QSettings values live outside the fixture, and some tests switch copying off. Setting it
        // here gives each test the same start whatever ran before.
        QSettings().setValue("copyMeshesWithProjectData", true);
    }
    // Names come in list order, so comparing them also checks the position of each component.
    std::vector<std::string> names() const {
        std::vector<std::string> result;
        for (const SampleComponent& component : world.sampleComponents) {
            result.push_back(component.name);
        }
        return result;
    }
    // Gives the keys under which the object holds its meshes. A copied mesh has its bare name in
    // the data folder as key, one used in place its full source path.
    std::vector<std::string> meshNames(const ObjectSample& object) const {
        std::vector<std::string> result;
        for (const auto& entry : object.meshes) {
            result.push_back(entry.first.string());
        }
        return result;
    }
    // Answers the mesh file dialog with these files of one folder.
    static ModalResponder::Action chooseFiles(const fs::path& folder, const std::vector<std::string>& names) {
        // The folder and names are captured by value because the action runs later, when the
        // dialog is open, and the caller's temporary list is gone by then.
        return [folder, names](QWidget* dialog) {
            auto* files = qobject_cast<QFileDialog*>(dialog);
            // A failed assertion leaves only this action, not the test that queued it.
            ASSERT_NE(files, nullptr);
            files->setDirectory(QString::fromStdString(folder.string()));
            QString typed;
            for (const std::string& name : names) {
                // The name field of QFileDialog takes several files as quoted names with spaces
                // between them, such as "a.stl" "b.stl". The last space is trimmed below.
                typed += "\"" + QString::fromStdString(name) + "\" ";
            }
            // "fileNameEdit" is the object name of the name field in Qt's own file dialog. A
            // native system dialog has no such child, so this works only with Qt's own.
            files->findChild<QLineEdit*>("fileNameEdit")->setText(typed.trimmed());
            // accept is protected in QFileDialog but public in QDialog, hence the cast. The call
            // is virtual, so the file dialog's own version still runs and takes in the typed
            // names.
            static_cast<QDialog*>(files)->accept();
        };
    }

    fs::path files;
};

TEST_F(AddingMeshes, DefaultNamesContinueTheLargestDefaultNumber) {
    world.sampleComponents.clear();
    scene.addSphereComponent();
    EXPECT_EQ(names(), std::vector<std::string>{"Component_0"}) << "no default name yet";
    // "Rock" does not have the default form and so no longer counts when the next number is
    // sought.
    world.sampleComponents[0].setName("Rock");
    scene.addCubeComponent();
    // The largest number is now 4, so the next two components become Component_5 and Component_6.
    // Going by the number of components would have given Component_2.
    world.sampleComponents[1].setName("Component_4");
    scene.addCylinderComponent();
    scene.addCrackComponent();
    EXPECT_EQ(names(), (std::vector<std::string>{"Rock", "Component_4", "Component_5", "Component_6"}));
    EXPECT_EQ(world.sampleComponents[3].sampleComponentType, 1);
    EXPECT_EQ(panel().getEditorType(), PropertiesEditorType::Component) << "the new component's editor at once";
    EXPECT_TRUE(panel().getEditor()->isEnabled());
    // Adding only starts the reading. Whether meshes are loaded can be tested only after the
    // running readings have ended.
    ASSERT_TRUE(waitForReadings());
    EXPECT_TRUE(world.sampleComponents[2].objectSample.allMeshesLoaded());
    EXPECT_EQ(meshNames(world.sampleComponents[2].objectSample), std::vector<std::string>{"cylinder_1mm.stl"})
        << "the primitive is copied into the data folder";
    EXPECT_NE(tree().findComponentItem(3), nullptr) << "the tree lists it once read";

    world.sampleComponents[0].setName("Beam");
    // Sub-components are numbered within their parent: the parent's current name, "#" and a number
    // that starts at 0.
    scene.addSphereSubComponent(0);
    EXPECT_EQ(world.sampleComponents[0].sampleSubComponents.back().name, "Beam#0");
    // With "Beam#0" renamed to "Hole", no default name is left, so the two cubes start again with
    // Beam#0 and Beam#1.
    world.sampleComponents[0].sampleSubComponents[0].name = "Hole";
    scene.addCubeSubComponent(0);
    scene.addCubeSubComponent(0);
    ASSERT_EQ(world.sampleComponents[0].sampleSubComponents.size(), 3u);
    EXPECT_EQ(world.sampleComponents[0].sampleSubComponents[1].name, "Beam#0");
    EXPECT_EQ(world.sampleComponents[0].sampleSubComponents[2].name, "Beam#1");
    // The reference points into the component's vector, so it holds only while nothing is added or
    // removed there. Its last use comes before the wait.
    const SampleSubComponent& sub = world.sampleComponents[0].sampleSubComponents[2];
    EXPECT_TRUE(sub.bin2parent);
    EXPECT_EQ(sub.objectSample.getMaterialFormula(), "N");
    EXPECT_NEAR(sub.objectSample.getDensity(), 1.165, 0.5);
    // The stored scale is the float 0.001f widened to double, which is not the same number as the
    // double 0.001. An exact comparison has to take the same way.
    EXPECT_EQ(sub.objectSample.scale.x, static_cast<double>(0.001f));
    ASSERT_TRUE(waitForReadings());
    EXPECT_TRUE(tree().findSubComponentItem(0, 2)->isSelected());
}

TEST_F(AddingMeshes, CopyRuleReusesSameContentAndNumbersOthers) {
    struct Case {
        const char* name;
        bool copy;
        std::string content;
        const char* folder;
        std::string expected; // "" : the full source path
        std::vector<std::string> dataFiles;
    };
    // The rows build on each other, since the data folder keeps what earlier rows copied, so their
    // order matters. Row "c" finds part.stl with other content and takes part_1.stl. Row "e" has
    // the content of part_1.stl and uses it again instead of making part_3.stl.
    const Case cases[] = {
        {"first copy", true, solidStl(1), "a", "part.stl", {"part.stl"}},
        {"same content again", true, solidStl(1), "b", "part.stl", {"part.stl"}},
        {"different content", true, solidStl(2), "c", "part_1.stl", {"part.stl", "part_1.stl"}},
        {"another different content", true, solidStl(3), "d", "part_2.stl", {"part.stl", "part_1.stl", "part_2.stl"}},
        {"same as the first numbered", true, solidStl(2), "e", "part_1.stl", {"part.stl", "part_1.stl", "part_2.stl"}},
        {"copy off", false, solidStl(4), "f", "", {"part.stl", "part_1.stl", "part_2.stl"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QSettings().setValue("copyMeshesWithProjectData", c.copy);
        // Every source has the same file name and only the folder differs, so a name clash in the
        // data folder is certain and the content decides.
        const fs::path source = files / c.folder / "part.stl";
        write(source, c.content);
        scene.addComponent({source.string()}, 2);
        ASSERT_TRUE(waitForReadings());
        // Looked up after the wait, because the component list may change while results are taken
        // in.
        const ObjectSample& object = world.sampleComponents.back().objectSample;
        EXPECT_EQ(meshNames(object), std::vector<std::string>{c.expected.empty() ? source.string() : c.expected});
        EXPECT_TRUE(object.allMeshesLoaded());
        std::vector<std::string> inData;
        for (const auto& entry : fs::directory_iterator(dataDir)) {
            inData.push_back(entry.path().filename().string());
        }
        // A directory iterator gives files in no fixed order. The expected lists are in sorted
        // order, where "part.stl" comes before "part_1.stl" because '.' is lower than '_'.
        std::sort(inData.begin(), inData.end());
        EXPECT_EQ(inData, c.dataFiles);
    }
    // The first copy is still as it was after all rows. The second check makes sure that
    // sameFileContent can also say no: the solids have sizes 1 and 2.
    EXPECT_TRUE(sameFileContent(files / "a" / "part.stl", dataDir / "part.stl"));
    EXPECT_FALSE(sameFileContent(files / "a" / "part.stl", files / "c" / "part.stl"));

    // The same file twice into one object: a warning, the mesh stays once.
    QSettings().setValue("copyMeshesWithProjectData", true);
    ModalResponder responder;
    // The answer is queued before the call, because a message box blocks inside it until it is
    // answered.
    responder.press(QDialogButtonBox::Ok);
    // Component 2 is the one the first row added, after the two of the fixture. It already holds
    // "part.stl", and this source has the same content, so the copy rule leads to the same key
    // again.
    scene.addMeshesToComponent(2, {(files / "a" / "part.stl").string()});
    ASSERT_EQ(responder.seen().size(), 1u);
    EXPECT_EQ(responder.seen()[0].title, "Mesh already exists");
    EXPECT_EQ(responder.seen()[0].text,
              "Can't add mesh part.stl to component, this mesh has already been added to this component");
}

TEST_F(AddingMeshes, ThreeFilesWithoutMergeMakeThreeComponents) {
    for (const char* name : {"a.stl", "b.stl", "c.stl"}) {
        write(files / name, solidStl(1));
    }
    ModalResponder responder;
    // The answers are used in the order the dialogs open: first the file dialog, then the question
    // whether to merge. No makes a component of each file.
    responder.act(chooseFiles(files, {"a.stl", "b.stl", "c.stl"})).press(QDialogButtonBox::No);
    scene.addMeshComponent();
    // Read before the wait: the selection has to be right at once, while the meshes are still
    // being read, and is checked again at the end. Two components existed, so the last of three
    // new ones is at 4.
    const auto selected = tree().selectedItems();
    ASSERT_EQ(selected.size(), 1);
    EXPECT_EQ(selected[0], tree().findComponentItem(4)) << "the last one is selected";
    ASSERT_EQ(responder.seen().size(), 2u);
    EXPECT_EQ(responder.seen()[0].title, "Select mesh file(s) associated to created component(s)");
    EXPECT_EQ(responder.seen()[1].title, "Multiple file selected");
    ASSERT_TRUE(waitForReadings());
    EXPECT_EQ(names(), (std::vector<std::string>{"Body", "Plate", "Component_0", "Component_1", "Component_2"}));
    for (size_t c = 2; c < 5; ++c) {
        EXPECT_EQ(world.sampleComponents[c].objectSample.meshes.size(), 1u);
        EXPECT_EQ(world.sampleComponents[c].sampleComponentType, 2);
    }
    EXPECT_EQ(QSettings().value("previousMeshDirectory").toString().toStdString(), files.string());
    ASSERT_EQ(tree().selectedItems().size(), 1);
    EXPECT_EQ(tree().selectedItems()[0], tree().findComponentItem(4)) << "still the last one once all are read";

    // Merged: one component with the three meshes.
    responder.act(chooseFiles(files, {"a.stl", "b.stl", "c.stl"})).press(QDialogButtonBox::Yes);
    scene.addMeshComponent();
    ASSERT_TRUE(waitForReadings());
    EXPECT_EQ(world.sampleComponents.back().objectSample.meshes.size(), 3u);
}

TEST_F(AddingMeshes, AFailedMeshLeavesTheRestOfAnExistingComponent) {
    write(files / "good.stl", solidStl(1));
    // The file breaks off in the middle of a triangle and has words where the coordinates belong,
    // so the STL reader has to fail on it.
    write(files / "bad.stl", "solid x\nfacet normal 0 0 1\nouter loop\nvertex one two\n");
    addSampleComponents(world);
    // Gives the component a good mesh first, so that there is something the later failure could
    // wrongly take away.
    scene.addMeshesToComponent(0, {(files / "good.stl").string()});
    ASSERT_TRUE(waitForReadings());

    ModalResponder responder;
    responder.press(QDialogButtonBox::Ok);
    scene.addMeshesToComponent(0, {(files / "bad.stl").string()});
    ASSERT_TRUE(waitForReadings());
    ASSERT_EQ(responder.seen().size(), 1u);
    EXPECT_EQ(responder.seen()[0].title, "Mesh read error");
    EXPECT_TRUE(responder.seen()[0].text.startsWith("Error while reading mesh file:\n"));
    EXPECT_TRUE(responder.seen()[0].text.contains("bad.stl"));
    // The component existed before the failed file and so stays. A component created only for a
    // file that fails is removed, as the second half shows.
    ASSERT_EQ(world.sampleComponents.size(), 2u);
    EXPECT_EQ(meshNames(world.sampleComponents[0].objectSample), std::vector<std::string>{"good.stl"});
    EXPECT_EQ(world.sampleComponents[0].sampleSubComponents.size(), 2u) << "sub-components stay";

    // A format without reader: the new record goes, with the file named in the message.
    write(files / "shape.ctm", "not read");
    responder.press(QDialogButtonBox::Ok);
    scene.addComponent({(files / "shape.ctm").string()}, 2);
    ASSERT_TRUE(waitForReadings());
    // The responder keeps what it has seen, so this second box is at index 1.
    ASSERT_EQ(responder.seen().size(), 2u);
    EXPECT_TRUE(responder.seen()[1].text.contains("Unsupported mesh format: shape.ctm"))
        << responder.seen()[1].text.toStdString();
    EXPECT_EQ(names(), (std::vector<std::string>{"Body", "Plate"}));
}

// A mesh with a hole is read and kept, and said to be open where read errors are said, with its object's name
// and the number of its open edges.
TEST_F(AddingMeshes, AMeshWithAHoleIsKeptAndSaidToBeOpen) {
    write(files / "open.stl", solidStl(1, true));
    addSampleComponents(world);
    ModalResponder responder;
    responder.press(QDialogButtonBox::Ok);
    scene.addMeshesToComponent(0, {(files / "open.stl").string()});
    ASSERT_TRUE(waitForReadings());
    ASSERT_EQ(responder.seen().size(), 1u);
    EXPECT_EQ(responder.seen()[0].title, "Mesh not closed");
    const std::string text = responder.seen()[0].text.toStdString();
    const std::string said =
        "Object " + world.sampleComponents[0].name + ": its mesh file \"open.stl\" is not closed: it has 3 open edges";
    // rfind with position 0 looks only at the start, so this is a starts-with test. More text may
    // follow the sentence.
    EXPECT_EQ(text.rfind(said, 0), 0u) << text;
    EXPECT_EQ(meshNames(world.sampleComponents[0].objectSample), std::vector<std::string>{"open.stl"})
        << "the open mesh is kept";

    // A closed one says nothing.
    write(files / "closed.stl", solidStl(1));
    scene.addMeshesToComponent(0, {(files / "closed.stl").string()});
    ASSERT_TRUE(waitForReadings());
    // The count is still the one from the open mesh, so the closed one opened no box.
    EXPECT_EQ(responder.seen().size(), 1u);
}

TEST_F(AddingMeshes, ResultsOfARecordUndoneWhileReadingLandNowhere) {
    // A mesh big enough to be still reading when the undo comes.
    std::string text = "solid big\n";
    // Separate triangles, one at each height i, 200000 in all. Only the reading time matters here,
    // not the shape.
    for (int i = 0; i < 200000; ++i) {
        text += "facet normal 0 0 1\nouter loop\nvertex 0 0 " + std::to_string(i) + "\nvertex 1 0 " +
                std::to_string(i) + "\nvertex 0 1 " + std::to_string(i) + "\nendloop\nendfacet\n";
    }
    write(files / "big.stl", text + "endsolid big\n");
    // Without copying, the mesh is known by its full source path, the same path used to look it up
    // in the MeshManager at the end.
    QSettings().setValue("copyMeshesWithProjectData", false);
    // A copy of the whole list by value, which plays the part of the state an undo brings back.
    const std::vector<SampleComponent> before = world.sampleComponents;
    scene.addComponent({(files / "big.stl").string()}, 2);
    scene.updateTree();
    tree().selectComponent(2);
    ASSERT_EQ(panel().getEditorType(), PropertiesEditorType::Component);
    EXPECT_FALSE(panel().getEditor()->isEnabled()) << "shown disabled while its meshes are read";
    // A second record waits for the same file, this time a sub-component, so the undo takes away
    // both kinds of target while one mesh is still being read.
    scene.addSubComponent(0, {(files / "big.stl").string()}, 2);
    world.sampleComponents = before; // undo: both records are gone, the list reallocated
    scene.updateTree();
    scene.updateProperties();
    // The readings still finish after their records have gone. Their results must be dropped, not
    // written through an old address or to whatever now stands at that position.
    ASSERT_TRUE(waitForReadings());
    EXPECT_EQ(world.sampleComponents.size(), 2u);
    EXPECT_EQ(world.sampleComponents[0].sampleSubComponents.size(), 2u);
    EXPECT_TRUE(MeshManager::getInstance().getMesh(files / "big.stl")->loaded) << "the shared mesh was still read";
}

} // namespace
