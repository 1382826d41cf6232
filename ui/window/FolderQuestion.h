#pragma once

#include <QObject>
#include <QTimer>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "StartFolder.h"

namespace quarrow {

class Handover;

// Asks a helper what stands in the way of a search's folder, so that the
// window's thread never waits for a file system that may not answer (a
// folder on a share that went away). The answer comes through Answered, on
// the asking thread; one that takes longer than the patience is given up on
// and answered NotAnswering.
class FolderQuestion : public QObject {
    Q_OBJECT
public:
    using Look = std::function<FolderTrouble(const std::string& folder)>;
    static constexpr std::chrono::milliseconds kPatience{3000};

    explicit FolderQuestion(QObject* parent = nullptr);
    ~FolderQuestion() override;

    // `folder` as the folder field holds it; an earlier question is dropped.
    void Ask(const std::string& folder);
    // No answer is wanted any more.
    void Drop();
    bool Waiting() const { return patience_.isActive(); }

    // How a helper looks at the folder (tests play file systems with it).
    void SetLook(Look look) { look_ = std::move(look); }
    void SetPatience(std::chrono::milliseconds patience) { patience_.setInterval(patience); }

signals:
    void Answered(quarrow::FolderTrouble trouble);

private:
    struct Mailbox;

    void Receive(std::uint64_t question, FolderTrouble trouble);
    void GiveUp();

    std::shared_ptr<Mailbox> mailbox_;
    Look look_;
    QTimer patience_;
    std::uint64_t asked_ = 0;  // the question an answer is waited for; 0: none
    std::uint64_t lastAsked_ = 0;
    std::shared_ptr<Handover> task_;  // the helper's work answering it
};

}  // namespace quarrow
