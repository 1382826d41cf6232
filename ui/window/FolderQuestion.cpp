#include "FolderQuestion.h"

#include <mutex>

#include "HelperPool.h"

namespace quarrow {

// Where a helper leaves its answer: the question's object, as long as it lives.
struct FolderQuestion::Mailbox {
    std::mutex mutex;
    FolderQuestion* question = nullptr;
};

namespace {

// A far folder that never answers holds a reader process, not the helper.
FolderTrouble LookWithinPatience(const std::string& folder) {
    return LookAtStartFolder(folder, FolderQuestion::kPatience).trouble;
}

}  // namespace

FolderQuestion::FolderQuestion(QObject* parent)
    : QObject(parent), mailbox_(std::make_shared<Mailbox>()), look_(LookWithinPatience) {
    mailbox_->question = this;
    patience_.setSingleShot(true);
    patience_.setInterval(kPatience);
    connect(&patience_, &QTimer::timeout, this, &FolderQuestion::GiveUp);
}

FolderQuestion::~FolderQuestion() {
    const std::lock_guard lock(mailbox_->mutex);
    mailbox_->question = nullptr;
}

void FolderQuestion::Ask(const std::string& folder) {
    Drop();
    asked_ = ++lastAsked_;
    patience_.start();
    // The one hand-over to a helper of this window's; the rest of the class
    // waits for nothing.
    task_ = Handover::Start(*HelperPool::OfWindow(), [mailbox = mailbox_, look = look_, folder,
                                                      question = asked_](Handover&) {
        const FolderTrouble trouble = look(folder);
        const std::lock_guard lock(mailbox->mutex);
        if (FolderQuestion* asker = mailbox->question)
            QMetaObject::invokeMethod(
                asker, [asker, question, trouble] { asker->Receive(question, trouble); },
                Qt::QueuedConnection);
    });
    // No helper to be had: what stands in the way cannot be told.
    if (!task_) Receive(asked_, FolderTrouble::None);
}

void FolderQuestion::Drop() {
    asked_ = 0;
    patience_.stop();
}

void FolderQuestion::Receive(std::uint64_t question, FolderTrouble trouble) {
    if (question != asked_) return;
    Drop();
    emit Answered(trouble);
}

void FolderQuestion::GiveUp() {
    if (asked_ == 0) return;
    // Stuck in the kernel, the task stops counting against the helpers' bound.
    if (task_) task_->GiveUp();
    Drop();
    emit Answered(FolderTrouble::NotAnswering);
}

}  // namespace quarrow
