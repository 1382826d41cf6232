#include "ResultsAccessible.h"

#include <QAccessible>

#include "HitActions.h"
#include "ResultsModel.h"
#include "ResultsView.h"
#include "RowsAccessible.h"

namespace quarrow {

namespace {

// The results list: a list box whose entries tell where they are.
class ResultsList : public RowsAccessible {
public:
    explicit ResultsList(ResultsView* view)
        : RowsAccessible(view, QAccessible::List, QAccessible::ListItem) {}

    QString ItemText(const QModelIndex& index, QAccessible::Text t) const override {
        // Where the entry is, as the tooltip tells a mouse user.
        const auto* results = qobject_cast<const ResultsModel*>(index.model());
        if (t == QAccessible::Description && results)
            return HitActions(results->PathAt(index.row())).ShownPath();
        return RowsAccessible::ItemText(index, t);
    }
};

QAccessibleInterface* MakeResultsList(const QString& /*className*/, QObject* object) {
    if (auto* view = qobject_cast<ResultsView*>(object)) return new ResultsList(view);
    return nullptr;
}

}  // namespace

void InstallResultsAccessible() {
    QAccessible::installFactory(MakeResultsList);
}

}  // namespace quarrow
