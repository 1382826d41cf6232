#include "SearchFolder.h"

namespace quarrow {

namespace {

// Closes the level's enumeration on every way out, errors included. Closing
// the emptied record once more tells the enumeration that nothing of this
// level is asked for any longer (it may keep a folder open for a while).
class ClosingGuard {
public:
    ClosingGuard(FolderEnumeration& fs, SearchRec& rec) : fs_(fs), rec_(rec) {}
    ~ClosingGuard() {
        fs_.FindClose(rec_);
        fs_.FindClose(rec_);
    }
    ClosingGuard(const ClosingGuard&) = delete;
    ClosingGuard& operator=(const ClosingGuard&) = delete;

private:
    FolderEnumeration& fs_;
    SearchRec& rec_;
};

bool PumpAndGoOn(const WalkContext& ctx) {
    ctx.pump.ProcessMessages();
    return !ctx.cancel.Cancelled();
}

bool IsDotEntry(const std::string& name) {
    return name == "." || name == "..";
}

}  // namespace

void SearchFolder(const WalkContext& ctx, const std::string& prefix, const std::string& namePattern,
                  const std::string& extSuffix) {
    SearchRec rec;
    const ClosingGuard guard(ctx.fs, rec);

    if (ctx.fs.FindFirst(prefix + namePattern + extSuffix, faAnyFile, rec) == 0) {
        ctx.results.Add(rec.Name);
        for (;;) {
            const bool advanced = ctx.fs.FindNext(rec) == 0;
            if (advanced) ctx.results.Add(rec.Name);
            if (!PumpAndGoOn(ctx)) return;
            if (!advanced) break;
        }
        ctx.fs.FindClose(rec);
    }

    if (!ctx.recursion.Checked()) return;

    if (ctx.fs.FindFirst(prefix + "*.*", faDirectory, rec) != 0) return;
    for (;;) {
        if ((rec.Attr & faDirectory) != 0 && !IsDotEntry(rec.Name)) {
            SearchFolder(ctx, prefix + rec.Name + "/", namePattern, extSuffix);
            // A walk cancelled below must not touch the line a newer request owns.
            if (ctx.cancel.Cancelled()) return;
            ctx.progress.SetCaption(prefix + rec.Name + namePattern);
        }
        const bool advanced = ctx.fs.FindNext(rec) == 0;
        if (!PumpAndGoOn(ctx)) return;
        if (!advanced) break;
    }
}

}  // namespace quarrow
