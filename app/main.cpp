#include <QTimer>

#include <cstdio>
#include <cstdlib>

#include "Application.h"
#include "CommandLine.h"
#include "HelperPool.h"
#include "ReadAhead.h"
#include "SettingsHelper.h"
#include "ToolkitStartup.h"
#include "Unit1.h"
#include "Unit2.h"

int main(int argc, char** argv) {
    const quarrow::StartRequest request = quarrow::ParseCommandLine(argc, argv);
    if (request.exitCode) {
        std::fwrite(request.out.constData(), 1, request.out.size(), stdout);
        std::fwrite(request.err.constData(), 1, request.err.size(), stderr);
        return *request.exitCode;
    }

    // The window's place and the stay-on-top option need X11; a Wayland desktop
    // runs the program through XWayland unless the user chose a platform.
    if (qEnvironmentVariableIsSet("WAYLAND_DISPLAY") &&
        !qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "xcb");
    // The arguments are all read above: a folder after "--" such as "-reverse"
    // must not reach Qt as one of its own options.
    int qtArgc = argc > 0 ? 1 : 0;
    {
        // The toolkit starts without the config folder where that does not
        // answer; its start-up ends with the window's first turn of the loop.
        quarrow::ToolkitStartup startup(quarrow::CurrentSettingsPatience().read);
        TApplication application(qtArgc, argv);
        application.CreateForm(Form1);
        if (request.folder) Form1->SetFolderField(*request.folder);
        application.CreateForm(Form2);
        QTimer::singleShot(0, [&startup] { startup.EndStartup(); });
        application.Run();
    }
    // A read of a hung file system may never end, the walk's, the folder
    // chooser's or the settings'; the window is gone, and so is everything
    // that was to be saved.
    if (quarrow::ReadAhead::ReadsUnderWay() > 0 || quarrow::HelperPool::TasksUnderWay() > 0 ||
        quarrow::SettingsWorkUnderWay() > 0) {
        std::fflush(nullptr);
        std::_Exit(0);
    }
    return 0;
}
