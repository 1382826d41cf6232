#include "IniFile.h"

#include "IniFileError.h"
#include "IniInteger.h"
#include "IniLines.h"
#include "RawText.h"
#include "SettingsDisk.h"
#include "SettingsPath.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <unistd.h>

#include <chrono>

namespace quarrow {

namespace {

constexpr int kMaxReadCharacters = 2047;

QString FirstCharacters(const QString& text, int count) {
    qsizetype end = 0;
    for (int taken = 0; end < text.size() && taken < count; ++taken) {
        const bool pair =
            text[end].isHighSurrogate() && end + 1 < text.size() && text[end + 1].isLowSurrogate();
        end += pair ? 2 : 1;
    }
    return text.left(end);
}

// How long a writer waits for another instance's write to end; a write holds
// the lock for milliseconds, a whole save for well under a second.
constexpr std::chrono::seconds kLockPatience{2};

QString WithoutLineBreaks(const QString& text) {
    QString line = text;
    line.replace(u'\r', u' ').replace(u'\n', u' ');
    return line;
}

// A line break in a written value would start a line of its own when read
// back, so it is stored as a blank.
QByteArray OneLine(const QString& text) {
    return TextToBytes(WithoutLineBreaks(text));
}

// Reading trims a value and takes one pair of matching quotes off it; a value
// that either would change is written inside double quotes, of which reading
// removes exactly that outer pair.
QByteArray StoredValue(const QString& value) {
    const QString line = WithoutLineBreaks(value);
    const bool quoted = line.size() >= 2 && line.front() == line.back() &&
                        (line.front() == u'"' || line.front() == u'\'');
    const bool blankEdged = !line.isEmpty() && (line.front().isSpace() || line.back().isSpace());
    return TextToBytes(quoted || blankEdged ? u'"' + line + u'"' : line);
}

QString SettingsFilePath(const QString& fileName) {
    return ResolvedTarget(SettingsFolder() + u'/' + fileName);
}

bool IsRegularFile(const QString& path, struct stat& status) {
    return ::stat(QFile::encodeName(path).constData(), &status) == 0 && S_ISREG(status.st_mode);
}

// Copies the settings file into `out`, with the key's line replaced, or the key
// added after the last key line of its section, or the section added at the end.
class KeyRewrite {
public:
    KeyRewrite(const QString& section, const QString& key, const QString& value, QIODevice& out)
        : section_(section), key_(key), value_(StoredValue(value)), out_(out) {}

    // False when the old file could not be read to its end.
    bool Copy(QIODevice& in) {
        IniLineReader reader(in);
        QByteArray raw;
        while (reader.Next(raw)) {
            if (reader.Continues()) {
                Continue(raw, reader.GoesOn());
            } else if (done_) {
                rest_ = Rest::Write;
                Write(raw);
            } else {
                Take(raw, ParseIniLine(reader.TextOf(raw)), reader.GoesOn());
            }
        }
        return in.atEnd();
    }

    void Finish() {
        if (done_) return;
        if (!inSection_) {
            EndLine();
            Write("[" + OneLine(section_) + "]\n");
        }
        AddKey();
    }

private:
    // Where the later pieces of a long line go: after its first piece.
    enum class Rest { Write, Pass, Drop };

    void Take(const QByteArray& raw, const IniLine& line, bool goesOn) {
        rest_ = Rest::Write;
        if (line.kind == IniLine::Kind::Section) {
            if (inSection_) {
                AddKey();
                Write(raw);
                return;
            }
            inSection_ = !seenSection_ && SameIniName(line.name, section_);
            seenSection_ = seenSection_ || inSection_;
            Write(raw);
        } else if (inSection_ && line.kind == IniLine::Kind::Key) {
            Write(afterLastKey_);
            afterLastKey_.clear();
            if (SameIniName(line.name, key_)) {
                Write(OneLine(line.name) + "=" + value_);
                done_ = true;
                rest_ = Rest::Drop;
                Continue(raw, goesOn);
            } else {
                Write(raw);
            }
        } else {
            rest_ = Rest::Pass;
            Pass(raw);
        }
    }

    void Continue(const QByteArray& raw, bool goesOn) {
        if (rest_ == Rest::Write) {
            Write(raw);
        } else if (rest_ == Rest::Pass) {
            Pass(raw);
        } else if (goesOn) {
            crBefore_ = raw.endsWith('\r');
        } else {
            // The replaced line keeps its line end.
            const bool crlf = raw.endsWith("\r\n") || (raw == "\n" && crBefore_);
            Write(crlf ? "\r\n" : "\n");
        }
    }

    // Lines after the section's last key wait, so that a new key can still go
    // in front of them.
    void Pass(const QByteArray& raw) {
        if (inSection_ && !done_)
            afterLastKey_ += raw;
        else
            Write(raw);
    }

    void AddKey() {
        EndLine();
        Write(OneLine(key_) + "=" + value_ + "\n");
        Write(afterLastKey_);
        afterLastKey_.clear();
        done_ = true;
    }

    void EndLine() {
        if (!endsWithNewline_) Write("\n");
    }

    void Write(const QByteArray& bytes) {
        if (bytes.isEmpty()) return;
        // A file holding nothing but the byte-order mark has no line to end.
        endsWithNewline_ = bytes.endsWith('\n') || (!wroteAny_ && bytes == "\xEF\xBB\xBF");
        wroteAny_ = true;
        out_.write(bytes);
    }

    const QString& section_;
    const QString& key_;
    const QByteArray value_;
    QIODevice& out_;
    QByteArray afterLastKey_;
    bool inSection_ = false;
    bool seenSection_ = false;
    bool done_ = false;
    bool endsWithNewline_ = true;
    bool wroteAny_ = false;
    Rest rest_ = Rest::Write;
    bool crBefore_ = false;  // the dropped piece before ended in CR
};

// The settings file as it is now: false when something stands in its place
// that cannot be replaced.
bool Replaceable(const QString& path, struct stat& status, bool& exists) {
    exists = ::lstat(QFile::encodeName(path).constData(), &status) == 0;
    return !exists || (S_ISREG(status.st_mode) && MayWrite(path, status));
}

[[noreturn]] void FailWrite(const QString& fileName) {
    throw IniFileError(("Unable to write to " + fileName).toStdString());
}

// The path the settings file is written to, once the folder exists and what
// stands there can be replaced. Checked before the lock is taken too, so that
// a write that cannot happen leaves no lock file behind.
QString WritablePath(const QString& fileName) {
    if (!EnsureFolder(SettingsFolder())) FailWrite(fileName);
    QString path = SettingsFilePath(fileName);
    const QString targetFolder = QFileInfo(path).absolutePath();
    struct stat folderStatus {};
    if (::stat(QFile::encodeName(targetFolder).constData(), &folderStatus) != 0 ||
        !MayWrite(targetFolder, folderStatus))
        FailWrite(fileName);
    struct stat status {};
    bool exists = false;
    if (!Replaceable(path, status, exists)) FailWrite(fileName);
    return path;
}

// Nothing is ever written without the lock: a write that went ahead without it
// could drop the keys another instance wrote in the meantime.
WriteLock TakeLock(const QString& fileName, const QString& path, const WriteLock::Pause& pause) {
    WriteLock lock(path + QStringLiteral(".lock"), kLockPatience, pause);
    if (lock.Busy())
        throw IniFileBusy(
            ("Unable to write to " + fileName + ": another program is using it").toStdString());
    if (!lock.Held()) FailWrite(fileName);
    return lock;
}

}  // namespace

QString IniFile::ReadString(const QString& section, const QString& key,
                            const QString& defaultValue) const {
    const QString path = SettingsFilePath(fileName_);
    struct stat status {};
    if (!IsRegularFile(path, status)) return defaultValue;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return defaultValue;
    IniLineReader reader(file);
    QByteArray raw;
    bool inSection = false;
    while (reader.Next(raw)) {
        if (reader.Continues()) continue;
        const IniLine line = ParseIniLine(reader.TextOf(raw));
        if (line.kind == IniLine::Kind::Section) {
            if (inSection) break;
            inSection = SameIniName(line.name, section);
        } else if (inSection && line.kind == IniLine::Kind::Key && SameIniName(line.name, key)) {
            const QString value =
                reader.GoesOn() ? reader.LongValue(raw, 2 * kMaxReadCharacters) : line.value;
            return FirstCharacters(value, kMaxReadCharacters);
        }
    }
    return defaultValue;
}

WriteLock IniFile::HoldLock(const WriteLock::Pause& pause) {
    return TakeLock(fileName_, WritablePath(fileName_), pause);
}

void IniFile::WriteString(const QString& section, const QString& key, const QString& value) {
    const QString path = WritablePath(fileName_);
    // Another instance may replace the file at any moment until this one holds
    // the lock, so what is copied is looked at anew under it.
    const WriteLock lock = TakeLock(fileName_, path, {});
    struct stat status {};
    bool exists = false;
    if (!Replaceable(path, status, exists)) FailWrite(fileName_);
    QFile current(path);
    if (exists && !current.open(QIODevice::ReadOnly)) FailWrite(fileName_);

    QSaveFile out(path);
    out.setDirectWriteFallback(false);
    if (!out.open(QIODevice::WriteOnly)) FailWrite(fileName_);
    if (exists && ::fchmod(out.handle(), status.st_mode & 07777) != 0) FailWrite(fileName_);
    KeyRewrite rewrite(section, key, value, out);
    if (exists && !rewrite.Copy(current)) FailWrite(fileName_);
    rewrite.Finish();
    if (!out.flush() || ::fsync(out.handle()) != 0 || !out.commit()) FailWrite(fileName_);
    if (!SyncFolder(QFileInfo(path).absolutePath())) FailWrite(fileName_);
}

int IniFile::ReadInteger(const QString& section, const QString& key, int defaultValue) const {
    return ParseIniInteger(ReadString(section, key, QString()), defaultValue);
}

void IniFile::WriteInteger(const QString& section, const QString& key, int value) {
    WriteString(section, key, QString::number(value));
}

bool IniFile::ReadBool(const QString& section, const QString& key, bool defaultValue) const {
    return ReadInteger(section, key, defaultValue ? 1 : 0) != 0;
}

void IniFile::WriteBool(const QString& section, const QString& key, bool value) {
    WriteString(section, key, value ? QStringLiteral("1") : QStringLiteral("0"));
}

}  // namespace quarrow
