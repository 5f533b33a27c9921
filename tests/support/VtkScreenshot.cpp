#include "support/VtkScreenshot.h"

#include "support/Screenshot.h"

#include <QApplication>
#include <QSurfaceFormat>
#include <QVTKOpenGLNativeWidget.h>
#include <vtkImageData.h>
#include <vtkRenderWindow.h>
#include <vtkRenderer.h>
#include <vtkSmartPointer.h>
#include <vtkWindowToImageFilter.h>

#include <dlfcn.h>

#include <cmath>

QImage saveVtkScreenshot(vtkRenderWindow* window, const QString& name) {
    auto filter = vtkSmartPointer<vtkWindowToImageFilter>::New();
    filter->SetInput(window);
    filter->SetInputBufferTypeToRGB();
    filter->ReadFrontBufferOff();
    filter->Update();
    vtkImageData* image = filter->GetOutput();
    int dimensions[3] = {0, 0, 0};
    image->GetDimensions(dimensions);
    QImage picture(dimensions[0], dimensions[1], QImage::Format_ARGB32);
    // VTK's rows start at the bottom.
    for (int y = 0; y < dimensions[1]; ++y) {
        for (int x = 0; x < dimensions[0]; ++x) {
            const auto* rgb = static_cast<const unsigned char*>(image->GetScalarPointer(x, y, 0));
            picture.setPixel(x, dimensions[1] - 1 - y, qRgb(rgb[0], rgb[1], rgb[2]));
        }
    }
    return saveScreenshotPicture(picture, name);
}

void keepSoftwareOpenGlDriverLoaded() {
    for (const char* path :
         {"/usr/lib/x86_64-linux-gnu/dri/swrast_dri.so", "/usr/lib/aarch64-linux-gnu/dri/swrast_dri.so",
          "/usr/lib64/dri/swrast_dri.so", "/usr/lib/dri/swrast_dri.so"}) {
        if (dlopen(path, RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE)) {
            return;
        }
    }
}

std::unique_ptr<QApplication> createVtkGuiTestApplication(int& argc, char** argv) {
    keepSoftwareOpenGlDriverLoaded();
    QSurfaceFormat::setDefaultFormat(QVTKOpenGLNativeWidget::defaultFormat());
    return std::make_unique<QApplication>(argc, argv);
}

std::array<int, 2> displayPositionOf(vtkRenderer* renderer, glm::dvec3 point) {
    renderer->SetWorldPoint(point.x, point.y, point.z, 1.0);
    renderer->WorldToDisplay();
    const double* d = renderer->GetDisplayPoint();
    return {static_cast<int>(std::lround(d[0])), static_cast<int>(std::lround(d[1]))};
}
