/*
 * Turns the program's arguments into a StartRequest. Each argument becomes text, a local
 * QCommandLineParser sorts options from folders, and the first case that applies fills the
 * request. An exit code is set just for help, version and usage errors; without one the caller
 * starts the window.
 */
#include "CommandLine.h"

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QStringList>

#include "RawText.h"

namespace quarrow {
namespace {

constexpr char kUsage[] =
    "Usage: Quarrow [--help] [--version] [--] [FOLDER]\n"
    "Find files and folders by part of the name while you type.\n"
    "\n"
    "FOLDER goes into the folder field in place of the one remembered from the\n"
    "last run. Put \"--\" before a FOLDER whose name starts with \"-\".\n"
    "\n"
    "  -h, --help     print this help and exit\n"
    "      --version  print the version and exit\n";

}  // namespace

StartRequest ParseCommandLine(int argc, const char* const* argv) {
    // QCommandLineParser skips the first entry as the program's name.
    QStringList args{QStringLiteral("Quarrow")};
    for (int i = 1; i < argc; ++i) args << BytesToText(QByteArray(argv[i]));

    QCommandLineParser parser;
    const QCommandLineOption help(QStringList{QStringLiteral("h"), QStringLiteral("help")});
    const QCommandLineOption version(QStringLiteral("version"));
    parser.addOption(help);
    parser.addOption(version);

    StartRequest request;
    const auto usageError = [&request](const QString& message) {
        request.exitCode = 2;
        request.err = "Quarrow: " + TextToBytes(message) + '\n' + kUsage;
        return request;
    };
    // parse() only reports failure, whereas process() would print and end the program itself and
    // needs an application object.
    if (!parser.parse(args)) return usageError(parser.errorText());
    // Tested before the folders are counted, so "--help a b" prints the help and exits with 0, not
    // 2.
    if (parser.isSet(help)) {
        request.exitCode = 0;
        request.out = kUsage;
        return request;
    }
    if (parser.isSet(version)) {
        request.exitCode = 0;
        request.out = "Quarrow " QUARROW_VERSION "\n";
        return request;
    }
    const QStringList folders = parser.positionalArguments();
    if (folders.size() > 1) return usageError(QStringLiteral("more than one FOLDER given."));
    // An empty argument still counts as a FOLDER: "" sets an empty folder, while no argument
    // leaves it unset.
    if (!folders.isEmpty()) request.folder = folders.first();
    return request;
}

}  // namespace quarrow
