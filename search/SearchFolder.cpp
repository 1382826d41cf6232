#include "SearchFolder.h"

#include <vector>

namespace quarrow {

namespace {

bool IsDotEntry(const std::string& name) {
    return name == "." || name == "..";
}

// A folder whose subfolder phase is under way.
struct Level {
    SearchRec rec;
    std::size_t prefixLength = 0;  // of the walk's path, up to this folder's "/"
    bool walked = false;           // the current entry's tree has been walked
};

class Walk {
public:
    Walk(const WalkContext& ctx, const std::string& namePattern, const std::string& extSuffix)
        : ctx_(ctx), namePattern_(namePattern), extSuffix_(extSuffix) {}
    // Closes what is open on every way out, errors included.
    ~Walk() {
        ctx_.fs.FindClose(names_);
        while (depth_ > 0) ctx_.fs.FindClose(levels_[--depth_].rec);
    }
    Walk(const Walk&) = delete;
    Walk& operator=(const Walk&) = delete;

    void Run(const std::string& prefix) {
        path_ = prefix;
        if (!Enter()) return;
        while (depth_ > 0) {
            Level& level = levels_[depth_ - 1];
            if (!level.walked && (level.rec.Attr & faDirectory) != 0 &&
                !IsDotEntry(level.rec.Name)) {
                level.walked = true;
                path_.resize(level.prefixLength);
                path_ += level.rec.Name;
                path_ += '/';
                if (!Enter()) return;
                continue;  // the subfolder's own subfolder phase, if it has one, comes first
            }
            if (level.walked) {
                level.walked = false;
                ProgressText(text_, std::string_view(path_).substr(0, level.prefixLength),
                             level.rec.Name, namePattern_, ctx_.host.ProgressRoom());
                ctx_.host.ProgressChanged(text_);
            }
            const bool advanced = ctx_.fs.FindNext(level.rec) == 0;
            if (!GoOn()) return;
            if (!advanced) ctx_.fs.FindClose(levels_[--depth_].rec);
        }
    }

private:
    bool GoOn() { return ctx_.pace.GoOn(1); }
    void Found() {
        if (names_.Kept.block) {
            ctx_.host.KeptNameFound(path_, names_.Name, names_.Kept);
        } else {
            ctx_.host.NameFound(path_, names_.Name);
        }
    }

    // The name phase of the folder path_, then the start of its subfolder
    // phase; false when the walk is to stop.
    bool Enter() {
        text_.assign(path_).append(namePattern_).append(extSuffix_);
        if (ctx_.fs.FindFirst(text_, faAnyFile, names_) == 0) {
            Found();
            for (;;) {
                const bool advanced = ctx_.fs.FindNext(names_) == 0;
                if (advanced) Found();
                if (!GoOn()) return false;
                if (!advanced) break;
            }
            ctx_.fs.FindClose(names_);
        }
        if (!ctx_.host.DescendIntoSubfolders()) return true;
        if (depth_ == levels_.size()) levels_.emplace_back();
        Level& level = levels_[depth_];
        level.prefixLength = path_.size();
        level.walked = false;
        text_.assign(path_).append("*.*");
        if (ctx_.fs.FindFirst(text_, faDirectory, level.rec) == 0) ++depth_;
        return true;
    }

    const WalkContext& ctx_;
    const std::string& namePattern_;
    const std::string& extSuffix_;
    std::string path_;  // the folder being walked, ending in "/"
    std::string text_;  // paths asked for and progress texts, built in place
    SearchRec names_;   // the name phase's record, one at a time
    std::vector<Level> levels_;
    std::size_t depth_ = 0;  // levels in use; the others keep their memory
};

}  // namespace

void SearchFolder(const WalkContext& ctx, const std::string& prefix, const std::string& namePattern,
                  const std::string& extSuffix) {
    Walk walk(ctx, namePattern, extSuffix);
    walk.Run(prefix);
}

}  // namespace quarrow
