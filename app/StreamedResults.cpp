#include "StreamedResults.h"

#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>

#include "SearchRequest.h"

namespace quarrow {

namespace {

PaceClock WritePace() {
    return {std::chrono::milliseconds(10), 64};
}

bool IsPipeOrSocket(int fd) {
    struct stat status {};
    return fstat(fd, &status) == 0 && (S_ISFIFO(status.st_mode) || S_ISSOCK(status.st_mode));
}

}  // namespace

void ReportOutputError(int error) {
    std::fprintf(stderr, "quarrow-walk: error writing to standard output: %s\n",
                 std::strerror(error));
}

StreamedResults::StreamedResults(const Setup& setup)
    : setup_(setup),
      pace_(WritePace()),
      look_(std::chrono::milliseconds(20), 64),
      watchReader_(IsPipeOrSocket(STDOUT_FILENO)) {
    out_.reserve(kBufferBytes);
}

void StreamedResults::ListCleared() {
    found_ = false;
    pace_ = WritePace();  // each request's first names go out at once
}

void StreamedResults::NameFound(std::string_view, std::string_view name) {
    found_ = true;
    out_.append(name);
    out_.push_back(setup_.separator);
    if (out_.size() >= kBufferBytes) Flush();
}

void StreamedResults::ProgressChanged(std::string_view text) {
    if (!setup_.progress || text == text_) return;
    text_.assign(text);
    std::fwrite(text.data(), 1, text.size(), stderr);
    std::fputc('\n', stderr);
}

void StreamedResults::Pump(std::size_t entries) {
    if (watchReader_ && !failed_ && look_.Due(entries)) {
        look_.Done();
        if (ReaderGone()) {
            Lost(EPIPE);
            return;
        }
    }
    if (out_.empty() || !pace_.Due(entries)) return;
    Flush();
    pace_.Done();
}

// A pipe's writing end reports an error once no one can read it any more, a
// socket a hang-up once its peer has gone.
bool StreamedResults::ReaderGone() const {
    pollfd out{STDOUT_FILENO, 0, 0};
    return poll(&out, 1, 0) == 1 && (out.revents & (POLLERR | POLLHUP)) != 0;
}

bool StreamedResults::Flush() {
    for (std::size_t at = 0; at < out_.size() && !failed_;) {
        const ssize_t wrote = write(STDOUT_FILENO, out_.data() + at, out_.size() - at);
        if (wrote < 0 && errno == EINTR) continue;
        if (wrote <= 0) {
            Lost(wrote < 0 ? errno : EIO);
            break;
        }
        at += std::size_t(wrote);
    }
    out_.clear();
    return !failed_;
}

bool StreamedResults::EndAnswer() {
    out_.push_back(setup_.separator);
    return Flush();
}

void StreamedResults::Lost(int error) {
    failed_ = true;
    out_.clear();
    // A reader seen gone ends the program as a write to it would have: by
    // the signal, or where that is ignored, with the error.
    if (error == EPIPE) {
        struct sigaction action {};
        if (sigaction(SIGPIPE, nullptr, &action) == 0 && action.sa_handler != SIG_IGN)
            raise(SIGPIPE);
    }
    ReportOutputError(error);
    if (request_) request_->StopAll();
}

}  // namespace quarrow
