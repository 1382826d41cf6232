#include "Unit2.h"

#include <QHeaderView>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPushButton>
#include <QTreeView>

#include "FolderTreeDelegate.h"
#include "FolderTreeModel.h"
#include "FolderTreeView.h"

TForm2* Form2 = nullptr;

using quarrow::Anchor;

TForm2::TForm2(QWidget* parent) : TForm2(parent, quarrow::SystemPlaces()) {}

TForm2::TForm2(QWidget* parent, const QList<quarrow::Place>& places,
               quarrow::FolderLister::Setup listing)
    : QDialog(parent) {
    setObjectName(QStringLiteral("Form2"));
    setWindowTitle(tr("Выбор директории..."));
    setContextMenuPolicy(Qt::PreventContextMenu);

    ShellTreeView1 = new quarrow::FolderTreeView(this);
    ShellTreeView1->setObjectName(QStringLiteral("ShellTreeView1"));
    ShellTreeView1->setAccessibleName(tr("каталоги"));
    ShellTreeView1->setHeaderHidden(true);
    ShellTreeView1->setRootIsDecorated(false);
    ShellTreeView1->setIndentation(19);
    ShellTreeView1->setUniformRowHeights(true);
    ShellTreeView1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    ShellTreeView1->setSelectionMode(QAbstractItemView::SingleSelection);
    ShellTreeView1->setContextMenuPolicy(Qt::PreventContextMenu);
    ShellTreeView1->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
    ShellTreeView1->header()->setStretchLastSection(false);
    ShellTreeView1->viewport()->installEventFilter(this);
    ShellTreeView1->setItemDelegate(new quarrow::FolderTreeDelegate(ShellTreeView1));
    ShellTreeView1->setGeometry(8, 8, 281, 260);

    BitBtn1 = new QPushButton(tr("Ok"), this);
    BitBtn1->setObjectName(QStringLiteral("BitBtn1"));
    BitBtn1->setAccessibleName(BitBtn1->text());
    BitBtn1->setDefault(true);
    BitBtn1->setGeometry(8, 272, 281, 25);
    connect(BitBtn1, &QPushButton::clicked, this, [this] {
        BitBtn1Click();
        accept();
    });

    model_ = new quarrow::FolderTreeModel(quarrow::ComputerCaption(), places, std::move(listing),
                                          ShellTreeView1);
    ShellTreeView1->setModel(model_);
    // The view does not fetch when it expands a node before its first layout,
    // nor the nodes below it that were left expanded while their listing was
    // dropped.
    connect(ShellTreeView1, &QTreeView::expanded, model_,
            [this](const QModelIndex& index) { FetchShown(index); });
    connect(ShellTreeView1, &QTreeView::collapsed, model_, &quarrow::FolderTreeModel::StopListing);
    connect(ShellTreeView1->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] {
        model_->SetSelectedNode(ShellTreeView1->selectionModel()->selectedIndexes().value(0));
    });

    const QModelIndex computer = model_->ComputerIndex();
    model_->fetchMore(computer);
    ShellTreeView1->expand(computer);
    ShellTreeView1->setCurrentIndex(computer);
    setTabOrder(ShellTreeView1, BitBtn1);
    ShellTreeView1->setFocus();

    anchors_.Add(ShellTreeView1, Anchor::Left | Anchor::Top | Anchor::Right | Anchor::Bottom);
    anchors_.Add(BitBtn1, Anchor::Left | Anchor::Top);
    anchors_.Follow(*this);
    // A place of its own, never centred on the main window; the outer size is
    // the frame's, whatever the window system makes it.
    bounds_.Apply(QRect(184, 151, 303, 326));
}

int TForm2::ShowModal() {
    return exec() == QDialog::Accepted ? 1 : 2;
}

void TForm2::BitBtn1Click() {
    emit FolderChosen(SelectedPath());
}

QString TForm2::SelectedPath() const {
    return model_->PathOf(ShellTreeView1->selectionModel()->selectedIndexes().value(0));
}

void TForm2::done(int result) {
    lastFocus_ = focusWidget();
    model_->StopListing(model_->ComputerIndex());
    QDialog::done(result);
}

void TForm2::FetchShown(const QModelIndex& from) {
    QList<QModelIndex> pending{from};
    while (!pending.isEmpty()) {
        const QModelIndex index = pending.takeLast();
        if (!ShellTreeView1->isExpanded(index)) continue;
        if (model_->canFetchMore(index)) model_->fetchMore(index);
        for (int row = 0; row < model_->rowCount(index); ++row)
            pending << model_->index(row, 0, index);
    }
}

void TForm2::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    FetchShown(model_->ComputerIndex());
    // A hidden window's focus may have moved on by the time it is shown again.
    if (lastFocus_) lastFocus_->setFocus();
}

void TForm2::keyPressEvent(QKeyEvent* event) {
    if (event->matches(QKeySequence::Cancel)) {
        event->accept();  // no cancel button here: Escape leaves the chooser open
        return;
    }
    QDialog::keyPressEvent(event);
}

bool TForm2::event(QEvent* event) {
    const bool result = QDialog::event(event);
    bounds_.Notice(*event);
    return result;
}

bool TForm2::eventFilter(QObject* watched, QEvent* event) {
    // Without a context menu a right click has nothing to act on: it must not
    // move the selection that Ok takes.
    const bool mouse = event->type() == QEvent::MouseButtonPress ||
                       event->type() == QEvent::MouseButtonRelease ||
                       event->type() == QEvent::MouseButtonDblClick;
    if (watched == ShellTreeView1->viewport() && mouse &&
        static_cast<QMouseEvent*>(event)->button() == Qt::RightButton)
        return true;
    return QDialog::eventFilter(watched, event);
}
