#include "IniRewrite.h"

#include "IniLines.h"
#include "RawText.h"

#include <QIODevice>
#include <QTemporaryFile>

#include <algorithm>
#include <memory>
#include <utility>

namespace quarrow {

namespace {

QString WithoutLineBreaks(const QString& text) {
    QString line = text;
    line.replace(u'\r', u' ').replace(u'\n', u' ');
    return line;
}

// A line break in a written name would start a line of its own when read
// back, so it is stored as a blank.
QByteArray OneLine(const QString& text) {
    return TextToBytes(WithoutLineBreaks(text));
}

// Edits share a pass over the file only when the lines they write are found
// again by name, as the next write would find them; a name with blanks at its
// edges, a "=" or a "]" in it, or a line break is written by a pass of its own.
bool ReadsBackAsItself(const IniEdit& edit) {
    const IniLine header = ParseIniLine("[" + OneLine(edit.section) + "]");
    const IniLine key = ParseIniLine(OneLine(edit.key) + "=");
    return header.kind == IniLine::Kind::Section && header.name == edit.section &&
           key.kind == IniLine::Kind::Key && key.name == edit.key;
}

// One pass over the file for edits whose names read back as themselves. A key
// edited twice keeps the place of the first edit and the value of the last; keys
// added to a section follow one another after its last key line, in the order of
// their edits; sections added go to the end in that order too.
class Rewrite {
public:
    Rewrite(const std::vector<IniEdit>& edits, QIODevice& out) : out_(out) {
        for (const IniEdit& edit : edits) {
            auto section = std::find_if(sections_.begin(), sections_.end(), [&](const Section& s) {
                return SameIniName(s.name, edit.section);
            });
            if (section == sections_.end()) section = sections_.emplace(section, edit.section);
            auto key = std::find_if(section->keys.begin(), section->keys.end(),
                                    [&](const Key& k) { return SameIniName(k.name, edit.key); });
            if (key == section->keys.end()) {
                section->keys.emplace_back(edit.key, StoredValue(edit.value));
                ++section->left;
                ++keysLeft_;
            } else {
                key->value = StoredValue(edit.value);
            }
        }
    }

    // False when the old file could not be read to its end.
    bool Copy(QIODevice& in) {
        IniLineReader reader(in);
        QByteArray raw;
        while (reader.Next(raw)) {
            if (reader.Continues()) {
                Continue(raw, reader.GoesOn());
            } else if (keysLeft_ == 0) {
                rest_ = Rest::Write;
                Write(raw);
            } else {
                Take(raw, ParseIniLine(reader.TextOf(raw)), reader.GoesOn());
            }
        }
        return in.atEnd();
    }

    void Finish() {
        if (current_) EndSection();
        for (Section& section : sections_) {
            if (section.seen) continue;
            EndLine();
            Write("[" + OneLine(section.name) + "]\n");
            current_ = &section;
            EndSection();
        }
    }

private:
    struct Key {
        Key(QString n, QByteArray v) : name(std::move(n)), value(std::move(v)) {}
        QString name;
        QByteArray value;
        bool done = false;
    };
    struct Section {
        explicit Section(QString n) : name(std::move(n)) {}
        QString name;
        std::vector<Key> keys;
        int left = 0;  // keys not yet written
        bool seen = false;
    };

    // Where the later pieces of a long line go: after its first piece.
    enum class Rest { Write, Pass, Drop };

    void Take(const QByteArray& raw, const IniLine& line, bool goesOn) {
        rest_ = Rest::Write;
        if (line.kind == IniLine::Kind::Section) {
            if (current_) EndSection();
            current_ = FirstOccurrence(line.name);
            Write(raw);
        } else if (current_ && line.kind == IniLine::Kind::Key) {
            Write(afterLastKey_);
            afterLastKey_.clear();
            const auto key = std::find_if(
                current_->keys.begin(), current_->keys.end(),
                [&](const Key& k) { return !k.done && SameIniName(k.name, line.name); });
            if (key == current_->keys.end()) {
                Write(raw);
                return;
            }
            Write(OneLine(line.name) + "=" + key->value);
            Done(*key);
            rest_ = Rest::Drop;
            Continue(raw, goesOn);
        } else {
            rest_ = Rest::Pass;
            Pass(raw);
        }
    }

    // Only the first section of a name is edited.
    Section* FirstOccurrence(const QString& name) {
        for (Section& section : sections_) {
            if (section.seen || !SameIniName(section.name, name)) continue;
            section.seen = true;
            return &section;
        }
        return nullptr;
    }

    void Done(Key& key) {
        key.done = true;
        --keysLeft_;
        if (--current_->left == 0) current_ = nullptr;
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

    // Lines after the section's last key wait, so that new keys can still go
    // in front of them.
    void Pass(const QByteArray& raw) {
        if (current_)
            afterLastKey_ += raw;
        else
            Write(raw);
    }

    // The keys the section lacks go after its last key line.
    void EndSection() {
        EndLine();
        for (Key& key : current_->keys) {
            if (key.done) continue;
            Write(OneLine(key.name) + "=" + key.value + "\n");
            key.done = true;
            --keysLeft_;
        }
        current_->left = 0;
        current_ = nullptr;
        Write(afterLastKey_);
        afterLastKey_.clear();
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

    QIODevice& out_;
    std::vector<Section> sections_;
    int keysLeft_ = 0;
    Section* current_ = nullptr;  // the edited section being copied, while it lacks keys
    QByteArray afterLastKey_;
    bool endsWithNewline_ = true;
    bool wroteAny_ = false;
    Rest rest_ = Rest::Write;
    bool crBefore_ = false;  // the dropped piece before ended in CR
};

// Consecutive edits that can share a pass, in order; at least one pass, so
// that no edits still copy the file.
std::vector<std::vector<IniEdit>> Passes(const std::vector<IniEdit>& edits) {
    std::vector<std::vector<IniEdit>> passes(1);
    bool lastShares = true;
    for (const IniEdit& edit : edits) {
        const bool shares = ReadsBackAsItself(edit);
        if (!passes.back().empty() && !(shares && lastShares)) passes.emplace_back();
        passes.back().push_back(edit);
        lastShares = shares;
    }
    return passes;
}

}  // namespace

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

bool RewriteIni(QIODevice* in, const std::vector<IniEdit>& edits, QIODevice& out) {
    const std::vector<std::vector<IniEdit>> passes = Passes(edits);
    // Between passes the file lives in a temporary file, so that it is never
    // held in memory whole.
    std::unique_ptr<QTemporaryFile> between;
    for (std::size_t i = 0; i < passes.size(); ++i) {
        const bool last = i + 1 == passes.size();
        auto next = last ? nullptr : std::make_unique<QTemporaryFile>();
        if (next && !next->open()) return false;
        Rewrite rewrite(passes[i], last ? out : *next);
        if (in && !rewrite.Copy(*in)) return false;
        rewrite.Finish();
        if (next && (!next->flush() || next->error() != QFileDevice::NoError || !next->seek(0)))
            return false;
        if (next) {
            between = std::move(next);
            in = between.get();
        }
    }
    return true;
}

}  // namespace quarrow
