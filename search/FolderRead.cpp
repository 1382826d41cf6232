/*
 * Opens one folder as a job describes it, checks that it is the one expected, reads its entries
 * and checks again, all on the calling thread. ThreadFolderReader::Perform does the opening and
 * passes the descriptor through ReadOpened to ReadOpenedFolder. The descriptor leaves in `fd` only
 * after a complete read; on every other outcome Perform closes it. ReadOpenedFolder closes nothing
 * it is given, so a caller that owns a descriptor can use it too.
 */
#include "FolderRead.h"

#include <unistd.h>

#include <cerrno>
#include <vector>

#include "FolderOpen.h"
#include "FolderStatus.h"
#include "WalkMarks.h"
#include "WalkPacer.h"

namespace quarrow {

namespace {

// Gives a read up once no one wants it any more.
class CancelPace final : public WalkPacer {
public:
    explicit CancelPace(const std::atomic<bool>* cancel) : cancel_(cancel) {}
    bool GoOn(std::size_t /*entries*/) override {
        return !cancel_ || !cancel_->load(std::memory_order_relaxed);
    }

private:
    const std::atomic<bool>* cancel_;
};

// An empty `start` means the job is placed below `base`. With both `start` and `below` set, the
// start is opened only as a step to the folder and closed again.
int Open(const FolderJob& way) {
    if (way.start.empty()) return OpenBelow(way.base, way.below);
    if (way.below.empty()) return OpenStart(way.start);
    const int start = OpenStart(way.start);
    const int fd = start < 0 ? -1 : OpenBelow(start, way.below);
    // close may overwrite errno, which Perform still needs to tell why the open failed.
    const int error = errno;
    if (start >= 0) close(start);
    errno = error;
    return fd;
}

}  // namespace

FolderReader::Outcome ThreadFolderReader::Perform(const FolderJob& job, FolderListing& listing,
                                                  FolderCheck::Checked& checked, int& fd) {
    fd = Open(job);
    // A failed open counts as well, since the call came back.
    if (job.answers) job.answers->fetch_add(1, std::memory_order_relaxed);
    // Running out of descriptors, in the process or the system, says nothing about the folder and
    // may pass, so the job can be tried again; ENOENT, for one, is final.
    if (fd < 0) return errno == EMFILE || errno == ENFILE ? Outcome::Retry : Outcome::Failed;
    const Outcome outcome = ReadOpened(fd, job, listing, checked);
    if (outcome != Outcome::Read) {
        close(fd);
        fd = -1;
    }
    return outcome;
}

FolderReader::Outcome ReadOpenedFolder(int fd, const FolderJob& job, const FolderSeams& seams,
                                       FolderListing& listing, FolderCheck::Checked& checked) {
    using Outcome = FolderReader::Outcome;
    const FolderCheck check(seams.status, seams.kinds);
    if (!check.Identify(fd, job.expected, checked)) return Outcome::Failed;
    // Each helper thread reads into a buffer of its own.
    thread_local std::vector<char> buffer(FolderListing::kReadBuffer);
    CancelPace pace(job.cancel);
    const auto outcome =
        listing.Read(fd, checked.statusKnown ? &checked.status : nullptr, seams.status.Now(),
                     FolderListing::Want{},
                     job.marks ? job.marks->Of(checked.identity.dev, checked.identity.ino)
                               : FolderListing::Marks{},
                     {seams.reader, buffer, job.cancel, &seams.status, job.answers}, &pace);
    // A cancelled read leaves a partial listing but no verdict on the folder, so it is kept apart
    // from a failure.
    if (outcome == FolderListing::Outcome::GivenUp) return Outcome::Retry;
    if (outcome != FolderListing::Outcome::Read || !check.Confirm(fd, listing, checked))
        return Outcome::Failed;
    return Outcome::Read;
}

}  // namespace quarrow
