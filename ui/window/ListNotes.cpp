/*
 * Keeps a copy of the fields a search began with and compares later field changes against it to
 * mark the list out of date. When a search ends with no rows, the copy's folder goes to the
 * question object, whose answer returns through a signal and becomes the empty list's text.
 * SearchStarted has to come before SearchEnded, which asks nothing without that copy.
 */
#include "ListNotes.h"

#include "FolderQuestion.h"
#include "Places.h"
#include "RawText.h"
#include "ResultsView.h"

namespace quarrow {

ListNotes::ListNotes(ResultsView& list, QString nameField, QString subfolders, QObject* parent)
    : QObject(parent),
      list_(list),
      question_(new FolderQuestion(this)),
      nameField_(std::move(nameField)),
      subfolders_(std::move(subfolders)) {
    question_->setObjectName(QStringLiteral("FolderQuestion"));
    connect(question_, &FolderQuestion::Answered, this, &ListNotes::Answered);
}

void ListNotes::SearchStarted(const ListedFields& fields) {
    // Dropped first, so that an answer about the previous search's folder is no longer awaited
    // when the new one begins.
    question_->Drop();
    listed_ = fields;
    list_.SetOutOfDate(QString());
}

void ListNotes::Emptied() {
    question_->Drop();
    // With no copy left, later field changes only clear the note.
    listed_.reset();
    list_.SetOutOfDate(QString());
}

void ListNotes::SearchEnded() {
    list_.SearchEnded();
    // The folder comes from the copy, since the field may have been edited during the search.
    if (listed_ && list_.model() && list_.model()->rowCount() == 0)
        question_->Ask(TextToBytes(listed_->folder).toStdString());
}

void ListNotes::FieldsChanged(const ListedFields& now) {
    // Undoing an edit clears the note: after a search with "txt", typing "tx" shows it and "txt"
    // again removes it.
    if (!listed_ || now == *listed_) {
        list_.SetOutOfDate(QString());
        return;
    }
    // One arg call fills both places, so a "%2" inside the first caption would stay plain text.
    list_.SetOutOfDate(tr("Список устарел: расширение, каталог или «%1» изменились после поиска. "
                          "Чтобы искать заново, измените «%2».")
                           .arg(subfolders_, nameField_));
}

void ListNotes::Answered(FolderTrouble trouble) {
    list_.ShowWhyEmpty(Why(trouble));
}

QString ListNotes::Why(FolderTrouble trouble) const {
    switch (trouble) {
        // The folder opened, so the general text after the switch applies.
        case FolderTrouble::None:
            break;
        case FolderTrouble::Missing:
            // The chooser's top node stands for the places below it, no folder.
            if (listed_ && listed_->folder == ComputerCaption())
                return tr("Ничего не найдено: «%1» — вершина дерева каталогов, а не каталог. "
                          "Выберите каталог под ней.")
                    .arg(ComputerCaption());
            return tr("Ничего не найдено: такого каталога нет.");
        case FolderTrouble::NotAFolder:
            return tr("Ничего не найдено: это не каталог.");
        case FolderTrouble::Unreadable:
            return tr("Ничего не найдено: каталог не удаётся прочитать.");
        case FolderTrouble::NotAnswering:
            return tr("Ничего не найдено: каталог не отвечает.");
    }
    return tr("Ничего не найдено.");
}

}  // namespace quarrow
