#include "Application.h"
#include "Unit1.h"
#include "Unit2.h"

int main(int argc, char** argv) {
    // The window's place and the stay-on-top option need X11; a Wayland desktop
    // runs the program through XWayland unless the user chose a platform.
    if (qEnvironmentVariableIsSet("WAYLAND_DISPLAY") &&
        !qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "xcb");
    TApplication application(argc, argv);
    application.CreateForm(Form1);
    application.CreateForm(Form2);
    application.Run();
    return 0;
}
