/*
 * Builds the folder tree piece by piece, as nodes owned by their parents, with each index carrying
 * a raw pointer to its node. A fetch turns an Unlisted folder into a Listing one, enters it in
 * awaited_ under a new wait number and asks the lister. Helpers turn names into sorted captions
 * and queue a Delivery to the model's thread, where Receive looks the number up and puts in the
 * rows; a number no longer there means the delivery is ignored. Nodes and awaited_ belong to the
 * model's thread, and the guard's mutex covers just the pointer through which helpers reach the
 * model.
 */
#include "FolderTreeModel.h"

#include <algorithm>
#include <mutex>

#include <QApplication>
#include <QFileIconProvider>
#include <QStyle>

#include "RawText.h"

namespace quarrow {

// A node's address must not change, as indexes and awaited_ hold it raw. Children are therefore
// kept by unique_ptr: when the vector grows or shifts, only the pointers move.
struct FolderTreeModel::Node {
    // Reading: the row that stands in for a folder's listing while it comes.
    enum class Kind { Computer, Drive, Folder, Reading };
    // A fetch leads from Unlisted to Listing, an answer or a failure from there to Listed, and
    // StopListing from Listing back to Unlisted. The computer node skips Listing, as its places
    // are already known.
    enum class State { Unlisted, Listing, Listed };
    Kind kind = Kind::Folder;
    QByteArray path;
    QByteArray name;  // in the parent folder, raw; empty for a place
    QString caption;
    bool link = false;
    Node* parent = nullptr;
    // Must equal the node's position in its parent's children, since IndexOf builds indexes from
    // it without looking.
    int row = 0;
    State state = State::Unlisted;
    bool notAnswering = false;
    // The node's key in awaited_, 0 for none. It outlasts the Listing state, because links may
    // follow, until Failed or Finished clears it.
    quint64 wait = 0;  // while a listing is to come, or its links
    FolderLister::Request request = 0;
    std::vector<std::unique_ptr<Node>> children;
};

// A subfolder as the listing gives it, with its caption.
struct Child {
    QByteArray name;
    QString caption;
};

// What a helper sends: its event, the names turned into captions and sorted.
struct FolderTreeModel::Delivery {
    FolderLister::Event::Kind kind;
    std::vector<Child> children;
};

// The model for the helpers' listeners, for as long as it lives.
struct FolderTreeModel::Guard {
    std::mutex mutex;
    // Null once the model's destructor has begun. The guard itself is shared with the listeners,
    // so it is still there for a helper that finishes later.
    FolderTreeModel* model = nullptr;
};

namespace {

// The root already ends in a slash: "/" and "etc" give "/etc", while "/etc" and "fonts" give
// "/etc/fonts".
QByteArray ChildPath(const QByteArray& folder, const QByteArray& name) {
    return folder.endsWith('/') ? folder + name : folder + '/' + name;
}

// Different raw names can have equal captions, or captions that differ only in case; the bytes
// then decide, so the order is fixed. Listings are sorted by this and InsertLink searches by it,
// so both must keep to the same order.
bool ByCaption(const Child& a, const Child& b) {
    const int byCaption = a.caption.compare(b.caption, Qt::CaseInsensitive);
    return byCaption != 0 ? byCaption < 0 : a.name < b.name;
}

QIcon ThemeIcon(const char* name, QStyle::StandardPixmap fallback) {
    return QIcon::fromTheme(QLatin1String(name), QApplication::style()->standardIcon(fallback));
}

}  // namespace

FolderTreeModel::FolderTreeModel(const QString& computerCaption, QList<Place> places,
                                 QObject* parent)
    : FolderTreeModel(computerCaption, std::move(places), FolderLister::Setup{}, parent) {}

FolderTreeModel::FolderTreeModel(const QString& computerCaption, QList<Place> places,
                                 FolderLister::Setup listing, QObject* parent)
    : QAbstractItemModel(parent),
      computer_(std::make_unique<Node>()),
      places_(std::move(places)),
      guard_(std::make_shared<Guard>()),
      lister_(std::make_unique<FolderLister>(std::move(listing))) {
    computer_->kind = Node::Kind::Computer;
    computer_->caption = computerCaption;
    guard_->model = this;
    const QFileIconProvider provider;
    computerIcon_ = provider.icon(QAbstractFileIconProvider::Computer);
    driveIcon_ = provider.icon(QAbstractFileIconProvider::Drive);
    folderIcon_ = provider.icon(QAbstractFileIconProvider::Folder);
    openFolderIcon_ = ThemeIcon("folder-open", QStyle::SP_DirOpenIcon);
}

FolderTreeModel::~FolderTreeModel() {
    {
        // Waits for a helper that is just posting. Later ones find null and post nothing, and
        // calls already queued go with the model, as Qt drops the pending events of a destroyed
        // object.
        const std::lock_guard lock(guard_->mutex);
        guard_->model = nullptr;
    }
    // The lock is released by now, so a helper still inside a listener can take it and finish.
    lister_.reset();
}

// A valid index must come from this model, since its pointer is taken for a Node. Null stands for
// the invisible root above the computer node, or for no node.
FolderTreeModel::Node* FolderTreeModel::NodeOf(const QModelIndex& index) const {
    return index.isValid() ? static_cast<Node*>(index.internalPointer()) : nullptr;
}

QModelIndex FolderTreeModel::IndexOf(const Node* node) const {
    return node ? createIndex(node->row, 0, const_cast<Node*>(node)) : QModelIndex();
}

QModelIndex FolderTreeModel::ComputerIndex() const {
    return IndexOf(computer_.get());
}

QString FolderTreeModel::PathOf(const QModelIndex& index) const {
    const Node* node = NodeOf(index);
    if (!node || node->kind == Node::Kind::Reading) return {};
    return node->kind == Node::Kind::Computer ? node->caption : BytesToText(node->path);
}

// Two icons change: the old folder closes and the new one opens. selected_ is persistent, so it
// follows its node when links are inserted above it.
void FolderTreeModel::SetSelectedNode(const QModelIndex& index) {
    const QModelIndex old = selected_;
    selected_ = index;
    for (const QModelIndex& changed : {old, index})
        if (changed.isValid()) emit dataChanged(changed, changed, {Qt::DecorationRole});
}

QModelIndex FolderTreeModel::index(int row, int column, const QModelIndex& parent) const {
    if (column != 0 || row < 0) return {};
    // The invisible root has one row, the computer node.
    if (!parent.isValid()) return row == 0 ? ComputerIndex() : QModelIndex();
    const Node* node = NodeOf(parent);
    if (row >= int(node->children.size())) return {};
    return IndexOf(node->children[row].get());
}

QModelIndex FolderTreeModel::parent(const QModelIndex& child) const {
    const Node* node = NodeOf(child);
    return node ? IndexOf(node->parent) : QModelIndex();
}

int FolderTreeModel::rowCount(const QModelIndex& parent) const {
    if (parent.column() > 0) return 0;
    const Node* node = NodeOf(parent);
    return node ? int(node->children.size()) : 1;
}

int FolderTreeModel::columnCount(const QModelIndex&) const {
    return 1;
}

// An unlisted folder claims children so that a view offers to expand it and so comes to fetch it.
// The reading row is created Listed and childless, and gets no button.
bool FolderTreeModel::hasChildren(const QModelIndex& parent) const {
    const Node* node = NodeOf(parent);
    return !node || node->state != Node::State::Listed || !node->children.empty();
}

QVariant FolderTreeModel::data(const QModelIndex& index, int role) const {
    const Node* node = NodeOf(index);
    if (!node) return {};
    if (role == Qt::DisplayRole) {
        if (node->kind == Node::Kind::Reading) return tr("читается…");
        return node->notAnswering ? tr("%1 (не отвечает)").arg(node->caption) : node->caption;
    }
    if (role == Qt::DecorationRole && node->kind != Node::Kind::Reading) return IconOf(*node);
    return {};
}

QIcon FolderTreeModel::IconOf(const Node& node) const {
    switch (node.kind) {
        case Node::Kind::Computer:
            return computerIcon_;
        case Node::Kind::Drive:
            return driveIcon_;
        case Node::Kind::Folder:
        case Node::Kind::Reading:
            break;
    }
    // Only folders open when selected; the computer and the drives have returned their own icons
    // above.
    return NodeOf(selected_) == &node ? openFolderIcon_ : folderIcon_;
}

Qt::ItemFlags FolderTreeModel::flags(const QModelIndex& index) const {
    const Node* node = NodeOf(index);
    if (!node || node->kind == Node::Kind::Reading) return Qt::NoItemFlags;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable;
}

// Also false while Listing, so a view that asks again does not start a second read.
bool FolderTreeModel::canFetchMore(const QModelIndex& parent) const {
    const Node* node = NodeOf(parent);
    return node && node->state == Node::State::Unlisted;
}

void FolderTreeModel::ListPlaces(Node& computer) {
    // Set before the early return, so that an empty list of places is not fetched again.
    computer.state = Node::State::Listed;
    if (places_.isEmpty()) return;
    beginInsertRows(IndexOf(&computer), 0, int(places_.size()) - 1);
    for (const Place& place : places_) {
        auto child = std::make_unique<Node>();
        child->kind = place.kind == Place::Kind::Drive ? Node::Kind::Drive : Node::Kind::Folder;
        child->path = place.path;
        child->caption = place.caption;
        child->parent = &computer;
        child->row = int(computer.children.size());
        computer.children.push_back(std::move(child));
    }
    endInsertRows();
}

// Splits a folder's path into the place it lies under and the names from there down. Under the
// place "/", the folder /usr/share/fonts is collected as fonts, share, usr and then reversed, with
// "/" as the start. A place itself has nothing below. Each name carries its link flag, so the
// lister can tell which steps are links.
FolderLister::Folder FolderTreeModel::FolderOf(const Node& node) const {
    FolderLister::Folder folder;
    const Node* at = &node;
    for (; at->parent && at->parent->kind != Node::Kind::Computer; at = at->parent)
        folder.below.push_back({at->name.toStdString(), at->link});
    std::reverse(folder.below.begin(), folder.below.end());
    folder.start = at->path.toStdString();
    return folder;
}

// Runs on a helper: the captions are made and sorted there, and only the
// result goes to the model's thread.
FolderLister::Listener FolderTreeModel::ListenerFor(quint64 wait) const {
    // Holds the guard and the number, not the node or the model, as both may be gone when an event
    // comes.
    return [guard = guard_, wait](const FolderLister::Event& event) {
        auto delivery = std::make_shared<Delivery>();
        delivery->kind = event.kind;
        delivery->children.reserve(event.names.size());
        for (const std::string& name : event.names) {
            QByteArray raw(name.data(), qsizetype(name.size()));
            QString caption = VisibleText(raw);
            delivery->children.push_back({std::move(raw), std::move(caption)});
        }
        std::sort(delivery->children.begin(), delivery->children.end(), ByCaption);
        // Held across the test and the post, so the destructor cannot clear the pointer and go on
        // between the two.
        const std::lock_guard lock(guard->mutex);
        if (FolderTreeModel* model = guard->model) {
            QMetaObject::invokeMethod(
                model, [model, wait, delivery] { model->Receive(wait, *delivery); },
                Qt::QueuedConnection);
        }
    };
}

void FolderTreeModel::fetchMore(const QModelIndex& parent) {
    Node* node = NodeOf(parent);
    if (!node || node->state != Node::State::Unlisted) return;
    if (node->kind == Node::Kind::Computer) return ListPlaces(*node);

    node->state = Node::State::Listing;
    // Numbers start at 1 and are not used twice. So 0 can mean none, and what still arrives from a
    // dropped listing cannot be taken for the answer to a newer one.
    node->wait = ++lastWait_;
    awaited_.insert(node->wait, node);
    // Rows come in later, never from within a fetch: whoever fetches may be
    // in the middle of handling another change of rows. Whatever the helper
    // sends comes after this.
    QMetaObject::invokeMethod(
        this, [this, wait = node->wait] { ShowReading(wait); }, Qt::QueuedConnection);
    // The listener only queues its result, so Receive cannot run before the request is stored
    // here, however fast the helper is.
    node->request = lister_->List(FolderOf(*node), ListenerFor(node->wait));
}

void FolderTreeModel::ShowReading(quint64 wait) {
    Node* node = awaited_.value(wait);
    // By the time this queued call runs the listing may have been stopped, in which case its
    // number is gone.
    if (!node || node->state != Node::State::Listing || !node->children.empty()) return;
    beginInsertRows(IndexOf(node), 0, 0);
    auto reading = std::make_unique<Node>();
    reading->kind = Node::Kind::Reading;
    // Keeps the row from being fetched or offered for expanding.
    reading->state = Node::State::Listed;
    reading->parent = node;
    node->children.push_back(std::move(reading));
    endInsertRows();
}

// The node has its answer, or waits no more: the row that stood in for its
// listing goes.
void FolderTreeModel::EndReading(Node& node) {
    node.notAnswering = false;
    // While a folder is Listing, the reading row is the only child it can have, so clearing all
    // children removes just that. It must happen before real children go in. There is nothing to
    // remove if the listing was stopped before ShowReading ran.
    if (node.children.empty()) return;
    beginRemoveRows(IndexOf(&node), 0, int(node.children.size()) - 1);
    node.children.clear();
    endRemoveRows();
}

// Returning from within the switch keeps the number in awaited_ for the events to come; Failed and
// Finished break out of it to end the wait. A folder may thus get NotAnswering, Listed, some Link
// events and Finished under one number.
void FolderTreeModel::Receive(quint64 wait, const Delivery& delivery) {
    Node* node = awaited_.value(wait);
    if (!node) return;
    const QModelIndex index = IndexOf(node);
    using Kind = FolderLister::Event::Kind;
    switch (delivery.kind) {
        case Kind::NotAnswering:
            if (node->state != Node::State::Listing || node->notAnswering) return;
            node->notAnswering = true;
            emit dataChanged(index, index, {Qt::DisplayRole});
            return;
        case Kind::Listed: {
            if (node->state != Node::State::Listing) return;
            EndReading(*node);
            // Comes before the signal, because hasChildren reads the state when a view asks in
            // response.
            node->state = Node::State::Listed;
            // The caption, and the expand button where nothing came.
            emit dataChanged(index, index);
            // An empty folder would give the row range 0 to -1, which beginInsertRows does not
            // accept.
            if (delivery.children.empty()) return;
            beginInsertRows(index, 0, int(delivery.children.size()) - 1);
            for (const Child& child : delivery.children) {
                auto folder = std::make_unique<Node>();
                folder->path = ChildPath(node->path, child.name);
                folder->name = child.name;
                folder->caption = child.caption;
                folder->parent = node;
                folder->row = int(node->children.size());
                node->children.push_back(std::move(folder));
            }
            endInsertRows();
            return;
        }
        case Kind::Link:
            if (node->state != Node::State::Listed) return;
            for (const Child& child : delivery.children)
                InsertLink(*node, child.name, child.caption);
            return;
        case Kind::Failed:
            // A failure before the listing leaves the folder listed and empty. One that comes
            // after it only ends the wait, and the rows already shown stay.
            if (node->state == Node::State::Listing) {
                EndReading(*node);
                node->state = Node::State::Listed;
                emit dataChanged(index, index);
            }
            break;
        case Kind::Finished:
            break;
    }
    awaited_.remove(wait);
    node->wait = 0;
    node->request = 0;
}

void FolderTreeModel::InsertLink(Node& node, const QByteArray& name, const QString& caption) {
    const Child link{name, caption};
    // The children are in ByCaption order, so a binary search finds the place. Between "alpha" and
    // "gamma" the link "beta" gets row 1, and "gamma" moves on to row 2.
    const auto at = std::lower_bound(node.children.begin(), node.children.end(), link,
                                     [](const std::unique_ptr<Node>& a, const Child& b) {
                                         return ByCaption({a->name, a->caption}, b);
                                     });
    // With equal caption and name the search stops right at the existing child, so a link that is
    // already there is not added twice.
    if (at != node.children.end() && (*at)->name == name) return;
    const int row = int(at - node.children.begin());
    beginInsertRows(IndexOf(&node), row, row);
    auto folder = std::make_unique<Node>();
    folder->path = ChildPath(node.path, name);
    folder->name = name;
    folder->caption = caption;
    folder->link = true;
    folder->parent = &node;
    node.children.insert(node.children.begin() + row, std::move(folder));
    // The rows behind the new one have moved by one. Their numbers must be right before
    // endInsertRows, when views start asking for indexes again.
    for (int i = row; i < int(node.children.size()); ++i) node.children[i]->row = i;
    endInsertRows();
}

bool FolderTreeModel::Awaits(const QModelIndex& index) const {
    const Node* node = NodeOf(index);
    return node && node->wait != 0;
}

void FolderTreeModel::StopListing(const QModelIndex& index) {
    // A list of nodes still to visit takes the place of recursion, so a deep tree does not use up
    // the stack.
    std::vector<Node*> pending{NodeOf(index)};
    while (!pending.empty()) {
        Node* node = pending.back();
        pending.pop_back();
        if (!node) continue;
        if (node->state == Node::State::Listing) {
            lister_->Drop(node->request);
            // Deliveries already queued for this listing now find no node.
            awaited_.remove(node->wait);
            node->wait = 0;
            node->request = 0;
            EndReading(*node);
            // Only after the reading row is gone, so a view reacting to its removal cannot fetch
            // the folder again halfway through.
            node->state = Node::State::Unlisted;
            const QModelIndex stopped = IndexOf(node);
            emit dataChanged(stopped, stopped);
            // A folder still being listed has nothing below it but the reading row, so there is no
            // need to go deeper.
            continue;
        }
        for (const auto& child : node->children) pending.push_back(child.get());
    }
}

}  // namespace quarrow
