#include "FarFolderRead.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <string>

#include "FarReads.h"
#include "WalkMarks.h"

namespace quarrow {

bool IsFarJob(const FolderJob& job) {
    const FolderCheck::Expected& expected = job.expected;
    // Without the marks nothing tells a near one.
    if (!job.marks) return true;
    if (expected.first) {
        std::string path = job.start;
        if (!job.below.empty()) path.append("/").append(job.below);
        return job.marks->MaybeFar(path);
    }
    if (!expected.parentKind.near) return true;
    if (!expected.mountPoint) return false;
    const auto marks = job.marks->Of(expected.parent.dev, expected.parent.ino);
    const std::size_t slash = job.below.rfind('/');
    const std::string name = job.below.substr(slash == std::string::npos ? 0 : slash + 1);
    return marks.far && std::find(marks.far->begin(), marks.far->end(), name) != marks.far->end();
}

FolderReader::Outcome FarFolderReader::Perform(const FolderJob& job, FolderListing& listing,
                                               FolderCheck::Checked& checked, int& fd) {
    if (!IsFarJob(job)) return near_.Perform(job, listing, checked, fd);
    return PerformFar(job, listing, checked, fd);
}

FolderReader::Outcome FarFolderReader::PerformFar(const FolderJob& job, FolderListing& listing,
                                                  FolderCheck::Checked& checked, int& fd) {
    fd = -1;
    FarReads::Where where;
    where.start = job.start;
    where.base = job.base;
    if (!job.below.empty()) where.below.push_back({job.below, false});
    int error = 0;
    const std::unique_ptr<FarFolder> folder =
        reads_.Open(where, FarReads::kDescriptor | FarReads::kRecords | FarReads::kTypes, error,
                    FolderListing::kReadBuffer);
    if (job.answers) job.answers->fetch_add(1, std::memory_order_relaxed);
    if (!folder)
        return error == EMFILE || error == ENFILE || error == EAGAIN ? Outcome::Retry
                                                                     : Outcome::Failed;
    // Nothing of this process asks the folder itself: the reader answered
    // for its status, its file system and its entries' types.
    const Outcome outcome = ReadOpenedFolder(-1, job, {*folder, *folder, kinds_}, listing, checked);
    if (outcome == Outcome::Read) fd = folder->TakeDescriptor();
    return outcome;
}

std::unique_ptr<FarWalkReads> FarWalkReads::Make(const std::string& program, int helpers,
                                                 std::chrono::milliseconds unanswered,
                                                 FileSystemCache& kinds, FolderReader& near) {
    // Not counted in the walk's budget: a stuck read would hold its share of
    // it for good. Short of descriptors, a far folder is read here instead.
    FarReads::Setup setup;
    setup.program = program.empty() ? FarReads::InstalledReader() : program;
    if (access(setup.program.c_str(), X_OK) != 0) return nullptr;
    FarReads::Setup walk = setup;
    walk.patience = unanswered;
    walk.mostBusy = 1;
    // Stuck reads keep their readers, beside the ones at work.
    setup.mostBusy = 2 * std::max(helpers, 1) + 8;
    setup.patience = std::chrono::hours(24 * 365);
    return std::make_unique<FarWalkReads>(setup, walk, kinds, near);
}

FarWalkReads::FarWalkReads(FarReads::Setup helpersSetup, FarReads::Setup walkSetup,
                           FileSystemCache& kinds, FolderReader& near)
    : helpersReads(std::move(helpersSetup)),
      walkReads(std::move(walkSetup)),
      helpers(helpersReads, kinds, near),
      walk(walkReads, kinds, near) {}

}  // namespace quarrow
