#pragma once

#include <QObject>
#include <QString>
#include <optional>

#include "StartFolder.h"

namespace quarrow {

class FolderQuestion;
class ResultsView;

// The fields besides the name part that a search's names answer.
struct ListedFields {
    QString folder;
    QString extension;
    bool subfolders = true;
    bool operator==(const ListedFields&) const = default;
};

// What the results list says of itself besides its names, without changing
// them: that they are out of date, once the extension, the folder or the
// recursion option differ from those they were found with; and, after a
// search that found nothing, why: nothing matched, or what is wrong with the
// folder, which a helper finds out.
class ListNotes : public QObject {
    Q_OBJECT
public:
    // `nameField` and `subfolders` are the captions the notes name them by.
    ListNotes(ResultsView& list, QString nameField, QString subfolders, QObject* parent);

    // A search for a name part begins with these fields; its names answer
    // them from now on.
    void SearchStarted(const ListedFields& fields);
    // The name part is empty: the list is emptied and answers nothing.
    void Emptied();
    // The search begun last has ended.
    void SearchEnded();
    void FieldsChanged(const ListedFields& now);

private:
    void Answered(FolderTrouble trouble);
    QString Why(FolderTrouble trouble) const;

    ResultsView& list_;
    FolderQuestion* question_;
    QString nameField_;
    QString subfolders_;
    std::optional<ListedFields> listed_;  // what the names answer
};

}  // namespace quarrow
