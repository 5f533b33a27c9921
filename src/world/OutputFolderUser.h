#pragma once

// Who holds a projections folder's lock, as the lock file says: a simulation of QuillonCmd or of Quillon, a
// reconstruction of Quillon (which reads the radiographs there and holds the lock until its volume is written),
// a deletion of Quillon's (old images of a run, a stopped run's, images an edit made stale), which writes
// nothing and only removes images, or a question of Quillon's about deleting images there, which holds the folder
// until it is answered so that the answer acts on the images it counted. Unknown when no one holds the lock, or
// when the file does not say: older versions of both programs write nothing into it, and a name left by a
// process that has ended is not taken.
enum class OutputFolderUser { Unknown, CommandLineSimulation, DesktopSimulation, Reconstruction, Deletion, Question };
