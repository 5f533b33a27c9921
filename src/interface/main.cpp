// Quillon, the GUI program. This start-up only sets the application's identity and opens an empty main
// window; the application shell (options, logging, resources lookup, style, main window) replaces it.

#include <QApplication>
#include <QMainWindow>

int main(int argc, char* argv[]) {
    QApplication application(argc, argv);
    QApplication::setOrganizationName("Tarvesk");
    QApplication::setApplicationName("Quillon");
    QApplication::setApplicationVersion(QUILLON_VERSION);

    QMainWindow window;
    window.setWindowTitle("Quillon");
    window.resize(1024, 768);
    window.show();
    return application.exec();
}
