/*
 * Turns the program's arguments into a StartRequest. Parse errors are handled first, then help,
 * version and the folder, and the first that applies decides the result. The folder goes through
 * the path steps as bytes and becomes text again only at the end. Printing and exiting are left to
 * the caller.
 */
#include "CommandLine.h"

#include <unistd.h>

#include <QByteArrayList>
#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QStringList>
#include <cerrno>
#include <climits>

#include "RawText.h"

namespace quarrow {
namespace {

constexpr char kUsage[] =
    "Usage: Quarrow [--help] [--version] [--] [FOLDER]\n"
    "Find files and folders by part of the name while you type.\n"
    "\n"
    "FOLDER goes into the folder field in place of the one remembered from the\n"
    "last run, made absolute against the working folder (\".\" and \"..\" by name).\n"
    "Put \"--\" before a FOLDER whose name starts with \"-\".\n"
    "\n"
    "  -h, --help     print this help and exit\n"
    "      --version  print the version and exit\n";

// Where the program was started; empty when that cannot be told (the folder
// was removed since).
QByteArray WorkingFolder() {
    QByteArray path(PATH_MAX, '\0');
    // ERANGE means the path and its closing NUL did not fit, so the buffer doubles until they do;
    // any other error gives up.
    while (!::getcwd(path.data(), std::size_t(path.size()))) {
        if (errno != ERANGE) return {};
        path.resize(path.size() * 2);
    }
    // Cuts the unused NULs off the buffer, which would otherwise end up in the middle of a joined
    // path.
    path.truncate(qsizetype(qstrlen(path.constData())));
    // Linux can report a folder outside the process's root as "(unreachable)/...", which is no
    // absolute path and counts as unknown.
    return path.startsWith('/') ? path : QByteArray();
}

}  // namespace

QByteArray AbsoluteFolder(const QByteArray& folder, const QByteArray& workingFolder) {
    if (folder.isEmpty()) return folder;
    const QByteArray path = folder.startsWith('/') ? folder : workingFolder + '/' + folder;
    QByteArrayList names;
    // From "/a/b", "../c//d/" is split as "/a/b/../c//d/": ".." drops "b", the empty names are
    // skipped, and "/a/c/d" results.
    for (const QByteArray& name : path.split('/')) {
        if (name.isEmpty() || name == ".") continue;
        if (name == "..") {
            // With no name left, ".." stays at the root.
            if (!names.isEmpty()) names.removeLast();
            continue;
        }
        names.append(name);
    }
    return '/' + names.join('/');
}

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
    // parse() only reports an error, where process() would print and exit by itself. An unknown
    // option beside --help is therefore still a usage error.
    if (!parser.parse(args)) return usageError(parser.errorText());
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
    if (folders.isEmpty()) return request;
    const QByteArray folder = TextToBytes(folders.first());
    const QByteArray working = WorkingFolder();
    // Without a working folder to go by, a relative folder stays as given.
    const bool asGiven = working.isEmpty() && !folder.startsWith('/');
    // An empty argument still sets the folder, to an empty text, unlike no argument at all.
    request.folder = BytesToText(asGiven ? folder : AbsoluteFolder(folder, working));
    return request;
}

}  // namespace quarrow
