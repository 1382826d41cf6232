#include "FolderTreeModel.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>

#include <QApplication>
#include <QFile>
#include <QFileIconProvider>
#include <QStyle>

#include "RawText.h"

namespace quarrow {

struct FolderTreeModel::Node {
    enum class Kind { Computer, Drive, Folder };
    Kind kind = Kind::Folder;
    QByteArray path;
    QString caption;
    Node* parent = nullptr;
    int row = 0;
    bool listed = false;
    std::vector<std::unique_ptr<Node>> children;
};

namespace {

QByteArray ChildPath(const QByteArray& folder, const QByteArray& name) {
    return folder.endsWith('/') ? folder + name : folder + '/' + name;
}

bool IsFolder(const QByteArray& folder, const dirent& entry) {
    if (entry.d_type == DT_DIR) return true;
    if (entry.d_type != DT_LNK && entry.d_type != DT_UNKNOWN) return false;
    struct stat info {};
    return ::stat(ChildPath(folder, entry.d_name).constData(), &info) == 0 && S_ISDIR(info.st_mode);
}

// The visible subfolders of `folder`, raw names; none when it cannot be read.
QList<QByteArray> ListSubfolders(const QByteArray& folder) {
    QList<QByteArray> names;
    DIR* dir = ::opendir(folder.constData());
    if (!dir) return names;
    while (const dirent* entry = ::readdir(dir)) {
        if (entry->d_name[0] == '.') continue;  // hidden, and "." and ".."
        if (IsFolder(folder, *entry)) names.append(QByteArray(entry->d_name));
    }
    ::closedir(dir);
    return names;
}

QIcon ThemeIcon(const char* name, QStyle::StandardPixmap fallback) {
    return QIcon::fromTheme(QLatin1String(name), QApplication::style()->standardIcon(fallback));
}

}  // namespace

FolderTreeModel::FolderTreeModel(const QString& computerCaption, QList<Place> places,
                                 QObject* parent)
    : QAbstractItemModel(parent), computer_(std::make_unique<Node>()), places_(std::move(places)) {
    computer_->kind = Node::Kind::Computer;
    computer_->caption = computerCaption;
    const QFileIconProvider provider;
    computerIcon_ = provider.icon(QAbstractFileIconProvider::Computer);
    driveIcon_ = provider.icon(QAbstractFileIconProvider::Drive);
    folderIcon_ = provider.icon(QAbstractFileIconProvider::Folder);
    openFolderIcon_ = ThemeIcon("folder-open", QStyle::SP_DirOpenIcon);
}

FolderTreeModel::~FolderTreeModel() = default;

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
    if (!node) return {};
    return node->kind == Node::Kind::Computer ? node->caption : BytesToText(node->path);
}

void FolderTreeModel::SetSelectedNode(const QModelIndex& index) {
    const QModelIndex old = selected_;
    selected_ = index;
    for (const QModelIndex& changed : {old, index})
        if (changed.isValid()) emit dataChanged(changed, changed, {Qt::DecorationRole});
}

QModelIndex FolderTreeModel::index(int row, int column, const QModelIndex& parent) const {
    if (column != 0 || row < 0) return {};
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

bool FolderTreeModel::hasChildren(const QModelIndex& parent) const {
    const Node* node = NodeOf(parent);
    return !node || !node->listed || !node->children.empty();
}

QVariant FolderTreeModel::data(const QModelIndex& index, int role) const {
    const Node* node = NodeOf(index);
    if (!node) return {};
    if (role == Qt::DisplayRole) return node->caption;
    if (role == Qt::DecorationRole) return IconOf(*node);
    return {};
}

QIcon FolderTreeModel::IconOf(const Node& node) const {
    switch (node.kind) {
        case Node::Kind::Computer:
            return computerIcon_;
        case Node::Kind::Drive:
            return driveIcon_;
        case Node::Kind::Folder:
            break;
    }
    return NodeOf(selected_) == &node ? openFolderIcon_ : folderIcon_;
}

Qt::ItemFlags FolderTreeModel::flags(const QModelIndex& index) const {
    return index.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsSelectable : Qt::NoItemFlags;
}

bool FolderTreeModel::canFetchMore(const QModelIndex& parent) const {
    const Node* node = NodeOf(parent);
    return node && !node->listed;
}

void FolderTreeModel::fetchMore(const QModelIndex& parent) {
    Node* node = NodeOf(parent);
    if (!node || node->listed) return;
    node->listed = true;

    std::vector<std::unique_ptr<Node>> children;
    const auto add = [&](Node::Kind kind, const QByteArray& path, const QString& caption) {
        auto child = std::make_unique<Node>();
        child->kind = kind;
        child->path = path;
        child->caption = caption;
        child->parent = node;
        child->row = int(children.size());
        children.push_back(std::move(child));
    };
    if (node->kind == Node::Kind::Computer) {
        for (const Place& place : places_)
            add(place.kind == Place::Kind::Drive ? Node::Kind::Drive : Node::Kind::Folder,
                place.path, place.caption);
    } else {
        std::vector<std::pair<QString, QByteArray>> names;  // caption, raw name
        for (const QByteArray& raw : ListSubfolders(node->path))
            names.emplace_back(VisibleText(raw), raw);
        std::sort(names.begin(), names.end(), [](const auto& a, const auto& b) {
            const int byCaption = a.first.compare(b.first, Qt::CaseInsensitive);
            return byCaption != 0 ? byCaption < 0 : a.second < b.second;
        });
        for (const auto& [caption, raw] : names)
            add(Node::Kind::Folder, ChildPath(node->path, raw), caption);
    }

    if (children.empty()) {
        // Nothing to insert, but the view must drop the expand button.
        emit dataChanged(parent, parent);
        return;
    }
    beginInsertRows(parent, 0, int(children.size()) - 1);
    node->children = std::move(children);
    endInsertRows();
}

}  // namespace quarrow
