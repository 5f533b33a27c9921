#pragma once

// Screenshots of VTK render windows (the 3-D view draws with OpenGL, which QWidget::grab does not see on
// every platform): the window is rendered and read back with vtkWindowToImageFilter, then saved like
// saveScreenshot() does ("<TestSuite>.<TestName>-<name>.png"). Only test programs labelled "xvfb" use it.

#include <QImage>
#include <QString>
#include <glm/vec3.hpp>

#include <array>
#include <memory>

class QApplication;
class vtkRenderWindow;
class vtkRenderer;

QImage saveVtkScreenshot(vtkRenderWindow* window, const QString& name);

// Keeps Mesa's software OpenGL driver loaded for the whole test program. Qt's X11 platform loads and unloads
// the driver while it probes OpenGL; memory the driver still refers to at that point is then reported as
// leaked, from a module that no longer exists (so no suppression can name it). Call it before the
// QApplication is created; without the driver file it does nothing.
void keepSoftwareOpenGlDriverLoaded();

// The application object of a test program whose widgets draw with VTK's OpenGL widget: the software driver
// kept loaded and VTK's surface format made the default, both before the application exists. A test
// program's createGuiTestApplication returns it.
std::unique_ptr<QApplication> createVtkGuiTestApplication(int& argc, char** argv);

// The display position (VTK: origin bottom left) of a world point in the renderer's current camera.
std::array<int, 2> displayPositionOf(vtkRenderer* renderer, glm::dvec3 point);
